// The files that the tool writes, each with something else in its place: a FIFO with or
// without a reader, a link to one, a device, a folder. Each is refused at once with that
// file's usual message, and nothing is written into it.

#include "ToolFixture.h"

#include "Audio.h"
#include "Firmware.h"
#include "UnwritableFiles.h"

#include <QFile>

namespace {

using Kind = RecordingDialogs::Kind;

struct WrittenFile;

class WrittenFilesTest : public ToolTest, public testing::WithParamInterface<WrittenFile> {
public:
    TMainForm& Form() { return *form; }
    RecordingDialogs& Dialogs() { return *dialogs; }
    QString CurrentDir() const { return currentDir; }
};

struct WrittenFile {
    const char* name;
    const char* fileName;  // in the current directory
    Kind kind;             // how the refusal shows
    // Writes the file as the tool does, after whatever the window needs first.
    void (*write)(WrittenFilesTest& test, const QString& path);
    // The usual message for a file that cannot be written.
    QString (*message)(const QString& path);
};

void PrintTo(const WrittenFile& f, std::ostream* os)
{
    *os << f.name;
}

void AppendLog(WrittenFilesTest& test, const QString&)
{
    test.Form().AppendProductionLog();
}

void GenerateCombinedFile(WrittenFilesTest& test, const QString&)
{
    const QString flashFile = test.CurrentDir() + "/fw.bin";
    QFile file(flashFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\x70\x00\xFE\xCA\xBE\xBA", 6));  // a plain firmware image
    file.close();
    FirmwareForm->ui.FlashFileEdit->setText(flashFile);
    FirmwareForm->ui.FirmwareGenCombinedFileButton->click();
}

void SaveAudioImage(WrittenFilesTest& test, const QString& path)
{
    test.Dialogs().QueueFileName(path);
    AudioForm->ui.Button1->click();
}

void SaveAudioSettings(WrittenFilesTest& test, const QString& path)
{
    test.Dialogs().QueueFileName(path);
    AudioForm->ui.SaveAudioSettingsButton->click();
}

const WrittenFile WrittenFiles[] = {
    {"ProductionLog", "MX7-Production-Info.csv", Kind::Message, AppendLog,
     [](const QString&) { return QString("There was a problem writing the file MX7-Production-Info.csv"); }},
    {"CombinedFlashFile", "mx6.bin", Kind::MessageBox, GenerateCombinedFile,
     [](const QString&) { return QString("Unable to create Output file"); }},
    {"AudioImage", "prompts.bin", Kind::MessageBox, SaveAudioImage,
     [](const QString&) { return QString("Cannot create file"); }},
    {"AudioSettings", "audio.txt", Kind::MessageBox, SaveAudioSettings,
     [](const QString& path) { return "Cannot create file " + path; }},
};

TEST_P(WrittenFilesTest, AnythingButARegularFileGetsTheUsualMessageAtOnce)
{
    const WrittenFile& f = GetParam();
    Start();
    const QString path = currentDir + "/" + f.fileName;
    for (const UnwritableFileCase& c : UnwritableFileCases()) {
        UnwritableTarget target(path, c.kind);
        ASSERT_TRUE(target.Made()) << c.name;
        dialogs->Clear();
        EXPECT_TRUE(target.RunsWithoutBlocking([&] { f.write(*this, path); })) << c.name;
        EXPECT_EQ(dialogs->Texts(f.kind), QStringList{f.message(path)}) << c.name;
        EXPECT_TRUE(target.Untouched()) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, WrittenFilesTest, testing::ValuesIn(WrittenFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
