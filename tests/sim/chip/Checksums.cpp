/*
 * Computes one check bit by bit from the highest bit, and the other a byte at a time from the
 * lowest, through a table built on first use.
 */
#include "Checksums.h"

#include <array>

namespace sim {

// Passing one call's result as the next call's crc continues the check over split data.
uint16_t Crc16Xmodem(const uint8_t* data, std::size_t n, uint16_t crc) {
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

namespace {
const std::array<uint32_t, 256>& Crc32Table() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i;
            for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
            t[i] = r;
        }
        return t;
    }();
    return table;
}
}  // namespace

void Crc32::Update(uint8_t byte) { reg_ = (reg_ >> 8) ^ Crc32Table()[(reg_ ^ byte) & 0xFF]; }

}  // namespace sim
