// The parts of programming that need no target: CRC-32, sector tables and their runs, the
// boot download's rates and time-outs, the loader images and the SC14450 bus window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "BootDownload.h"
#include "Crc32.h"
#include "FlashProgramming.h"
#include "IntelHex.h"
#include "LoaderImages.h"
#include "Targets.h"

namespace {

// The table is a constant: a CRC is right also before any session has started (each test
// runs in a process of its own).
class Crc32Test : public ::testing::Test {};

// These are the values of the common CRC-32, the first one being its usual check value. An empty
// input gives 0, and a null pointer is accepted with a length of 0.
TEST_F(Crc32Test, CheckValues)
{
    const char* digits = "123456789";
    EXPECT_EQ(CalcCrc32(reinterpret_cast<const uint8_t*>(digits), 9), 0xCBF43926u);
    EXPECT_EQ(CalcCrc32(nullptr, 0), 0u);
    const uint8_t a = 'a';
    EXPECT_EQ(CalcCrc32(&a, 1), 0xE8B7BE43u);
}

// CalcErasedCrc32 gets only a length, so this ties it to the CRC over a real buffer of FF bytes,
// for the empty, the one-byte and an odd length too.
TEST_F(Crc32Test, ErasedCrcEqualsTheCrcOfFFBytes)
{
    for (uint32_t n : {0u, 1u, 0x400u, 0x1001u}) {
        const std::vector<uint8_t> ff(n, 0xFF);
        EXPECT_EQ(CalcErasedCrc32(n), CalcCrc32(ff.data(), n)) << n;
    }
}

// The value passed between the updates is the running state, not a finished CRC. Crc32Final
// belongs once at the end, after the last piece.
TEST_F(Crc32Test, UpdateInPiecesEqualsOneRun)
{
    const char* text = "The quick brown fox jumps over the lazy dog";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const uint32_t n = uint32_t(std::strlen(text));
    uint32_t crc = Crc32Init();
    crc = Crc32Update(crc, bytes, 10);
    crc = Crc32Update(crc, bytes + 10, n - 10);
    EXPECT_EQ(Crc32Final(crc), 0x414FA339u);
    EXPECT_EQ(CalcCrc32(bytes, n), 0x414FA339u);
}

// An image of `size` bytes whose in-use bytes are given as [from, to) ranges.
struct TestImage {
    std::vector<uint8_t> data, inUse;
    DataOptions options{};
    // Starts with no byte in use, and the ranges set bits. The map has one spare byte: for 0x1001
    // bytes it holds 0x201, and offset 0x1000 uses bit 0 of the last, 0x200. The options point
    // into the object's own vectors, so it must outlive their use.
    TestImage(uint32_t start, uint32_t size, std::vector<std::pair<uint32_t, uint32_t>> used)
        : data(size + 3, 0xFF), inUse(((size + 3) >> 3) + 1, 0)
    {
        for (auto [from, to] : used)
            for (uint32_t k = from; k < to; ++k)
                inUse[k >> 3] |= uint8_t(1u << (k & 7));
        options = DataOptions{start, size, data.data(), inUse.data()};
    }
};

struct Table {
    // The table is released with std::free, so BuildSectorTable has to allocate it with malloc or
    // its relatives, not with new.
    std::unique_ptr<SectorInfo, decltype(&std::free)> entries{nullptr, &std::free};
    uint32_t count = 0;
};

// Hands the table to its owner at once, so that a failing assertion in a test, which returns
// early, does not leak it.
Table Build(const TestImage& image, uint32_t sectorSize)
{
    Table table;
    table.entries.reset(BuildSectorTable(&image.options, sectorSize, &table.count));
    return table;
}

// 0x1001 bytes in sectors of 0x400 are four full ones and one byte more, so five entries. A single
// byte in use, such as offset 0x1000, is enough to mark its whole sector.
TEST(SectorTable, OneEntryPerSectorAndAShortLastOne)
{
    const TestImage image(0x80000, 0x1001, {{0, 1}, {0x1000, 0x1001}});
    const Table table = Build(image, 0x400);
    // Has to be an assertion that stops, because the loop below indexes five states with this
    // count.
    ASSERT_EQ(table.count, 5u);
    const std::vector<uint8_t> states{1, 0, 0, 0, 1};
    for (uint32_t i = 0; i < table.count; ++i) {
        // Offsets count from the start of the image; the start address 0x80000 is not added.
        EXPECT_EQ(table.entries.get()[i].Offset, i * 0x400);
        EXPECT_EQ(table.entries.get()[i].State, states[i]) << i;
    }
    EXPECT_EQ(table.entries.get()[3].Length, 0x400u);
    EXPECT_EQ(table.entries.get()[4].Length, 1u);
}

// Only the last byte, 0x1FFF, is in use. It belongs to sector 1, and no empty third entry may
// follow it.
TEST(SectorTable, ExactMultipleHasNoShortEntry)
{
    const TestImage image(0, 0x2000, {{0x1FFF, 0x2000}});
    const Table table = Build(image, 0x1000);
    ASSERT_EQ(table.count, 2u);
    EXPECT_EQ(table.entries.get()[1].Length, 0x1000u);
    EXPECT_EQ(table.entries.get()[0].State, SECTOR_NOT_IN_USE);
    EXPECT_EQ(table.entries.get()[1].State, SECTOR_IN_USE);
}

TEST(SectorTable, RunsOfAdjacentSectorsInUse)
{
    // Sectors 0, 1 in use, 2 free, 3 in use, 4 already programmed, 5 in use.
    SectorInfo table[6] = {{1, 0, 1}, {1, 1, 1}, {0, 2, 1}, {1, 3, 1}, {2, 4, 1}, {1, 5, 1}};
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    uint32_t first = 0, end = 0;
    // Runs are [first, end), and each search goes on at the end of the run before. From 0 it finds
    // {0, 2}, from 2 it skips the free sector to {3, 4}, from 4 it skips the programmed one to {5,
    // 6}, and from 6 it returns false.
    while (NextInUseRun(table, 6, end, &first, &end))
        runs.emplace_back(first, end);
    const std::vector<std::pair<uint32_t, uint32_t>> expected{{0, 2}, {3, 4}, {5, 6}};
    EXPECT_EQ(runs, expected);
    // State 2 does not count as in use, so a table of free and already programmed sectors has no
    // run at all.
    SectorInfo none[2] = {{0, 0, 1}, {2, 1, 1}};
    EXPECT_FALSE(NextInUseRun(none, 2, 0, &first, &end));
}

// The expected values are rate * 24 / 20.736, rounded down: 57600 gives 66666.67 and so 66666.
TEST(BootRates, ScaleFor24MHz)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{9600, 11111},     {19200, 22222},   {57600, 66666},
                                                   {115200, 133333},  {230400, 266666}, {460800, 533333},
                                                   {921600, 1066666}, {1843200, 2133333}};
    for (auto [rate, scaled] : cases)
        EXPECT_EQ(ScaleBaudFor24MHz(rate), scaled) << rate;
}

