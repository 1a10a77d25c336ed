/*
 * Pins the byte layout of the frames and envelopes built for mails and commands, and of the hex
 * text made from bytes. Short inputs are compared with literal bytes, long ones by their length
 * fields and sum. Envelopes are also read back, so that building and parsing must agree on where
 * the mail starts.
 */
#include "MailFrame.h"

#include <gtest/gtest.h>

using Bytes = std::vector<uint8_t>;

TEST(HexDump, EachByteAsTwoUpperCaseDigitsAndABlank)
{
    const Bytes bytes{0xFF, 0x01, 0x0A};
    EXPECT_EQ(HexDump(bytes.data(), bytes.size()), "FF 01 0A ");
    EXPECT_EQ(HexDump(bytes.data(), 0), "");
    const Bytes all(256, 0xAB);
    // Three characters a byte, the last blank included: 256 * 3 = 768.
    EXPECT_EQ(HexDump(all.data(), all.size()).size(), 768u);
}

TEST(MailFrame, InfoRequestAsOnTheWire)
{
    // The sum starts after the first length byte: D2 + 00 + 03 + ED + 02 = 1C4, kept as C4.
    EXPECT_EQ(BuildMailFrame({0xED, 0x02}), (Bytes{0xFF, 0xFF, 0x4D, 0x10, 0x05, 0xD2, 0x00, 0x03, 0xED, 0x02, 0xC4}));
    EXPECT_EQ(BuildMailFrame({0xED, 0x03}), (Bytes{0xFF, 0xFF, 0x4D, 0x10, 0x05, 0xD2, 0x00, 0x03, 0xED, 0x03, 0xC5}));
}

TEST(MailFrame, LengthsAndSumForLongMails)
{
    // At 251 the first length byte reaches 254, close to the most a byte holds.
    for (std::size_t n : {0u, 1u, 44u, 247u, 251u}) {
        Bytes mail(n);
        for (std::size_t i = 0; i < n; ++i)
            mail[i] = static_cast<uint8_t>(0xF0 + i);
        const Bytes frame = BuildMailFrame(mail);
        ASSERT_EQ(frame.size(), n + 9) << n;
        EXPECT_EQ(frame[4], n + 3) << n;
        EXPECT_EQ(frame[7], n + 1) << n;
        unsigned sum = 0;
        for (std::size_t i = 5; i + 1 < frame.size(); ++i)
            sum += frame[i];
        EXPECT_EQ(frame.back(), sum % 256) << n;
        EXPECT_TRUE(std::equal(mail.begin(), mail.end(), frame.begin() + 8)) << n;
    }
}

TEST(CommandFrame, EnterLoaderFrame)
{
    EXPECT_EQ(BuildCommandFrame(0xC0), (Bytes{0xFF, 0xFF, 0x4D, 0x0F, 0x02, 0x04, 0xC0, 0xC4}));
    // The length counts 04, the command and its arguments, not the sum: 4 here.
    EXPECT_EQ(BuildCommandFrame(0x10, {0x01, 0xFF}), (Bytes{0xFF, 0xFF, 0x4D, 0x0F, 0x04, 0x04, 0x10, 0x01, 0xFF, 0x14}));
}

TEST(MailEnvelope, CarriesTheCallNumberAndTheMail)
{
    const Bytes envelope = BuildMailEnvelope("105", {0xED, 0x02});
    EXPECT_EQ(envelope, (Bytes{0x21, 0x39, 0x06, '1', '0', '5', 0x00, 0xED, 0x02}));
    EXPECT_EQ(MailOfEnvelope(envelope.data(), envelope.size()), (Bytes{0xED, 0x02}));
}

TEST(MailEnvelope, MailStartsAfterTheFirstZeroByte)
{
    struct Case {
        Bytes envelope;
        Bytes mail;
    } cases[] = {
        {{0x21, 0x39, 0x03, 0x00, 0xED, 0x02}, {0xED, 0x02}},       // empty call number
        {{0x21, 0x39, 0x04, 'x', 0x00, 0xBB, 0x00, 0x01}, {0xBB, 0x00, 0x01}},  // zero inside the mail
        {{0x21, 0x39, 0x02, '1', 0x00}, {}},                         // no mail
        {{0x21, 0x39, 0x03, '1', '2', '3'}, {}},                     // no terminator at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailOfEnvelope(c.envelope.data(), c.envelope.size()), c.mail);
}

TEST(MailEnvelope, LongCallNumberIsCutToFitTheLengthByte)
{
    const Bytes envelope = BuildMailEnvelope(std::string(400, '7'), {0xED, 0x02});
    // The length byte leaves out the three bytes up to itself; 252 less the zero and two mail
    // bytes leaves 249 digits.
    EXPECT_EQ(envelope.size(), 255u);
    EXPECT_EQ(envelope[2], 252);
    EXPECT_EQ(MailOfEnvelope(envelope.data(), envelope.size()), (Bytes{0xED, 0x02}));
}
