// The Audio window: row checks and their messages, "Save as bin file" with the image for rows
// 1 and 3, the settings file with a full disk or a failing close under it, the capacity
// message, browse and the players, and a "Start" stopped by a failing row.

#include "AudioRowsFixture.h"
#include "Comform.h"
#include "FailingClose.h"
#include "FileSizeLimit.h"
#include "Firmware.h"
#include "Flashhandler.h"
#include "RegularFile.h"
#include "UnreadableFiles.h"

#include <QFile>
#include <QPushButton>

namespace {

using Bytes = std::vector<uint8_t>;
using Kind = RecordingDialogs::Kind;

// Each test starts with the window already built, so AudioForm, dialogs and form can be used at
// once. Red and ReadBytes turn the two visible results, row marking and the written file, into
// values the tests can compare.
class AudioWindowTest : public AudioRowsTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first: Start relies on what it prepares, and the test bodies
        // use AudioForm without creating it.
        AudioRowsTest::SetUp();
        Start();
    }
    // A failed row is known only by its style sheet, so this reads the mark from the text of the
    // style rather than from a state of the form.
    bool Red(int row) const { return AudioForm->PathEdits[row]->styleSheet().contains("red"); }
    // A file that cannot be opened gives an empty vector, just like an empty file. Callers
    // therefore check the size, or compare with content that is not empty, before they rely on
    // single bytes.
    Bytes ReadBytes(const QString& path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray data = file.readAll();
        return Bytes(data.begin(), data.end());
    }
};

TEST_F(AudioWindowTest, RowsHoldTheTwentyPromptTypes)
{
    for (int row = 0; row < TAudioForm::RowCount; ++row) {
        // ASSERT ends the test before itemText is asked for entry 13 of a list that is too short.
        ASSERT_EQ(AudioForm->TypeCombos[row]->count(), 20);
        EXPECT_EQ(AudioForm->TypeCombos[row]->itemText(13), "Location Alarm");
        // The button carries its row number as a property; a wrong number here would send a chosen
        // file to another row.
        EXPECT_EQ(AudioForm->AudioSlots[row].BrowseButton->property("Tag").toInt(), row);
    }
}

TEST_F(AudioWindowTest, RowEnabledWithoutATypeGetsTheUnknownTypeCode)
{
    AudioForm->EnabledBoxes[0]->setChecked(true);
    AudioForm->PathEdits[0]->setText(Wav("untyped.wav", 10, 6, 1));
    const QString output = currentDir + "/untyped.bin";
    dialogs->QueueFileName(output);
    AudioForm->ui.Button1->click();
    const Bytes image = ReadBytes(output);
    ASSERT_EQ(image.size(), 0x40000u);
    // The shift binds tighter than the bar: 31 << 2 is 124, and with 2 in the low two bits the
    // byte is 126, or 0x7E. The type code 31 stands in the upper six bits.
    EXPECT_EQ(image[4], 2 | 31 << 2);
}

TEST_F(AudioWindowTest, CheckAndVerify)
{
    AudioForm->ui.VerifyAudioFilesButton->click();
    EXPECT_EQ(dialogs->Texts(Kind::MessageBox), QStringList{"No enabled files to check"});

    dialogs->Clear();
    EnableRow(0, "Alarm", Wav("good.wav", 10));
    EnableRow(4, "Alarm", currentDir + "/missing.wav");
    wavtest::WavLayout stereoLayout;
    stereoLayout.channels = 2;
    const QString stereoPath = currentDir + "/stereo.wav";
    wavtest::WriteFile(stereoPath.toStdString(), wavtest::Build(stereoLayout));
    EnableRow(6, "Alarm", stereoPath);
    AudioForm->ui.VerifyAudioFilesButton->click();
    // The check goes on after the first bad row: row 4 and row 6 each give their own message, in
    // row order, and the good row 0 gives none.
    EXPECT_EQ(dialogs->Texts(Kind::MessageBox),
              (QStringList{"Unable to open file:" + currentDir + "/missing.wav", "Only one channel is allowed"}));
    EXPECT_EQ(dialogs->Records().front().caption, "Info");
    EXPECT_FALSE(Red(0));
    EXPECT_TRUE(Red(4));
    EXPECT_TRUE(Red(6));

    dialogs->Clear();
    AudioForm->EnabledBoxes[4]->setChecked(false);
    AudioForm->EnabledBoxes[6]->setChecked(false);
    AudioForm->ui.VerifyAudioFilesButton->click();
    EXPECT_EQ(dialogs->Texts(Kind::MessageBox), QStringList{"No errors"});
    // Row 4 was red after the previous check. Once it is disabled and the check runs again the
    // mark is gone, although its path still names a missing file.
    EXPECT_FALSE(Red(4));
}

