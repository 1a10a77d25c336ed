// The memory model directly: internal flash controllers, CFI flash commands, faults.
#include <gtest/gtest.h>

#include "ChipMemory.h"

namespace sim {
namespace {

// Only the target number is set; ResolveConfig fills in memory kind, base and size, because
// ChipMemory expects a configuration that is already resolved.
SimChipConfig Target(int target) {
    SimChipConfig config;
    config.target = target;
    return ResolveConfig(config);
}

// Goes through ChipMemory::Peek rather than BusRead, so a check neither uses up busy reads nor
// disturbs a flash command in progress.
std::vector<uint8_t> Peek(const ChipMemory& memory, uint32_t address, uint32_t size) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < size; ++i) bytes.push_back(memory.Peek(address + i));
    return bytes;
}

// Erased flash reads 0xFF, so an erase can only be seen on memory that held something else. Poke
// writes the zeros directly, without a programming command.
void Zero(ChipMemory& memory, uint32_t address, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) memory.Poke(address + i, 0);
}

// One flash command of an SC14428 / SC1443x controller, unlock cycles at `unlockBank`.
void Sc14428Command(ChipMemory& memory, uint16_t command, uint32_t address, uint32_t unlockBank) {
    // The order matters: the command word goes into the control register first, then the two
    // unlock cycles to the bank, then the start write, whose address selects the sector or bank to
    // erase.
    memory.BusWrite(0xFFE130, command, 2);
    memory.BusWrite(unlockBank + 0x5554, 0xAAAA, 2);
    memory.BusWrite(unlockBank + 0xAAAA, 0x5555, 2);
    memory.BusWrite(address, 0xFFFF, 2);
    memory.BusWrite(0xFFE130, 0, 2);
}

TEST(SimChipInternalFlash, Sc14428EraseCommands) {
    struct Case {
        uint16_t command;
        uint32_t address, unlockBank;
        uint32_t erasedFrom, erasedSize;  // size 0: nothing erased
    } cases[] = {
        {0x0A, 0xBFC00, 0x80000, 0xBFC00, 0x400},   // sector in the lower bank
        {0x06, 0xC0000, 0xC0000, 0xC0000, 0x400},   // sector in the upper bank
        {0x06, 0x100400, 0x100000, 0x100400, 0x400},
        {0x0B, 0x80000, 0x80000, 0x80000, 0x40000},  // lower bank
        {0x07, 0xC0000, 0xC0000, 0xC0000, 0x40000},  // a bank above
        {0x06, 0xBFC00, 0x80000, 0, 0},              // wrong bank bit
        {0x0A, 0xBFC00, 0xC0000, 0, 0},              // unlock cycles in another bank
    };
    for (const Case& c : cases) {
        // A fresh chip for each case, so that neither notes nor erased bytes carry over from the
        // case before.
        ChipMemory memory(Target(0));
        Zero(memory, 0x80000, 0x100000);
        Sc14428Command(memory, c.command, c.address, c.unlockBank);
        // A step of 0x200 samples every 0x400 sector twice, which also catches an erase that
        // spills into a neighbouring sector.
        for (uint32_t a = 0x80000; a < 0x180000; a += 0x200) {
            // The unsigned subtraction checks both ends at once: for a = 0xBFA00 and erasedFrom =
            // 0xBFC00 it wraps to 0xFFFFFE00, far above 0x400. With size 0 the result is false for
            // every address.
            bool erased = a - c.erasedFrom < c.erasedSize;
            ASSERT_EQ(memory.Peek(a), erased ? 0xFF : 0x00) << std::hex << "command " << c.command << " at " << a;
        }
        // A refused command must leave a note, and a successful one must leave none.
        EXPECT_EQ(memory.Notes().empty(), c.erasedSize != 0);
    }
}

TEST(SimChipInternalFlash, StatusBitsShowBusyThenClearAndStuckBitsStay) {
    SimChipConfig config = Target(2);
    config.busyReads = 2;
    ChipMemory memory(config);
    memory.BusWrite(0xFFE130, 0x0A, 2);
    // The first unlock cycle alone (bank 0x80000 + 0x5554) already makes the controller busy. Each
    // read of the control register then counts down, so with busyReads = 2 the third read finds
    // bit 0x20 clear.
    memory.BusWrite(0x85554, 0xAAAA, 2);
    EXPECT_EQ(memory.BusRead(0xFFE130, 2) & 0x20, 0x20u);
    EXPECT_EQ(memory.BusRead(0xFFE130, 2) & 0x20, 0x20u);
    EXPECT_EQ(memory.BusRead(0xFFE130, 2) & 0x20, 0u);

    // No command runs on this chip, so the stuck bit is all that the register shows, however often
    // it is read.
    config.stuckStatusBits = 0x100;
    ChipMemory stuck(config);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(stuck.BusRead(0xFFE130, 2), 0x100u);
}

TEST(SimChipInternalFlash, ProgramsOnlyInProgrammingModeAndOnlyClearsBits) {
    ChipMemory memory(Target(0));
    memory.SetLoaderConfig({0, 0xAAAA, 0x5554, 0x80000});
    // True means that the loader accepted the request (Cfm 1), not that the flash took the data.
    EXPECT_TRUE(memory.Program(0x80000, {0x1234}));
    EXPECT_EQ(Peek(memory, 0x80000, 2), (std::vector<uint8_t>{0xFF, 0xFF})) << "not in programming mode";

    memory.BusWrite(0xFFE130, 0x0D, 2);
    EXPECT_TRUE(memory.Program(0x80000, {0x1234}));
    // Programming can only turn ones into zeros: 0x1234 & 0xFF0F = 0x1204, stored low byte first
    // as 0x04, 0x12.
    EXPECT_TRUE(memory.Program(0x80000, {0xFF0F}));
    EXPECT_EQ(Peek(memory, 0x80000, 2), (std::vector<uint8_t>{0x04, 0x12}));
}

