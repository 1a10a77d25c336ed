// DM4 against a simulated chip that fails: each failure ends the run with its result text on
// the console, and the program still exits with 0.

#include <gtest/gtest.h>

#include <optional>

#include "ChipFixture.h"
#include "HexWriter.h"

using namespace programming_test;

namespace {

// One way to fail and what the console must then show. The failure comes from configure, from
// fault or from the arguments and base address alone.
struct FailureCase {
    const char* name;
    int target;
    uint32_t base;
    std::vector<std::string> extraArgs;  // besides /I=IMAGE.HEX and /T
    // Changes the configuration before the chip is built from it.
    void (*configure)(sim::SimChipConfig&);
    // Given to the chip once it exists; empty when no fault has to be injected.
    std::optional<sim::FaultKind> fault;
    // A further text that must appear besides the result, or null when there is none to check.
    const char* expectedText;
    const char* resultText;
};

// GoogleTest finds this overload by its name and prints the case with it in place of the raw bytes
// of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

void Default(sim::SimChipConfig&) {}

class Dm4Failure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Dm4Failure, ReportsItsResult)
{
    const FailureCase& c = GetParam();
    sim::SimChipConfig config;
    config.target = c.target;
    // Has to come before ChipOnPort is constructed, which takes the configuration by value; a
    // later change would not reach the chip.
    c.configure(config);
    ChipOnPort port(config);
    if (c.fault)
        port.chip().AddFault({*c.fault});

    WriteHexFile(port.file("IMAGE.HEX"), {{c.base, Pattern(0x800)}});
    std::vector<std::string> args{"/I=IMAGE.HEX", "/T=" + std::to_string(c.target)};
    args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
    const auto run = port.RunDm4(args);

    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find(std::string("ERROR CODE : ") + c.resultText), std::string::npos) << run.Output;
    // Searching for a null pointer would be undefined behaviour, so cases without a further text
    // skip the check.
    if (c.expectedText) {
        EXPECT_NE(run.Output.find(c.expectedText), std::string::npos) << run.Output;
    }
    // Shows that the session thread ran to its end after the error, rather than the program
    // stopping midway.
    EXPECT_NE(run.Output.find("THREAD END"), std::string::npos) << run.Output;
}

void NoCfi(sim::SimChipConfig& config) { config.cfiQuery = sim::CfiQuery::None; }
// CFI gives the device size as a power of two, so 32 means 4 GiB, one more than the largest 32-bit
// number.
void HugeDevice(sim::SimChipConfig& config) { config.deviceSizeByte = 32; }
void StuckBusy(sim::SimChipConfig& config) { config.stuckStatusBits = 0x100; }
void BulkEraseOnly(sim::SimChipConfig& config) { config.bulkEraseOnly = true; }

using sim::FaultKind;

// The same silent boot ROM gives two results: 0015 when /F=20 names the crystal, and 0042 without
// /F, when the frequency has to be detected first. StartNotOnSector needs no fault, since 0x200 is
// not a multiple of the 0x1000 sector size. The preloader and second-stage cases run on target 6,
// whose download has two stages.
INSTANTIATE_TEST_SUITE_P(
    Results, Dm4Failure,
    ::testing::Values(
        FailureCase{"NoAckAfterSoh", 0, 0x80000, {"/F=20"}, Default, FaultKind::NoAck, "TARGET IN BOOT MODE",
                    "0010  Downloading Flashloader code in target failed - No ACK received!"},
        FailureCase{"WrongCheckChar", 0, 0x80000, {"/F=20"}, Default, FaultKind::WrongCheck, "END DOWNLOAD FLASHLOADER",
                    "0013  Downloading Flashloader code in target failed - wrong chk char received"},
        FailureCase{"SilentBootRom", 0, 0x80000, {"/F=20"}, Default, FaultKind::SilentBootRom, "TARGET NOT BOOT MODE",
                    "0015  No boot mode detected - No STX char received"},
        FailureCase{"NoCrystalDetected", 0, 0x80000, {}, Default, FaultKind::SilentBootRom, "BEGIN DOWNLOAD FLASHLOADER",
                    "0042  Unsupport Frequency"},
        FailureCase{"PreloaderSilent", 6, 0, {"/F=20"}, Default, FaultKind::PreloaderNoStx, "END DOWNLOAD FLASHLOADER",
                    "0046  Downloading Flashloader code in target failed - Preloader failed!"},
        FailureCase{"PreloaderNoHandshake", 6, 0, {"/F=20"}, Default, FaultKind::PreloaderNoEot, nullptr,
                    "0046  Downloading Flashloader code in target failed - Preloader failed!"},
        FailureCase{"SecondStageWrongCheck", 6, 0, {"/F=20"}, Default, FaultKind::SecondStageWrongCheck, nullptr,
                    "0047  Downloading Flashloader code in target failed - Preloader crc error!"},
        FailureCase{"StartNotOnSector", 7, 0x200, {"/F=20"}, Default, std::nullopt,
                    "### Offset address error : Start=00000200 Min Sector=00001000 ###",
                    "0030  Flash start address, out of range (not inside flash area)"},
        FailureCase{"FlashStatusStuck", 0, 0x80000, {"/F=20"}, StuckBusy, std::nullopt, nullptr,
                    "0035  Waiting for bit change in Flash control register  timeout"},
        FailureCase{"NoCfiAnswer", 5, 0x1000000, {"/F=20"}, NoCfi, std::nullopt, "### UNKNOWN EXTERNAL FLASH ###",
                    "0037  Unknown external flash type"},
        FailureCase{"BulkEraseOnlyFlash", 5, 0x1000000, {"/F=20"}, BulkEraseOnly, std::nullopt,
                    "No erase blocking (bulk erase only)", "0031  CFI blocksize = 0 "},
        FailureCase{"DeviceSizeBeyond32Bits", 5, 0x1000000, {"/F=20"}, HugeDevice, std::nullopt,
                    "### UNKNOWN EXTERNAL FLASH ###", "0037  Unknown external flash type"}));

