// The Set IPEI edits as the operator uses them in factory mode: typing with the focus in an
// edit, leaving it by a click on Set, Return, handsets that report meanwhile, other tools and
// hand edits that change the settings file while the window is shown.

#include "FactoryFixture.h"

#include "Dialogs.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <utility>

namespace {

const QString FirstIpeis = "Already handed out: 0x02 0xB6 0x70 0x00 0x01 ... 0x02 0xB6 0x70 0x00 0x03.";
const QString Resend01 = FirstIpeis + " Send the IPEI 0x02 0xB6 0x70 0x00 0x01 again?";
const QString BackTo01 = FirstIpeis + " Set the IPEI counter back to 0x02 0xB6 0x70 0x00 0x01?";

// Records every box like the fixture's dialogs, and runs an action once when the next box
// comes up: what happens while the operator reads it.
class DialogsWithAction : public RecordingDialogs {
public:
    std::function<void()> atNextBox;

    int MessageBox(const QString& text, const QString& caption, Buttons buttons) override
    {
        if (atNextBox)
            std::exchange(atNextBox, nullptr)();
        return RecordingDialogs::MessageBox(text, caption, buttons);
    }
};

class IpeiCounterWindowTest : public FactoryModeTest {
protected:
    void ClickSet()
    {
        QTest::mouseClick(form->ui.SetIDButton, Qt::LeftButton);
        ASSERT_TRUE(form->ui.SetIDButton->hasFocus());
    }
    // Another program's window takes the focus, then the operator comes back to the tool.
    void ActivateAgain()
    {
        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        RunEvents(50);
    }
    // A hand edit of MX7.ini: the line of the value becomes name=value as written. An editor
    // writes the file in place, or removes it and writes a new one.
    enum class Editor { InPlace, NewFile };
    void EditSettingsByHand(const QString& name, const QString& value, Editor editor = Editor::InPlace)
    {
        QString content = SettingsFile();
        const QRegularExpression line("^" + name + "=.*$", QRegularExpression::MultilineOption);
        ASSERT_TRUE(content.contains(line)) << content.toStdString();
        content.replace(line, name + "=" + value);
        if (editor == Editor::NewFile) {
            // The tool sees the file gone before the new one comes.
            ASSERT_TRUE(QFile::remove(QFileInfo(Registry::FilePath()).canonicalFilePath()));
            RunEvents(100);
        }
        QFile file(Registry::FilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(content.toUtf8()), content.toUtf8().size());
    }
    QString SettingsFile() const
    {
        QFile file(Registry::FilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

// A handset that lost its IPEI 0x01 comes back: the operator types 0x01 and clicks Set.
TEST_F(IpeiCounterWindowTest, SetWithALowerTypedIpeiIsTheRepair)
{
    const Bytes repaired = {0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x01, 0x00};
    for (const int answer : {Dialogs::IdNo, Dialogs::IdYes}) {
        SCOPED_TRACE(answer == Dialogs::IdYes ? "Yes" : "No");
        SetCounter("0x00", "0x04");
        StartTool();
        Connect("COM1");
        ShowFactoryPage();
        handset.ClearReceived();
        dialogs->Clear();
        TypeInto(form->ui.SetIPEIEdit5, "0x01");
        dialogs->QueueAnswer(answer);
        ClickSet();
        // Leaving the edit asks nothing: the one question is Set's.
        ASSERT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList{Resend01});
        EXPECT_EQ(dialogs->Records()[0].caption, "Warning");
        EXPECT_EQ(dialogs->Records()[0].buttons, Dialogs::YesNoDefaultNo);
        // The counter stays where it was either way.
        EXPECT_EQ(RegistryText("IPEI5"), "0x04");
        if (answer == Dialogs::IdNo) {
            EXPECT_TRUE(MailsSoFar().empty());
            // The repair stays typed: a second click asks again instead of sending 0x04.
            EXPECT_EQ(form->ui.SetIPEIEdit5->text(), "0x01");
            ClickSet();
            EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList({Resend01, Resend01}));
            EXPECT_TRUE(MailsSoFar().empty());
        } else {
            EXPECT_EQ(MailsSoFar(), std::vector<Bytes>{repaired});
            EXPECT_EQ(form->ui.SetIPEIEdit5->text(), "0x04");
            // The next new handset gets the counter's IPEI, not one handed out before.
            handset.ClearReceived();
            ReadForeignHandset();
            const std::vector<Bytes> expected = {{0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x04, 0x00}, {0xBB, 0x0C}};
            EXPECT_EQ(MailsSoFar(), expected);
            EXPECT_EQ(RegistryText("IPEI5"), "0x05");
        }
        EXPECT_EQ(RegistryText("IPEI4"), "0x00");
        Close();
    }
}

TEST_F(IpeiCounterWindowTest, ReturnOnALowerCounterSetsTheCounterBackWhenConfirmed)
{
    for (const int answer : {Dialogs::IdNo, Dialogs::IdYes}) {
        SCOPED_TRACE(answer == Dialogs::IdYes ? "Yes" : "No");
        SetCounter("0x00", "0x04");
        StartTool();
        Connect("COM1");
        ShowFactoryPage();
        handset.ClearReceived();
        dialogs->Clear();
        TypeInto(form->ui.SetIPEIEdit5, "0x01");
        dialogs->QueueAnswer(answer);
        QTest::keyClick(form->ui.SetIPEIEdit5, Qt::Key_Return);
        ASSERT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList{BackTo01});
        EXPECT_EQ(dialogs->Records()[0].caption, "Warning");
        EXPECT_EQ(dialogs->Records()[0].buttons, Dialogs::YesNoDefaultNo);
        const char* const counter = answer == Dialogs::IdYes ? "0x01" : "0x04";
        EXPECT_EQ(RegistryText("IPEI5"), counter);
        EXPECT_EQ(form->ui.SetIPEIEdit5->text(), counter);
        // Leaving the edit afterwards finishes nothing more.
        form->ui.ProductionNrInputEdit->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return form->ui.ProductionNrInputEdit->hasFocus(); }, 3000));
        EXPECT_EQ(dialogs->Records().size(), 1u);
        EXPECT_EQ(RegistryText("IPEI5"), counter);
        EXPECT_TRUE(MailsSoFar().empty());
        Close();
    }
}

