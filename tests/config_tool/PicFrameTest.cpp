/*
 * Checks the PIC command bytes as pure functions, table by table, with no port or window involved.
 */
#include "PicFrame.h"

#include <gtest/gtest.h>

#include <vector>

using Bytes = std::vector<uint8_t>;

TEST(PicFrame, CarriesThePayloadAndTheXorOfEveryByteBefore)
{
    // The checksum covers the two header bytes too: 0xFE ^ 0xE5 = 0x1B, which is all an empty
    // payload leaves, and 0x1B ^ 0x01 ^ 0x00 = 0x1A.
    const struct {
        Bytes payload;
        Bytes frame;
    } cases[] = {
        {{0x01, 0x00}, {0xFE, 0xE5, 0x01, 0x00, 0x1A}},
        {{0x05, 0xFF}, {0xFE, 0xE5, 0x05, 0xFF, 0xE1}},
        {{0x06, 0x3E}, {0xFE, 0xE5, 0x06, 0x3E, 0x23}},
        {{0x08, 0x01}, {0xFE, 0xE5, 0x08, 0x01, 0x12}},
        {{}, {0xFE, 0xE5, 0x1B}},
        {{0xAA, 0x55, 0x0F}, {0xFE, 0xE5, 0xAA, 0x55, 0x0F, 0x1B ^ 0xAA ^ 0x55 ^ 0x0F}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PicFrame(c.payload.data(), static_cast<int>(c.payload.size())), c.frame);
}

TEST(PicFrame, IntensityHalvesPerTrackBarStep)
{
    // Each entry is 0xFF shifted right by the position, so a higher position gives a smaller value
    // and 8 reaches zero.
    const uint8_t values[9] = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00};
    for (int position = 0; position <= 8; ++position)
        EXPECT_EQ(PicLedIntensityValue(position), values[position]) << position;
}

TEST(PicFrame, LedMaskUsesBitsOneToFiveOnly)
{
    // bits[i] lands in mask bit i + 1: indexes 1 and 3 give 0x04 | 0x10 = 0x14.
    const struct {
        bool bits[5];
        uint8_t mask;
    } cases[] = {
        {{false, false, false, false, false}, 0x00},
        {{true, true, true, true, true}, 0x3E},
        {{true, false, false, false, false}, 0x02},
        {{false, false, false, false, true}, 0x20},
        {{false, true, false, true, false}, 0x14},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PicLedMask(c.bits), c.mask);
}
