/*
 * Checks the conversions between identity bytes and their printed digits, the packing of an access
 * code into BCD, and the hex digit of a nibble. The IPEI cases are one table used in both
 * directions, so each text must lead back to its bytes except for the bits that are not printed.
 * Functions that can refuse a text are given a filled buffer, which must then stay unchanged.
 */
#include "DectIdentity.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

using Five = std::array<uint8_t, 5>;

namespace {

struct IpeiCase {
    Five bytes;
    const char* text;
};

// The text shows 36 bits as a 16-bit and a 20-bit number, padded to five and seven digits. In the
// third case the nibbles after the first are 1234 and 56789: 0x1234 is 4660 and 0x56789 is 354185.
const IpeiCase IpeiCases[] = {
    {{0x00, 0x00, 0x00, 0x00, 0x00}, "00000 0000000"},
    {{0x0F, 0xFF, 0xFF, 0xFF, 0xFF}, "65535 1048575"},
    {{0x01, 0x23, 0x45, 0x67, 0x89}, "04660 0354185"},
    {{0x02, 0x34, 0x56, 0x78, 0x9A}, "09029 0424090"},
    {{0xF2, 0x34, 0x56, 0x78, 0x9A}, "09029 0424090"},  // the high nibble of b0 is not read
};

}  // namespace

TEST(DectIdentityTest, IpeiBytesToText)
{
    for (const IpeiCase& c : IpeiCases) {
        EXPECT_EQ(IpeiToText(c.bytes.data()), c.text);
        // Five digits, a blank, seven digits and the closing zero make 14. The fill with 'x' shows
        // that the zero is really written.
        char chars[14];
        std::fill(std::begin(chars), std::end(chars), 'x');
        IpeiToChars(c.bytes.data(), chars);
        EXPECT_EQ(chars[13], '\0');
        EXPECT_STREQ(chars, c.text);
    }
}

TEST(DectIdentityTest, IpeiTextToBytesIsTheInverse)
{
    for (const IpeiCase& c : IpeiCases) {
        Five bytes{};
        ASSERT_TRUE(TextToIpei(bytes.data(), c.text)) << c.text;
        Five expected = c.bytes;
        // The high nibble of the first byte is not in the text, so it comes back as 0: 0xF2
        // becomes 0x02.
        expected[0] &= 0x0F;
        EXPECT_EQ(bytes, expected) << c.text;
    }
    Five bytes{};
    // Only the first 13 characters count; what follows them is ignored.
    ASSERT_TRUE(TextToIpei(bytes.data(), "00001 0000001 and more"));
    EXPECT_EQ(bytes, (Five{0x00, 0x00, 0x10, 0x00, 0x01}));
}

