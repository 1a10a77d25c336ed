/*
 * Runs the tool through starts and closes and checks what passes between its windows and the
 * settings file. Tests prepare stored values through Registry, the fixture's write helpers or raw
 * file contents, call Start to load them into the forms, and call Close to save them. What was
 * saved is then read back through Registry, from the file's bytes or by a second Start. The order
 * matters: a value to be loaded has to be stored before Start, and edits made in the forms are
 * looked for in the file after Close.
 */
#include "ToolFixture.h"

#include "Audio.h"
#include "Comform.h"
#include "Firmware.h"
#include "Ipqlp.h"
#include "ProtectedData.h"
#include "Registry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <unistd.h>

// Sets values in four windows, closes, looks at the stored form and starts again. The rows 0 and
// 19 and the texts with a blank or outside the usual types are there to catch losses at the ends
// of the audio table and in quoting.
TEST_F(ToolTest, SettingsSurviveARestart)
{
    Start();
    ComportForm->ui.ComportComboBox->setEditText("COM7");
    IPQLPForm->ui.IPAddressEdit->setText("10.0.0.9");
    IPQLPForm->ui.IPUserEdit->setText("service");
    IPQLPForm->ui.IPPasswordEdit->setText("s3cret");
    IPQLPForm->ui.IPCallnumberEdit->setText("204");
    IPQLPForm->ui.IPPortEdit->setText("56003");
    // Choice 2 is stored as QLP-XML and comes back as the XML button with the port edit disabled,
    // though the port's text is still saved and restored.
    IPQLPForm->SetTransport(2);
    FirmwareForm->ui.FlashFileEdit->setText("/data/fw image.hex");
    AudioForm->EnabledBoxes[0]->setChecked(true);
    AudioForm->EnabledBoxes[19]->setChecked(true);
    AudioForm->TypeCombos[5]->setEditText("Alarm Ack");
    AudioForm->TypeCombos[6]->setEditText("my own type");
    AudioForm->PathEdits[19]->setText("/prompts/last.wav");
    Close();

    {
        // The block closes this Registry before the tool starts again.
        Registry registry;
        ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", false));
        EXPECT_EQ(registry.ReadInteger("COMMUNICATION"), 1);
        EXPECT_EQ(registry.ReadString("COMPORT"), "COM7");
        EXPECT_EQ(registry.ReadInteger("QLP-XML"), 2);
        // The password is stored as binary data, not as a readable string like the other texts.
        EXPECT_EQ(registry.GetDataType("PW"), Registry::DataType::Binary);
        EXPECT_FALSE(registry.ValueExists("CAFE"));  // the tool never writes it
    }

    Start();
    EXPECT_EQ(ComportForm->ui.ComportComboBox->currentText(), "COM7");
    EXPECT_EQ(IPQLPForm->ui.IPAddressEdit->text(), "10.0.0.9");
    EXPECT_EQ(IPQLPForm->ui.IPUserEdit->text(), "service");
    EXPECT_EQ(IPQLPForm->ui.IPPasswordEdit->text(), "s3cret");
    EXPECT_EQ(IPQLPForm->ui.IPCallnumberEdit->text(), "204");
    EXPECT_EQ(IPQLPForm->ui.IPPortEdit->text(), "56003");
    EXPECT_TRUE(IPQLPForm->ui.SelectXMLRadioButton->isChecked());
    EXPECT_FALSE(IPQLPForm->ui.IPPortEdit->isEnabled());
    EXPECT_EQ(IPQLPForm->TransportChoice, 2);
    EXPECT_EQ(FirmwareForm->ui.FlashFileEdit->text(), "/data/fw image.hex");
    // Checks the unticked rows too, so a value stored under a neighbouring row's number would be
    // noticed.
    for (int row = 0; row < TAudioForm::RowCount; ++row)
        EXPECT_EQ(AudioForm->EnabledBoxes[row]->isChecked(), row == 0 || row == 19) << row;
    EXPECT_EQ(AudioForm->TypeCombos[5]->currentText(), "Alarm Ack");
    EXPECT_EQ(AudioForm->TypeCombos[6]->currentText(), "my own type");
    EXPECT_EQ(AudioForm->PathEdits[19]->text(), "/prompts/last.wav");
    EXPECT_EQ(AudioForm->PathEdits[0]->text(), "");
    EXPECT_EQ(form->LinkMode, 1);
}

