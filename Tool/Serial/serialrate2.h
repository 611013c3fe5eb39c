// Line rates that termios has no constant for (14400, 56000, 128000, 256000), set and
// read through termios2. Kept apart because <asm/termbits.h> clashes with <termios.h>.
#pragma once

namespace LibSerial {

// Sets both directions of the line to the rate; false (errno set) on failure.
bool SetCustomLineRate(int fd, int baud);

}  // namespace LibSerial
