/*
 * Asks the kernel with TCGETS2 for c_ospeed; a failed ioctl gives -1.
 */
#include "tests/serial/linerate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

int ReadLineRate(int fd)
{
    termios2 line{};
    if (ioctl(fd, TCGETS2, &line) < 0)
        return -1;
    return int(line.c_ospeed);
}
