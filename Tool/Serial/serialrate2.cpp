/*
 * Reads the line's termios2 record, sets BOTHER with the given rate for both directions, and
 * writes it back.
 */
#include "Tool/Serial/serialrate2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace LibSerial {

bool SetCustomLineRate(int fd, int baud)
{
    termios2 line{};
    if (ioctl(fd, TCGETS2, &line) < 0)
        return false;
    line.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));  // input follows output
    line.c_cflag |= BOTHER;
    line.c_ispeed = speed_t(baud);
    line.c_ospeed = speed_t(baud);
    return ioctl(fd, TCSETS2, &line) == 0;
}

}  // namespace LibSerial