TEST_F(AudioWindowTest, CheckAndVerifyRefusesWhatIsNoRegularFileOfBoundedSize)
{
    const QString path = currentDir + "/prompt.wav";
    EnableRow(2, "Alarm", path);
    for (const SpecialFileCase& c : SpecialFileCases()) {
        // Each case puts another kind of file at the same path, so the row set up before the loop
        // stays valid. WavFileLimit is the size bound that the cases are built around.
        ASSERT_TRUE(MakeSpecialFile(path, c.kind, WavFileLimit)) << c.name;
        dialogs->Clear();
        const RunCost cost = MeasureRun([] { AudioForm->ui.VerifyAudioFilesButton->click(); });
        EXPECT_EQ(dialogs->Texts(Kind::MessageBox), QStringList{"Unable to open file:" + path}) << c.name;
        EXPECT_TRUE(Red(2)) << c.name;
        // Time and memory growth are bounded as well, since a refusal that first waits on the file
        // or reads it whole would show the same message.
        EXPECT_LT(cost.seconds, PromptSeconds) << c.name;
        EXPECT_LT(cost.peakGrowthKiB, SmallGrowthKiB) << c.name;
    }
}

TEST_F(AudioWindowTest, SaveAsBinFileWithRowsOneAndThree)
{
    EnableRow(0, "Alarm", Wav("a.wav", 100, 6, 1));
    EnableRow(2, "No such type", Wav("c.wav", 50, 2, 9));
    const QString output = currentDir + "/prompts.bin";
    dialogs->QueueFileName(output);
    AudioForm->ui.Button1->click();

    // The image starts as 0xFF throughout, so every byte that no row fills, such as the entry of
    // the disabled row 1, must still be 0xFF.
    Bytes expected(0x40000, 0xFF);
    // An entry has eight bytes: a four-byte address, high byte first, the type byte and a
    // three-byte length. Twenty entries take 160 bytes, so the first audio lies at 0xA0 and its
    // address is 0x1500A0. The type byte is 2 | 40 = 42, and 0x64 is the length 100.
    const Bytes entry0 = {0x00, 0x15, 0x00, 0xA0, 2 | 10 << 2, 0x00, 0x00, 0x64};
    // The second audio follows the first without a gap: 160 + 100 = 260 = 0x104. Its unknown type
    // name gives code 31, so the type byte is 1 | 124 = 125; 0x32 is the length 50.
    const Bytes entry2 = {0x00, 0x15, 0x01, 0x04, 1 | 31 << 2, 0x00, 0x00, 0x32};
    std::copy(entry0.begin(), entry0.end(), expected.begin());
    // Entries are placed by row number, not by order of use: row 2 times 8 bytes is 16.
    std::copy(entry2.begin(), entry2.end(), expected.begin() + 16);
    const Bytes first = wavtest::Samples(100, 1), third = wavtest::Samples(50, 9);
    std::copy(first.begin(), first.end(), expected.begin() + 160);
    std::copy(third.begin(), third.end(), expected.begin() + 260);
    EXPECT_EQ(ReadBytes(output), expected);
    EXPECT_TRUE(dialogs->Texts(Kind::MessageBox).isEmpty());
}

TEST_F(AudioWindowTest, SaveAsBinFileStopsOnAFailingRowAndReportsAnUnwritableFile)
{
    EnableRow(1, "Alarm", currentDir + "/missing.wav");
    dialogs->QueueFileName(currentDir + "/prompts.bin");
    AudioForm->ui.Button1->click();
    // The row fails before the output is created, so no partial image is left behind.
    EXPECT_FALSE(QFile::exists(currentDir + "/prompts.bin"));

    dialogs->Clear();
    // With the bad row disabled, the only failure left is the missing folder, and the message can
    // come from nothing else.
    AudioForm->EnabledBoxes[1]->setChecked(false);
    dialogs->QueueFileName(currentDir + "/no such folder/prompts.bin");
    AudioForm->ui.Button1->click();
    EXPECT_EQ(dialogs->Texts(Kind::MessageBox), QStringList{"Cannot create file"});
}

