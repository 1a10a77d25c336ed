#pragma once
// Read back of target memory into a raw binary file (option /READ, or /DUMP after programming).

struct Idata;

// Reads ReadBackSize bytes from ReadBackStartAddress (size 0: the range just programmed) into
// ReadBackBinFileName: 0, 36 when the file cannot be written, or the first failing code.
int ReadBackFlash(Idata* session);
