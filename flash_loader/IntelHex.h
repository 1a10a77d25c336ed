#pragma once
// Intel-hex reader: turns the file into a memory image covering its whole address range,
// 0xFF where the file gives no data, and a bit array marking the bytes it does give.
// The file is read twice with one parser: a size pass finds the range, a load pass fills it.

#include <cstddef>
#include <cstdint>

// The loaded image. Data holds ImageSize + 3 bytes (the three spare bytes read 0xFF so that
// an odd image can be completed to 16-bit words); byte k is at address StartAddress + k and
// is in use when bit (k & 7) of InUse[k >> 3] is set. Both buffers come from malloc; the
// programming flow releases them with ReleaseHexImage.
struct DataOptions {
    uint32_t StartAddress;
    uint32_t ImageSize;
    uint8_t* Data;
    uint8_t* InUse;
};

// Longest record (token) that the reader accepts, in characters.
constexpr size_t HEX_TOKEN_BUFFER_SIZE = 1024;
constexpr size_t HEX_MAX_RECORD_LENGTH = HEX_TOKEN_BUFFER_SIZE - 1;

// Largest span of addresses that an image may cover: more than any memory of the supported
// targets holds. A file whose data lie further apart is refused before memory is allocated.
constexpr uint64_t HEX_MAX_IMAGE_SPAN = 64 * 1024 * 1024;

// Loads the file into image: 0, or 25 (also data spanning more than HEX_MAX_IMAGE_SPAN),
// 26, 27 (load pass), 28 (size pass; also a file without any data). On failure image is left
// untouched.
int LoadHexFile(const char* fileName, DataOptions* image);

// Frees Data and InUse and clears them.
void ReleaseHexImage(DataOptions* image);

// Size pass: the lowest address and the end address (one past the highest) of the data.
// Without any data the lowest address stays 0xFFFFFFFF and the end address is 1.
int ScanIntelHexFile(const char* fileName, uint32_t* lowestAddress, uint64_t* endAddress);

// The parser. bufferLength 0: size pass only (lowestAddress and endAddress are set).
// Otherwise fills buffer with fillByte, clears bufferLength / 8 + 1 bytes of inUse and loads
// with offsets relative to baseAddress. Result 0, 17 (cannot open or read), 18 (checksum),
// 19 (data beyond the buffer or the address space), 21 (record type above 05), 22 (syntax:
// no ':', a non-hex character, a byte count that disagrees with the record's length, a
// record longer than HEX_MAX_RECORD_LENGTH) or 24 (data below the base or past the buffer).
// lowestAddress and endAddress may be null.
int ReadIntelHexFile(const char* fileName, uint8_t* buffer, uint8_t* inUse, size_t bufferLength,
                     uint8_t fillByte, uint32_t baseAddress, uint32_t* lowestAddress,
                     uint64_t* endAddress);

// Value of the n hexadecimal digits at text, most significant first; 0 for n = 0.
uint32_t HexToValue(const char* text, int n);
