// The internal flash controllers of SC14428, SC1443x and SC14480, driven through a loader
// running in the simulated chip: command sequences, erase, programming mode, info blocks and
// the wait for the status bits.

#include <gtest/gtest.h>

#include <chrono>

#include "ChipFixture.h"
#include "InternalFlash.h"
#include "MailView.h"
#include "MemoryIdentification.h"
#include "Session.h"

using namespace programming_test;

namespace {

sim::SimChipConfig ChipConfig(int target)
{
    sim::SimChipConfig config;
    config.target = target;
    return config;
}

uint32_t ControlRegister(int target) { return target == 4 ? 0xFF7400 : 0xFFE130; }

// A flash command as seen on the wire: the command word and the address of its start write.
struct Command {
    uint16_t Word;
    uint32_t Address;
    bool operator==(const Command&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Command& c)
{
    return os << std::hex << "{0x" << c.Word << " at 0x" << c.Address << "}";
}

std::vector<Command> Commands(const sim::SimChip& chip, int target)
{
    std::vector<Command> commands;
    uint16_t pending = 0;
    for (const RegisterWrite& w : RegisterWrites(chip)) {
        if (w.Address == ControlRegister(target)) {
            pending = uint16_t(w.Value);
        } else if (pending && (w.Value == 0xFFFF || w.Value == 0xFFFFFFFF)) {
            commands.push_back({pending, w.Address});
            pending = 0;
        }
    }
    return commands;
}

struct SectorCase {
    int target;
    uint32_t address;
    std::vector<Command> commands;
    uint32_t unlock1, unlock2;
};

void PrintTo(const SectorCase& c, std::ostream* os) { *os << "target " << c.target << " at " << std::hex << c.address; }

class SectorErase : public ::testing::TestWithParam<SectorCase> {};

TEST_P(SectorErase, SendsTheCommandOfTheAddressesBank)
{
    const SectorCase& c = GetParam();
    ChipOnPort port(ChipConfig(c.target));
    LoaderSession loader(port, c.target);
    port.chip().Fill(c.address, 0x400, 0x00);
    const auto erase = c.target == 0 ? SC14428EraseSector : c.target == 2 ? SC1443xEraseSector : SC14480EraseSector;

    ASSERT_EQ(erase(loader.session(), c.address), 0);
    EXPECT_EQ(Commands(port.chip(), c.target), c.commands);
    const auto writes = RegisterWrites(port.chip());
    ASSERT_GE(writes.size(), 5u);
    EXPECT_EQ(writes[1].Address, c.unlock1);
    EXPECT_EQ(writes[2].Address, c.unlock2);
    EXPECT_EQ(writes[1].Width, c.target == 4 ? 4 : 2);
    EXPECT_EQ(writes.back().Address, ControlRegister(c.target));
    EXPECT_EQ(writes.back().Value, 0u);
    EXPECT_EQ(port.chip().Memory(c.address, 0x400), std::vector<uint8_t>(0x400, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(
    Banks, SectorErase,
    ::testing::Values(SectorCase{0, 0xBFC00, {{0x0A, 0xBFC00}}, 0x85554, 0x8AAAA},
                      SectorCase{0, 0xC0000, {{0x06, 0xC0000}}, 0xC5554, 0xCAAAA},
                      SectorCase{0, 0x140400, {{0x06, 0x140400}}, 0x145554, 0x14AAAA},
                      SectorCase{2, 0xC0000, {{0x06, 0xC0000}}, 0xC5554, 0xCAAAA},
                      SectorCase{4, 0xF0400, {{0x0A, 0xF0400}}, 0xF5554, 0xFAAA8},
                      SectorCase{4, 0x170000, {{0x06, 0x170000}}, 0x175554, 0x17AAA8},
                      SectorCase{4, 0x170400, {{0x06, 0x170400}, {0x06, 0x170600}}, 0x175554, 0x17AAA8}));

struct ChipEraseCase {
    int target;
    uint32_t start, size;
    std::vector<Command> commands;
};

void PrintTo(const ChipEraseCase& c, std::ostream* os) { *os << "target " << c.target << " size " << std::hex << c.size; }

class ChipErase : public ::testing::TestWithParam<ChipEraseCase> {};

TEST_P(ChipErase, ErasesTheBanksTheImageNeeds)
{
    const ChipEraseCase& c = GetParam();
    ChipOnPort port(ChipConfig(c.target));
    LoaderSession loader(port, c.target);
    MyCfi cfi{};
    cfi.FlashSize = c.size;
    cfi.BaseAddress = c.start;
    const auto erase = c.target == 0 ? SC14428EraseChip : c.target == 2 ? SC1443xEraseChip : SC14480EraseChip;
    ASSERT_EQ(erase(loader.session(), c.start, &cfi), 0);
    EXPECT_EQ(Commands(port.chip(), c.target), c.commands);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ChipErase,
    ::testing::Values(ChipEraseCase{0, 0x80000, 0x50000, {{0x0B, 0x80000}, {0x07, 0xC0000}}},
                      ChipEraseCase{0, 0x80000, 0xC0001, {{0x0B, 0x80000}, {0x07, 0xC0000}, {0x07, 0x100000}, {0x07, 0x140000}}},
                      ChipEraseCase{0, 0x80000, 0, {}},
                      ChipEraseCase{2, 0x80000, 0x40000, {{0x0B, 0x80000}}},
                      ChipEraseCase{2, 0x80000, 0x40400, {{0x0B, 0x80000}, {0x06, 0xC0000}, {0x06, 0x80000}}},
                      ChipEraseCase{4, 0xF0000, 0x80001, {{0x0B, 0xF0000}, {0x07, 0x130000}, {0x07, 0x170000}}}));

class InfoBlock : public ::testing::Test {
protected:
    InfoBlock() : port_(ChipConfig(4)), loader_(port_, 4) {}
    // Runs prepare and finish as the programming does around its blocks.
    void PrepareAndFinish(uint32_t base, bool keepInfoBlock)
    {
        Idata* session = loader_.session();
        session->Options.HexFileStartAddress = base;
        session->Options.DontChangeInfoBlocks = keepInfoBlock;
        MyCfi cfi{};
        cfi.BaseAddress = base;
        ASSERT_EQ(SC14480PrepareProgramming(session, &cfi), 0);
        ASSERT_EQ(SC14480FinishProgramming(session, &cfi), 0);
    }
    std::vector<RegisterWrite> InfoWrites()
    {
        std::vector<RegisterWrite> writes;
        for (const RegisterWrite& w : RegisterWrites(port_.chip()))
            if (w.Address >= 0xF0004 && w.Address <= 0xF000C)
                writes.push_back(w);
        return writes;
    }
    std::vector<uint32_t> ControlValues()
    {
        std::vector<uint32_t> values;
        for (const RegisterWrite& w : RegisterWrites(port_.chip()))
            if (w.Address == 0xFF7400)
                values.push_back(w.Value);
        return values;
    }
    ChipOnPort port_;
    LoaderSession loader_;
};

TEST_F(InfoBlock, ImageAtTheFlashStartWritesOneWord)
{
    PrepareAndFinish(0xF0000, false);
    EXPECT_EQ(Commands(port_.chip(), 4).front(), (Command{0x8A, 0xF0000}));
    const auto writes = InfoWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].Value, 0x5070u);
    EXPECT_EQ(writes[0].Width, 4);
    const auto values = ControlValues();
    EXPECT_EQ(values.back(), 0u);
    EXPECT_NE(std::find(values.begin(), values.end(), 0x89u), values.end());
}

TEST_F(InfoBlock, ImageElsewhereRecordsItsStart)
{
    PrepareAndFinish(0x130000, false);
    EXPECT_EQ(Commands(port_.chip(), 4).front(), (Command{0x46, 0x130000}));
    const auto writes = InfoWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].Value, 0x5070u);
    EXPECT_EQ(writes[1].Address, 0xF0008u);
    EXPECT_EQ(writes[1].Value, 0x5373u);
    EXPECT_EQ(writes[2].Address, 0xF000Cu);
    EXPECT_EQ(writes[2].Value, 0x1300u);
}

TEST_F(InfoBlock, KeptWhenAskedButProgrammingModeStillSet)
{
    PrepareAndFinish(0xF0000, true);
    EXPECT_TRUE(Commands(port_.chip(), 4).empty());
    EXPECT_TRUE(InfoWrites().empty());
    EXPECT_EQ(ControlValues(), (std::vector<uint32_t>{0x0D, 0}));
}

TEST(NarrowInfoBlock, Sc14428WritesItsThreeWords)
{
    ChipOnPort port(ChipConfig(0));
    LoaderSession loader(port, 0);
    ASSERT_EQ(SC14428WriteInfoBlock(loader.session()), 0);
    std::vector<std::pair<uint32_t, uint32_t>> words;
    for (const RegisterWrite& w : RegisterWrites(port.chip()))
        if (w.Address < 0x100000)
            words.emplace_back(w.Address, w.Value);
    const std::vector<std::pair<uint32_t, uint32_t>> expected{{0x80002, 0x5070}, {0x80008, 0x5A7A}, {0x8000A, 0x0008}};
    EXPECT_EQ(words, expected);
}

TEST(WaitFlashCtrlBits, StuckBitTimesOutAfterFiveSeconds)
{
    sim::SimChipConfig config = ChipConfig(0);
    config.stuckStatusBits = 0x100;
    ChipOnPort port(config);
    LoaderSession loader(port, 0);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitFlashCtrlBits(loader.session(), 0xFFE130, 0x100), 35);
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(elapsed, std::chrono::milliseconds(4990));  // the tick count has a 1 ms grain
    EXPECT_LT(elapsed, std::chrono::milliseconds(7000));
    // Other bits of the same register still clear.
    EXPECT_EQ(WaitFlashCtrlBits(loader.session(), 0xFFE130, 0x20), 0);
}

}  // namespace
