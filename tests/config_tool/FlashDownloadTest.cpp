// The tool's own boot-mode download through its windows against the simulated handset: the
// audio-only download of the Audio window, the firmware-and-audio download of the Firmware
// window, the loader-start path of a silent boot ROM and the failure lines.

#include "AudioRowsFixture.h"
#include "Comform.h"
#include "Comport.h"
#include "Firmware.h"
#include "Flashhandler.h"
#include "Pic.h"
#include "SimHandset.h"

#include <QElapsedTimer>
#include <QFile>

using sim::Bytes;
using sim::SimHandset;
using sim::SimLoader;

namespace {

class FlashDownloadTest : public AudioRowsTest {
protected:
    void SetUp() override
    {
        AudioRowsTest::SetUp();
        MapPort("COM1", QString::fromStdString(handset.PortPath()));
        Start();
        Connect("COM1");
    }

    // The audio image as built, without its trailing 0xFF bytes.
    Bytes TrimmedImage() const
    {
        const std::vector<uint8_t>& image = AudioForm->AudioImage;
        std::size_t length = image.size();
        while (length > 0 && image[length - 1] == 0xFF)
            --length;
        return Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
    }

    Bytes WriteFirmware(const QString& name, std::size_t length)
    {
        Bytes firmware = {0x70, 0x00, 0xFE, 0xCA, 0xBE, 0xBA};
        for (std::size_t i = firmware.size(); i < length; ++i)
            firmware.push_back(static_cast<uint8_t>(i * 13 + 7));
        QFile file(currentDir + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(firmware.data()), static_cast<qint64>(firmware.size()));
        return firmware;
    }

    bool WaitForEnd(int timeoutMs) { return WaitUntil([] { return !FlashHandlerInstance->Running(); }, timeoutMs); }

    QProgressBar* Bar() const { return FirmwareForm->ui.ProgressBar1; }

    SimHandset handset;
};

TEST_F(FlashDownloadTest, AudioOnlyDownloadProgramsThePromptImage)
{
    EnableRow(0, "Alarm", Wav("a.wav", 9000, 7, 1));
    EnableRow(2, "Registered", Wav("c.wav", 50, 7, 7));
    AudioForm->ui.StartAudioFilesButton->click();
    ASSERT_TRUE(WaitForEnd(30000));

    EXPECT_TRUE(LogLines().contains("Finished downloading boot code checksum ok"));
    EXPECT_TRUE(LogLines().contains("Pages erased"));
    EXPECT_TRUE(LogLines().contains("Program Audio flash success"));
    EXPECT_EQ(handset.Loader().BootCode(), Bytes(BootCodeImageBytes(), BootCodeImageBytes() + 1624));
    std::vector<int> pages;
    for (int page = 192; page < 384; ++page)
        pages.push_back(page);
    EXPECT_EQ(handset.Loader().Pages(), pages);
    const std::vector<sim::LoaderBlock> blocks = handset.Loader().Blocks();
    ASSERT_EQ(blocks.size(), 2u);  // 160 + 9050 bytes: one full block and a short one
    EXPECT_EQ(blocks[0].number, 48);
    EXPECT_EQ(blocks[1].number, 49);
    EXPECT_EQ(handset.Loader().Commands(), std::string(192, 'D') + "PPR");
    EXPECT_EQ(handset.Loader().AudioFlash(), TrimmedImage());
    EXPECT_EQ(Bar()->maximum(), 32);
    EXPECT_EQ(Bar()->value(), 32);
    // The run ends with the port back at 115200 and the mail link polling.
    EXPECT_EQ(FirmwareForm->FlashMode, 0);
    ASSERT_NE(form->Port, nullptr);
    EXPECT_TRUE(form->Port->IsOpen());
    EXPECT_EQ(handset.Terminal().lineRate(), 115200u);
    EXPECT_EQ(handset.Loader().CurrentMode(), SimLoader::Mode::Application);
}

TEST_F(FlashDownloadTest, FirmwareAndAudioDownload)
{
    const Bytes firmware = WriteFirmware("fw.bin", 2 * 8192 + 300);
    FirmwareForm->ui.FlashFileEdit->setText(currentDir + "/fw.bin");
    EnableRow(1, "Low Battery", Wav("b.wav", 700, 7, 3));
    QList<int> positions;
    QObject::connect(Bar(), &QProgressBar::valueChanged, [&](int value) { positions << value; });
    FirmwareForm->ui.StartBothFirmwareAndAudioButton->click();
    ASSERT_TRUE(WaitForEnd(30000));

    for (const char* line : {"Start Flash erased", "Flash erased", "Program firmware success", "Program Audio Samples",
                             "Program Audio flash success"})
        EXPECT_TRUE(LogLines().contains(line)) << line;
    EXPECT_EQ(handset.Loader().Commands(), "EPPPPPR");
    EXPECT_EQ(handset.Loader().FirmwareFlash(), firmware);
    EXPECT_EQ(handset.Loader().AudioFlash(), TrimmedImage());
    EXPECT_EQ(Bar()->maximum(), 80);
    EXPECT_EQ(positions, (QList<int>{1, 2, 49, 80}));
    // The bar shows its progress without a percentage text.
    EXPECT_FALSE(Bar()->isTextVisible());
}

TEST_F(FlashDownloadTest, CombinedFileGivesItsFirmwareAndTheRowsGiveTheAudio)
{
    const Bytes firmware = WriteFirmware("fw.bin", 5000);
    Bytes combined = {'V', 'A', 'M', 0x01, 0x88, 0x13, 0x00, 0x00, 0, 0, 0x00, 0x00, 0x04, 0x00, 0, 0};
    combined.insert(combined.end(), firmware.begin(), firmware.end());
    combined.resize(combined.size() + 0x40000, 0x5A);  // an audio part that is not used
    QFile file(currentDir + "/combined.bin");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(combined.data()), static_cast<qint64>(combined.size()));
    file.close();
    FirmwareForm->ui.FlashFileEdit->setText(currentDir + "/combined.bin");
    EnableRow(0, "Alarm", Wav("a.wav", 40, 7, 1));
    FirmwareForm->ui.StartBothFirmwareAndAudioButton->click();
    ASSERT_TRUE(WaitForEnd(30000));
    EXPECT_EQ(handset.Loader().FirmwareFlash(), firmware);
    EXPECT_EQ(handset.Loader().AudioFlash(), TrimmedImage());
    EXPECT_EQ(TrimmedImage().size(), 200u);
}