// A key that exists without COMPORT gets COM1 written during the start itself, before any Close.
// Storing IP first is what makes the key exist; with no readable key the box stays empty, as the
// test with a folder in the file's place shows.
TEST_F(ToolTest, MissingComportIsWrittenAtStart)
{
    WriteStringSetting("IP", "192.168.1.1");
    Start();
    EXPECT_EQ(ComportForm->ui.ComportComboBox->currentText(), "COM1");
    Registry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", false));
    EXPECT_EQ(registry.ReadString("COMPORT"), "COM1");
    // Values that are missing leave the stored defaults.
    EXPECT_EQ(IPQLPForm->ui.IPCallnumberEdit->text(), "105");
    EXPECT_EQ(IPQLPForm->ui.IPPortEdit->text(), "23");
    EXPECT_EQ(IPQLPForm->TransportChoice, 0);
    EXPECT_FALSE(IPQLPForm->ui.SelectQLPRadioButton->isChecked());
    EXPECT_FALSE(IPQLPForm->ui.SelectXMLRadioButton->isChecked());
}

// A password stored as a plain string is accepted once and replaced by its protected form at
// Close. The raw bytes of the file are searched as well, since reading PW alone would not show a
// copy left elsewhere in it.
TEST_F(ToolTest, PlainTextPasswordIsReadAndSavedProtected)
{
    WriteStringSetting("PW", "plain-pw");
    Start();
    EXPECT_EQ(IPQLPForm->ui.IPPasswordEdit->text(), "plain-pw");
    Close();

    QFile file(Registry::FilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("plain-pw"));
    Registry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", false));
    ASSERT_EQ(registry.GetDataType("PW"), Registry::DataType::Binary);
    EXPECT_EQ(UnprotectText(registry.ReadBinaryData("PW")), std::optional<QString>("plain-pw"));
}

// Binary data that can't be unprotected is no reason to stop: the start goes through and the
// password edit is empty.
TEST_F(ToolTest, PasswordProtectedElsewhereLeavesTheDefault)
{
    {
        Registry registry;
        ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", true));
        registry.WriteBinaryData("PW", QByteArray(60, '\x5A'));
    }
    Start();
    EXPECT_EQ(IPQLPForm->ui.IPPasswordEdit->text(), "");
}

// A row without a stored value stays unticked, and the value 25 is passed over because it names no
// row.
TEST_F(ToolTest, AudioRowsOnlyWhereValuesExist)
{
    {
        Registry registry;
        ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7\\AEnabled", true));
        registry.WriteBool("0", true);
        registry.WriteBool("5", true);
        registry.WriteBool("25", true);  // no such row
    }
    Start();
    for (int row = 0; row < TAudioForm::RowCount; ++row)
        EXPECT_EQ(AudioForm->EnabledBoxes[row]->isChecked(), row == 0 || row == 5) << row;
}

// The feature bits are read at the start and not again. Close must leave the stored 3 alone
// although the running tool still holds 0, otherwise the change would be lost before the next
// start.
TEST_F(ToolTest, FeatureBitsChangedWhileRunningApplyAtTheNextStart)
{
    Start();
    WriteIntegerSetting("CAFE", 3);
    EXPECT_EQ(FeatureBits, 0u);
    Close();
    Start();
    EXPECT_EQ(FeatureBits, 3u);
    Registry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", false));
    EXPECT_EQ(registry.ReadInteger("CAFE"), 3);
}

// A start that fails on a stored value throws and leaves no windows behind: both form pointers are
// null afterwards.
TEST_F(ToolTest, ValueOfTheWrongKindStopsTheStart)
{
    WriteStringSetting("CAFE", "three");
    EXPECT_THROW(Start(), RegistryError);
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_EQ(ComportForm, nullptr);

    // CAFE is made valid first, so the second error can only come from COMPORT, a number where a
    // string is expected.
    WriteIntegerSetting("CAFE", 1);
    WriteIntegerSetting("COMPORT", 3);
    EXPECT_THROW(Start(), RegistryError);
}

