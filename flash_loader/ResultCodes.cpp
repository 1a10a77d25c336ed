/*
 * Maps result codes to their console texts by table position and prints a numbered fallback for
 * values outside the table.
 */
#include "ResultCodes.h"

#include <cstdio>

// The lookup uses the position of an entry, not the digits at the start of its text, so a new text
// must stand at the index of its constant. The array bound comes from RESULT_CODE_COUNT: a surplus
// entry does not compile, but a missing one leaves a null pointer at the end.
const char* const ResultCodeTexts[RESULT_CODE_COUNT] = {
    "0000  Success",
    "0001  Communication with target failed",
    "0002  No acknowledge received from target",
    "0003  Not able to open serial communication port",
    "0004  Writing data to serial port failed",
    "0005  Attempt to change baud rate failed",
    "0006  Access to serial communnication port fail",
    "0007  Serial communnication port allready open",
    "0008  Attempt to rewrite log file failed",
    "0009  The choice og BMC type is unsupported",
    "0010  Downloading Flashloader code in target failed - No ACK received!",
    "0011  Downloading Flashloader code in target failed - wrong ACK char received!",
    "0012  Downloading Flashloader code in target failed - No Chk char received",
    "0013  Downloading Flashloader code in target failed - wrong chk char received",
    "0014  Downloading Flashloader code in target failed - No STX received!",
    "0015  No boot mode detected - No STX char received",
    "0016  Creating temporary binary file error",
    "0017  Opening Intel-hex input file failed",
    "0018  Intel-hex file  record checksum error detected",
    "0019  Buffer overflow reading Intel-hex file",
    "0020  Unsupported record in Intel-hex file",
    "0021  Unknown record in Intel-hex file",
    "0022  Syntax error in Intel-hex file",
    "0023  Access to temporary binary file failed",
    "0024  Buffer overflow reading Intel-hex file",
    "0025  Allocating buffer for binary data failed",
    "0026  Allocating buffer for binary inuse array failed",
    "0027  Reading Intel-hex file error",
    "0028  Reading Intel-hex file size error",
    "0029  CFI query identification string error - Reading flash CFI failed",
    "0030  Flash start address, out of range (not inside flash area)",
    "0031  CFI blocksize = 0 ",
    "0032  Allocate Sector info record error",
    "0033  Unsupported flash type",
    "0034  CRC32 Data error",
    "0035  Waiting for bit change in Flash control register  timeout",
    "0036  Creating binary file for read back date failed",
    "0037  Unknown external flash type",
    "0038  Unable to create thread",
    "0039  Error during thread startup",
    "0040  ProgramOptionMutex timeout",
    "0041  Allocation of memory error",
    "0042  Unsupport Frequency",
    "0043  Unsupport target Frequency combination",
    "0044  Unsupport target reset command",
    "0046  Downloading Flashloader code in target failed - Preloader failed!",
    "0047  Downloading Flashloader code in target failed - Preloader crc error!",
};

// No line feed is added, so the caller ends the line. The parameter is unsigned while results are
// int: a negative result arrives as a large number, fails the range test and is turned back by the
// cast, so -1 prints "UNKNOWN ERROR CODE -1". The first positive value to take that path is 47.
void PrintErrorCode(uint32_t code)
{
    if (code < RESULT_CODE_COUNT)
        std::printf("%s", ResultCodeTexts[code]);
    else
        std::printf("UNKNOWN ERROR CODE %d", static_cast<int>(code));
}
