#include "ConfigParameters.h"
#include "ToneTable.h"

#include <cmath>
#include <gtest/gtest.h>

using Bytes = std::vector<uint8_t>;

namespace {

// The items the walk hands on, each as its id and value bytes.
std::vector<Bytes> Walk(const Bytes& mail, int mailLength, std::size_t received)
{
    std::vector<Bytes> items;
    WalkConfigParameters(mail.data(), mailLength, received, [&](const uint8_t* item) {
        items.emplace_back(item, item + 1 + ConfigValueSize(item[0]));
    });
    return items;
}

Bytes DirectCallItem(uint8_t row)
{
    Bytes item = {0x26, row, 0x00};
    const std::string number = "0123456789";
    item.insert(item.end(), number.begin(), number.end());
    item.resize(19, 0x00);
    return item;
}

}  // namespace

TEST(ConfigParametersTest, WalkStopsBeforeTheIdAtMMinusOne)
{
    const Bytes mail = {0xED, 0x01, 0x10, 0x02, 0x11};
    // M counted as the mail length: the id 0x11 at position 4 = M - 1 is not taken.
    EXPECT_EQ(Walk(mail, 5, 5), (std::vector<Bytes>{{0x10, 0x02}}));
    // M as on the line (mail length + 1): 0x11 is inside M but its value never came.
    EXPECT_EQ(Walk(mail, 6, 5), (std::vector<Bytes>{{0x10, 0x02}}));
}

TEST(ConfigParametersTest, WalkNeverReadsBeyondTheReceivedBytes)
{
    const Bytes mail = {0xED, 0x01, 0x10, 0x02, 0x11, 0x05, 0x12, 0x03};
    const struct {
        int m;
        std::size_t received;
        std::size_t items;
    } cases[] = {
        {9, 8, 3},    // as on the line
        {8, 8, 3},    // M as the mail length
        {255, 8, 3},  // M beyond the frame
        {255, 7, 2},  // the last value did not arrive
        {255, 2, 0},  // no list
        {0, 8, 0},    // M of 0 or 1: nothing to walk
        {1, 8, 0},
        {5, 8, 1},    // M shorter than the frame: the list ends at M
    };
    for (const auto& c : cases)
        EXPECT_EQ(Walk(mail, c.m, c.received).size(), c.items) << c.m << " " << c.received;
}

TEST(ConfigParametersTest, WalkStepsOverLongValues)
{
    Bytes mail = {0xED, 0x01, 0x21, 0xAA, 0xBB};
    const Bytes item = DirectCallItem(1);
    mail.insert(mail.end(), item.begin(), item.end());
    mail.insert(mail.end(), {0x29, 0x01});
    const auto items = Walk(mail, static_cast<int>(mail.size()) + 1, mail.size());
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], (Bytes{0x21, 0xAA, 0xBB}));
    EXPECT_EQ(items[1], item);
    EXPECT_EQ(items[2], (Bytes{0x29, 0x01}));
    // A direct-call entry cut short by the frame is not handed on, nor anything behind it.
    EXPECT_EQ(Walk(mail, 255, 5 + 18).size(), 1u);
}

TEST(ConfigParametersTest, ReadAllRequestsEveryParameter)
{
    const Bytes without = ReadAllConfigMail(false);
    ASSERT_EQ(without.size(), 44u);
    EXPECT_EQ(Bytes(without.begin(), without.begin() + 4), (Bytes{0xED, 0x01, 0x10, 0xFF}));
    EXPECT_EQ(Bytes(without.end() - 4, without.end()), (Bytes{0x27, 0xFF, 0x29, 0xFF}));
    const Bytes with = ReadAllConfigMail(true);
    ASSERT_EQ(with.size(), 46u);
    EXPECT_EQ(Bytes(with.end() - 6, with.end()), (Bytes{0x27, 0xFF, 0x28, 0xFF, 0x29, 0xFF}));
    for (std::size_t at = 3; at < with.size(); at += 2)
        EXPECT_EQ(with[at], 0xFF);
}