TEST_F(IpeiCounterWindowTest, AReportWhileTheOperatorTypesLeavesTheTypedCounter)
{
    SetCounter("0x00", "0x05");
    StartTool();
    ShowFactoryPage();
    TypeInto(form->ui.SetIPEIEdit5, "0x20");
    // A foreign handset reports before the operator presses Return: it gets its IPEI, and the
    // edit keeps what the operator typed.
    ReadForeignHandset();
    const std::vector<Bytes> expected = {{0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x05, 0x00}, {0xBB, 0x0C}};
    EXPECT_EQ(MailsSoFar(), expected);
    EXPECT_EQ(RegistryText("IPEI5"), "0x06");
    EXPECT_EQ(form->ui.SetIPEIEdit5->text(), "0x20");
    EXPECT_EQ(form->ui.SetIPEIEdit4->text(), "0x00");
    QTest::keyClick(form->ui.SetIPEIEdit5, Qt::Key_Return);
    EXPECT_EQ(RegistryText("IPEI5"), "0x20");
    EXPECT_EQ(form->ui.SetIPEIEdit5->text(), "0x20");
    EXPECT_TRUE(dialogs->Records().empty());
}

// The focus goes with the window, not by the operator's leaving the edit: what was typed stays.
TEST_F(IpeiCounterWindowTest, ATypedCounterIsNeitherWrittenByAnotherWindowNorByTheClose)
{
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "the tool closes" : "another window is activated");
        SetCounter("0x00", "0x05");
        StartTool();
        ShowFactoryPage();
        TypeInto(form->ui.SetIPEIEdit5, "0x20");
        if (close) {
            Close();
            EXPECT_EQ(RegistryText("IPEI5"), "0x05");
            continue;
        }
        ActivateAgain();
        EXPECT_EQ(RegistryText("IPEI5"), "0x05");
        EXPECT_EQ(form->ui.SetIPEIEdit5->text(), "0x20");
        // Back at the tool, the operator finishes it.
        QTest::keyClick(form->ui.SetIPEIEdit5, Qt::Key_Return);
        EXPECT_EQ(RegistryText("IPEI5"), "0x20");
        EXPECT_TRUE(dialogs->Records().empty());
        Close();
    }
}

