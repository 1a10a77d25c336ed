/*
 * Drives the Connect box, the Refresh button and the COM selection of the port window, with
 * simulated handsets as the devices. A COM name is a link in portDir: MapPort or Refresh makes it,
 * and Connect opens the device behind it. The open port is held in form->Port, and the tick box,
 * the timer and the status panel have to agree with it after success, failure and disconnect.
 * Tests that use MapPort call it before Start, and they clear the recorded dialogs before a step
 * whose messages are counted.
 */
#include "ToolFixture.h"

#include "Comform.h"
#include "Comport.h"
#include "Monitor.h"
#include "SimHandset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

using sim::SimHandset;

namespace {

// Being disconnected shows in four places that must change together. The same check serves a
// failed Connect and an unticked box, so both have to end in the same state.
void ExpectDisconnected(const TMainForm& form)
{
    EXPECT_EQ(form.Port, nullptr);
    EXPECT_FALSE(form.ComportTimer->isActive());
    EXPECT_FALSE(ComportForm->ui.ComportConnectCheckBox->isChecked());
    EXPECT_EQ(form.StatusPanelText(1), "Not Connected");
}

}  // namespace

TEST_F(ToolTest, ConnectToAPortThatDoesNotExist)
{
    Start();
    // The names cover a COM name without a link, an empty name, one with blanks and a full device
    // path; all must end in the same single message.
    for (const char* name : {"COM99", "", "no such port", "/dev/nonexistent-mx7"}) {
        SCOPED_TRACE(name);
        dialogs->Clear();
        Connect(name);
        // ASSERT guards the indexing below: without a record, Records()[0] would be out of range.
        ASSERT_EQ(dialogs->Records().size(), 1u);
        EXPECT_EQ(dialogs->Records()[0].text, "Unable to open comport");
        EXPECT_EQ(dialogs->Records()[0].caption, "Error");
        ExpectDisconnected(*form);
    }
}

TEST_F(ToolTest, ConnectToAPortHeldByAnotherProgram)
{
    SimHandset handset;
    MapPort("COM1", QString::fromStdString(handset.PortPath()));
    Start();
    {
        // A second SerialPort in the same process plays the other program. It must really be open,
        // or the failure of Connect would have another cause; the end of the block destroys it and
        // frees the device.
        SerialPort other(115200, "COM1");
        ASSERT_TRUE(other.IsOpen());
        dialogs->Clear();
        Connect("COM1");
        EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList{"Unable to open comport"});
        ExpectDisconnected(*form);
    }
    // Once the other program lets go, Connect works.
    dialogs->Clear();
    ComportForm->ui.ComportConnectCheckBox->setChecked(true);
    EXPECT_TRUE(dialogs->Records().empty());
    ASSERT_NE(form->Port, nullptr);
    EXPECT_TRUE(form->Port->IsOpen());
    EXPECT_EQ(form->StatusPanelText(1), "Connected");
    EXPECT_EQ(handset.Terminal().lineRate(), 115200u);
    handset.SendDebugText("early\r");
    EXPECT_TRUE(WaitForLogLine("early", 2000));

    // Unticking closes the port: the handset's text no longer reaches the log.
    ComportForm->ui.ComportConnectCheckBox->setChecked(false);
    ExpectDisconnected(*form);
    handset.SendDebugText("late\r");
    // The text has to leave the handset, and the events have to run for a while, before its
    // absence from the log means anything.
    ASSERT_TRUE(handset.WaitUntilSent(2000));
    RunEvents(200);
    EXPECT_EQ(LogLines(), QStringList{"early"});
}

TEST_F(ToolTest, ConnectReplacesAPortOfAnotherRate)
{
    SimHandset handset;
    MapPort("COM1", QString::fromStdString(handset.PortPath()));
    Start();
    // The port is put in place directly, at a rate other than the 115200 expected after Connect. A
    // device that is held open refuses a second opening, as the test above shows, so the old port
    // must be released before the new one opens.
    form->Port = std::make_unique<SerialPort>(19200, "COM1");
    ASSERT_TRUE(form->Port->IsOpen());
    Connect("COM1");
    ASSERT_NE(form->Port, nullptr);
    EXPECT_TRUE(form->Port->IsOpen());
    EXPECT_EQ(handset.Terminal().lineRate(), 115200u);
}

