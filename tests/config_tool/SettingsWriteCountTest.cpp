// How often the tool rewrites its settings file: a close saves the window's settings in one
// write, and a close with nothing changed writes nothing. The writes are counted as the
// renames onto MX7.ini that the kernel reports for the settings folder.

#include "ToolFixture.h"

#include "Audio.h"
#include "Comform.h"
#include "Ipqlp.h"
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
    // Another run sets a value that this one never writes, and one that it does.
    WriteIntegerSetting("CAFE", 3);
    WriteStringSetting("FIRMWAREFILE", "/other/run.hex");
    renames->Take();
    Close();
    EXPECT_EQ(renames->Take(), 1);
    Registry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", false));
    EXPECT_EQ(registry.ReadInteger("CAFE"), 3);
    // This run's own value wins, as every close writes the window's state.
    EXPECT_EQ(registry.ReadString("FIRMWAREFILE"), "");
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7\\AEnabled", false));
    EXPECT_TRUE(registry.ReadBool("3"));
    EXPECT_FALSE(registry.ReadBool("4"));
}

}  // namespace
