#pragma once
// Reads the line rate of a terminal, arbitrary rates included. Kept apart because the
// kernel's termios2 header cannot share a translation unit with <termios.h>.
namespace sim {
unsigned readLineRate(int fd);
}