TEST_F(FlashDownloadTest, SilentBootRomStartsTheRunningHandsetsLoader)
{
    SimLoader::Faults faults;
    faults.silentBootRom = true;
    handset.Loader().SetFaults(faults);
    EnableRow(0, "Alarm", Wav("a.wav", 100, 7, 1));
    AudioForm->ui.StartAudioFilesButton->click();
    ASSERT_TRUE(WaitForEnd(30000));
    const QStringList log = LogLines();
    EXPECT_TRUE(log.contains("timeout on boot char(s) - try to put the device in boot mode"));
    EXPECT_TRUE(log.contains("CPU ID read SC4, revison [21]6"));
    EXPECT_TRUE(log.contains("VAM Info read: loader version = 0x01, ver 02.03, cap 04"));
    EXPECT_TRUE(log.contains("Program Audio flash success"));
    EXPECT_TRUE(handset.Loader().BootCode().empty());
    EXPECT_EQ(handset.Loader().AudioFlash(), TrimmedImage());
    // The loader-start frame went out at 115200 baud.
    bool sawLoaderStart = false;
    for (const sim::ReceivedFrame& frame : handset.Frames())
        if (frame.kind == sim::ReceivedFrame::Kind::Command && frame.payload == Bytes{0xC0})
            sawLoaderStart = frame.lineRate == 115200;
    EXPECT_TRUE(sawLoaderStart);
}

TEST_F(FlashDownloadTest, NoPromptEnabledProgramsAnEmptyImage)
{
    AudioForm->ui.StartAudioFilesButton->click();
    ASSERT_TRUE(WaitForEnd(30000));
    const std::vector<sim::LoaderBlock> blocks = handset.Loader().Blocks();
    // The first block goes whatever its size, so an empty image is two empty blocks.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_TRUE(blocks[0].data.empty());
    EXPECT_TRUE(blocks[1].data.empty());
    EXPECT_TRUE(LogLines().contains("Program Audio flash success"));
}