TEST(ConfigParametersTest, DirectCallMails)
{
    Bytes read = {0xED, 0x01, 0x26, 0x82};
    read.resize(22, 0xFF);
    EXPECT_EQ(DirectCallReadMail(2), read);

    const Bytes longNumber = DirectCallWriteMail(0, 0, "12345678901234567890");
    ASSERT_EQ(longNumber.size(), 22u);
    EXPECT_EQ(Bytes(longNumber.begin(), longNumber.begin() + 5), (Bytes{0xED, 0x01, 0x26, 0x00, 0x00}));
    EXPECT_EQ(std::string(longNumber.begin() + 5, longNumber.begin() + 21), "1234567890123456");
    EXPECT_EQ(longNumber[21], 0x00);

    Bytes empty = {0xED, 0x01, 0x26, 0x03, 0xFF};
    empty.resize(22, 0x00);
    EXPECT_EQ(DirectCallWriteMail(3, -1, ""), empty);
}

TEST(ConfigParametersTest, PowerOffSeconds)
{
    const uint8_t seconds[] = {3, 5, 10, 20, 30};
    for (int index = 0; index < 5; ++index) {
        EXPECT_EQ(PowerOffSecondsOfIndex(index), seconds[index]);
        EXPECT_EQ(PowerOffIndexOfSeconds(seconds[index]), index);
    }
    EXPECT_EQ(PowerOffSecondsOfIndex(-1), 10);
    EXPECT_EQ(PowerOffSecondsOfIndex(5), 10);
    for (uint8_t other : {0, 4, 7, 11, 255})
        EXPECT_EQ(PowerOffIndexOfSeconds(other), -1);
}

TEST(ToneTableTest, RowsAreTheStoredFrequenciesNearTheSineRule)
{
    ASSERT_EQ(ToneTable[ToneRowCount - 1].frequency, 0xFFFF);
    std::vector<int> expected;
    for (int f = 200; f <= 3400; f += 100) {
        expected.push_back(f);
        if (f == 600)
            expected.push_back(625);
    }
    ASSERT_EQ(expected.size(), 34u);
    for (int row = 0; row < 34; ++row) {
        const ToneRow& r = ToneTable[row];
        EXPECT_EQ(r.frequency, expected[row]);
        // 625 Hz repeats the coefficients of 600 Hz.
        const double f = r.frequency == 625 ? 600 : r.frequency;
        const double c1 = 32768 * std::sin(2 * M_PI * f / 8000);
        const double c2 = 32768 * std::cos(2 * M_PI * f / 8000);
        // Compared as 16-bit numbers: 32768 itself is stored as 0x8000.
        EXPECT_LE(std::abs(static_cast<int16_t>(r.c1 - std::lround(c1))), 10) << r.frequency;
        EXPECT_LE(std::abs(static_cast<int16_t>(r.c2 - std::lround(c2))), 31) << r.frequency;
    }
}

TEST(ToneTableTest, StartMailCarriesTheCoefficientsLowByteFirst)
{
    const struct {
        int frequency;
        Bytes mail;
    } cases[] = {
        {1000, {0xBB, 0x04, 0x01, 0x83, 0x5A, 0x83, 0x5A, 0x00}},
        {2000, {0xBB, 0x04, 0x01, 0x00, 0x80, 0x04, 0x00, 0x00}},
        {625, {0xBB, 0x04, 0x01, 0x25, 0x3A, 0x27, 0x72, 0x00}},
        {3400, {0xBB, 0x04, 0x01, 0x23, 0x3A, 0xF6, 0x8D, 0x00}},
        {1000 + 65536, {0xBB, 0x04, 0x01, 0x83, 0x5A, 0x83, 0x5A, 0x00}},  // low 16 bits
        {150, {}},
        {3500, {}},
        {100, {}},
        {0, {}},
        {-1, {}},      // 0xFFFF as a signed number: never the end row
        {0xFFFF, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToneStartMail(c.frequency), c.mail) << c.frequency;
}
