#pragma once
// The production line's IPEIs: an IPEI carries the line's own manufacturer code (EMC) or a
// foreign one; a foreign unit gets the next IPEI of a counter kept in the four low IPEI bytes.

#include <array>
#include <cstdint>
#include <optional>

using IpeiBytes = std::array<uint8_t, 5>;

// The EMC of IPEI bytes b0..b4: the low nibble of b0, b1 and the high nibble of b2.
uint16_t IpeiEmc(const uint8_t* ipei);
// Whether the IPEI carries the given EMC.
bool HasOwnEmc(const uint8_t* ipei, uint16_t productionEmc);
// The IPEI of counter value n: byte 0 the EMC's top four bits, bytes 1-4 n, most significant first.
IpeiBytes PackIpei(uint32_t n, uint16_t productionEmc);
// The counter's start, the line's first IPEI: bytes 0-2 from the EMC, bytes 3 and 4 zero.
IpeiBytes FirstIpei(uint16_t productionEmc);
// The counter's value after n: it counts in IPEI bytes 3 and 4 alone (bytes 1 and 2 come from
// the EMC) and ends at FF FF instead of wrapping to 00 00, which would hand out the line's first
// IPEIs again; none at the end.
std::optional<uint32_t> NextIpeiCounter(uint32_t n);
