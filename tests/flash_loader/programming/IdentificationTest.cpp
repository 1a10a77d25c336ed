// Memory identification: by target type, through the loader for serial flash, and through
// autoselect and the CFI query for parallel flash; and the check of the identified type.

#include <gtest/gtest.h>

#include "ChipFixture.h"
#include "FlashProgramming.h"
#include "IntelHex.h"
#include "MemoryIdentification.h"
#include "ResultCodes.h"
#include "Session.h"

using namespace programming_test;

namespace {

struct Identified {
    int result;
    MyCfi cfi;
    size_t mails;
    std::vector<std::string> texts;
};

Identified Identify(sim::SimChipConfig config, uint32_t base, uint32_t imageSize, bool ram = false)
{
    const int target = config.target;
    ChipOnPort port(std::move(config));
    LoaderSession loader(port, target);
    loader.session()->Options.FlashMemoryIsRAM = ram;
    DataOptions image{base, imageSize, nullptr, nullptr};
    Identified out{};
    out.result = IdentifyFlash(loader.session(), base, &out.cfi, &image);
    out.mails = port.chip().Mails().size();
    for (const auto& event : dm4test::EventRecorder::Take())
        if (event.Event == TEXT_STRING_PROGRESS_EVENT)
            out.texts.push_back(event.Text);
    return out;
}

sim::SimChipConfig Target(int target)
{
    sim::SimChipConfig config;
    config.target = target;
    return config;
}

TEST(Identify, InternalFlashFollowsFromTheTarget)
{
    const std::pair<int, uint32_t> cases[] = {{0, FLASH_TYPE_SC14428}, {2, FLASH_TYPE_SC1443X}, {4, FLASH_TYPE_SC14480}};
    for (auto [target, type] : cases) {
        const Identified id = Identify(Target(target), 0x80000, 0x30000, /*ram=*/true);
        EXPECT_EQ(id.result, 0);
        EXPECT_EQ(id.cfi.FlashType, type) << target;
        EXPECT_EQ(id.cfi.MinSectorSize, 0x400u);
        EXPECT_EQ(id.cfi.FlashSize, 0x30000u);
        EXPECT_EQ(id.cfi.BaseAddress, 0x80000u);
        EXPECT_EQ(id.mails, 0u);
    }
}

TEST(Identify, ParallelTargetAsRamSendsNothing)
{
    const Identified id = Identify(Target(5), 0x1000000, 0x801, true);
    EXPECT_EQ(id.cfi.FlashType, FLASH_TYPE_RAM);
    EXPECT_EQ(id.cfi.MinSectorSize, 0x400u);
    EXPECT_EQ(id.cfi.FlashSize, 0x801u);
    EXPECT_EQ(id.mails, 0u);
}

TEST(Identify, SerialFlashSectorSizeComesFromTheLoader)
{
    sim::SimChipConfig qspi = Target(6);
    qspi.serialSectorSize = 0x1000;
    const Identified q = Identify(qspi, 0, 0x5000);
    EXPECT_EQ(q.cfi.FlashType, FLASH_TYPE_QSPI);
    EXPECT_EQ(q.cfi.MinSectorSize, 0x1000u);
    EXPECT_EQ(q.cfi.FlashSize, 0x5000u);
    EXPECT_EQ(q.cfi.ChipEraseCommand, 0x10);
    EXPECT_EQ(q.cfi.SectorEraseCommand, 0x30);

    sim::SimChipConfig spi = Target(8);
    spi.serialSectorSize = 0x10000;
    const Identified s = Identify(spi, 0, 0x5000);
    EXPECT_EQ(s.cfi.FlashType, FLASH_TYPE_SPI);
    EXPECT_EQ(s.cfi.MinSectorSize, 0x10000u);
}

TEST(Identify, CfiFlashGeometryFromItsRegions)
{
    sim::SimChipConfig config = Target(9);
    config.eraseRegions = {{8, 0x2000}, {31, 0x10000}};
    config.deviceSizeByte = 0x16;
    const Identified id = Identify(config, 0x1000000, 0x1000);
    ASSERT_EQ(id.result, 0);
    EXPECT_EQ(id.cfi.FlashType, FLASH_TYPE_CFI);
    EXPECT_EQ(id.cfi.MaxSectorSize, 0x10000u);
    EXPECT_EQ(id.cfi.MinSectorSize, 0x2000u);
    EXPECT_EQ(id.cfi.FlashSize, 0x400000u);
    EXPECT_EQ(id.cfi.ManufacturerId, 0x0001);
    EXPECT_EQ(id.cfi.DeviceId, 0x22F9);
    EXPECT_EQ(id.cfi.ChipEraseCommand, 0x10);
    EXPECT_EQ(id.cfi.SectorEraseCommand, 0x50);
    EXPECT_EQ(id.cfi.UnlockAddress1, 0x100AAAAu);
    EXPECT_EQ(id.cfi.UnlockAddress2, 0x1005554u);
    EXPECT_EQ(CfiWord(&id.cfi, 0x10), 'Q');
    const std::vector<std::string> expected{
        "Max Sector/Block size...: 00010000 bytes", "Min Sector/Block size...: 00002000 bytes",
        "ManufacturerID..........: 0001", "DeviceID................: 22F9",
        "Flash size..............: 00400000 bytes"};
    EXPECT_EQ(id.texts, expected);
    EXPECT_EQ(id.mails, 39u + 4u * 2u);
}

TEST(Identify, QueryWithoutUnlockCyclesStillFindsTheFlash)
{
    sim::SimChipConfig config = Target(5);
    config.cfiQuery = sim::CfiQuery::OnlyWithoutUnlock;
    const Identified id = Identify(config, 0x1000000, 0x1000);
    EXPECT_EQ(id.cfi.FlashType, FLASH_TYPE_CFI);
}

struct EraseCommandCase {
    uint16_t commandSet, manufacturer, sectorErase;
};

TEST(Identify, SectorEraseCommandByCommandSetAndMaker)
{
    const EraseCommandCase cases[] = {{0x0002, 0x01, 0x50}, {0x0002, 0xC2, 0x30}, {0x0002, 0x4A, 0x30},
                                      {0x0002, 0x7F, 0x30}, {0x0001, 0x01, 0x30}};
    for (const EraseCommandCase& c : cases) {
        sim::SimChipConfig config = Target(5);
        config.primaryCommandSet = c.commandSet;
        config.manufacturerId = c.manufacturer;
        const Identified id = Identify(config, 0x1000000, 0x1000);
        EXPECT_EQ(id.cfi.SectorEraseCommand, c.sectorErase) << c.commandSet << "/" << c.manufacturer;
    }
}

TEST(Identify, BuiltInSstFamilies)
{
    const std::pair<uint16_t, uint32_t> cases[] = {{0x233B, 0x100000}, {0x234F, 0x200000}};
    for (auto [device, size] : cases) {
        sim::SimChipConfig config = Target(5);
        config.manufacturerId = 0xBF;
        config.deviceId = device;
        const Identified id = Identify(config, 0x1000000, 0x1000);
        EXPECT_EQ(id.cfi.FlashType, FLASH_TYPE_CFI);
        EXPECT_EQ(id.cfi.FlashSize, size);
        EXPECT_EQ(id.cfi.MinSectorSize, 0x1000u);
        EXPECT_EQ(id.cfi.MaxSectorSize, 0x10000u);
        EXPECT_EQ(id.cfi.SectorEraseCommand, 0x50);
        EXPECT_EQ(id.cfi.ChipEraseCommand, 0);
        EXPECT_EQ(id.mails, 39u);  // no region words are read
    }
}

TEST(Identify, FlashWithoutQueryStringOrWithAnImpossibleSizeIsUnknown)
{
    sim::SimChipConfig silent = Target(1);
    silent.cfiQuery = sim::CfiQuery::None;
    const Identified none = Identify(silent, 0x400000, 0x1000);
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.cfi.FlashType, FLASH_TYPE_NO_CFI);
    EXPECT_EQ(none.mails, 18u);  // autoselect 6, query 6, query without unlock 5, back to the array 1