TEST_F(ToolTest, RefreshListsThePresentDevicesUnderTheirComNames)
{
    // The devices are listed by stable links, as USB adapters are by /dev/serial/by-id; the
    // links vanish with their devices. (A pseudo-terminal's own number may be given to another
    // program as soon as it is freed, so the test does not rely on it staying absent.)
    auto first = std::make_unique<SimHandset>();
    auto second = std::make_unique<SimHandset>();
    const QString byId = base.path() + "/by-id";
    ASSERT_TRUE(QDir().mkpath(byId));
    const QString firstPath = byId + "/usb-first";
    const QString secondPath = byId + "/usb-second";
    ASSERT_TRUE(QFile::link(QString::fromStdString(first->PortPath()), firstPath));
    ASSERT_TRUE(QFile::link(QString::fromStdString(second->PortPath()), secondPath));
    Start();
    // The devices are reported in reverse order, yet COM1 must get usb-first: the numbers follow
    // the sorted paths, not the order of the report. The function refers to the test's local
    // paths, so it may be called only while they exist.
    ComportForm->PresentDevices = [&] { return QStringList{secondPath, firstPath}; };
    ComportForm->ui.RefreshComportButton->click();
    EXPECT_EQ(ComportForm->ui.ComportComboBox->count(), 2);
    const QStringList names{ComportForm->ui.ComportComboBox->itemText(0), ComportForm->ui.ComportComboBox->itemText(1)};
    EXPECT_EQ(names, (QStringList{"COM1", "COM2"}));
    EXPECT_EQ(ComportForm->ui.ComportComboBox->currentIndex(), 0);
    EXPECT_EQ(ComportForm->ui.ComportComboBox->currentText(), "COM1");
    // The COM link points to the stable link, not to the terminal behind it, so the name follows
    // the adapter if its device number changes.
    EXPECT_EQ(QFile::symLinkTarget(portDir + "/COM1"), firstPath);
    EXPECT_EQ(QFile::symLinkTarget(portDir + "/COM2"), secondPath);

    // The names are real: Connect opens the device behind the selected one.
    ComportForm->ui.ComportConnectCheckBox->setChecked(true);
    ASSERT_NE(form->Port, nullptr);
    EXPECT_TRUE(form->Port->IsOpen());
    first->SendDebugText("first\r");
    EXPECT_TRUE(WaitForLogLine("first", 2000));

    // No device present (unplugged, their links gone): the list is emptied without a selection.
    ComportForm->ui.ComportConnectCheckBox->setChecked(false);
    // The port is closed first, then the handsets and their links go away, so the refresh below
    // meets a state with no open port.
    first.reset();
    second.reset();
    ASSERT_TRUE(QDir(byId).removeRecursively());
    ComportForm->PresentDevices = [] { return QStringList{}; };
    ComportForm->ui.RefreshComportButton->click();
    EXPECT_EQ(ComportForm->ui.ComportComboBox->count(), 0);
    EXPECT_EQ(ComportForm->ui.ComportComboBox->currentText(), "");
}

TEST_F(ToolTest, ComSelectionRestartsTheReceiverSearch)
{
    Start();
    // A state other than 0 is set by hand, so the 0 expected below can only come from the
    // selection.
    form->Receiver.RxState = 4;
    ComportForm->COMRadioButtonClick();
    EXPECT_EQ(form->Receiver.RxState, 0);
    EXPECT_EQ(form->StatusPanelText(0), "Com port status");
    EXPECT_EQ(form->StatusPanelText(1), "Not Connected");
}

TEST_F(ToolTest, RefreshKeepsAComNameLinkedToAPseudoTerminal)
{
    SimHandset handset;
    const QString terminal = QString::fromStdString(handset.PortPath());
    MapPort("COM1", terminal);
    Start();
    // The devices as the system lists them, built-in lines included.
    ComportForm->ui.RefreshComportButton->click();
    QStringList names;
    for (int i = 0; i < ComportForm->ui.ComportComboBox->count(); ++i)
        names << ComportForm->ui.ComportComboBox->itemText(i);
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.front(), "COM1");
    // The existing link must be kept and listed once, not numbered again. Other devices of the
    // machine may follow, so the length of the list is not checked.
    EXPECT_EQ(names.count("COM1"), 1);
    EXPECT_EQ(QFileInfo(portDir + "/COM1").symLinkTarget(), terminal);
    EXPECT_EQ(ComportForm->ui.ComportComboBox->currentText(), "COM1");

    ComportForm->ui.ComportConnectCheckBox->setChecked(true);
    ASSERT_NE(form->Port, nullptr);
    EXPECT_TRUE(form->Port->IsOpen());
}
