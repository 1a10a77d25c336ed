/*
 * Starts the tool on prepared settings and start-up files and checks what its windows, menus, log
 * and message boxes then show. A test writes its settings or files first and calls Start, which
 * reads them and creates the windows behind the global form pointers. Tests that need several runs
 * call Close in between, so that the next Start begins with new windows. Closing through the event
 * loop is covered too, including the saved port and the form pointers, which are null again once
 * the main window is destroyed.
 */
#include "ToolFixture.h"

#include "About.h"
#include "Audio.h"
#include "Audiotuning.h"
#include "Comform.h"
#include "Firmware.h"
#include "Ipqlp.h"
#include "Monitor.h"
#include "Pic.h"
#include "PrivateCupsServer.h"
#include "Registry.h"
#include "RegularFile.h"
#include "UnreadableFiles.h"
#include "Subscription.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

namespace {

// One expected start-up for one CAFE value. Bit 0 decides testPages, kvPage, logWindow, comWindow,
// miscMenu, audioItem and the caption; bit 1 decides factoryPage and audioTuningItem. So 3 expects
// the union of rows 1 and 2, and 0x7C, with both bits clear, expects the same as 0.
struct FeatureCase {
    int cafe;  // -1: value missing
    bool testPages, factoryPage, kvPage, logWindow, comWindow, miscMenu, audioItem, audioTuningItem;
    const char* downloadCaption;
};

// A page counts as shown only when its tab is visible and the page itself is enabled, so a page
// that is merely greyed out or merely hidden gives false.
bool TabShown(const QTabWidget* pages, QWidget* page)
{
    return pages->isTabVisible(pages->indexOf(page)) && page->isEnabled();
}

// Same rule for menu entries. For a whole submenu, pass the menu's menuAction, which carries the
// visibility of its title.
bool ActionShown(const QAction* action)
{
    return action->isVisible() && action->isEnabled();
}

}  // namespace

TEST_F(ToolTest, FeatureBitsDecidePagesMenusAndWindows)
{
    // The row with -1 has to stay first: the loop never removes CAFE once a later row has written
    // it, so the value would no longer be missing.
    const FeatureCase cases[] = {
        {-1, false, false, false, false, false, false, false, false, "Download"},
        {0, false, false, false, false, false, false, false, false, "Download"},
        {1, true, false, true, true, true, true, true, false, "Start Firmware only"},
        {2, false, true, false, false, false, false, false, true, "Download"},
        {3, true, true, true, true, true, true, true, true, "Start Firmware only"},
        {0x7C, false, false, false, false, false, false, false, false, "Download"},  // other bits mean nothing
    };
    for (const FeatureCase& c : cases) {
        SCOPED_TRACE(c.cafe);
        if (c.cafe >= 0)
            WriteIntegerSetting("CAFE", c.cafe);
        Start();
        const QTabWidget* pages = form->ui.PageControl1;
        EXPECT_TRUE(TabShown(pages, form->ui.ConfigurationTabSheet));
        EXPECT_TRUE(TabShown(pages, form->ui.InfoTabSheet));
        EXPECT_EQ(TabShown(pages, form->ui.TestTabSheet), c.testPages);
        EXPECT_EQ(TabShown(pages, form->ui.HardwareTestTabSheet), c.testPages);
        EXPECT_EQ(TabShown(pages, form->ui.FactoryTestTabSheet), c.factoryPage);
        EXPECT_EQ(TabShown(pages, form->ui.KVTestTabSheet), c.kvPage);
        // The configuration page is in front in every row, whichever other tabs the bits add.
        EXPECT_EQ(pages->currentWidget(), form->ui.ConfigurationTabSheet);
        EXPECT_EQ(MonitorForm->isVisible(), c.logWindow);
        EXPECT_EQ(ComportForm->isVisible(), c.comWindow);
        EXPECT_EQ(ActionShown(form->ui.Misc1->menuAction()), c.miscMenu);
        EXPECT_EQ(ActionShown(form->ui.Audio1), c.audioItem);
        EXPECT_EQ(ActionShown(form->ui.AudioTuning1), c.audioTuningItem);
        for (const QAction* always : {form->ui.Comport1, form->ui.Subscription2, form->ui.Download1,
                                      form->ui.About2, form->ui.Monitor1})
            EXPECT_TRUE(ActionShown(always)) << always->objectName().toStdString();
        EXPECT_EQ(FirmwareForm->ui.StartFlashFirmwareButton->text(), c.downloadCaption);
        // The check for >= 0 is needed because -1 has all its bits set: -1 & 1 gives 1 and would
        // count the missing value as engineering.
        const bool engineering = c.cafe >= 0 && (c.cafe & 1);
        // Comparing the two booleans tests both directions: the button is 402 wide without bit 0
        // and must have some other width with it.
        EXPECT_EQ(FirmwareForm->ui.StartFlashFirmwareButton->width() == 402, !engineering);
        // isHidden asks whether the button itself was hidden. A check of isVisible would prove
        // nothing here, since it is false for every child of a window that is not open.
        EXPECT_TRUE(FirmwareForm->ui.StartBothFirmwareAndAudioButton->isHidden());
        EXPECT_TRUE(FirmwareForm->ui.FirmwareGenCombinedFileButton->isHidden());
        EXPECT_EQ(form->LinkMode, 1);
        Close();
    }
}

