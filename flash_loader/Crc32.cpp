/*
 * Computes CRC-32 one byte at a time from a table of 256 remainders, either in steps (preset, one
 * update per chunk, complement) or in a single call. The running value must pass through
 * Crc32Final once, after the last chunk.
 */
#include "Crc32.h"

#include <array>

namespace {

// Built at compile time, so that every caller sees the same table whatever runs first.
constexpr std::array<uint32_t, 256> MakeCrc32Table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t reg = i;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
        table[i] = reg;
    }
    return table;
}
constexpr std::array<uint32_t, 256> Crc32Table = MakeCrc32Table();

uint32_t UpdateByte(uint32_t crc, uint8_t byte)
{
    // The register shifts right because the polynomial is reflected, so its low byte is the one
    // that meets the input.
    return (crc >> 8) ^ Crc32Table[(crc ^ byte) & 0xFF];
}
}  // namespace

uint32_t Crc32Init() { return 0xFFFFFFFFu; }

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        crc = UpdateByte(crc, data[i]);
    return crc;
}

uint32_t Crc32Final(uint32_t crc) { return ~crc; }

uint32_t CalcCrc32(const uint8_t* data, uint32_t count)
{
    return Crc32Final(Crc32Update(Crc32Init(), data, count));
}

uint32_t CalcErasedCrc32(uint32_t count)
{
    uint32_t crc = Crc32Init();
    for (uint32_t i = 0; i < count; ++i)
        crc = UpdateByte(crc, 0xFF);
    return Crc32Final(crc);
}
