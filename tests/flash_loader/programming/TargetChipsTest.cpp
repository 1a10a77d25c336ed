// The target table: loader configuration, bus and flash register set-up, chip texts, clock
// set-up and resets, driven through a loader running in the simulated chip.

#include <gtest/gtest.h>

#include <algorithm>

#include "ChipFixture.h"
#include "FlashProgramming.h"
#include "LoaderPrimitives.h"
#include "MailView.h"
#include "MemoryIdentification.h"
#include "Session.h"
#include "Targets.h"

using namespace programming_test;

namespace {

// The identification bytes are what the chip texts are made from; tests that do not look at those
// texts leave them empty.
sim::SimChipConfig ChipConfig(int target, std::vector<uint8_t> identification = {})
{
    sim::SimChipConfig config;
    config.target = target;
    config.identification = std::move(identification);
    return config;
}

// Keeps only the text events, in recorded order, so progress events do not disturb the comparison.
std::vector<std::string> Texts()
{
    std::vector<std::string> texts;
    for (const auto& event : dm4test::EventRecorder::Take())
        if (event.Event == TEXT_STRING_PROGRESS_EVENT)
            texts.push_back(event.Text);
    return texts;
}

// The register starts at 0x1235 and ends at 0x1238: the low digit is replaced while the upper bits
// 0x123 are kept, so the old value has to be read before the write.
TEST(ConfigureTarget, InternalFlashSetsTheFlashTimingField)
{
    ChipOnPort port(ChipConfig(0));
    LoaderSession loader(port, 0);
    port.chip().SetRegister16(0xFFE124, 0x1235);
    ASSERT_EQ(ConfigureTarget(loader.session(), 0x80000, 0x1000), 0);
    const auto config = port.chip().LastLoaderConfig();
    // Stops here when no configuration arrived, as the lines below dereference it.
    ASSERT_TRUE(config);
    EXPECT_EQ(config->config, 0);
    EXPECT_EQ(config->offsetAddr, 0x80000u);
    EXPECT_EQ(config->firstProgWord, 0xAAAAu);
    EXPECT_EQ(config->secondProgWord, 0x5554u);
    EXPECT_EQ(port.chip().Register16(0xFFE124), 0x1238);
    // Target 0 shows no chip identification, unlike the targets further down.
    EXPECT_TRUE(Texts().empty());
}

TEST(ConfigureTarget, Sc14428BusWindowStartsAtTheRange)
{
    ChipOnPort port(ChipConfig(1));
    LoaderSession loader(port, 1);
    // Starting from all ones shows exactly which bits are cleared: 0xFFFF to 0xFE3F is bits 6 to
    // 8.
    port.chip().SetRegister16(0xFFE110, 0xFFFF);
    ASSERT_EQ(ConfigureTarget(loader.session(), 0x400000, 0x1000), 0);
    EXPECT_EQ(port.chip().LastLoaderConfig()->config, 1);
    EXPECT_EQ(port.chip().Register16(0xFFE110), 0xFE3F);
    // The window start is the address shifted right by 12: 0x400000 gives 0x400.
    EXPECT_EQ(port.chip().Register16(0xFFE116), 0x400);
    EXPECT_EQ(port.chip().Register16(0xFFE118), 0xFFF);
}

// The range ends at 0x1000000 + 0x200000 = 0x1200000, which needs size code 10. The register value
// 0x4A is 0x40 plus that code, so a larger range changes it.
TEST(ConfigureTarget, Sc14450BusWindowCoversTheRangeEnd)
{
    ChipOnPort port(ChipConfig(5, {'4', '5', '0', 0x21, 'B', 0x01, 0x02, 0xA3}));
    LoaderSession loader(port, 5);
    ASSERT_EQ(ConfigureTarget(loader.session(), 0x1000000, 0x200000), 0);
    const auto writes = RegisterWrites(port.chip());
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].Address, 0xFF0054u);
    EXPECT_EQ(writes[0].Value, 0x4Au);
    EXPECT_EQ(writes[0].Width, 4);
    // The second register takes the start of the range, after the window size was written.
    EXPECT_EQ(writes[1].Address, 0xFF0014u);
    EXPECT_EQ(writes[1].Value, 0x1000000u);
    const std::vector<std::string> expected{"DEVICE TYPE = 450", "SWC         = 21", "REVISION    = B (0x42)",
                                            "CONFIG      = 0102A3"};
    EXPECT_EQ(Texts(), expected);
}