TEST_F(AudioWindowTest, ImageThatDoesNotFitStopsAtTheRowThatOverflows)
{
    // The image has room for 0x40000 - 160 = 0x3FF60 audio bytes. This row leaves 10 of them, so
    // the 11 of row 1 are one too many, while the single byte of row 2 would still fit. That shows
    // that saving stops at row 1 instead of skipping it.
    EnableRow(0, "Alarm", Wav("big.wav", 0x3FF60 - 10));
    EnableRow(1, "Alarm", Wav("small.wav", 11));
    EnableRow(2, "Alarm", Wav("tiny.wav", 1));
    dialogs->QueueFileName(currentDir + "/prompts.bin");
    AudioForm->ui.Button1->click();
    EXPECT_EQ(dialogs->Texts(Kind::MessageBox), QStringList{"Not enough space for audio"});
    EXPECT_TRUE(Red(1));
    const Bytes image = ReadBytes(currentDir + "/prompts.bin");
    ASSERT_EQ(image.size(), 0x40000u);
    // The file is still written at full size: the entry of row 0 is filled, while those of rows 1
    // and 2, bytes 8 to 23, stay 0xFF.
    EXPECT_NE(Bytes(image.begin(), image.begin() + 8), Bytes(8, 0xFF));
    EXPECT_EQ(Bytes(image.begin() + 8, image.begin() + 24), Bytes(16, 0xFF));
}

TEST_F(AudioWindowTest, SettingsFileRoundTrip)
{
    EnableRow(0, "Alarm", "/prompts/alarm.wav");
    EnableRow(19, "Undefined5", "/prompts/with blank.wav");
    // The row is disabled but keeps its path, so the test also covers settings that are stored for
    // a row not in use.
    AudioForm->EnabledBoxes[19]->setChecked(false);
    const QString settings = currentDir + "/audio.txt";
    dialogs->QueueFileName(settings);
    AudioForm->ui.SaveAudioSettingsButton->click();
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Twenty rows of three lines give 60 line ends, and splitting there leaves an empty 61st
    // piece. The file is opened without text mode, so the carriage returns stay visible in the
    // pieces.
    const QList<QByteArray> lines = file.readAll().split('\n');
    EXPECT_EQ(lines.size(), 61);  // 60 lines, each ended
    EXPECT_EQ(lines[0], "Enabled0=1\r");
    EXPECT_EQ(lines[1], "Type0=Alarm\r");
    EXPECT_EQ(lines[2], "Path0=/prompts/alarm.wav\r");

    // Ticks and paths are overwritten in every row first, so the values checked afterwards must
    // come from the file. Row 5, never enabled before the save, has to lose its tick again.
    for (int row = 0; row < TAudioForm::RowCount; ++row) {
        AudioForm->EnabledBoxes[row]->setChecked(true);
        AudioForm->PathEdits[row]->setText("x");
    }
    dialogs->QueueFileName(settings);
    AudioForm->ui.LoadAudioSettingsButton->click();
    EXPECT_TRUE(AudioForm->EnabledBoxes[0]->isChecked());
    EXPECT_EQ(AudioForm->TypeCombos[0]->currentText(), "Alarm");
    EXPECT_EQ(AudioForm->PathEdits[0]->text(), "/prompts/alarm.wav");
    EXPECT_FALSE(AudioForm->EnabledBoxes[19]->isChecked());
    EXPECT_EQ(AudioForm->PathEdits[19]->text(), "/prompts/with blank.wav");
    EXPECT_FALSE(AudioForm->EnabledBoxes[5]->isChecked());
    EXPECT_EQ(dialogs->Records().back().text, "txt files (*.txt)");
}

TEST_F(AudioWindowTest, SettingsFileThatRunsOutOfRoomIsReported)
{
    // The 60 lines are some hundred bytes: the disk is full after the first 100.
    const QString settings = currentDir + "/audio.txt";
    dialogs->QueueFileName(settings);
    {
        // The limit lives only in this block, so it is lifted before the results are compared. The
        // twenty "Enabled" lines alone need more than 220 bytes, so 100 cannot hold the file
        // whatever the rows contain.
        const FileSizeLimit limit(100);
        AudioForm->ui.SaveAudioSettingsButton->click();
    }
    EXPECT_EQ(dialogs->Texts(Kind::MessageBox), QStringList{"Cannot write file " + settings});
}

