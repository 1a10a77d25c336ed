#include "Mx7.h"

#include "About.h"
#include "Audio.h"
#include "Audiotuning.h"
#include "BlockingWait.h"
#include "Comform.h"
#include "Comport.h"
#include "CustomizationFile.h"
#include "DownloadHost.h"
#include "FactoryRegister.h"
#include "FieldConversion.h"
#include "Firmware.h"
#include "Flashhandler.h"
#include "FlashWindowHost.h"
#include "Ipqlp.h"
#include "Monitor.h"
#include "Pic.h"
#include "Printers.h"
#include "Subscription.h"

#include <QCloseEvent>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

TMainForm* MainForm = nullptr;
uint32_t FeatureBits = 0;
bool ConfigRead = false;

namespace {

const char* const VersionSuffix = " Ver. 1.0.0";
const char* const CustomizationFileName = "wendal.ini";
// How often a label waiting for the printer list looks whether the answer has come.
constexpr int PrinterPollMs = 20;

// Runs a member handler inside the guard whenever the signal fires.
template <typename Sender, typename Signal, typename Result>
void ConnectHandler(Sender* sender, Signal signal, TMainForm* form, Result (TMainForm::*handler)())
{
    QObject::connect(sender, signal, form, [form, handler] { Guarded([form, handler] { (form->*handler)(); }); });
}

void ShowPage(QTabWidget* pages, QWidget* page, bool shown)
{
    page->setEnabled(shown);
    pages->setTabVisible(pages->indexOf(page), shown);
}

// A window shown from the menu comes to the front also when it was open behind others.
void ShowInFront(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

void ShowAction(QAction* action, bool shown)
{
    action->setEnabled(shown);
    action->setVisible(shown);
}

// Top-level windows that stay open do not keep the program running once the main window closes.
template <typename Form>
std::unique_ptr<Form> CreateApplicationWindow(Form*& global)
{
    auto form = std::make_unique<Form>();
    form->setAttribute(Qt::WA_QuitOnClose, false);
    global = form.get();
    return form;
}

// A window owned by the main window: its own top-level window, deleted with its owner.
template <typename Form>
void CreateOwnedWindow(Form*& global, QWidget* owner)
{
    global = new Form(owner);
    global->setWindowFlag(Qt::Window);
}

}  // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent),
      Receiver([this](const std::string& line) { Log(line); },
               [this](const uint8_t* mail, uint8_t length, std::size_t received) { DispatchMail(mail, length, received); })
{
    MainForm = this;
    ui.setupUi(this);
    const int panelWidths[2] = {90, 50};
    const char* const panelTexts[2] = {"COM Status", "Disconnected"};
    for (int panel = 0; panel < 2; ++panel) {
        statusPanels_[panel] = new QLabel(panelTexts[panel], ui.StatusBar1);
        statusPanels_[panel]->setObjectName(QString("StatusBar1Panel%1").arg(panel));
        statusPanels_[panel]->setMinimumWidth(panelWidths[panel]);
        // Port names and handset texts reach the panels: never read them as markup.
        statusPanels_[panel]->setTextFormat(Qt::PlainText);
    }
    // The panels keep their widths unless a text needs more, and the last one reaches to the
    // right edge, so that no status text is cut.
    ui.StatusBar1->addWidget(statusPanels_[0]);
    ui.StatusBar1->addWidget(statusPanels_[1], 1);
    ComportTimer = new QTimer(this);
    ComportTimer->setObjectName("ComportTimer");
    ComportTimer->setInterval(10);
    ComportTimer->start();
    StateTimer = new QTimer(this);
    StateTimer->setObjectName("StateTimer");
    StateTimer->setSingleShot(true);
    GetAllInfoTimer = new QTimer(this);
    GetAllInfoTimer->setObjectName("GetAllInfoTimer");
    GetAllInfoTimer->setInterval(1500);
    ConnectHandler(ComportTimer, &QTimer::timeout, this, &TMainForm::ComportTimerTimer);
    ConnectHandler(StateTimer, &QTimer::timeout, this, &TMainForm::StateTimerTimer);

    ConnectHandler(ui.Comport1, &QAction::triggered, this, &TMainForm::Comport1Click);
    ConnectHandler(ui.Subscription2, &QAction::triggered, this, &TMainForm::Subscription2Click);
    ConnectHandler(ui.PIC1, &QAction::triggered, this, &TMainForm::PIC1Click);
    ConnectHandler(ui.Download1, &QAction::triggered, this, &TMainForm::Download1Click);
    ConnectHandler(ui.Audio1, &QAction::triggered, this, &TMainForm::Audio1Click);
    ConnectHandler(ui.About2, &QAction::triggered, this, &TMainForm::About2Click);
    ConnectHandler(ui.Monitor1, &QAction::triggered, this, &TMainForm::Monitor1Click);
    ConnectHandler(ui.AudioTuning1, &QAction::triggered, this, &TMainForm::AudioTuning1Click);
    ConnectHandler(GetAllInfoTimer, &QTimer::timeout, this, &TMainForm::GetAllInfoTimerTimer);
    ConnectHandler(ui.SetIDButton, &QPushButton::clicked, this, &TMainForm::SetIDButtonClick);
    ConnectHandler(ui.EndTestButton, &QPushButton::clicked, this, &TMainForm::EndTestButtonClick);
    ConnectHandler(ui.PrintLabelButton, &QPushButton::clicked, this, &TMainForm::PrintLabelButtonClick);
    // The operator's counter bytes (edits 4 and 5) take effect when the operator finishes them:
    // Return, then leaving the edit (which Return's editingFinished also reports, with nothing
    // left to finish). The page shows the counter as the disk has it whenever it comes up, and
    // follows the settings file while it is shown.
    for (int i : {3, 4}) {
        QLineEdit* const edit = IpeiEdit(i);
        connect(edit, &QLineEdit::returnPressed, this, [this, i] { Guarded([this, i] { IpeiEditReturned(i); }); });
        connect(edit, &QLineEdit::editingFinished, this, [this, i] { Guarded([this, i] { IpeiEditLeft(i); }); });
    }
    connect(ui.PageControl1, &QTabWidget::currentChanged, this, [this] { Guarded([this] { RefreshIpeiEdits(); }); });
    settingsWatch_ = new QFileSystemWatcher(this);
    const auto settingsChanged = [this] {
        Guarded([this] {
            WatchSettingsFile();
            RefreshIpeiEdits();
        });
    };
    connect(settingsWatch_, &QFileSystemWatcher::fileChanged, this, settingsChanged);
    connect(settingsWatch_, &QFileSystemWatcher::directoryChanged, this, settingsChanged);
    ConnectPages();
    ConnectKvTestPage();

    try {
        StartUp();
        if (FactoryMode)
            WatchSettingsFile();
    } catch (...) {
        // The windows created so far go with this object; nothing may point at them.
        FlashHandlerInstance = nullptr;
        DownloadHostInstance = nullptr;
        MainForm = nullptr;
        throw;
    }
}

void TMainForm::StartUp()
{
    flashHandler_ = std::make_unique<FlashHandler>(WindowFlashHost());
    FlashHandlerInstance = flashHandler_.get();
    DownloadHostInstance = WindowDownloadHost();

    audioForm_ = CreateApplicationWindow(AudioForm);
    firmwareForm_ = CreateApplicationWindow(FirmwareForm);
    picForm_ = CreateApplicationWindow(PICForm);
    monitorForm_ = CreateApplicationWindow(MonitorForm);
    aboutForm_ = CreateApplicationWindow(AboutForm);
    CreateOwnedWindow(IPQLPForm, this);
    CreateOwnedWindow(ComportForm, this);
    CreateOwnedWindow(SubscriptionForm, this);
    CreateOwnedWindow(AudioTuningForm, this);

    Receiver.Reset();
    for (QComboBox* directCall : {ui.DirectCallComboBox1, ui.DirectCallComboBox2, ui.DirectCallComboBox3,
                                  ui.DirectCallComboBox4})
        directCall->setCurrentIndex(0);
    setWindowTitle(windowTitle() + VersionSuffix);

    LoadSettings();
    LoadCustomizationFile();
    LoadFactoryList();
    Port.reset();
    if (LinkMode != 0)
        ComportForm->ui.COMRadioButton->setChecked(true);
    ComportForm->show();
    FirmwareAndAudio = false;

    ui.SpeechVolumeValLabel->setText(QString::number(ui.SpeechVolumeTrackBar->value()));
    ui.RingingVolumeValLabel->setText(QString::number(ui.RingingVolumeTrackBar->value()));
    ui.NightModeValLabel->setText(QString::number(ui.NightModeIntensityTrackBar->value()));

    ShowPage(ui.PageControl1, ui.FactoryTestTabSheet, false);
    ApplyFeatureBits();
    FillPrinterSelection();

    ui.PageControl1->setCurrentWidget(ui.ConfigurationTabSheet);
    ui.AutoAnswerComboBox->setCurrentIndex(0);
    ui.PowerOffTimeoutComboBox->setCurrentIndex(2);
    ui.RingingMelodyComboBox->setCurrentIndex(2);
    ui.ToneGeneratorComboBox->setCurrentIndex(8);
}

TMainForm::~TMainForm()
{
    // The window's widgets go after this object: the focus that leaves an edit then reaches
    // nothing here.
    for (int i : {3, 4})
        IpeiEdit(i)->disconnect(this);
    // Ends the printer queries before anything they report to goes.
    printerQuery_.reset();
    Port.reset();
    if (FlashHandlerInstance == flashHandler_.get())
        FlashHandlerInstance = nullptr;
    if (DownloadHostInstance == WindowDownloadHost())
        DownloadHostInstance = nullptr;
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::ApplyFeatureBits()
{
    if (FeatureBits & 1) {
        MonitorForm->show();
        ShowPage(ui.PageControl1, ui.TestTabSheet, true);
        ShowPage(ui.PageControl1, ui.HardwareTestTabSheet, true);
        ShowAction(ui.Misc1->menuAction(), true);
        ShowAction(ui.AudioTuning1, false);
    } else {
        MonitorForm->hide();
        ComportForm->hide();
        for (QWidget* page : {ui.HardwareTestTabSheet, ui.TestTabSheet, ui.FactoryTestTabSheet, ui.KVTestTabSheet})
            ShowPage(ui.PageControl1, page, false);
        ShowAction(ui.Misc1->menuAction(), false);
        ShowAction(ui.AudioTuning1, false);
        ShowAction(ui.Audio1, false);
        FirmwareForm->ui.StartFlashFirmwareButton->setText("Download");
        FirmwareForm->WidenDownloadButton();
        FirmwareForm->ui.StartBothFirmwareAndAudioButton->hide();
        FirmwareForm->ui.FirmwareGenCombinedFileButton->hide();
    }
    if (FeatureBits & 2) {
        ShowPage(ui.PageControl1, ui.FactoryTestTabSheet, true);
        ShowAction(ui.AudioTuning1, true);
    }
}

void TMainForm::FillPrinterSelection()
{
    QueryPrinterSelection();
    ui.PrinterSetupComboBox2->setCurrentIndex(1);
    ui.PrinterOnComboBox->setCurrentIndex(0);
    ui.InfoLogOnComboBox->setCurrentIndex(0);
}

void TMainForm::QueryPrinterSelection()
{
    // A print server that does not answer may take the queries' whole wait: the window shows
    // meanwhile, and the answers come back to the window's thread to fill the list.
    printerQuery_ = std::make_unique<PrinterQuery>([this](const PrinterSelection& selection) {
        QMetaObject::invokeMethod(this, [this, selection] { ShowPrinterSelection(selection); }, Qt::QueuedConnection);
    });
}

void TMainForm::ShowPrinterSelection(const PrinterSelection& selection)
{
    printerQuery_.reset();
    // An answer after the one at start replaces the list it left.
    ui.PrinterSetupComboBox1->clear();
    ui.PrinterSetupComboBox1->addItems(selection.printers);
    ui.PrinterSetupComboBox1->setCurrentIndex(ui.PrinterSetupComboBox1->findText(selection.defaultPrinter));
}

bool TMainForm::AwaitLabelPrinter()
{
    if (!ui.PrinterSetupComboBox1->currentText().isEmpty())
        return true;
    // No printer chosen, as when the print server was down at start: the server is asked
    // again, or the queries still running since start are awaited, within their time limits.
    // The label goes on only then, so it keeps its place before the production log line.
    // Meanwhile the windows keep painting, and closing the main window ends the wait.
    if (!printerQuery_)
        QueryPrinterSelection();
    const bool shown = isVisible();
    while (printerQuery_) {
        BlockingWait::WaitLettingCloseThrough(PrinterPollMs);
        if (shown && !isVisible())
            return false;
    }
    return true;
}

void TMainForm::LoadCustomizationFile()
{
    CustomizationList.clear();
    FileFailure failure = FileFailure::None;
    if (!LoadTextLines(CustomizationFileName, CustomizationList, &failure)) {
        // A missing file is normal; one that is there but cannot be read is said in the log.
        if (failure != FileFailure::Missing)
            Log(std::string("Unable to open file ") + CustomizationFileName);
        return;
    }
    // LOCATORVISIBLE is a known key with no effect.
    const QString image = QString::fromStdString(ValueOfName(CustomizationList, "IMAGE"));
    if (!image.isEmpty())
        AboutForm->LoadAboutPicture(image);
    const QString addInfo = QString::fromStdString(ValueOfName(CustomizationList, "ADDINFO"));
    if (!addInfo.isEmpty()) {
        AboutForm->SetAboutInfoText(addInfo);
        setWindowTitle(addInfo);
    }
}

void TMainForm::SetStatusPanelText(int panel, const QString& text)
{
    statusPanels_[panel]->setText(text);
}

QString TMainForm::StatusPanelText(int panel) const
{
    return statusPanels_[panel]->text();
}

void TMainForm::Comport1Click() { ShowInFront(ComportForm); }
void TMainForm::Subscription2Click() { ShowInFront(SubscriptionForm); }
void TMainForm::PIC1Click() { ShowInFront(PICForm); }
void TMainForm::Download1Click() { ShowInFront(FirmwareForm); }
void TMainForm::Audio1Click() { ShowInFront(AudioForm); }
void TMainForm::Monitor1Click() { ShowInFront(MonitorForm); }
void TMainForm::AudioTuning1Click() { ShowInFront(AudioTuningForm); }
void TMainForm::IPQLP1Click() { ShowInFront(IPQLPForm); }

void TMainForm::About2Click()
{
    AboutForm->ui.Label2->setText(VersionSuffix);
    ShowInFront(AboutForm);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // The tool is ending: a running flash loader ends first, so that the port is free and the
    // wait for the loader returns, and the settings are saved after it (a failed save shows its
    // box with the loader gone).
    if (FirmwareForm)
        FirmwareForm->EndLoader();
    Guarded([this] { SaveSettings(); });
    event->accept();
}