// In this family the last three identification bytes are shown as characters, whereas the target 5
// test above expects them as hex digits.
TEST(ConfigureTarget, QspiChipTextsAndFixedOffset)
{
    ChipOnPort port(ChipConfig(6, {'4', '4', '1', 0x12, 'A', 'Q', 'F', 'N'}));
    LoaderSession loader(port, 6);
    ASSERT_EQ(ConfigureTarget(loader.session(), 0x0, 0x1000), 0);
    const std::vector<std::string> expected{"DEVICE TYPE = 441", "SWC         = 12", "REVISION    = A (0x41)",
                                            "CONFIG      = QFN"};
    EXPECT_EQ(Texts(), expected);
    const auto config = port.chip().LastLoaderConfig();
    EXPECT_EQ(config->config, 3);
    // The range starts at 0, yet the loader gets 0xF0000: the offset is fixed for this target and
    // does not follow the start address.
    EXPECT_EQ(config->offsetAddr, 0xF0000u);
    EXPECT_EQ(config->firstProgWord, 0u);
    EXPECT_EQ(config->secondProgWord, 0u);
}

// Here the revision byte is a number, with 0x02 shown as B, the second letter; targets 5 and 6
// send the letter itself.
TEST(ConfigureTarget, Sc14452ShowsTheRevisionAsALetter)
{
    ChipOnPort port(ChipConfig(7, {'4', '5', '2', 0x33, 0x02, 0, 0, 0}));
    LoaderSession loader(port, 7);
    ASSERT_EQ(ConfigureTarget(loader.session(), 0, 0x1000), 0);
    const std::vector<std::string> expected{"DEVICE TYPE       = 452", "CHIP_MEM_SIZE_REG = 33",
                                            "REVISION          = B (0x02)"};
    EXPECT_EQ(Texts(), expected);
    EXPECT_EQ(port.chip().LastLoaderConfig()->config, 2);
}

// Identification bytes as the chip sends them, and the complete list of texts they must lead to.
struct Sc14480Case {
    std::vector<uint8_t> id;
    std::vector<std::string> texts;
};

class Sc14480Texts : public ::testing::TestWithParam<Sc14480Case> {};

// The third identification character selects the layout of the remaining bytes, and with it the
// number of lines.
TEST_P(Sc14480Texts, DependOnTheFamilyCharacter)
{
    ChipOnPort port(ChipConfig(4, GetParam().id));
    LoaderSession loader(port, 4);
    ASSERT_EQ(ConfigureTarget(loader.session(), 0xF0000, 0x1000), 0);
    EXPECT_EQ(Texts(), GetParam().texts);
}

// The same byte can mean different things: memory size 0x06 is unknown in family 480 but a 6 Mbit
// ROM in 481. Unknown values still show their hex byte next to the question marks. A family
// character that is not known gives the device type line alone, as the rest could not be
// interpreted.
INSTANTIATE_TEST_SUITE_P(
    Families, Sc14480Texts,
    ::testing::Values(
        Sc14480Case{{'4', '8', '0', 0x06, 0x2C, 0x12, 0x77, 0},
                    {"DEVICE TYPE = 480", "MEM_SIZE_ID = 0x06 = ???", "REVISION    = 0x2C (BxL)",
                     "CHIP_TEST1  = 0x12 (ES7 FLASH)", "CHIP_TEST2  = 0x77"}},
        Sc14480Case{{'4', '8', '0', 0x50, 0x33, 0x20, 0x00, 0},
                    {"DEVICE TYPE = 480", "MEM_SIZE_ID = 0x50 = 5 Mbit FLASH/No ROM", "REVISION    = 0x33 (?]",
                     "CHIP_TEST1  = 0x20 (ES? FLASH)", "CHIP_TEST2  = 0x00"}},
        Sc14480Case{{'4', '8', '1', 0x06, 0x10, 0x01, 0x02, 0x03},
                    {"DEVICE TYPE = 481", "MEM_SIZE_ID = 0x06 = No FLASH/6 Mbit ROM", "REVISION    = 0x10 (AxM)",
                     "CHIP_CONFIG1= 0x01 ", "CHIP_CONFIG2= 0x02 ", "CHIP_CONFIG3= 0x03 "}},
        Sc14480Case{{'4', '8', 'X', 0x06, 0x10, 0, 0, 0}, {"DEVICE TYPE = 48X"}}));

