#pragma once
// The two checks of the chip's protocols: CRC-16/XMODEM of the Tovrel frames and the IEEE
// CRC-32 that the loader computes over memory for CALC_CRC32_REQ.

#include <cstddef>
#include <cstdint>

namespace sim {

uint16_t Crc16Xmodem(const uint8_t* data, std::size_t n, uint16_t crc = 0);

class Crc32 {
public:
    void Update(uint8_t byte);
    uint32_t Value() const { return ~reg_; }

private:
    uint32_t reg_ = 0xFFFFFFFF;
};

}  // namespace sim