    sim::SimChipConfig huge = Target(5);
    huge.deviceSizeByte = 32;
    const Identified big = Identify(huge, 0x1000000, 0x1000);
    EXPECT_EQ(big.result, 0);
    EXPECT_EQ(big.cfi.FlashType, FLASH_TYPE_NO_CFI);
}

TEST(Identify, BulkEraseOnlyFlashHasNoSectorSize)
{
    sim::SimChipConfig config = Target(9);
    config.bulkEraseOnly = true;
    config.deviceSizeByte = 0x15;
    const Identified id = Identify(config, 0x1000000, 0x1000);
    ASSERT_EQ(id.result, 0);
    EXPECT_EQ(id.cfi.FlashType, FLASH_TYPE_CFI);
    EXPECT_EQ(id.cfi.MaxSectorSize, 0u);
    EXPECT_EQ(id.cfi.MinSectorSize, 0u);
    EXPECT_EQ(id.cfi.FlashSize, 0x200000u);
    const std::vector<std::string> expected{
        "No erase blocking (bulk erase only)", "Max Sector/Block size...: 00000000 bytes",
        "Min Sector/Block size...: 00000000 bytes", "ManufacturerID..........: 0001",
        "DeviceID................: 22F9", "Flash size..............: 00200000 bytes"};
    EXPECT_EQ(id.texts, expected);
    EXPECT_EQ(id.mails, 39u);
}

