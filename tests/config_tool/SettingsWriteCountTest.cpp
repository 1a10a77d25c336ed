// How often and with what the tool rewrites its settings file: a close saves the values that
// the run changed in one write, keeps those that another run wrote meanwhile, and writes
// nothing when nothing changed. The writes are counted as the renames onto MX7.ini that the
// kernel reports for the settings folder.

#include "ToolFixture.h"

#include "Audio.h"
#include "Comform.h"
#include "Firmware.h"
#include "Ipqlp.h"
#include "ProtectedData.h"
#include "Registry.h"
#include "SettingsRenames.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <cerrno>
#include <cstring>
#include <functional>

namespace {

class SettingsWriteCountTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(Registry::FilePath()).path()));
        renames = std::make_unique<SettingsRenames>(QFileInfo(Registry::FilePath()).path());
        ASSERT_TRUE(renames->Watching()) << std::strerror(errno);
    }
    void TearDown() override
    {
        renames.reset();
        ToolTest::TearDown();
    }
    // Closes the main window like the user does and records how long its close took.
    void CloseTimed()
    {
        QElapsedTimer clock;
        clock.start();
        form->close();
        closeMs = clock.elapsed();
        Close();
    }

    // Another run of the tool, open since before this one started, saves its port, link mode,
    // password and a prompt row as it closes.
    static void AnotherRunCloses()
    {
        Registry other;
        ASSERT_TRUE(other.OpenKey("\\Software\\VAM\\MX7", true));
        other.WriteString("COMPORT", "COM5");
        other.WriteInteger("COMMUNICATION", 0);
        other.WriteBinaryData("PW", ProtectText("other-pw"));
        ASSERT_TRUE(other.OpenKey("\\Software\\VAM\\MX7\\APath", true));
        other.WriteString("7", "/other/seven.wav");
    }
    // What AnotherRunCloses saved is on the disk.
    static void ExpectAnotherRunsValues()
    {
        Registry registry;
        ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", false));
        EXPECT_EQ(registry.ReadString("COMPORT"), "COM5");
        EXPECT_EQ(registry.ReadInteger("COMMUNICATION"), 0);
        EXPECT_EQ(UnprotectText(registry.ReadBinaryData("PW")), std::optional<QString>("other-pw"));
        ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7\\APath", false));
        EXPECT_EQ(registry.ReadString("7"), "/other/seven.wav");
    }
    static QByteArray SettingsFileContent()
    {
        QFile file(Registry::FilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<SettingsRenames> renames;
    qint64 closeMs = 0;
};

TEST_F(SettingsWriteCountTest, CloseWritesOnceAndACloseWithNothingChangedWritesNothing)
{
    WriteStringSetting("IP", "192.168.1.1");  // the key exists, COMPORT does not
    renames->Take();

    Start();
    EXPECT_EQ(renames->Take(), 1);  // COMPORT, written at once when missing
    CloseTimed();
    EXPECT_EQ(renames->Take(), 1);
    RecordProperty("FirstCloseMs", static_cast<int>(closeMs));

    Start();
    EXPECT_EQ(renames->Take(), 0);
    CloseTimed();
    EXPECT_EQ(renames->Take(), 0);
    RecordProperty("UnchangedCloseMs", static_cast<int>(closeMs));

    // One changed value makes one write again, and the other values stay as they were.
    Start();
    ComportForm->ui.ComportComboBox->setEditText("COM4");
    AudioForm->PathEdits[7]->setText("/prompts/seven.wav");
    Close();
    EXPECT_EQ(renames->Take(), 1);
    Registry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", false));
    EXPECT_EQ(registry.ReadString("COMPORT"), "COM4");
    EXPECT_EQ(registry.ReadString("IP"), "192.168.1.1");
    EXPECT_EQ(registry.ReadInteger("COMMUNICATION"), 1);
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7\\APath", false));
    EXPECT_EQ(registry.ReadString("7"), "/prompts/seven.wav");
}

TEST_F(SettingsWriteCountTest, UnchangedPasswordIsNotRewritten)
{
    WriteStringSetting("PW", "plain-pw");
    Start();
    renames->Take();
    Close();  // the plain text becomes the protected form
    EXPECT_EQ(renames->Take(), 1);
    Start();
    EXPECT_EQ(IPQLPForm->ui.IPPasswordEdit->text(), "plain-pw");
    Close();
    EXPECT_EQ(renames->Take(), 0);
    Start();
    IPQLPForm->ui.IPPasswordEdit->setText("new-pw");
    Close();
    EXPECT_EQ(renames->Take(), 1);
    Start();
    EXPECT_EQ(IPQLPForm->ui.IPPasswordEdit->text(), "new-pw");
}

TEST_F(SettingsWriteCountTest, CloseKeepsWhatAnotherRunWroteMeanwhile)
{
    Start();
    AudioForm->EnabledBoxes[3]->setChecked(true);
    // Another run sets a value that this one never writes, and one that this one has not
    // changed.
    WriteIntegerSetting("CAFE", 3);
    WriteStringSetting("FIRMWAREFILE", "/other/run.hex");
    renames->Take();
    Close();
    EXPECT_EQ(renames->Take(), 1);
    Registry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", false));
    EXPECT_EQ(registry.ReadInteger("CAFE"), 3);
    EXPECT_EQ(registry.ReadString("FIRMWAREFILE"), "/other/run.hex");
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7\\AEnabled", false));
    EXPECT_TRUE(registry.ReadBool("3"));
    EXPECT_FALSE(registry.ReadBool("4"));
}

TEST_F(SettingsWriteCountTest, CloseWritesOnlyWhatThisRunChanged)
{
    const struct {
        const char* name;
        std::function<void()> change;  // what this run's operator does
        int writes;
        QString firmwareFile;  // FIRMWAREFILE afterwards
    } cases[] = {
        {"nothing changed", [] {}, 0, ""},
        {"the flash file changed", [] { FirmwareForm->ui.FlashFileEdit->setText("/this/run.hex"); }, 1,
         "/this/run.hex"},
        {"changed and changed back",
         [] {
             FirmwareForm->ui.FlashFileEdit->setText("/this/run.hex");
             FirmwareForm->ui.FlashFileEdit->clear();
         },
         0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A first run has saved every value.
        QFile::remove(Registry::FilePath());
        Start();
        Close();

        Start();
        c.change();
        AnotherRunCloses();
        const QByteArray before = SettingsFileContent();
        renames->Take();
        Close();
        EXPECT_EQ(renames->Take(), c.writes);
        if (c.writes == 0) {
            EXPECT_EQ(SettingsFileContent(), before);
        }
        ExpectAnotherRunsValues();
        Registry registry;
        ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", false));
        EXPECT_EQ(registry.ReadString("FIRMWAREFILE"), c.firmwareFile);
    }
}

TEST_F(SettingsWriteCountTest, AFirstCloseFillsInWhatIsStillMissing)
{
    Start();  // no settings yet
    FirmwareForm->ui.FlashFileEdit->setText("/this/run.hex");
    AnotherRunCloses();
    renames->Take();
    Close();
    EXPECT_EQ(renames->Take(), 1);
    ExpectAnotherRunsValues();
    // Every value is there: the ones that this run changed, and the others as its window
    // held them.
    Registry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", false));
    EXPECT_EQ(registry.ReadString("FIRMWAREFILE"), "/this/run.hex");
    EXPECT_EQ(registry.ReadString("NUMBER"), "105");
    EXPECT_EQ(registry.GetValueNames().size(), 9);
    for (const char* subkey : {"AEnabled", "AString", "APath"}) {
        ASSERT_TRUE(registry.OpenKey(QString("\\Software\\VAM\\MX7\\") + subkey, false)) << subkey;
        EXPECT_EQ(registry.GetValueNames().size(), 20) << subkey;
    }
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7\\AEnabled", false));
    EXPECT_FALSE(registry.ReadBool("7"));
}

}  // namespace