TEST_F(IpeiCounterWindowTest, EditsFollowTheSettingsFileWhileTheWindowStaysActive)
{
    enum Writer { OtherTool, HandEdit, OtherToolThroughALink, NewFileThroughALink, LinkTurnedToAnotherFile };
    const QString dotfiles = base.path() + "/dotfiles";
    ASSERT_TRUE(QDir().mkpath(dotfiles));
    for (const Writer writer :
         {OtherTool, HandEdit, OtherToolThroughALink, NewFileThroughALink, LinkTurnedToAnotherFile}) {
        SCOPED_TRACE(writer);
        SetCounter("0x00", "0x0A");
        const bool link = writer >= OtherToolThroughALink;
        if (link && !QFileInfo(Registry::FilePath()).isSymLink()) {
            // MX7.ini is a link into a dotfiles folder.
            ASSERT_TRUE(QFile::rename(Registry::FilePath(), dotfiles + "/MX7.ini"));
            ASSERT_TRUE(QFile::link(dotfiles + "/MX7.ini", Registry::FilePath()));
        }
        StartTool();
        ShowFactoryPage();
        EXPECT_EQ(form->ui.SetIPEIEdit5->text(), "0x0A");
        // Twice: the watch outlives a file that each write replaces.
        for (const QString low : {"0x0C", "0x0E"}) {
            const QString value = '"' + low + '"';
            switch (writer) {
            case OtherTool:
            case OtherToolThroughALink:
                SetCounter("0x00", low.toLatin1().constData());
                break;
            case HandEdit:
                EditSettingsByHand("IPEI5", value);
                break;
            case NewFileThroughALink:
                EditSettingsByHand("IPEI5", value, Editor::NewFile);
                break;
            case LinkTurnedToAnotherFile: {
                // To a copy in a folder of its own, where nothing is watched yet.
                const QString folder = dotfiles + "-" + low;
                ASSERT_TRUE(QDir().mkpath(folder));
                ASSERT_TRUE(QFile::copy(Registry::FilePath(), folder + "/MX7.ini"));
                ASSERT_TRUE(QFile::remove(Registry::FilePath()));
                ASSERT_TRUE(QFile::link(folder + "/MX7.ini", Registry::FilePath()));
                EditSettingsByHand("IPEI5", value);
                break;
            }
            }
            EXPECT_TRUE(WaitUntil([&] { return form->ui.SetIPEIEdit5->text() == low; }, 3000)) << low.toStdString();
        }
        EXPECT_TRUE(form->isActiveWindow());
        EXPECT_TRUE(dialogs->Records().empty());
        Close();
        EXPECT_EQ(QFileInfo(Registry::FilePath()).isSymLink(), link);
    }
}