TEST(DectIdentityTest, IpeiTextThatDoesNotFitLeavesTheBytes)
{
    // 65536 is one above 16 bits and 1048576 one above 20 bits. The others fail by a wrong
    // separator, a missing digit or a letter.
    for (const char* text : {"65536 0000000", "70000 0000000", "00001 2000000", "00001 1048576", "00001-0000001",
                             "0001 0000001", "00001 000000", "", "0000a 0000000", "00000 00000x0"}) {
        Five bytes{0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
        EXPECT_FALSE(TextToIpei(bytes.data(), text)) << text;
        EXPECT_EQ(bytes, (Five{0xAA, 0xBB, 0xCC, 0xDD, 0xEE})) << text;
    }
}

TEST(DectIdentityTest, AriBytesToTextOfElevenOrTwelveDigits)
{
    // Each digit is three bits, starting at bit 38. Bytes 01 23 45 67 89 split into 0 0 4 4 3 2 1
    // 2 6 3 6 1, and the last three bits are dropped. With a first digit of 0 the text has twelve
    // digits, in the cases with another first digit eleven.
    const struct {
        Five bytes;
        const char* text;
    } cases[] = {
        {{0x00, 0x00, 0x00, 0x00, 0x00}, "000000000000"},
        {{0x10, 0x00, 0x00, 0x00, 0x00}, "10000000000"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "77777777777"},
        {{0x01, 0x23, 0x45, 0x67, 0x89}, "004432126361"},
        {{0x80, 0x00, 0x00, 0x00, 0x07}, "000000000000"},  // bit 39 and bits 2-0 are not shown
        {{0x0F, 0xFF, 0xFF, 0xFF, 0xF8}, "077777777777"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AriToText(c.bytes.data()), c.text);
        char chars[13];
        std::fill(std::begin(chars), std::end(chars), 'x');
        AriToChars(c.bytes.data(), chars);
        EXPECT_STREQ(chars, c.text);
    }
}

TEST(DectIdentityTest, AriTextToBytes)
{
    // In the last case 'A' is 0x41 and gives 1, 'G' gives 7 and 'H' gives 0, so the letters act
    // like 123456701234.
    const struct {
        const char* text;
        Five bytes;
    } cases[] = {
        {"004432126361", {0x01, 0x23, 0x45, 0x67, 0x88}},  // bits 2-0 of the last byte are not carried
        {"001234567012", {0x00, 0x53, 0x97, 0x70, 0x50}},
        {"777777777777", {0x7F, 0xFF, 0xFF, 0xFF, 0xF8}},
        {"000000000000", {0x00, 0x00, 0x00, 0x00, 0x00}},
        {"ABCDEFGHIJKL", {0x14, 0xE5, 0xDC, 0x14, 0xE0}},  // any character gives its low three bits
    };
    for (const auto& c : cases) {
        Five bytes{};
        TextToAri(c.text, bytes.data());
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
    // Every 12-digit text comes back unchanged when its class is 0.
    for (const char* text : {"004432126361", "012345670123", "076543210765"}) {
        Five bytes{};
        TextToAri(text, bytes.data());
        EXPECT_EQ(AriToText(bytes.data()), text);
    }
}

TEST(DectIdentityTest, AccessCodeToBcd)
{
    // Digits are packed from the right and unused nibbles are F, which keeps "0000" (FF FF 00 00)
    // apart from an empty code.
    const struct {
        const char* text;
        std::array<uint8_t, 4> bcd;
    } accepted[] = {
        {"", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"1234", {0xFF, 0xFF, 0x12, 0x34}},
        {"7", {0xFF, 0xFF, 0xFF, 0xF7}},
        {"12345", {0xFF, 0xF1, 0x23, 0x45}},
        {"01234567", {0x01, 0x23, 0x45, 0x67}},
        {"0000", {0xFF, 0xFF, 0x00, 0x00}},
    };
    for (const auto& c : accepted) {
        std::array<uint8_t, 4> bcd{};
        ASSERT_TRUE(AccessCodeToBcd(c.text, bcd.data())) << c.text;
        EXPECT_EQ(bcd, c.bcd) << c.text;
    }
    // Nine digits do not fit into four bytes, and a typed F is refused because it would look like
    // an unused nibble.
    for (const char* text : {"123456789", "12A4", "FFFF", "F123", " 123", "-123", "+1", "12 3"}) {
        std::array<uint8_t, 4> bcd{1, 2, 3, 4};
        EXPECT_FALSE(AccessCodeToBcd(text, bcd.data())) << text;
        EXPECT_EQ(bcd, (std::array<uint8_t, 4>{1, 2, 3, 4})) << text;
    }
}

TEST(DectIdentityTest, NibbleToHexCharUsesTheLowFourBits)
{
    const std::string digits = "0123456789ABCDEF";
    // The counter is an int: a uint8_t would wrap from 255 to 0 and the loop would never end.
    for (int value = 0; value < 256; ++value)
        EXPECT_EQ(NibbleToHexChar(static_cast<uint8_t>(value)), digits[value & 0x0F]);
}
