// DM4 run as a user runs it, against the simulated chip: programming, verification, read
// back and reset on every target type, crystal detection, and the four erase methods.

#include <gtest/gtest.h>

#include <cstdio>

#include "ChipFixture.h"
#include "HexWriter.h"
#include "LoaderPrimitives.h"

using namespace programming_test;

namespace {

const char* const SUCCESS_TEXT = "ERROR CODE : 0000  Success";

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// The image as the target memory holds it after a chip erase: gaps read 0xFF.
std::vector<uint8_t> Flatten(const Segments& segments)
{
    const uint32_t start = segments.begin()->first;
    const auto& [lastStart, lastBytes] = *segments.rbegin();
    std::vector<uint8_t> flat(lastStart + lastBytes.size() - start, 0xFF);
    for (const auto& [address, bytes] : segments)
        std::copy(bytes.begin(), bytes.end(), flat.begin() + (address - start));
    return flat;
}

std::vector<uint8_t> ReadBinary(const std::string& path)
{
    const std::string text = dm4test::ReadFile(path);
    return {text.begin(), text.end()};
}

struct TargetCase {
    int target;
    uint32_t base;  // where the image goes
    bool ram;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << "target " << c.target << (c.ram ? " RAM" : ""); }

class ProgramEveryTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ProgramEveryTarget, ProgramsVerifiesReadsBackAndResets)
{
    const TargetCase& c = GetParam();
    sim::SimChipConfig config;
    config.target = c.target;
    if (c.ram)
        config.memory = sim::MemoryKind::Ram;
    ChipOnPort port(config);
    // Two pieces with an unused gap between them; the second ends on an odd address.
    const Segments segments{{c.base, Pattern(0x600, 1)}, {c.base + 0x2000, Pattern(0x101, 2)}};
    WriteHexFile(port.file("IMAGE.HEX"), segments);
    const std::vector<uint8_t> image = Flatten(segments);

    std::vector<std::string> args{"/I=IMAGE.HEX", "/T=" + std::to_string(c.target), "/F=20", "/B=115200",
                                  "/READ=(BACK.BIN," + Hex(c.base) + "," + Hex(uint32_t(image.size())) + ")"};
    if (c.ram)
        args.push_back("/RAM=1");
    const dm4test::ProgramRun run = port.RunDm4(args);

    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find(SUCCESS_TEXT), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("CRC32 OK"), std::string::npos) << run.Output;
    EXPECT_EQ(port.chip().Memory(c.base, uint32_t(image.size())), image);
    EXPECT_EQ(ReadBinary(port.file("BACK.BIN")), image);
    if (c.ram) {
        EXPECT_EQ(port.chip().JumpAddress(), c.base);
    } else {
        EXPECT_EQ(port.chip().LastReset(), sim::ResetKind::Software);
    }
    EXPECT_TRUE(port.chip().Notes().empty()) << port.chip().Notes().front();
}

INSTANTIATE_TEST_SUITE_P(Targets, ProgramEveryTarget,
                         ::testing::Values(TargetCase{0, 0x80000, false}, TargetCase{1, 0x400000, false},
                                           TargetCase{2, 0x80000, false}, TargetCase{4, 0xF0000, false},
                                           TargetCase{5, 0x1000000, false}, TargetCase{6, 0, false},
                                           TargetCase{7, 0, false}, TargetCase{8, 0, false},
                                           TargetCase{9, 0x1000000, false}, TargetCase{10, 0, false},
                                           TargetCase{5, 0x1000000, true}));

TEST(Dm4Programming, RefusesTarget3)
{
    sim::SimChipConfig config;
    config.target = 3;
    ChipOnPort port(config);
    WriteHexFile(port.file("IMAGE.HEX"), {{0x80000, Pattern(0x10)}});
    const auto run = port.RunDm4({"/I=IMAGE.HEX", "/T=3", "/F=20"});
    EXPECT_NE(run.Output.find("ERROR CODE : 0009  The choice og BMC type is unsupported"), std::string::npos)
        << run.Output;
    EXPECT_EQ(port.chip().ImagesLoaded(), 0u);
}

TEST(Dm4Programming, DumpWritesTheProgrammedRange)
{
    sim::SimChipConfig config;
    config.target = 7;
    ChipOnPort port(config);
    const Segments segments{{0x1000, Pattern(0x900, 3)}};
    WriteHexFile(port.file("IMAGE.HEX"), segments);
    const auto run = port.RunDm4({"/I=IMAGE.HEX", "/T=7", "/F=20", "/DUMP=1"});
    EXPECT_NE(run.Output.find(SUCCESS_TEXT), std::string::npos) << run.Output;
    EXPECT_EQ(ReadBinary(port.file("Dump.bin")), segments.at(0x1000));
}

