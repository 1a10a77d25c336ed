#pragma once
// The frame of a Tovrel mail as the chip's loader writes and reads it: 'F', the payload length
// (16 bits), the payload, the CRC-16/XMODEM of the payload; both numbers low byte first. The
// tests' peers frame with this and never with the flash loader's own code, so a framing or CRC
// fault of the flash loader shows.

#include <cstdint>
#include <vector>

namespace sim {

std::vector<uint8_t> TovrelFrame(const std::vector<uint8_t>& payload);

}  // namespace sim
