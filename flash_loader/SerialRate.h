#pragma once
// Sets any line rate on a serial device (22222, 1066666 ... baud) through termios2. Kept apart
// because the kernel's termios2 header cannot share a translation unit with <termios.h>.

#include <cstdint>

bool SetSerialLineRate(int fd, uint32_t baudrate);