TEST(Dm4FailureHex, DamagedHexFileEndsBeforeTheTargetIsTouched)
{
    sim::SimChipConfig config;
    config.target = 0;
    ChipOnPort port(config);
    // The second record is the damaged one: its bytes 04 00 00 00 01 02 03 04 add up to 0x0E,
    // which calls for the check byte F2, but it ends in F0. The first record adds up to 0x0E as
    // well and carries the right F2.
    dm4test::WriteFile(port.file("IMAGE.HEX"), ":020000040008F2\n:0400000001020304F0\n:00000001FF\n");
    const auto run = port.RunDm4({"/I=IMAGE.HEX", "/T=0", "/F=20"});
    EXPECT_NE(run.Output.find("ERROR CODE : 0028  Reading Intel-hex file size error"), std::string::npos)
        << run.Output;
    EXPECT_EQ(port.chip().MailCount(15 /* WRITE_CONFIG_REQ */), 0u);
}

// A parallel flash of 4 MiB at 0x1000000: an image that reaches past its last byte is refused
// after identification with both ranges named, before anything is erased or programmed; an
// image that ends on that last byte is programmed.
TEST(Dm4FailureRange, ImageMustLieInsideTheIdentifiedFlash)
{
    // The flash ends at 0x1000000 + 0x400000 - 1 = 0x13FFFFF. A 16-byte segment at 0x13FFFF0 ends
    // exactly there; one at 0x1400000 starts one byte past it and ends at 0x140000F, the end
    // address named in the message.
    const struct {
        uint32_t lastSegment;
        const char* text;
        const char* result;
    } cases[] = {
        {0x13FFFF0, nullptr, "ERROR CODE : 0000  Success"},
        {0x1400000, "### Image 01000000-0140000F is not inside the memory 01000000-013FFFFF ###",
         "ERROR CODE : 0030  Flash start address, out of range (not inside flash area)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastSegment);
        sim::SimChipConfig config;
        config.target = 5;
        ChipOnPort port(config);
        // Two short segments far apart stretch the image range over the whole flash without a hex
        // file of 4 MiB.
        WriteHexFile(port.file("IMAGE.HEX"), {{0x1000000, Pattern(0x10)}, {c.lastSegment, Pattern(0x10)}});
        const auto run = port.RunDm4({"/I=IMAGE.HEX", "/T=5", "/F=20", "/US=1"});
        EXPECT_NE(run.Output.find(c.result), std::string::npos) << run.Output;
        // A null text marks the case that succeeds, where erase and program requests are expected
        // and must not be counted as errors.
        if (c.text) {
            EXPECT_NE(run.Output.find(c.text), std::string::npos) << run.Output;
            EXPECT_EQ(port.chip().MailCount(21 /* FLASH_ERASE_REQ */), 0u);
            EXPECT_EQ(port.chip().MailCount(17 /* PROG_FLASH_REQ */), 0u);
        }
    }
}

}  // namespace