// The 24 MHz rate is 19200 scaled as above. Auto detect and unknown crystals give 0, which callers
// must not divide by. The time-outs equal ten bits per byte plus half as much again: 2912 * 15000
// / 9600 = 4550 ms, and 8428.125 is cut to 8428.
TEST(BootRates, BootRateAndCheckTimeout)
{
    EXPECT_EQ(BootRateOf(FREQ_10_368MHZ), 9600u);
    EXPECT_EQ(BootRateOf(FREQ_20_736MHZ), 19200u);
    EXPECT_EQ(BootRateOf(FREQ_24MHZ), 22222u);
    EXPECT_EQ(BootRateOf(FREQ_AUTO_DETECT), 0u);
    EXPECT_EQ(BootRateOf(3), 0u);
    EXPECT_EQ(CheckCharTimeoutMs(2912, 9600), 4550u);
    EXPECT_EQ(CheckCharTimeoutMs(5394, 9600), 8428u);
}

// The codes rise by one per listed rate from 9600 on. Rates outside the list, such as 38400 and 0,
// give 1.
TEST(BootRates, SecondStageBaudCodes)
{
    const std::pair<uint32_t, uint8_t> cases[] = {{9600, 5},   {19200, 6},  {57600, 7},   {115200, 8}, {230400, 9},
                                                  {460800, 10}, {921600, 11}, {1843200, 12}, {38400, 1}, {0, 1}};
    for (auto [rate, code] : cases)
        EXPECT_EQ(SecondStageBaudCode(rate), code) << rate;
}

// The crystal matters for targets 6 and 10, where setting 0 selects an image four bytes shorter
// than settings 1 and 2 do. A changed image needs its size updated here.
TEST(LoaderImages, SizesByTargetAndCrystal)
{
    struct Case {
        uint32_t target;
        int32_t freq;
        size_t size;
    };
    const Case cases[] = {{0, 0, 2912}, {1, 2, 2912}, {2, 1, 2916}, {3, 0, 2916}, {4, 1, 2940},
                          {5, 0, 3236}, {6, 0, 558},  {6, 1, 562},  {6, 2, 562},  {7, 1, 4828},
                          {8, 1, 4888}, {9, 0, 3376}, {10, 0, 5606}, {10, 1, 5610}, {10, 2, 5610}};
    for (const Case& c : cases) {
        const LoaderImage image = ChooseLoaderImage(c.target, c.freq);
        EXPECT_EQ(image.Size, c.size) << c.target << "/" << c.freq;
        EXPECT_NE(image.Data, nullptr);
    }
    // A target number outside the table gives size 0, which a caller can test for before
    // downloading.
    EXPECT_EQ(ChooseLoaderImage(11, 1).Size, 0u);
    EXPECT_EQ(Sc14441SecondStageImage().Size, 5394u);
}

// Worked through, 0x12 ^ 0x34 = 0x26 and 0x26 ^ 0x56 = 0x70. No bytes give 0.
TEST(LoaderImages, CheckCharIsTheXorOfAllBytes)
{
    const unsigned char bytes[] = {0x12, 0x34, 0x56};
    EXPECT_EQ(ImageCheckChar(bytes, 3), 0x12 ^ 0x34 ^ 0x56);
    EXPECT_EQ(ImageCheckChar(bytes, 0), 0);
}

// Code k holds ends below 0x10000 << (k - 1). An end of exactly 0x10000 thus needs 2, and
// 0x1200000 fits below 0x2000000 with 10. Code 17 stands for the full 32-bit range, whose size no
// longer fits in a uint32_t.
TEST(Sc14450Bus, SmallestWindowThatHoldsTheEnd)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{0x1200000, 10}, {0x10000, 2},     {0xFFFF, 1}, {0, 1},
                                                   {0x7FFFFFFF, 16}, {0x80000000, 17}, {0xFFFFFFFF, 17}};
    for (auto [end, k] : cases)
        EXPECT_EQ(Sc14450BusSizeCode(end), k) << std::hex << end;
}

}  // namespace
