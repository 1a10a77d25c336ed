// The Firmware window: "Start Firmware only" with the real DM4 against the simulated chip, the
// loader's command line and output in the memo, DM4 missing, ports and paths DM4 could not
// take; flash files read by "Start Firmware and Audio"; "Generate Combined File".

#include "ToolFixture.h"

#include "Audio.h"
#include "Comform.h"
#include "Comport.h"
#include "Firmware.h"
#include "Flashhandler.h"
#include "HexWriter.h"
#include "RegularFile.h"
#include "SimChip.h"
#include "SimHandset.h"
#include "UnreadableFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextBlock>

namespace {

using Bytes = std::vector<uint8_t>;

// LoadFlashFile accepts these six bytes alone as a plain firmware file, and the first three of
// them are refused. Larger test images keep them as a prefix so that they are still taken for
// firmware. The table of load cases further down copies this vector during start-up, so it has to
// stay defined above that table.
const Bytes PlainStart = {0x70, 0x00, 0xFE, 0xCA, 0xBE, 0xBA};

// The simulated chip, held in its boot ROM, on a pseudo-terminal.
struct Chip {
    Chip() { chip.Start(); }
    QString Device() const { return QString::fromStdString(chip.PortPath()); }
    sim::SimChip chip;
};

// Runs a check whenever a widget paints.
class PaintWatch : public QObject {
public:
    // The object hooks itself in as an event filter, so the check runs before the widget handles
    // the paint event. It has to be a local that outlives the action being watched; QObject's
    // destructor takes the filter off again.
    PaintWatch(QWidget* widget, std::function<void()> check) : check_(std::move(check)) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            check_();
        // False passes the event on, so the widget still paints normally.
        return false;
    }

private:
    std::function<void()> check_;
};

class FirmwareWindowTest : public ToolTest {
protected:
    // Gives one string per text block, in order. An empty document still holds one block, so
    // first() on the result is valid and gives an empty string.
    QStringList MemoEntries() const
    {
        QStringList entries;
        const QTextDocument* memo = FirmwareForm->ui.Memo1->document();
        for (QTextBlock block = memo->begin(); block.isValid(); block = block.next())
            entries << block.text();
        return entries;
    }
    QString MemoText() const { return FirmwareForm->ui.Memo1->toPlainText(); }