// A counter value written by hand as a number: each close of its box activates the main
// window again, and each activation reads the counter again.
TEST_F(IpeiCounterWindowTest, CounterOfTheWrongKindShowsItsBoxOnceForThatContent)
{
    const struct {
        const char* name;
        const char* value;
    } cases[] = {{"IPEI5", "5"}, {"IPEI4", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetCounter("0x00", "0x05");
        StartTool();
        ShowFactoryPage();
        dialogs->Clear();
        const QString wrongKind = QString("Invalid data type for '%1'").arg(c.name);
        EditSettingsByHand(c.name, c.value);
        ASSERT_TRUE(WaitUntil([&] { return !dialogs->Records().empty(); }, 3000));
        for (int close = 0; close < 3; ++close)
            ActivateAgain();
        EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList{wrongKind});
        EXPECT_EQ(dialogs->Records()[0].caption, ApplicationTitle);

        // Mended, the edits follow the file again; broken again, the box comes once more.
        EditSettingsByHand(c.name, "\"0x07\"");
        EXPECT_TRUE(WaitUntil([&] { return IpeiEditTexts(*form).contains("0x07"); }, 3000));
        EditSettingsByHand(c.name, c.value);
        ASSERT_TRUE(WaitUntil([&] { return dialogs->Records().size() == 2; }, 3000));
        ActivateAgain();
        EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList({wrongKind, wrongKind}));

        // The operator can close the tool; the close writes no counter.
        EXPECT_TRUE(form->close());
        EXPECT_FALSE(form->isVisible());
        form.reset();
        EXPECT_EQ(dialogs->Records().size(), 2u);
        const QString handEdited = QString("%1=%2").arg(c.name, c.value);
        EXPECT_TRUE(SettingsFile().split('\n').contains(handEdited)) << SettingsFile().toStdString();
    }
}

TEST_F(IpeiCounterWindowTest, CounterOfTheWrongKindIsNamedWhenAnIpeiIsTaken)
{
    const struct {
        const char* name;
        const char* value;
    } cases[] = {{"IPEI5", "5"}, {"IPEI4", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetCounter("0x00", "0x05");
        StartTool();
        Connect("COM1");
        handset.ClearReceived();
        dialogs->Clear();
        EditSettingsByHand(c.name, c.value);
        const QString refused = QString("Invalid data type for '%1'. No IPEI is assigned.").arg(c.name);
        // A foreign handset's report, and Set.
        ReadForeignHandset();
        form->ui.SetIDButton->click();
        EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList({refused, refused}));
        ASSERT_FALSE(dialogs->Records().empty());
        EXPECT_EQ(dialogs->Records()[0].caption, "Error");
        EXPECT_TRUE(LogLines().contains(refused));
        EXPECT_TRUE(MailsSoFar().empty());
        Close();
    }
}

// The operator answers Yes while another tool hands out two more IPEIs: what would go out
// again is asked anew, and No then leaves everything as the other tool left it.
TEST_F(IpeiCounterWindowTest, AYesAfterAnotherToolMovedTheCounterAsksForTheNewRange)
{
    const QString range = "Already handed out: 0x02 0xB6 0x70 0x00 0x05 ... 0x02 0xB6 0x70 0x00 0x%1.";
    const struct {
        const char* name;
        bool set;  // Set with the typed IPEI, else Return in the edit
        const char* tail;
    } cases[] = {
        {"Set", true, " Send the IPEI 0x02 0xB6 0x70 0x00 0x05 again?"},
        {"Return", false, " Set the IPEI counter back to 0x02 0xB6 0x70 0x00 0x05?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetCounter("0x00", "0x08");
        StartTool();
        Connect("COM1");
        ShowFactoryPage();
        handset.ClearReceived();
        DialogsWithAction boxes;
        boxes.atNextBox = [&] { SetCounter("0x00", "0x0A"); };
        boxes.QueueAnswer(Dialogs::IdYes);
        boxes.QueueAnswer(Dialogs::IdNo);
        TypeInto(form->ui.SetIPEIEdit5, "0x05");
        if (c.set)
            ClickSet();
        else
            QTest::keyClick(form->ui.SetIPEIEdit5, Qt::Key_Return);
        EXPECT_EQ(boxes.Texts(RecordingDialogs::Kind::MessageBox),
                  QStringList({range.arg("07") + c.tail, range.arg("09") + c.tail}));
        EXPECT_TRUE(MailsSoFar().empty());
        EXPECT_EQ(RegistryText("IPEI4"), "0x00");
        EXPECT_EQ(RegistryText("IPEI5"), "0x0A");
        Close();
    }
}

}  // namespace
