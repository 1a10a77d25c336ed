/*
 * Tells the two kinds of flash file apart by their first bytes, and writes and reads the header of
 * the combined kind. CombinedFileHeader and CombinedFirmwareLength must agree on the little-endian
 * firmware length at offset 4.
 */
#include "FlashFile.h"

#include <cstring>

namespace {

const uint8_t PlainImageStart[6] = {0x70, 0x00, 0xFE, 0xCA, 0xBE, 0xBA};

// The sum wraps at 16 bits. Taking a starting value lets one sum run on over a second block.
uint16_t AddBytes(uint16_t sum, const uint8_t* data, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        sum = static_cast<uint16_t>(sum + data[i]);
    return sum;
}

void PutLittleEndian(uint8_t* at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i, value >>= 8)
        at[i] = static_cast<uint8_t>(value);
}

}  // namespace

int FlashFileKind(const uint8_t* data, std::size_t size)
{
    // Six bytes cover the longer of the two signatures, so the comparisons below stay inside the
    // data.
    if (size < 6)
        return FlashFileUnknown;
    if (std::memcmp(data, "VAM", 3) == 0)
        return data[3] == 0x01 ? CombinedFlashFile : FlashFileUnknown;
    if (std::memcmp(data, PlainImageStart, sizeof PlainImageStart) == 0)
        return PlainFlashImage;
    return FlashFileUnknown;
}

std::vector<uint8_t> CombinedFileHeader(const uint8_t* firmware, uint32_t firmwareLength, const uint8_t* audio,
                                        uint32_t audioLength)
{
    const uint16_t firmwareSum = AddBytes(0, firmware, firmwareLength);
    // Continues from the firmware's sum: 0xFFF0 plus audio bytes adding up to 0x20 gives 0x0010.
    const uint16_t totalSum = AddBytes(firmwareSum, audio, audioLength);
    std::vector<uint8_t> header(CombinedHeaderSize);
    std::memcpy(header.data(), "VAM", 3);
    header[3] = 0x01;
    PutLittleEndian(&header[4], firmwareLength, 4);
    PutLittleEndian(&header[8], firmwareSum, 2);
    PutLittleEndian(&header[10], audioLength, 4);
    PutLittleEndian(&header[14], totalSum, 2);
    return header;
}

// Does not check the file's mark, so the kind must be established first. A false result can still
// leave length changed.
bool CombinedFirmwareLength(const uint8_t* data, std::size_t size, uint32_t& length)
{
    if (size < CombinedHeaderSize)
        return false;
    length = static_cast<uint32_t>(data[4]) | static_cast<uint32_t>(data[5]) << 8 |
             static_cast<uint32_t>(data[6]) << 16 | static_cast<uint32_t>(data[7]) << 24;
    // The size check above keeps this subtraction from wrapping.
    return length <= size - CombinedHeaderSize;
}