// The test writes no settings before Start, so these are the values that the tool falls back on by
// itself.
TEST_F(ToolTest, StartUpDefaults)
{
    Start();
    EXPECT_EQ(form->windowTitle(), "Wendalith Config MX7 Ver. 1.0.0");
    EXPECT_EQ(form->StatusPanelText(0), "COM Status");
    EXPECT_EQ(form->StatusPanelText(1), "Disconnected");
    EXPECT_EQ(form->ui.AutoAnswerComboBox->currentText(), "Disabled");
    EXPECT_EQ(form->ui.PowerOffTimeoutComboBox->currentText(), "10 sec");
    EXPECT_EQ(form->ui.RingingMelodyComboBox->currentText(), "Melody 3");
    EXPECT_EQ(form->ui.ToneGeneratorComboBox->currentText(), "1000");
    EXPECT_EQ(form->ui.ToneGeneratorComboBox->count(), 33);
    EXPECT_EQ(form->ui.DirectCallComboBox4->currentText(), "Direct");
    EXPECT_EQ(form->ui.NightModeValLabel->text(), "1");
    EXPECT_EQ(form->ui.SpeechVolumeValLabel->text(), "0");
    EXPECT_EQ(form->ui.PrinterSetupComboBox2->currentText(), "RAW");
    EXPECT_EQ(form->ui.PrinterOnComboBox->currentText(), "Print: Yes");
    EXPECT_EQ(form->ui.InfoLogOnComboBox->currentText(), "Log to file: Yes");
    // Only the port timer runs after a start; the other two must stay idle while no port is open.
    EXPECT_TRUE(form->ComportTimer->isActive());
    EXPECT_FALSE(form->StateTimer->isActive());
    EXPECT_FALSE(form->GetAllInfoTimer->isActive());
    EXPECT_EQ(form->ComportTimer->interval(), 10);
    EXPECT_EQ(form->GetAllInfoTimer->interval(), 1500);
    EXPECT_EQ(form->Port, nullptr);
    EXPECT_TRUE(ComportForm->ui.COMRadioButton->isChecked());
    EXPECT_FALSE(ComportForm->ui.ComportConnectCheckBox->isChecked());
    // No settings key: the port box shows no port, and nothing was written.
    EXPECT_EQ(ComportForm->ui.ComportComboBox->currentText(), "");
    // The list still offers its 64 entries although no port is preselected.
    EXPECT_EQ(ComportForm->ui.ComportComboBox->count(), 64);
    // A start does write COMPORT at once when the settings key exists without it, as
    // SettingsWriteCountTest counts. Here the key itself is missing, so even that write must not
    // happen.
    EXPECT_FALSE(QFile::exists(configDir + "/VAM/MX7.ini"));
}