    // The function returns void because ASSERT_TRUE needs that. A failed open ends only this
    // helper and marks the test as failed; the calling test runs on.
    void WriteBytes(const QString& name, const Bytes& bytes)
    {
        QFile file(currentDir + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    // A file that can't be opened gives the same empty result as an empty file, so compare the
    // result only with non-empty expected bytes.
    Bytes ReadBytes(const QString& name) const
    {
        QFile file(currentDir + "/" + name);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray data = file.readAll();
        return Bytes(data.begin(), data.end());
    }
    // DM4 in the current directory, where the tool looks after its own folder.
    void ProvideLoader() { ASSERT_TRUE(QFile::link(DM4_PROGRAM_PATH, currentDir + "/DM4")); }
};

TEST_F(FirmwareWindowTest, StartFirmwareOnlyRunsDm4AgainstTheChip)
{
    Chip chip;
    MapPort("COM1", chip.Device());
    // An empty option file is enough, but it has to exist: without it the loader gives up with
    // "Can't open option file".
    WriteCurrentDirFile("DM4.cfg", "");
    ProvideLoader();
    const Bytes image = programming_test::Pattern(0x300, 9);
    programming_test::WriteHexFile((currentDir + "/MAIN.HEX").toStdString(), {{0x80000, image}});
    Start();
    ComportForm->ui.ComportComboBox->setEditText("COM1");
    FirmwareForm->ui.FlashFileEdit->setText("MAIN.HEX");

    // The memo as painted while the loader runs: the window keeps painting, and what the
    // loader has written shows.
    QStringList paintedWhileRunning;
    // The watch sits on the viewport because a scrolling text widget receives its text paint
    // events there, not on the outer widget. It must be in place before the click, since the
    // loader has finished by the time click() returns. Each paint overwrites the list, so the last
    // one during the run is what remains.
    PaintWatch watch(FirmwareForm->ui.Memo1->viewport(), [&] {
        const auto* loader = FirmwareForm->findChild<QProcess*>("LoaderProcess");
        // Paints also come before a loader process exists, from show() for one, so the pointer can
        // be null here.
        if (loader && loader->state() == QProcess::Running)
            paintedWhileRunning = MemoEntries();
    });
    // A hidden widget gets no paint events, so without this the list would stay empty and the
    // paint check below would fail.
    FirmwareForm->show();
    FirmwareForm->ui.StartFlashFirmwareButton->click();

    EXPECT_EQ(LogLines().first(), "Start MX7 firmware download");
    EXPECT_EQ(MemoEntries().first(), "Process Creation Success");
    EXPECT_TRUE(MemoText().contains("ERROR CODE : 0000  Success")) << MemoText().toStdString();
    // Reads the chip's memory at the address the hex file named, so this proves the bytes arrived
    // and not just that the loader reported success.
    EXPECT_EQ(chip.chip.Memory(0x80000, 0x300), image);
    EXPECT_TRUE(paintedWhileRunning.contains("Process Creation Success"));
    // The reset sequence followed and left the port closed (Connect is not ticked).
    EXPECT_EQ(form->Port, nullptr);
    EXPECT_FALSE(FlashHandlerInstance->Running());
}

TEST_F(FirmwareWindowTest, EmptyFlashFileBoxShowsTheLoadersRefusal)
{
    sim::SimHandset handset;
    MapPort("COM1", QString::fromStdString(handset.PortPath()));
    WriteCurrentDirFile("DM4.cfg", "");
    ProvideLoader();
    Start();
    ComportForm->ui.ComportComboBox->setEditText("COM1");
    FirmwareForm->ui.StartFlashFirmwareButton->click();
    // The process itself starts correctly; the refusal comes from the loader's own output, so it
    // appears after this entry.
    EXPECT_EQ(MemoEntries().first(), "Process Creation Success");
    // The loader joins its words, so the empty /i= value runs into /US=1 and names no file.
    EXPECT_TRUE(MemoText().contains("### (438) Wrong parameters on commandline ###")) << MemoText().toStdString();
    // The reset sequence still ran: its frames reached the handset after the core boot's.
    int resetFrames = 0;
    for (const sim::ReceivedFrame& frame : handset.Frames())
        if (frame.kind == sim::ReceivedFrame::Kind::Pic && frame.payload == Bytes{0x01, 0x00})
            ++resetFrames;
    // The count is exact, so an extra reset frame fails the test just as a missing one does.
    EXPECT_EQ(resetFrames, 2);
}

TEST_F(FirmwareWindowTest, MissingOptionFileShowsTheLoadersLines)
{
    sim::SimHandset handset;
    MapPort("COM1", QString::fromStdString(handset.PortPath()));
    ProvideLoader();
    Start();
    // Calls the loader step directly, with no button click, so the port and file boxes need no
    // text. No DM4.cfg was written, and that alone decides the outcome; MAIN.HEX doesn't exist
    // either.
    FirmwareForm->RunFlashLoader("MAIN.HEX", "COM1");
    EXPECT_TRUE(MemoText().contains("### Can't open option file = DM4.cfg ###")) << MemoText().toStdString();
    EXPECT_TRUE(MemoText().contains("Wrong parameters in option file: DM4.cfg"));
}

TEST_F(FirmwareWindowTest, MissingLoaderIsReportedInTheMemo)
{
    sim::SimHandset handset;
    MapPort("COM1", QString::fromStdString(handset.PortPath()));
    const QByteArray path = qgetenv("PATH");
    // ProvideLoader isn't called, so with PATH leading nowhere an installed DM4 can't be picked up
    // by accident.
    qputenv("PATH", "/nonexistent");
    Start();
    ComportForm->ui.ComportComboBox->setEditText("COM1");
    FirmwareForm->ui.FlashFileEdit->setText("MAIN.HEX");
    FirmwareForm->ui.StartFlashFirmwareButton->click();
    // The environment belongs to the whole process, so PATH is put back straight after the click,
    // before later tests can see the changed value.
    qputenv("PATH", path);
    EXPECT_EQ(MemoEntries().first(), "CreateProcess failed (2).");
    EXPECT_TRUE(MemoText().contains("DM4 not found beside the tool, in the current directory or on PATH"));
}

TEST_F(FirmwareWindowTest, DevicePathWithoutComNameIsRefusedBeforeDm4Starts)
{
    sim::SimHandset handset;
    ProvideLoader();
    Start();
    const QString device = QString::fromStdString(handset.PortPath());
    ComportForm->ui.ComportComboBox->setEditText(device);
    FirmwareForm->ui.FlashFileEdit->setText("MAIN.HEX");
    FirmwareForm->ui.StartFlashFirmwareButton->click();
    // Compares the whole memo, so neither a creation success nor a creation failure entry may
    // stand beside the refusal.
    EXPECT_EQ(MemoEntries(), QStringList{"No COM name in the port map leads to " + device});
}

TEST_F(FirmwareWindowTest, DevicePathAndPathWithBlanksReachDm4)
{
    Chip chip;
    const QString device = chip.Device();
    MapPort("COM4", device);
    WriteCurrentDirFile("DM4.cfg", "");
    ProvideLoader();
    ASSERT_TRUE(QDir(currentDir).mkpath("new firmware"));
    const Bytes image = programming_test::Pattern(0x100, 3);
    programming_test::WriteHexFile((currentDir + "/new firmware/main image.hex").toStdString(), {{0x80000, image}});
    Start();
    ComportForm->ui.ComportComboBox->setEditText(device);
    // The port is given as a device path although the map knows it as COM4, so it must be turned
    // back into that name for DM4. The blanks in the folder and file names must survive the
    // command line as well.
    FirmwareForm->RunFlashLoader(currentDir + "/new firmware/main image.hex", device);
    EXPECT_TRUE(MemoText().contains("ERROR CODE : 0000  Success")) << MemoText().toStdString();
    EXPECT_EQ(chip.chip.Memory(0x80000, 0x100), image);
}

TEST_F(FirmwareWindowTest, OutputLongerThanOneReadComesInSeveralEntries)
{
    // A stand-in loader that writes 20000 bytes at once and ends.
    WriteStandInLoader("head -c 20000 /dev/zero | tr '\\0' 'x'\n");
    Start();
    FirmwareForm->RunProcess("DM4.exe a b");
    const QStringList entries = MemoEntries();
    // At no more than 8192 characters an entry, 20000 characters need at least three entries (8192
    // + 8192 + 3616), and the creation line makes four.
    ASSERT_GE(entries.size(), 4);
    EXPECT_EQ(entries[0], "Process Creation Success");
    int total = 0;
    // A read may return less than the limit, so where the output is split isn't fixed. Only the
    // upper bound of each entry and the sum are checked, which shows that nothing was lost or
    // doubled.
    for (int i = 1; i < entries.size(); ++i) {
        EXPECT_LE(entries[i].size(), 8192);
        total += static_cast<int>(entries[i].size());
    }
    EXPECT_EQ(total, 20000);
}

// Flash files read by "Start Firmware and Audio" before anything is sent.
struct LoadCase {
    const char* name;
    Bytes bytes;
    bool loads;
    // This field and the two after it are compared only when loads is true; refused cases fill
    // them with false and zeros.
    bool firmwareAndAudio;
    std::size_t offset;  // where the firmware starts in the file
    int length;
};

// Builds a combined file whose header states n firmware bytes while fileFirmware bytes really
// follow the 16-byte header. The two can differ on purpose: Combined(11, 10) claims one byte more
// than it holds and is refused. Combined(10, 10) holds the six start bytes and four filler bytes.
// Only the low 16 bits of n are stored, and fileFirmware below 6 would cut into the start bytes.
Bytes Combined(uint32_t n, std::size_t fileFirmware)
{
    Bytes file = {'V', 'A', 'M', 0x01, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0};
    file.insert(file.end(), PlainStart.begin(), PlainStart.end());
    file.resize(16 + fileFirmware, 0x33);
    return file;
}

// GoogleTest finds this by argument lookup, so it must stay in the namespace of LoadCase. Without
// it a failure would print the struct as raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

const LoadCase LoadCases[] = {
    {"Plain", PlainStart, true, false, 0, 6},
    {"Combined", Combined(10, 10), true, true, 16, 10},
    {"CombinedShorterThanItsLength", Combined(11, 10), false, false, 0, 0},
    {"VamTwo", {'V', 'A', 'M', 0x02, 0, 0, 0, 0}, false, false, 0, 0},
    {"Short", {0x70, 0x00, 0xFE}, false, false, 0, 0},
};

class FlashFileLoading : public FirmwareWindowTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(FlashFileLoading, ByKind)
{
    const LoadCase& c = GetParam();
    WriteBytes("fw.bin", c.bytes);
    Start();
    FirmwareForm->ui.FlashFileEdit->setText(currentDir + "/fw.bin");
    EXPECT_EQ(FirmwareForm->LoadFlashFile(), c.loads);
    if (!c.loads)
        return;
    EXPECT_EQ(form->FirmwareAndAudio, c.firmwareAndAudio);
    EXPECT_EQ(FlashHandlerInstance->FirmwareLength, c.length);
    // Compares addresses, not contents: the flash handler points into the window's buffer, past
    // the header for a combined file. That buffer must therefore not be resized or freed while the
    // handler still uses the data.
    EXPECT_EQ(FlashHandlerInstance->FirmwareData, FirmwareForm->FlashFileBuffer.data() + c.offset);
}

// The case name becomes part of the test name, so each must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Kinds, FlashFileLoading, ::testing::ValuesIn(LoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareWindowTest, UnreadableOrOversizedFlashFileStopsBeforeAnythingIsSent)
{
    sim::SimHandset handset;
    MapPort("COM1", QString::fromStdString(handset.PortPath()));
    Bytes large = PlainStart;
    // 48 * 8192 is 393216, one byte over the area of 393215. The start bytes stay in front, so the
    // size is the reason for the refusal and not the kind of file.
    large.resize(48 * 8192, 0x11);
    WriteBytes("large.bin", large);
    Start();
    ComportForm->ui.ComportComboBox->setEditText("COM1");
    for (const QString& name : {currentDir + "/missing.bin", currentDir + "/large.bin"}) {
        FirmwareForm->ui.FlashFileEdit->setText(name);
        FirmwareForm->ui.StartBothFirmwareAndAudioButton->click();
        EXPECT_EQ(LogLines().last(), "Unable to proceed with flashloader");
    }
    EXPECT_TRUE(LogLines().contains("Firmware of 393216 bytes is larger than the firmware area (393215 bytes)"));
    EXPECT_FALSE(FlashHandlerInstance->Running());
    // Not a single byte may reach the handset, so the file has to be checked before the port is
    // used for anything.
    EXPECT_TRUE(handset.RawBytes().empty());
}

TEST_F(FirmwareWindowTest, AFlashFileThatIsNoRegularFileOfBoundedSizeCannotBeOpened)
{
    sim::SimHandset handset;
    MapPort("COM1", QString::fromStdString(handset.PortPath()));
    Start();
    ComportForm->ui.ComportComboBox->setEditText("COM1");
    const QString path = currentDir + "/fw.bin";
    FirmwareForm->ui.FlashFileEdit->setText(path);
    for (const SpecialFileCase& c : SpecialFileCases()) {
        ASSERT_TRUE(MakeSpecialFile(path, c.kind, FlashFileLimit)) << c.name;
        // Both buttons read the same path, and each must give up quickly and without taking in the
        // contents. A read that waited for data or loaded a huge file would break the time or
        // memory bound below.
        const RunCost cost = MeasureRun([] {
            FirmwareForm->ui.StartBothFirmwareAndAudioButton->click();
            FirmwareForm->ui.FirmwareGenCombinedFileButton->click();
        });
        const QStringList lines = LogLines();
        ASSERT_GE(lines.size(), 2) << c.name;
        // The two last lines follow the order of the clicks: the start button's message, then the
        // combine button's.
        EXPECT_EQ(lines.mid(lines.size() - 2), QStringList({"Unable to proceed with flashloader", "Could not open flash file"}))
            << c.name;
        EXPECT_LT(cost.seconds, PromptSeconds) << c.name;
        EXPECT_LT(cost.peakGrowthKiB, SmallGrowthKiB) << c.name;
    }
    EXPECT_FALSE(FlashHandlerInstance->Running());
    EXPECT_TRUE(handset.RawBytes().empty());
    EXPECT_FALSE(QFile::exists(currentDir + "/mx6.bin"));
}

TEST_F(FirmwareWindowTest, CombinedFileOfSixByteImage)
{
    WriteBytes("fw.bin", PlainStart);
    WriteBytes("mx6.bin", Bytes(0x50000, 0x00));  // an older, longer file is replaced entirely
    Start();
    FirmwareForm->ui.FlashFileEdit->setText(currentDir + "/fw.bin");
    FirmwareForm->ui.FirmwareGenCombinedFileButton->click();

    Bytes expected = {'V', 'A', 'M', 0x01, 0x06, 0x00, 0x00, 0x00, 0xB0, 0x03, 0x00, 0x00, 0x04, 0x00, 0xB0, 0x03};
    expected.insert(expected.end(), PlainStart.begin(), PlainStart.end());
    // The result is 16 header bytes, 6 firmware bytes and 0x40000 bytes of 0xFF, 262166 in all.
    // The old file had 327680 bytes, so any leftover tail would make the comparison fail.
    expected.resize(16 + 6 + 0x40000, 0xFF);
    EXPECT_EQ(ReadBytes("mx6.bin"), expected);
    EXPECT_EQ(dialogs->Records().back().caption, "Info");
    EXPECT_EQ(dialogs->Records().back().text, "File is found in " + QDir::currentPath() + "/mx6.bin");
}

TEST_F(FirmwareWindowTest, CombinedFileRefusals)
{
    struct Case {
        QString file;
        Bytes bytes;
        QString line;
    };
    // The seven bytes of other.bin are more than the six that suffice for plain firmware, so it is
    // refused for its content and not for being short.
    const Case cases[] = {
        {"combined.bin", Combined(6, 6), "Already combined!"},
        {"other.bin", {1, 2, 3, 4, 5, 6, 7}, "Unknown binary file"},
        {"missing.bin", {}, "Could not open flash file"},
    };
    Start();
    for (const Case& c : cases) {
        // Empty bytes mean that the file is not created, which makes the missing file case.
        if (!c.bytes.empty())
            WriteBytes(c.file, c.bytes);
        FirmwareForm->ui.FlashFileEdit->setText(currentDir + "/" + c.file);
        FirmwareForm->ui.FirmwareGenCombinedFileButton->click();
        EXPECT_EQ(LogLines().last(), c.line);
    }
    EXPECT_FALSE(QFile::exists(currentDir + "/mx6.bin"));
}

TEST_F(FirmwareWindowTest, CombinedFileStopsOnAFailingPromptRow)
{
    WriteBytes("fw.bin", PlainStart);
    Start();
    // The firmware file is valid, so this ticked row with a missing sound file is the only thing
    // that can stop the run.
    AudioForm->EnabledBoxes[3]->setChecked(true);
    AudioForm->PathEdits[3]->setText(currentDir + "/none.wav");
    FirmwareForm->ui.FlashFileEdit->setText(currentDir + "/fw.bin");
    FirmwareForm->ui.FirmwareGenCombinedFileButton->click();
    // The exact list also shows that no closing "Info" box followed the error.
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox),
              QStringList{"Unable to open file:" + currentDir + "/none.wav"});
    EXPECT_FALSE(QFile::exists(currentDir + "/mx6.bin"));
}

TEST_F(FirmwareWindowTest, BrowsePutsTheChosenFileIntoTheEdit)
{
    Start();
    // One name is queued for two clicks, so the second dialog has no answer left and counts as
    // cancelled. The path needn't exist, because browsing only puts text into the edit.
    dialogs->QueueFileName("/data/fw.hex");
    FirmwareForm->ui.BrowseFlashFileButton->click();
    EXPECT_EQ(FirmwareForm->ui.FlashFileEdit->text(), "/data/fw.hex");
    EXPECT_EQ(dialogs->Records().back().text, "bin files (*.hex)");
    FirmwareForm->ui.BrowseFlashFileButton->click();  // cancelled: the edit keeps its text
    EXPECT_EQ(FirmwareForm->ui.FlashFileEdit->text(), "/data/fw.hex");
}

}  // namespace