struct FaultCase {
    const char* name;
    SimLoader::Faults faults;
    const char* line;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

SimLoader::Faults Faults(void (*set)(SimLoader::Faults&))
{
    SimLoader::Faults faults;
    set(faults);
    return faults;
}

const FaultCase FaultCases[] = {
    {"BadChecksum", Faults([](SimLoader::Faults& f) { f.badChecksum = true; }), "Boot code checksum error"},
    {"Nak", Faults([](SimLoader::Faults& f) { f.nakBlock = 48; }), "NAK from target"},
    {"MissingPageReply", Faults([](SimLoader::Faults& f) { f.silentCommand = 'D'; }), "Erase Page timeout"},
    {"SlowLastAck", Faults([](SimLoader::Faults& f) { f.slowLastAckMs = 2600; }), "timeout on program flash"},
    {"NoLoaderAnywhere", Faults([](SimLoader::Faults& f) { f.silentBootRom = f.noLoaderStart = true; }),
     "timeout on reading CPU id"},
};

class FlashDownloadFaults : public FlashDownloadTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FlashDownloadFaults, EndWithTheirLineAndGiveThePortBack)
{
    const FaultCase& c = GetParam();
    handset.Loader().SetFaults(c.faults);
    EnableRow(0, "Alarm", Wav("a.wav", 100, 7, 1));
    AudioForm->ui.StartAudioFilesButton->click();
    ASSERT_TRUE(WaitForEnd(30000));
    EXPECT_EQ(LogLines().last(), c.line);
    EXPECT_FALSE(LogLines().contains("Program Audio flash success"));
    EXPECT_EQ(FirmwareForm->FlashMode, 0);
    ASSERT_NE(form->Port, nullptr);
    EXPECT_EQ(handset.Terminal().lineRate(), 115200u);
}

INSTANTIATE_TEST_SUITE_P(Handset, FlashDownloadFaults, ::testing::ValuesIn(FaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashDownloadTest, SecondStartWhileRunningIsRefused)
{
    AudioForm->ui.StartAudioFilesButton->click();
    ASSERT_TRUE(FlashHandlerInstance->Running());
    const Bytes image = AudioForm->AudioImage;
    // Starts, and whatever would rebuild the images the run reads, wait for its end.
    AudioForm->ui.StartAudioFilesButton->click();
    FirmwareForm->ui.StartFlashFirmwareButton->click();
    FirmwareForm->ui.StartBothFirmwareAndAudioButton->click();
    FirmwareForm->ui.FirmwareGenCombinedFileButton->click();
    AudioForm->ui.Button1->click();
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList(5, "A download is running"));
    EXPECT_EQ(AudioForm->AudioImage, image);
    ASSERT_TRUE(WaitForEnd(30000));
    EXPECT_TRUE(LogLines().contains("Program Audio flash success"));
}

}  // namespace

namespace {

// Run by hand (--gtest_also_run_disabled_tests): the largest firmware and a full prompt image
// through the tool's loader against a handset that paces its bytes at the line rate, compared
// with the time the bytes need on the wire in both directions.
TEST_F(FlashDownloadTest, DISABLED_BenchmarkFirmwareAndAudio)
{
    handset.Loader().SetPacing(true);
    const Bytes firmware = WriteFirmware("fw.bin", 48 * 8192 - 1);
    FirmwareForm->ui.FlashFileEdit->setText(currentDir + "/fw.bin");
    EnableRow(0, "Alarm", Wav("a.wav", 0x3FF60, 7, 5));
    // The click runs the core-boot sequence and the start event; the run goes on from there.
    FirmwareForm->ui.StartBothFirmwareAndAudioButton->click();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WaitForEnd(120000));
    const double runMs = static_cast<double>(clock.elapsed());
    ASSERT_TRUE(LogLines().contains("Program Audio flash success"));
    ASSERT_EQ(handset.Loader().FirmwareFlash(), firmware);

    double wireMs = 0;
    // The board PIC's frames of the core boot went before the run.
    for (const sim::RawChunk& chunk : handset.RawLog())
        if ((chunk.lineRate == 19200 && chunk.bytes.size() != 5) || chunk.lineRate == 460800)
            wireMs += 10000.0 * static_cast<double>(chunk.bytes.size()) / chunk.lineRate;
    // The handset's side: six boot characters, ACK and the check at 19200; a 7 to 9 byte
    // frame per command at 460800.
    wireMs += 10000.0 * 8 / 19200;
    wireMs += 10000.0 * 8 * static_cast<double>(handset.Loader().Commands().size()) / 460800;
    std::printf("run %.0f ms, bytes on the wire %.0f ms, ratio %.3f\n", runMs, wireMs, runMs / wireMs);
    EXPECT_LE(runMs, 1.1 * wireMs);
}

}  // namespace
