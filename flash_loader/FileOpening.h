#pragma once
// Opening the files that DM4 reads (option files, the Intel-hex file) and writes (the
// read-back file, Dump.bin, the session log). Only regular files are used, or new ones for the
// outputs: a FIFO, a device or a folder is refused at once, before it is read, written or
// emptied, so that it can neither hold the run for ever (and with it the serial port) nor
// swallow or feed endless data.

#include <cstdio>

// A regular file opened for reading: a descriptor (close-on-exec), or -1.
int OpenInputDescriptor(const char* name);
// The same as a stream for text reading, or null.
FILE* OpenInputFile(const char* name);
// A regular file, created when missing and emptied when present, as a stream for writing;
// null when it cannot be created or is no regular file.
FILE* CreateOutputFile(const char* name);
