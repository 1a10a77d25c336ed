/*
 * Sets one arbitrary rate for both directions of an open port by reading its termios2 settings and
 * writing them back changed.
 */
#include "SerialRate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool SetSerialLineRate(int fd, uint32_t baudrate)
{
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return false;
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = baudrate;
    settings.c_ospeed = baudrate;
    return ioctl(fd, TCSETS2, &settings) == 0;
}