TEST_F(ToolTest, EachMenuItemShowsItsWindow)
{
    // 3 sets both feature bits, so that the audio and the audio tuning items are available as
    // well.
    WriteIntegerSetting("CAFE", 3);
    Start();
    form->show();
    // The table copies the global window pointers, so it must be built after Start has created the
    // windows.
    const std::pair<QAction*, QWidget*> items[] = {
        {form->ui.Comport1, ComportForm},   {form->ui.Subscription2, SubscriptionForm},
        {form->ui.PIC1, PICForm},           {form->ui.Download1, FirmwareForm},
        {form->ui.Audio1, AudioForm},       {form->ui.Monitor1, MonitorForm},
        {form->ui.AudioTuning1, AudioTuningForm},
    };
    for (const auto& [action, window] : items) {
        // With bit 0 set, the log and port windows are already open after the start. Without
        // hiding them first, the check would pass even if the action did nothing.
        window->hide();
        action->trigger();
        EXPECT_TRUE(window->isVisible()) << action->objectName().toStdString();
    }
    IPQLPForm->hide();
    // This window is opened by calling the handler directly, not through a menu action like those
    // in the table.
    form->IPQLP1Click();
    EXPECT_TRUE(IPQLPForm->isVisible());
    EXPECT_TRUE(dialogs->Records().empty());
}

TEST_F(ToolTest, AboutMenuSetsTheVersionText)
{
    Start();
    // The label keeps its placeholder until the menu item is used; the version is filled in by the
    // click, not by the start.
    EXPECT_EQ(AboutForm->ui.Label2->text(), "Label2");
    form->ui.About2->trigger();
    EXPECT_EQ(AboutForm->ui.Label2->text(), " Ver. 1.0.0");
    EXPECT_TRUE(AboutForm->isVisible());
}

TEST_F(ToolTest, AddInfoReplacesTheCaption)
{
    WriteCurrentDirFile("wendal.ini", "LOCATORVISIBLE=0\r\nADDINFO=Acme Service\r\nIMAGE=\r\n");
    Start();
    EXPECT_EQ(form->windowTitle(), "Acme Service");
    EXPECT_EQ(AboutForm->windowTitle(), "Acme Service");
    EXPECT_EQ(AboutForm->ui.Label1->text(), "Acme Service");
    // isVisibleTo tells whether the picture would show if the About window were open, which it is
    // not here. The empty IMAGE value must not hide the picture.
    EXPECT_TRUE(AboutForm->ui.Image1->isVisibleTo(AboutForm));
    // One entry for each of the three lines, including IMAGE with its empty value.
    EXPECT_EQ(form->CustomizationList.size(), 3u);
}

TEST_F(ToolTest, OddCustomizationFilesLeaveTheDefaults)
{
    // The third content passes its length of 9 because it holds a zero byte, at which a plain
    // string literal would end. The last is a single line of 100000 characters without a line end.
    const QByteArray odd[] = {
        QByteArray(),
        QByteArray("ADDINFO\r\nADDINFO =x\r\naddinfo=\r\n"),  // no value for the name ADDINFO
        QByteArray("\xFF\xFE\x00\x01=\x02\n\n\n", 9),
        QByteArray(100000, 'A'),
    };
    for (const QByteArray& content : odd) {
        WriteCurrentDirFile("wendal.ini", content);
        Start();
        EXPECT_EQ(form->windowTitle(), "Wendalith Config MX7 Ver. 1.0.0");
        EXPECT_EQ(AboutForm->windowTitle(), "VAM");
        Close();
    }
    // A folder of that name reads as an empty file.
    ASSERT_TRUE(QFile::remove(currentDir + "/wendal.ini"));
    ASSERT_TRUE(QDir(currentDir).mkdir("wendal.ini"));
    Start();
    EXPECT_EQ(form->windowTitle(), "Wendalith Config MX7 Ver. 1.0.0");
    EXPECT_TRUE(form->CustomizationList.empty());
}

