/*
 * Splits and joins a 16-bit code that straddles three IPEI bytes; the counter value carries its
 * lower 12 bits, so PackIpei adds just the top four.
 */
#include "IpeiCounter.h"

uint16_t IpeiEmc(const uint8_t* ipei)
{
    return static_cast<uint16_t>(((ipei[0] & 0x0F) << 12) | (ipei[1] << 4) | (ipei[2] >> 4));
}

bool HasOwnEmc(const uint8_t* ipei, uint16_t productionEmc)
{
    return IpeiEmc(ipei) == productionEmc;
}

IpeiBytes PackIpei(uint32_t n, uint16_t productionEmc)
{
    return {static_cast<uint8_t>(productionEmc >> 12), static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

IpeiBytes FirstIpei(uint16_t productionEmc)
{
    // Code 0x1234 gives 01 23 40 00 00.
    return {static_cast<uint8_t>(productionEmc >> 12), static_cast<uint8_t>((productionEmc >> 4) & 0xFF),
            static_cast<uint8_t>((productionEmc & 0x0F) << 4), 0, 0};
}

std::optional<uint32_t> NextIpeiCounter(uint32_t n)
{
    // 0x234000FF is followed by 0x23400100, but 0x2340FFFF has no successor, since a carry would
    // change the code.
    if ((n & 0xFFFF) == 0xFFFF)
        return std::nullopt;
    return n + 1;
}