// The loader is started as target 2 and the number is changed afterwards, so only ConfigureTarget
// meets 3 and 11. Target 3 has a loader image but is refused just like 11, which has none.
TEST(ConfigureTarget, Target3IsRefusedWithoutAMail)
{
    ChipOnPort port(ChipConfig(2));
    LoaderSession loader(port, 2);
    loader.session()->Options.Target = 3;
    EXPECT_EQ(ConfigureTarget(loader.session(), 0x80000, 0x1000), 9);
    loader.session()->Options.Target = 11;
    EXPECT_EQ(ConfigureTarget(loader.session(), 0x80000, 0x1000), 9);
    EXPECT_TRUE(port.chip().Mails().empty());
}

// Targets without a clock register to set count as success, so a caller need not know which ones
// have it.
TEST(ClockSetUp, OnlyTheSc14480WritesItsClockRegister)
{
    ChipOnPort port(ChipConfig(4));
    LoaderSession loader(port, 4);
    loader.session()->Options.TargetFreq = FREQ_24MHZ;
    ASSERT_EQ(ConfigureTargetClockByType(loader.session()), 0);
    const auto mails = port.chip().Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].code, WRITE_BMC_REG_REQ);
    EXPECT_EQ(Le32(mails[0].payload, 1), 0xFF4018u);
    EXPECT_EQ(mails[0].payload[5], 2);

    // Forgets the write of target 4, so that the empty list below speaks for target 7 alone.
    port.chip().ClearMails();
    loader.session()->Options.Target = 7;
    EXPECT_EQ(ConfigureTargetClockByType(loader.session()), 0);
    loader.session()->Options.TargetFreq = FREQ_10_368MHZ;
    EXPECT_EQ(ConfigureTargetClockByType(loader.session()), 0);
    EXPECT_TRUE(port.chip().Mails().empty());
    loader.session()->Options.TargetFreq = 3;
    // Called directly and not by target type, the function rejects a crystal setting it does not
    // know, even though the target is still 7.
    EXPECT_EQ(ConfigureTargetClock(loader.session()), 42);
}

// The power register is read first and written back, so the other bits stay: in 0x0002 bit 0 is
// clear and bit 1 remains set.
TEST(Reset, PowerOffClearsBitZeroOfThePowerRegister)
{
    ChipOnPort port(ChipConfig(7));
    LoaderSession loader(port, 7);
    loader.session()->Options.OptionalConfig = POWER_OFF_RESET_MODE;
    EXPECT_EQ(ResetTargetAfterRun(loader.session()), 0);
    const auto mails = port.chip().Mails();
    ASSERT_FALSE(mails.empty());
    EXPECT_EQ(mails.back().code, WRITE_BMC_REG_REQ);
    EXPECT_EQ(Le32(mails.back().payload, 1), 0xFF4812u);
    EXPECT_EQ(mails.back().payload[5] | mails.back().payload[6] << 8, 0x0002);
    EXPECT_EQ(port.chip().MailCount(READ_MEM16_REQ), 4u);  // three shown registers, the power register
    // The simulated chip restarts on its own after the mail, so the state is waited for before the
    // kind of reset is looked at.
    EXPECT_TRUE(port.chip().WaitForState(sim::ChipState::BootRom, 2000));
    EXPECT_EQ(port.chip().LastReset(), sim::ResetKind::PowerOff);
}

