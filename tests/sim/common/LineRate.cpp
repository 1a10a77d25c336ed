#include "LineRate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sim {

// On a pseudo-terminal master the kernel answers with the slave's settings, which are
// the ones the program under test applied.
unsigned readLineRate(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    return t.c_ospeed;
}

}  // namespace sim