TEST(Identify, FlashSizeIsTwoToThePowerOfTheDeviceSizeByte)
{
    const std::pair<int, uint32_t> cases[] = {{0, 2}, {1, 2}, {2, 4}, {0x14, 0x100000}, {31, 0x80000000}};
    for (auto [sizeByte, flashSize] : cases) {
        sim::SimChipConfig config = Target(5);
        config.deviceSizeByte = sizeByte;
        const Identified id = Identify(config, 0x1000000, 0x1000);
        EXPECT_EQ(id.cfi.FlashType, FLASH_TYPE_CFI) << sizeByte;
        EXPECT_EQ(id.cfi.FlashSize, flashSize) << sizeByte;
    }
}

TEST(Identify, Target3IsRefused)
{
    sim::SimChipConfig config = Target(2);
    ChipOnPort port(config);
    LoaderSession loader(port, 2);
    loader.session()->Options.Target = 3;
    DataOptions image{0x80000, 0x400, nullptr, nullptr};
    MyCfi cfi{};
    EXPECT_EQ(IdentifyFlash(loader.session(), 0x80000, &cfi, &image), RESULT_UNSUPPORTED_TARGET);
}

TEST(CheckFlashType, RefusesUnknownTypesWithTheirTexts)
{
    Idata session{};
    session.Options.ProgressCallBackFunc = dm4test::EventRecorder::CallBack;
    dm4test::EventRecorder::Clear();
    const std::tuple<uint32_t, int, const char*> cases[] = {
        {FLASH_TYPE_NONE, 29, "### CFI QUERY IDENTIFICATION STRING ERROR ###"},
        {9, 29, "### CFI QUERY IDENTIFICATION STRING ERROR ###"},
        {FLASH_TYPE_NO_CFI, 37, "### UNKNOWN EXTERNAL FLASH ###"},
        {FLASH_TYPE_SC14428, 0, nullptr},
        {FLASH_TYPE_QSPI, 0, nullptr}};
    for (auto [type, result, text] : cases) {
        MyCfi cfi{};
        cfi.FlashType = type;
        EXPECT_EQ(CheckFlashType(&session, &cfi), result) << type;
        const auto events = dm4test::EventRecorder::Take();
        if (text) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].Text, text);
        } else {
            EXPECT_TRUE(events.empty());
        }
    }
}

}  // namespace
