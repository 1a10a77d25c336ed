#pragma once
// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, preset 0xFFFFFFFF, result
// complemented), the CRC that the loader's CALC_CRC32_REQ computes over target memory.

#include <cstdint>

uint32_t Crc32Init();
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, uint32_t count);
uint32_t Crc32Final(uint32_t crc);

// CRC-32 of count bytes in memory order.
uint32_t CalcCrc32(const uint8_t* data, uint32_t count);
// CRC-32 of count bytes 0xFF, the content of erased flash.
uint32_t CalcErasedCrc32(uint32_t count);