// Runs each start-up file against each special file case. The tool must start with its default
// title, report the file with the expected line, stay quick and small in memory, and leave the
// file as it was.
TEST_F(ToolTest, StartUpFilesThatAreNoRegularFilesOfBoundedSizeAreSkippedWithTheirMessage)
{
    const QString settingsFile = configDir + "/VAM/MX7.ini";
    const QString installationFile = configDir + "/VAM/installation.ini";
    const QString noEmc = "The installation value Factory/ProductionEmc is not set: the file " + installationFile +
                          " cannot be read. Set IPEI and the IPEI register of factory.ini are off.";
    const QString noRegister = "Unable to read the IPEI register factory.ini. The IPEI register is off.";
    const struct {
        QString path;
        std::int64_t limit;
        std::function<void()> prepare;  // what the file needs around it to be read at start
        QString line;                   // in the log window
        QString box;                    // in a message box; "" none
    } kinds[] = {
        {currentDir + "/wendal.ini", TextFileLimit, [] {}, "Unable to open file wendal.ini", ""},
        {settingsFile, TextFileLimit, [] {}, "Unable to open file " + settingsFile, "Unable to open file " + settingsFile},
        {installationFile, TextFileLimit, [this] { WriteIntegerSetting("CAFE", 2); }, noEmc, ""},
        {currentDir + "/factory.ini", FactoryRegisterLimit,
         [&] {
             QFile file(installationFile);
             // The loop has just removed the VAM folder, so mkpath must come before open; && keeps
             // that order. The file is closed, and so written out, when the lambda ends, before
             // Start reads it.
             ASSERT_TRUE(QDir().mkpath(configDir + "/VAM") && file.open(QIODevice::WriteOnly));
             file.write("[Factory]\nProductionEmc=0x1234\n");
         },
         noRegister, noRegister},
    };
    // A fingerprint of what lies at the path, without its content: a regular file of 10 bytes
    // gives "0 0 1 10". Qt follows links for the folder, file and size values.
    const auto kindOf = [](const QString& path) {
        const QFileInfo info(path);
        return QString("%1 %2 %3 %4").arg(info.isSymLink()).arg(info.isDir()).arg(info.isFile()).arg(info.size());
    };
    for (const auto& k : kinds) {
        for (const SpecialFileCase& c : SpecialFileCases()) {
            SCOPED_TRACE((QFileInfo(k.path).fileName() + " " + c.name).toStdString());
            // Clears what the previous case left, its saved settings included, so that only the
            // file under test is unusual.
            QDir(configDir + "/VAM").removeRecursively();
            QFile::remove(currentDir + "/wendal.ini");
            QFile::remove(currentDir + "/factory.ini");
            // Reset before prepare, so that no case begins with bits left from the CAFE value 2 of
            // the installation row.
            FeatureBits = 0;
            k.prepare();
            ASSERT_TRUE(MakeSpecialFile(k.path, c.kind, k.limit));
            const QString before = kindOf(k.path);
            dialogs->Clear();
            // Only the start is measured. A read that waits for data or takes in a huge file would
            // show up as time or as memory growth.
            const RunCost cost = MeasureRun([this] { Start(); });
            EXPECT_EQ(form->windowTitle(), "Wendalith Config MX7 Ver. 1.0.0");
            EXPECT_TRUE(LogLines().contains(k.line)) << LogLines().join("\n").toStdString();
            // The whole list is compared, so a box too many fails as well as a missing one.
            EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox),
                      k.box.isEmpty() ? QStringList() : QStringList{k.box});
            EXPECT_LT(cost.seconds, PromptSeconds);
            EXPECT_LT(cost.peakGrowthKiB, SmallGrowthKiB);
            Close();
            EXPECT_EQ(kindOf(k.path), before);  // neither replaced nor filled when the tool closes
        }
    }
}

// Three outcomes: a missing file hides the picture, a file that cannot be decoded leaves it
// showing, and a valid one is displayed at its own size. The first two are logged.
TEST_F(ToolTest, CustomizationPictureThatDoesNotLoadIsLogged)
{
    WriteCurrentDirFile("wendal.ini", "IMAGE=missing.jpg\nADDINFO=X\n");
    Start();
    EXPECT_TRUE(LogLines().contains("Unable to open file missing.jpg"));
    EXPECT_FALSE(AboutForm->ui.Image1->isVisibleTo(AboutForm));
    // The failed picture on the line before must not keep ADDINFO from being applied.
    EXPECT_EQ(form->windowTitle(), "X");
    Close();

    WriteCurrentDirFile("notjpeg.jpg", "BM not a picture");
    WriteCurrentDirFile("wendal.ini", "IMAGE=notjpeg.jpg\n");
    Start();
    EXPECT_TRUE(LogLines().contains("Unable to convert file notjpeg.jpg"));
    EXPECT_TRUE(AboutForm->ui.Image1->isVisibleTo(AboutForm));
    Close();

    QPixmap picture(100, 50);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(currentDir + "/logo.jpg", "JPEG"));
    WriteCurrentDirFile("wendal.ini", "IMAGE=logo.jpg\n");
    Start();
    // The label takes the 100 by 50 size of the picture just saved.
    EXPECT_EQ(AboutForm->ui.Image1->geometry(), QRect(94, 16, 100, 50));
}