TEST(Dm4Programming, ReadBackAloneNeedsNoHexFile)
{
    sim::SimChipConfig config;
    config.target = 9;
    ChipOnPort port(config);
    const std::vector<uint8_t> content = Pattern(0x805, 4);
    port.chip().Fill(0x1000000, content);
    const auto run = port.RunDm4({"/T=9", "/F=20", "/READ=(BACK.BIN,1000000,805)"});
    EXPECT_NE(run.Output.find(SUCCESS_TEXT), std::string::npos) << run.Output;
    EXPECT_EQ(ReadBinary(port.file("BACK.BIN")), content);
    EXPECT_EQ(port.chip().MailCount(PROG_FLASH_REQ), 0u);
    EXPECT_EQ(port.chip().LastReset(), sim::ResetKind::Software);
}

TEST(Dm4Programming, LogShowsTheBootExchangeByteByByte)
{
    sim::SimChipConfig config;
    config.target = 2;
    ChipOnPort port(config);
    WriteHexFile(port.file("IMAGE.HEX"), {{0x80000, Pattern(0x400)}});
    const auto run = port.RunDm4({"/I=IMAGE.HEX", "/T=2", "/F=20", "/DEBUG=1"});
    ASSERT_NE(run.Output.find(SUCCESS_TEXT), std::string::npos) << run.Output;
    const std::string log = dm4test::ReadFile(port.file("Dm4.log"));
    const size_t end = log.find("Event=END_DOWNLOAD_FLASHLOADER_PROGRSS_EVENT");
    ASSERT_NE(end, std::string::npos) << log;
    EXPECT_NE(log.find("<TX"), std::string::npos);
    EXPECT_NE(log.rfind("<RX", end), std::string::npos);
    // The raw-data log goes back off with the download.
    EXPECT_EQ(log.find("<TX", end), std::string::npos);
    EXPECT_EQ(log.find("<RX", end), std::string::npos);
}

// Crystal detection: DM4 listens at 9600, 19200 and 22222 baud until the boot ROM speaks.
struct CrystalCase {
    unsigned bootRate;
    unsigned finalRate;  // of the mails after SET_BAUDRATE_REQ with /B=921600
};

class DetectCrystal : public ::testing::TestWithParam<CrystalCase> {};

TEST_P(DetectCrystal, DownloadsAtTheDetectedRateAndScalesTheWorkingRate)
{
    sim::SimChipConfig config;
    config.target = 4;
    config.crystalBootRate = GetParam().bootRate;
    ChipOnPort port(config);
    WriteHexFile(port.file("IMAGE.HEX"), {{0xF0000, Pattern(0x400)}});
    const auto run = port.RunDm4({"/I=IMAGE.HEX", "/T=4", "/B=921600"});
    ASSERT_NE(run.Output.find(SUCCESS_TEXT), std::string::npos) << run.Output;
    const auto mails = port.chip().Mails();
    ASSERT_FALSE(mails.empty());
    EXPECT_EQ(mails.back().lineRate, GetParam().finalRate);
    // The clock set-up of the SC14480 runs only for the fast crystals.
    const bool clockSetUp = port.chip().MailCount(WRITE_BMC_REG_REQ) > 1;
    EXPECT_EQ(clockSetUp, GetParam().bootRate != 9600);
}

INSTANTIATE_TEST_SUITE_P(Crystals, DetectCrystal,
                         ::testing::Values(CrystalCase{9600, 921600}, CrystalCase{19200, 921600},
                                           CrystalCase{22222, 1066666}));

// Erase methods on an SPI flash with 4 KiB sectors: data in sectors 0 and 2, sector 1 unused.
class EraseMethods : public ::testing::Test {
protected:
    EraseMethods() : port_(Config())
    {
        WriteHexFile(port_.file("IMAGE.HEX"), segments_);
    }
    static sim::SimChipConfig Config()
    {
        sim::SimChipConfig config;
        config.target = 7;
        return config;
    }
    dm4test::ProgramRun Run(const std::string& method)
    {
        return port_.RunDm4({"/I=IMAGE.HEX", "/T=7", "/F=20", "/US=" + method});
    }
    std::vector<uint8_t> Sector(uint32_t n) { return port_.chip().Memory(n * 0x1000, 0x1000); }

    ChipOnPort port_;
    const Segments segments_{{0, Pattern(0x1000, 5)}, {0x2000, Pattern(0x800, 6)}};
    const std::vector<uint8_t> junk_ = std::vector<uint8_t>(0x1000, 0x00);
};