TEST(SimChipInternalFlash, Sc14480InfoBlockEraseAndWrite) {
    ChipMemory memory(Target(4));
    auto command = [&](uint16_t word, uint32_t address) {
        // The unlock cycles must go to the bank that holds the address, and on this controller
        // they are 32 bits wide.
        uint32_t bank = address < 0x130000 ? 0xF0000 : address < 0x170000 ? 0x130000 : 0x170000;
        memory.BusWrite(0xFF7400, word, 2);
        memory.BusWrite(bank + 0x5554, 0xAAAAAAAA, 4);
        memory.BusWrite(bank + 0xAAA8, 0x55555555, 4);
        memory.BusWrite(address, 0xFFFFFFFF, 4);
        memory.BusWrite(0xFF7400, 0, 2);
    };
    // With 0x89 in the control register a bus write lands in the bank's info block instead of the
    // array; the low byte of 0x5070 ends up at offset 4.
    memory.BusWrite(0xFF7400, 0x89, 2);
    memory.BusWrite(0xF0004, 0x5070, 4);
    memory.BusWrite(0xFF7400, 0, 2);
    EXPECT_EQ(memory.InfoBlock(0xF0000)[4], 0x70);
    EXPECT_EQ(memory.Peek(0xF0004), 0xFF) << "the array is untouched";

    command(0x46, 0xF0000);  // upper-bank info bits in the lower bank: refused
    EXPECT_EQ(memory.InfoBlock(0xF0000)[4], 0x70);
    command(0x8A, 0xF0000);
    EXPECT_EQ(memory.InfoBlock(0xF0000)[4], 0xFF);
}

TEST(SimChipParallelFlash, LoaderOperationsNeedConfigAndReadArrayMode) {
    SimChipConfig config = Target(5);
    // This address shares its erase block with base + 0x10000 and base + 0x12000, so both must
    // survive the chip erase below.
    config.unerasableAddresses = {0x1012345};
    ChipMemory memory(config);
    const uint32_t base = 0x1000000;
    EXPECT_FALSE(memory.Program(base, {0x0000})) << "no WRITE_CONFIG_REQ";
    memory.SetLoaderConfig({1, 0xAAAA, 0x5554, base});
    EXPECT_TRUE(memory.Program(base + 0x10000, {0x0000}));
    EXPECT_TRUE(memory.Program(base + 0x2000, {0x0000}));
    EXPECT_EQ(memory.Peek(base + 0x2000), 0x00);

    memory.BusWrite(base + 0xAA, 0x98, 2);  // CFI query mode
    EXPECT_TRUE(memory.Erase(base + 0x2000, 0x30));
    EXPECT_EQ(memory.Peek(base + 0x2000), 0x00) << "nothing erased outside read-array mode";
    // Back to read-array mode; otherwise the next erase would be accepted without effect, just
    // like the one above.
    memory.BusWrite(base, 0xF0, 2);

    EXPECT_TRUE(memory.Erase(base + 0x2100, 0x30));
    EXPECT_EQ(memory.Peek(base + 0x2000), 0xFF) << "the 8 KiB block holding the address";
    EXPECT_FALSE(memory.Erase(base, 0x20)) << "unknown erase command";

    memory.Program(base + 0x12000, {0x0000});
    // 0x10 erases the whole chip, so the address 0, which lies outside the flash, does not matter.
    EXPECT_TRUE(memory.Erase(0, 0x10));
    EXPECT_EQ(memory.Peek(base + 0x10000), 0x00) << "the unerasable block keeps its contents";
    EXPECT_EQ(memory.Peek(base + 0x12000), 0x00);
}

TEST(SimChipParallelFlash, DeviceSizeByteAndRegionsAsConfigured) {
    SimChipConfig config;
    config.target = 9;
    config.deviceSizeByte = 32;
    config.eraseRegions = {{1, 0x4000}, {2, 0x2000}, {1, 0x8000}, {31, 0x10000}};
    ChipMemory memory(ResolveConfig(config));
    const uint32_t base = 0x1000000;
    memory.BusWrite(base + 0xAA, 0x98, 2);
    EXPECT_EQ(memory.BusRead(base + 0x4E, 2), 32u);
    EXPECT_EQ(memory.BusRead(base + 0x58, 2), 4u);
    // CFI region entries take four words, 8 bytes on this bus. The fourth region starts at 0x5A +
    // 24 and holds the block count less one (31 - 1 = 30), then the block size in units of 256
    // bytes: 0x10000 / 256 = 0x100, low byte 0 and high byte 1.
    EXPECT_EQ(memory.BusRead(base + 0x5A + 8 * 3, 2), 30u);
    EXPECT_EQ(memory.BusRead(base + 0x5E + 8 * 3, 2), 0u);
    EXPECT_EQ(memory.BusRead(base + 0x60 + 8 * 3, 2), 1u);
}

}  // namespace
}  // namespace sim