TEST_F(ToolTest, ClosingTheMainWindowEndsTheProgramAndSavesTheSettings)
{
    WriteIntegerSetting("CAFE", 3);
    Start();
    form->show();
    EXPECT_TRUE(MonitorForm->isVisible());
    EXPECT_TRUE(ComportForm->isVisible());
    ComportForm->ui.ComportComboBox->setEditText("COM5");
    // The close is queued so that it runs inside exec. A quit requested before the event loop runs
    // has no effect, and exec would then go on until the guard ends it.
    QTimer::singleShot(0, form.get(), [this] { form->close(); });
    // The guard goes with this test; a timer left behind would fire in a later one. It only
    // ends a close that never ends the program: saving the settings syncs files to disk, which
    // takes seconds on a machine busy writing.
    QTimer guard;
    guard.setSingleShot(true);
    // Exit code 1 makes the check on exec fail instead of letting the test hang.
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(1); });
    guard.start(30000);
    EXPECT_EQ(QApplication::exec(), 0);
    form.reset();
    EXPECT_EQ(MonitorForm, nullptr);
    EXPECT_EQ(ComportForm, nullptr);
    EXPECT_EQ(MainForm, nullptr);
    Registry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", false));
    // The port was only typed into the box, never connected; closing alone saves it.
    EXPECT_EQ(registry.ReadString("COMPORT"), "COM5");
}

TEST_F(ToolTest, LogWindowFitsItsMemoToTheWindow)
{
    Start();
    MonitorForm->resize(700, 500);
    MonitorForm->show();
    // Waits for the new layout to arrive through the event loop; the height and the button
    // position are then checked without another wait.
    EXPECT_TRUE(WaitUntil([] { return MonitorForm->ui.Memo1->width() == 652; }, 1000));
    EXPECT_EQ(MonitorForm->ui.Memo1->height(), 407);
    EXPECT_EQ(MonitorForm->ui.ClearButton->y(), 430);
    // Gives the Clear button something to remove; the log must be empty afterwards.
    MonitorForm->AddLine("one");
    MonitorForm->ui.ClearButton->click();
    EXPECT_TRUE(LogLines().isEmpty());
    EXPECT_TRUE(MonitorForm->ui.Memo1->isReadOnly());
}

TEST_F(ToolTest, FactoryPageSelectsTheDefaultPrinter)
{
    PrivateCupsServer server;
    ASSERT_TRUE(server.IsRunning()) << server.Problem().toStdString();
    // The default is deliberately the second name in the list, so that simply selecting the first
    // entry would not pass.
    ASSERT_TRUE(server.AddPrinter("Label") && server.AddPrinter("Office") && server.SetDefaultPrinter("Office"));
    Start();
    // The printer selection is not finished when Start returns, so the box is read only after this
    // wait.
    ASSERT_TRUE(WaitForPrinterSelection());
    const QComboBox* printers = form->ui.PrinterSetupComboBox1;
    ASSERT_EQ(printers->count(), 2);
    EXPECT_EQ(printers->itemText(0), "Label");
    EXPECT_EQ(printers->itemText(1), "Office");
    EXPECT_EQ(printers->currentText(), "Office");
}

TEST_F(ToolTest, StatusTextsAreNotCut)
{
    Start();
    form->show();
    for (const char* state : {"Not Connected", "Connected"}) {
        form->SetStatusPanelText(1, state);
        const QLabel* panel = form->findChild<QLabel*>("StatusBar1Panel1");
        ASSERT_NE(panel, nullptr);
        // sizeHint is the width that the label needs for its current text. The layout follows a
        // text change later, hence the wait.
        EXPECT_TRUE(WaitUntil([&] { return panel->width() >= panel->sizeHint().width(); }, 1000)) << state;
    }
    form->SetStatusPanelText(0, "IP/QLP Status");
    const QLabel* link = form->findChild<QLabel*>("StatusBar1Panel0");
    EXPECT_TRUE(WaitUntil([&] { return link->width() >= link->sizeHint().width(); }, 1000));
    // Even when its text needs less, the first panel must be at least 90 pixels wide.
    EXPECT_GE(link->width(), 90);
}