TEST_F(EraseMethods, ChipEraseLeavesTheGapsErased)
{
    port_.chip().Fill(0, 0x4000, 0x00);
    const auto run = Run("0");
    EXPECT_NE(run.Output.find(SUCCESS_TEXT), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("ERASE CHIP"), std::string::npos);
    EXPECT_EQ(Sector(1), std::vector<uint8_t>(0x1000, 0xFF));
    EXPECT_EQ(Sector(3), std::vector<uint8_t>(0x1000, 0xFF));
    EXPECT_EQ(port_.chip().Memory(0x2000, 0x800), segments_.at(0x2000));
}

TEST_F(EraseMethods, SectorEraseTouchesOnlySectorsWithData)
{
    port_.chip().Fill(0, 0x4000, 0x00);
    const auto run = Run("1");
    EXPECT_NE(run.Output.find(SUCCESS_TEXT), std::string::npos) << run.Output;
    EXPECT_EQ(port_.chip().MailCount(FLASH_ERASE_REQ), 2u);
    EXPECT_EQ(port_.chip().MailCount(CALC_CRC32_REQ), 2u);  // one per run of sectors
    EXPECT_EQ(Sector(0), segments_.at(0));
    EXPECT_EQ(Sector(1), junk_);
    EXPECT_EQ(port_.chip().Memory(0x2000, 0x800), segments_.at(0x2000));
}

TEST_F(EraseMethods, PatchLeavesEqualSectorsAloneAndSkipsBlankOnes)
{
    port_.chip().Fill(0, segments_.at(0));       // sector 0 already holds the image
    port_.chip().Fill(0x1000, 0x1000, 0x00);     // unused sector with other content
    const auto run = Run("4");                   // sector 2 is blank
    EXPECT_NE(run.Output.find(SUCCESS_TEXT), std::string::npos) << run.Output;
    EXPECT_EQ(port_.chip().MailCount(FLASH_ERASE_REQ), 0u);
    for (const auto& mail : port_.chip().Mails()) {
        if (mail.code == PROG_FLASH_REQ) {
            const uint32_t address = mail.payload[1] | mail.payload[2] << 8 | mail.payload[3] << 16;
            EXPECT_GE(address, 0x2000u);
        }
    }
    EXPECT_EQ(Sector(1), junk_);
    EXPECT_EQ(port_.chip().Memory(0x2000, 0x800), segments_.at(0x2000));
}

TEST_F(EraseMethods, PatchErasesASectorThatDiffers)
{
    port_.chip().Fill(0x2000, 0x1000, 0x00);
    const auto run = Run("4");
    EXPECT_NE(run.Output.find(SUCCESS_TEXT), std::string::npos) << run.Output;
    EXPECT_EQ(port_.chip().MailCount(FLASH_ERASE_REQ), 1u);
    EXPECT_EQ(port_.chip().Memory(0x2000, 0x800), segments_.at(0x2000));
}

TEST_F(EraseMethods, SkipProgramsABlankFlashWithoutErasing)
{
    const auto run = Run("6");
    EXPECT_NE(run.Output.find(SUCCESS_TEXT), std::string::npos) << run.Output;
    EXPECT_EQ(port_.chip().MailCount(FLASH_ERASE_REQ), 0u);
    EXPECT_EQ(run.Output.find("BEGIN ERASE"), std::string::npos);
    EXPECT_EQ(Sector(0), segments_.at(0));
}

TEST_F(EraseMethods, SkipOnUnerasedGapsFailsTheCrc)
{
    port_.chip().Fill(0x1000, 0x1000, 0x00);
    const auto run = Run("6");
    EXPECT_NE(run.Output.find("CRC32 ERROR"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("Crc Error file="), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("ERROR CODE : 0034  CRC32 Data error"), std::string::npos) << run.Output;
    EXPECT_EQ(port_.chip().ResetCount(), 0);  // no reset after a failed run
}

TEST_F(EraseMethods, FailedProgrammingStillReadsBackButDoesNotReset)
{
    port_.chip().Fill(0x1000, 0x1000, 0x00);
    const auto run = port_.RunDm4({"/I=IMAGE.HEX", "/T=7", "/F=20", "/US=6", "/READ=(BACK.BIN,1000,10)"});
    EXPECT_NE(run.Output.find("ERROR CODE : 0034  CRC32 Data error"), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("END READ BACK"), std::string::npos) << run.Output;
    EXPECT_EQ(ReadBinary(port_.file("BACK.BIN")), std::vector<uint8_t>(0x10, 0x00));
    EXPECT_EQ(port_.chip().ResetCount(), 0);
}

}  // namespace
