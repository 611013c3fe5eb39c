// Socket errors in Winsock terms: every failed socket operation leaves the Winsock code
// of its errno as the calling thread's last socket error, whose text the ports show.
#pragma once

#include <cstdint>
#include <string>

namespace LibSocket {

// The Winsock code of an errno value (ECONNREFUSED gives 10061); 0 for one without.
int32_t ErrnoToWinsock(int error);

// The calling thread's last socket error as a Winsock code (0 when none yet).
int32_t GetLastSocketError();
void SetLastSocketError(int32_t code);
// Records the Winsock code of an errno value as the last socket error.
void RecordSocketErrno(int error);

// Whether a call failed for want of descriptors or memory (EMFILE, ENFILE, ENOBUFS,
// ENOMEM): it may succeed once some are freed, and trying again at once fails again.
bool IsOutOfResources(int32_t code);

// The text of a Winsock code; empty for a code without one.
std::string WinsockErrorText(int32_t code);
std::string LastSocketErrorText();

}  // namespace LibSocket