// A reset would go back to the boot ROM, so an image in RAM is started by a jump. The address
// comes from HexFileStartAddress, set by hand here because no programming ran before. No registers
// are read for display on this path.
TEST(Reset, RamTargetJumpsToTheImage)
{
    sim::SimChipConfig config = ChipConfig(5);
    config.memory = sim::MemoryKind::Ram;
    ChipOnPort port(config);
    LoaderSession loader(port, 5);
    loader.session()->Options.FlashMemoryIsRAM = 1;
    loader.session()->Options.HexFileStartAddress = 0x1000000;
    EXPECT_EQ(ResetTargetAfterRun(loader.session()), 0);
    const auto mails = port.chip().Mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].code, JUMP_TO_ADDR_REQ);
    EXPECT_EQ(port.chip().JumpAddress(), 0x1000000u);
}

// Leaving the target alone is a success, and even the registers otherwise shown before a reset are
// not read.
TEST(Reset, DoNotResetModeSendsNothing)
{
    ChipOnPort port(ChipConfig(0));
    LoaderSession loader(port, 0);
    loader.session()->Options.OptionalConfig = DO_NOT_RESET_MODE;
    EXPECT_EQ(ResetTargetAfterRun(loader.session()), 0);
    EXPECT_TRUE(port.chip().Mails().empty());
}

// Without a mode set, three registers are read for display and then the reset is written. This
// order matters, as the loader is gone after the reset and could not answer.
TEST(Reset, SoftwareResetOfTheSc1443x)
{
    ChipOnPort port(ChipConfig(2));
    LoaderSession loader(port, 2);
    EXPECT_EQ(ResetTargetAfterRun(loader.session()), 0);
    const auto mails = port.chip().Mails();
    ASSERT_EQ(mails.size(), 4u);
    const uint32_t shown[] = {0xFFE108, 0xFFE20A, 0xFFE000};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Le32(mails[i].payload, 1), shown[i]);
    EXPECT_EQ(mails[3].code, WRITE_BMC_REG_REQ);
    // The reset goes to 0xFFE108, which is also the first of the registers shown.
    EXPECT_EQ(Le32(mails[3].payload, 1), 0xFFE108u);
    EXPECT_EQ(mails[3].payload[5], 0x80);
    EXPECT_TRUE(port.chip().WaitForState(sim::ChipState::BootRom, 2000));
}

// Five entries lead to four mails: the unknown kind 7 is passed over without an error. The reads
// are sent in their place between the writes, so the list order is the order on the target.
TEST(PatchCodes, AppliedInOrderAndStopAtTheFirstFailure)
{
    ChipOnPort port(ChipConfig(5));
    LoaderSession loader(port, 5);
    const PatchCodeCmd patches[] = {{PATCH_WR32, 0xFF0054, 0x47}, {PATCH_RD16, 0xFFE124, 0},
                                    {PATCH_WR16, 0xFF0100, 0x12345}, {PATCH_RD32, 0xFF0014, 0}, {7, 0, 0}};
    loader.session()->Options.PatchCode = patches;
    loader.session()->Options.PatchCodeCount = 5;
    ASSERT_EQ(ApplyPatchCode(loader.session()), 0);
    const auto mails = port.chip().Mails();
    ASSERT_EQ(mails.size(), 4u);
    EXPECT_EQ(mails[0].code, WRITE_MEM32_REQ);
    EXPECT_EQ(mails[1].code, READ_MEM16_REQ);
    EXPECT_EQ(mails[2].code, WRITE_MEM16_REQ);
    // A 16-bit patch sends only the low half of its value: 0x12345 becomes 0x2345.
    EXPECT_EQ(mails[2].payload[7] | mails[2].payload[8] << 8, 0x2345);
    EXPECT_EQ(mails[3].code, READ_MEM32_REQ);

    port.chip().ClearMails();
    // The fault hits the first entry, so the single mail below proves that the other entries are
    // not tried after a failure.
    port.chip().AddFault({sim::FaultKind::CfmZero, WRITE_MEM32_REQ});
    EXPECT_EQ(ApplyPatchCode(loader.session()), 2);
    EXPECT_EQ(port.chip().Mails().size(), 1u);
}

}  // namespace