TEST_F(AudioWindowTest, SettingsFileWhoseCloseFailsIsReported)
{
    EnableRow(0, "Alarm", "/prompts/alarm.wav");
    const QString written = currentDir + "/written.txt";
    dialogs->QueueFileName(written);
    AudioForm->ui.SaveAudioSettingsButton->click();
    // This first, undisturbed save supplies the text to compare with. It must not be empty, or two
    // unreadable files would count as equal later.
    const Bytes text = ReadBytes(written);
    ASSERT_FALSE(text.empty());
    // The text reaches the file whole: only its close tells that the data was lost.
    const QString settings = currentDir + "/audio.txt";
    // The target already holds other content, so finding the full text there later proves that
    // this save wrote it.
    WriteCurrentDirFile("audio.txt", "old");
    dialogs->QueueFileName(settings);
    {
        const FailingClose failing(settings);
        // Without an armed guard the close would succeed and the test would say nothing about a
        // failing one.
        ASSERT_TRUE(failing.Armed());
        AudioForm->ui.SaveAudioSettingsButton->click();
        EXPECT_EQ(FailingClose::Failures(), 1);
    }
    EXPECT_EQ(ReadBytes(settings), text);
    EXPECT_EQ(dialogs->Texts(Kind::MessageBox), QStringList{"Cannot write file " + settings});
}

TEST_F(AudioWindowTest, ASettingsFileThatIsNoRegularFileOfBoundedSizeCannotBeOpened)
{
    const QString settings = currentDir + "/audio.txt";
    // A refused file must leave the rows as they are; this text would be lost if loading cleared
    // them before opening the file.
    AudioForm->PathEdits[0]->setText("kept");
    for (const SpecialFileCase& c : SpecialFileCases()) {
        ASSERT_TRUE(MakeSpecialFile(settings, c.kind, TextFileLimit)) << c.name;
        dialogs->Clear();
        dialogs->QueueFileName(settings);
        const RunCost cost = MeasureRun([] { AudioForm->ui.LoadAudioSettingsButton->click(); });
        EXPECT_EQ(dialogs->Texts(Kind::MessageBox), QStringList{"Cannot open file " + settings}) << c.name;
        EXPECT_EQ(AudioForm->PathEdits[0]->text(), "kept") << c.name;
        EXPECT_LT(cost.seconds, PromptSeconds) << c.name;
        EXPECT_LT(cost.peakGrowthKiB, SmallGrowthKiB) << c.name;
    }
}

TEST_F(AudioWindowTest, BrowseAndPlayersDoNotNeedAnAudioDevice)
{
    const QString path = Wav("a.wav", 800);
    dialogs->QueueFileName(path);
    AudioForm->AudioSlots[3].BrowseButton->click();
    EXPECT_EQ(AudioForm->PathEdits[3]->text(), path);
    EXPECT_EQ(dialogs->Records().back().text, "wav files (*.wav)");
    // The buttons are named from one while the slots count from zero, so slot 3 holds
    // MediaPlayer4. findChild gives null for an unknown name, hence the checks before the clicks.
    auto* play = AudioForm->AudioSlots[3].SlotPlayer->findChild<QPushButton*>("MediaPlayer4PlayButton");
    auto* stop = AudioForm->AudioSlots[3].SlotPlayer->findChild<QPushButton*>("MediaPlayer4StopButton");
    ASSERT_NE(play, nullptr);
    ASSERT_NE(stop, nullptr);
    play->click();
    // Playing goes on in the event loop, so the events must run before Stop is pressed. Nothing is
    // asserted about sound: the steps only have to complete without a device.
    RunEvents(100);
    stop->click();
    // Stop on a row that never played, and play of a missing file.
    AudioForm->AudioSlots[7].SlotPlayer->findChild<QPushButton*>("MediaPlayer8StopButton")->click();
    AudioForm->PathEdits[8]->setText(currentDir + "/missing.wav");
    AudioForm->AudioSlots[8].SlotPlayer->findChild<QPushButton*>("MediaPlayer9PlayButton")->click();
    RunEvents(100);
}

TEST_F(AudioWindowTest, StartStopsOnAFailingRowBeforeAnythingIsSent)
{
    EnableRow(2, "Alarm", currentDir + "/missing.wav");
    AudioForm->ui.StartAudioFilesButton->click();
    // Only the last message is compared, so the test does not depend on what is shown before it.
    EXPECT_EQ(dialogs->Texts(Kind::MessageBox).last(), "Unable to open file:" + currentDir + "/missing.wav");
    EXPECT_FALSE(FlashHandlerInstance->Running());
    EXPECT_EQ(FirmwareForm->FlashMode, 0);
    EXPECT_EQ(form->Port, nullptr);
}

}  // namespace
