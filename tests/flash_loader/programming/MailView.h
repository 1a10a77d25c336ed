#pragma once
// Reading the register writes out of the mails that the simulated chip received.

#include <cstdint>
#include <vector>

#include "SimChip.h"

namespace programming_test {

struct RegisterWrite {
    uint32_t Address;
    uint32_t Value;
    int Width;  // 2 or 4
};

inline uint32_t Le32(const std::vector<uint8_t>& p, size_t at)
{
    return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | uint32_t(p[at + 3]) << 24;
}

// Every WRITE_MEM16_REQ and WRITE_MEM32_REQ word, in order.
inline std::vector<RegisterWrite> RegisterWrites(const sim::SimChip& chip)
{
    std::vector<RegisterWrite> writes;
    for (const sim::ReceivedMail& mail : chip.Mails()) {
        const auto& p = mail.payload;
        if (mail.code != 9 && mail.code != 11)
            continue;
        const int width = mail.code == 9 ? 2 : 4;
        const uint32_t address = Le32(p, 1);
        const unsigned count = p[5] | p[6] << 8;
        for (unsigned i = 0; i < count; ++i) {
            const size_t at = 7 + i * width;
            const uint32_t value = width == 2 ? uint32_t(p[at] | p[at + 1] << 8) : Le32(p, at);
            writes.push_back({address + i * width, value, width});
        }
    }
    return writes;
}

}  // namespace programming_test
