// The socket library's texts: the Winsock error codes and their English messages.
#pragma once

#include <cstdint>

namespace LibSocket {

struct WinsockText {
    int32_t code;
    const char* text;
};

inline constexpr int kWinsockTextCount = 36;
extern const WinsockText kWinsockTexts[kWinsockTextCount];

}  // namespace LibSocket