TEST_F(ToolTest, SettingsFileWithOddContents)
{
    // Lines that can't be parsed are skipped, but a value that parses to the wrong kind stops the
    // start. An empty value is no valid switch for an audio row, and 0x10000000000 does not fit
    // into 32 bits while 4294967295 just does. The first content gives its length of 12 because it
    // begins with a zero byte, which would otherwise end it.
    const struct {
        QByteArray content;
        bool stops;  // a value of the wrong kind ends the start with the registry's error
        uint32_t featureBits;
        const char* firmwareFile;
    } cases[] = {
        {QByteArray("\x00\x01\x02garbage\xFF\xFE", 12), false, 0, ""},
        {QByteArray("[General]\nCAFE\nCOMPORT=\n=5\n[[broken\n"), false, 0, ""},
        {QByteArray("[General]\nCAFE=1\nFIRMWAREFILE=\"unterminated\n"), false, 1, "unterminated"},
        {QByteArray("[AEnabled]\n0=\n"), true, 0, ""},
        {QByteArray("[General]\nCAFE=0x10000000000\n"), true, 0, ""},
        {QByteArray("[General]\nCAFE=4294967295\n"), false, 0xFFFFFFFFu, ""},  // every bit, as a DWORD
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        // Removes what the case before left behind, so each content starts from a newly made file.
        QFile::remove(Registry::FilePath());
        {
            Registry registry;  // creates the folder and the file
            ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", true));
        }
        QFile file(Registry::FilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        if (c.stops) {
            EXPECT_THROW(Start(), RegistryError);
            // The start threw, so there is no running tool to close.
            continue;
        }
        Start();
        EXPECT_EQ(FeatureBits, c.featureBits);
        EXPECT_EQ(FirmwareForm->ui.FlashFileEdit->text(), c.firmwareFile);
        EXPECT_EQ(form->LinkMode, 1);
        Close();
        Start();  // what the first run saved reads back
        EXPECT_EQ(FirmwareForm->ui.FlashFileEdit->text(), c.firmwareFile);
        Close();
    }
}

// A folder in the place of the file leaves the tool usable with empty settings. COMPORT is not
// even given its COM1, since there is no key to write it to.
TEST_F(ToolTest, SettingsFileThatIsAFolderIsLikeAMissingKey)
{
    ASSERT_TRUE(QDir().mkpath(Registry::FilePath()));
    Start();
    EXPECT_EQ(ComportForm->ui.ComportComboBox->currentText(), "");
    EXPECT_EQ(FeatureBits, 0u);
    // Said once at start, since the settings are neither loaded nor saved.
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox),
              QStringList{"Unable to open file " + Registry::FilePath()});
    // Drops the message from the start, so that the check after Close sees new ones alone.
    dialogs->Clear();
    ComportForm->ui.ComportComboBox->setEditText("COM4");
    Close();  // nothing can be saved, and nothing more is reported
    EXPECT_TRUE(dialogs->Records().empty());
    EXPECT_TRUE(QFileInfo(Registry::FilePath()).isDir());
}

// Saving has to go through the link: the file it names is created, and the link itself stays a
// link. A new file renamed onto the link's own path would replace the link and leave the dotfiles
// folder empty.
TEST_F(ToolTest, SettingsFileThatIsADanglingLinkGetsTheFileItNames)
{
    // Kept with the dotfiles and linked before the file exists.
    const QString dotfiles = base.path() + "/dotfiles";
    ASSERT_TRUE(QDir().mkpath(dotfiles));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Registry::FilePath()).path()));
    // The relative target is resolved from the folder of the link, which therefore has to lie two
    // levels below the base folder.
    ASSERT_EQ(::symlink("../../dotfiles/MX7.ini", QFile::encodeName(Registry::FilePath()).constData()), 0);
    Start();
    ComportForm->ui.ComportComboBox->setEditText("COM6");
    Close();
    EXPECT_TRUE(dialogs->Records().empty());
    EXPECT_TRUE(QFileInfo(Registry::FilePath()).isSymLink());
    QFile file(dotfiles + "/MX7.ini");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("COMPORT=\"COM6\""));

    Start();
    EXPECT_EQ(ComportForm->ui.ComportComboBox->currentText(), "COM6");
}

// The stored number is kept as it is, even when it matches neither button. Of the four values, 2
// alone disables the port edit and its label.
TEST_F(ToolTest, TransportChoiceFromTheSettings)
{
    const struct {
        int stored;
        bool qlp, xml, portEnabled;
        int choice;
    } cases[] = {
        {1, true, false, true, 1},
        {2, false, true, false, 2},
        {0, false, false, true, 0},
        {7, false, false, true, 7},  // unknown: neither is checked, the value is kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Written after the Close of the round before, whose save would otherwise put the old
        // choice back.
        WriteIntegerSetting("QLP-XML", c.stored);
        Start();
        EXPECT_EQ(IPQLPForm->ui.SelectQLPRadioButton->isChecked(), c.qlp);
        EXPECT_EQ(IPQLPForm->ui.SelectXMLRadioButton->isChecked(), c.xml);
        EXPECT_EQ(IPQLPForm->ui.IPPortEdit->isEnabled(), c.portEnabled);
        EXPECT_EQ(IPQLPForm->ui.PortLabel->isEnabled(), c.portEnabled);
        EXPECT_EQ(IPQLPForm->TransportChoice, c.choice);
        Close();
    }
}
