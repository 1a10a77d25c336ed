#pragma once
// The main window: it creates every other window once, owns the serial port and the mail
// link to the handset, keeps the settings and decides from the feature bits which pages,
// menus and buttons the user gets.

#include "FileLock.h"
#include "IpeiCounterRules.h"
#include "MailReceiver.h"
#include "UnitOnTheLine.h"
#include "ui_MainForm.h"

#include <QByteArray>
#include <QMainWindow>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QObject;
class SerialPort;
class FlashHandler;
class FactoryRegister;
class Registry;
struct LabelValues;
class TAudioForm;
class TFirmwareForm;
class TPICForm;
class TMonitorForm;
class TAboutForm;
class PrinterQuery;
struct PrinterSelection;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The handsets at the factory station: reads, verdicts, IPEIs sent, end-test runs.
    const UnitOnTheLine& Line() const { return line_; }

    // True while the printer list of the Factory Test page waits for the print server.
    bool PrinterSelectionPending() const { return printerQuery_ != nullptr; }

    // Mail link (SendMail takes a MailEnvelope and its total length).
    void SendMail(const uint8_t* envelope, uint8_t length);
    void ComportTimerTimer();
    void StopStateTimer();
    void StartStateTimer(int milliseconds);
    void StateTimerTimer();
    // The same for a mail alone: it travels in a MailEnvelope with the gateway call number.
    void SendMail(const std::vector<uint8_t>& mail);
    // Writes the serial frame of a mail to the port itself, whatever the link mode.
    void WriteMailFrame(const std::vector<uint8_t>& mail);
    // Logs any frame as sent and writes it to the port, or logs "Comport not started".
    void WriteRawFrame(const std::vector<uint8_t>& frame);
    // Receives every complete mail from the handset: M from its frame and the number of mail
    // bytes that arrived. Handlers never read beyond the received bytes.
    void DispatchMail(const uint8_t* mail, uint8_t length, std::size_t received);

    // Reply handlers; p is the payload behind task and opcode, count its received bytes.
    void HandleAlarmState(const uint8_t* p, std::size_t count);
    void HandleConfigParameters(const uint8_t* mail, uint8_t length, std::size_t received);
    void HandleInfo(const uint8_t* p, std::size_t count);
    void HandleStatus(const uint8_t* p, std::size_t count);
    void HandleSubscriptionData(const uint8_t* p, std::size_t count);
    void HandleTestReply(const uint8_t* mail, std::size_t received);
    void HandleBatteryReply(const uint8_t* p, std::size_t count);
    void HandleAllInfo(const uint8_t* p, std::size_t count);

    // Configuration and Info/Status pages.
    void GetInfoButtonClick();
    void GetStatusButtonClick();
    void ReadAllConfigButtonClick();
    void SetAllConfigButtonClick();
    uint8_t PowerOffSeconds() const;
    void SendSpeechVolume();
    void SpeechVolumeTrackBarChange();
    void RingingVolumeTrackBarChange();
    void NightModeIntensityTrackBarChange();
    void DirectCallReadButtonClick(QObject* sender);
    void DirectCallWriteButtonClick(QObject* sender);
    void DirectCallRow(int row, QLineEdit*& edit, QComboBox*& comboBox) const;
    // Shows a direct-call reply item (it begins with its id 0x26, 19 bytes).
    void ShowDirectCall(const uint8_t* item);

    // Test and Hardware Test pages, Production Info.
    void StartToneGeneratorButtonClick();
    void StopToneGeneratorButtonClick();
    void Button9Click();
    void EnableHardwareTestButtonClick();
    void GetAllInfoButtonClick();
    void TestModeLEDControlButtonClick();
    void TestModeGetBatteryButtonClick();
    void TestmodeStartToneGeneratorButtonClick();
    void TestModeStopToneGeneratorButtonClick();
    void TestModeVLOCButtonClick();
    void DebugOnButtonClick();
    void DebugOffButtonClick();
    void ProductionInfoButtonClick();

    // Factory test and IPEI register (Mx7Factory.cpp).
    void LoadFactoryList();
    void SaveFactoryList();
    int LookupFactoryEntry(const uint8_t* ipei, const uint8_t* unit) const;
    void CheckFactoryIpei();
    bool AssignNextIpei();
    void LoadIpeiFromRegistry();
    void SetIDButtonClick();
    void EndTestButtonClick();
    void HandleEndTestResult(const uint8_t* mail, std::size_t received);
    void GetAllInfoTimerTimer();
    // Label printing and production log (Mx7Labels.cpp).
    bool PrepareLabelData(const QString& productionNumber);
    // These two: true when the label printed, or when printing is off ("Print: No").
    bool PrintLabelButtonClick();
    bool FillLabelTemplate(const LabelValues& values);
    void AppendProductionLog();

    // Settings kept in the registry key Software\VAM\MX7.
    void LoadSettings();
    void SaveSettings();
    // Reads wendal.ini from the current directory.
    void LoadCustomizationFile();

    // The two status bar panels: 0 the link, 1 its state.
    void SetStatusPanelText(int panel, const QString& text);
    QString StatusPanelText(int panel) const;

    // Menu handlers: each shows its window.
    void Comport1Click();
    void Subscription2Click();
    void PIC1Click();
    void Download1Click();
    void Audio1Click();
    void About2Click();
    void Monitor1Click();
    void AudioTuning1Click();
    void IPQLP1Click();

    // "KV Test" page: each button writes its frame straight to the port.
    void DSPTest1ButtonClick();
    void StartCodecButton1Click(QObject* button);  // the codec number is the button's tag
    void StopCodecButtonClick();
    void QLPTraceButtonClick();
    void Button8Click();
    void WriteEepromButtonClick();
    void SetAudioTuningButtonClick();
    void SetAudioDefaultButtonClick();

    std::unique_ptr<SerialPort> Port;
    int32_t LinkMode = 1;  // 1 serial link, 0 IP link
    MailReceiver Receiver;
    uint8_t AllInfo[41] = {};
    bool FactoryMode = false;
    std::vector<std::string> CustomizationList;
    // The IPEI register; it exists in factory mode only.
    std::unique_ptr<FactoryRegister> FactoryList;
    // The production line's manufacturer code, from the installation settings; none when
    // the factory features are not used or the value is not set.
    std::optional<uint16_t> ProductionEmc;
    bool FirmwareAndAudio = false;
    QString WavErrorText;
    const uint8_t* BootCode = nullptr;

    QTimer* ComportTimer;
    QTimer* StateTimer;
    QTimer* GetAllInfoTimer;
    int GetAllInfoTimerTag = 0;  // the timer's ticks in the current end-test run

    Ui::MainForm ui;

protected:
    void closeEvent(QCloseEvent* event) override;  // FormClose
    // An activated window shows the IPEI counter as the disk has it now.
    void changeEvent(QEvent* event) override;

private:
    // The values of LoadSettings, into the controls.
    void LoadWindowSettings();
    // The values of SaveSettings other than the IPEI counter, into the settings key: those
    // that differ from savedSettings_, and those that the file lacks. Returns them all by
    // their paths, as savedSettings_ holds them.
    QMap<QString, QVariant> SaveWindowSettings(Registry& registry);
    // The Set IPEI edits SetIPEIEdit1 ... SetIPEIEdit5 by index 0-4.
    QLineEdit* IpeiEdit(int index) const;
    QStringList IpeiEditTexts() const;
    // Shows the counter's texts as the settings file holds them, except in an edit where the
    // operator has typed and not yet finished or had the text taken.
    void ShowIpeiTexts(const QStringList& texts);
    // The operator's text in the edit of this index is finished or taken: the edit shows the
    // counter as last read again.
    void EndTypedIpei(int index);
    // With the Factory Test page shown in factory mode, reads the counter again (activation,
    // the page coming up, a change of the settings file). A read that fails (a value of the
    // wrong kind) shows its box once for that content of the file: the box's close activates
    // the window again, and that read must not show it anew.
    void RefreshIpeiEdits();
    // Watches the settings file, so that the edits follow it while the tool runs.
    void WatchSettingsFile();
    // Runs a rule of the IPEI counter on the texts IPEI1 ... IPEI5 as the settings file holds
    // them now (the line's first IPEI for missing values) under the settings lock, writes the
    // texts that it decides on before any other tool of the user can write, and shows the
    // counter as the file then holds it. None when the settings key cannot be opened or
    // created, or the file cannot be read or written, or a counter value is of the wrong kind;
    // counterProblem_ then says which, for the caller to tell.
    std::optional<CounterDecision> UpdateIpeiCounter(const std::function<CounterDecision(const QStringList&)>& rule);
    // The same for a rule that may ask: its question goes to the operator outside the lock,
    // and on Yes the rule runs again with it confirmed. A declined question ends in Ask.
    std::optional<CounterDecision> DecideOnIpeiCounter(
        const std::function<CounterDecision(const QStringList& stored, const QString& confirmed)>& rule);
    // The operator has pressed Return in, or left, the Set IPEI edit of this index.
    void IpeiEditReturned(int index);
    void IpeiEditLeft(int index);
    // Sends the set-IPEI mail BB 12 with the five IPEI bytes.
    void SendIpei(const IpeiBytes& ipei);
    // Tells the operator why no IPEI is assigned or the counter is not written.
    void RefuseIpei(const QString& message);
    // Logs a text for the operator, and shows it in a box (with the caption) as well when the
    // log window is not shown or boxAlways is set.
    void Tell(const QString& text, const char* caption, bool boxAlways = false);
    // An end test that fails: its log text, after the reason when there is one; in a box with
    // the caption "Test Failure" as well when the log window is not shown.
    void FailEndTest(const QString& text, const QString& reason = QString());
    // The unit read last gets no IPEI, for the reason given.
    void RefuseAssignment(const QString& reason, bool boxAlways);
    // Sends the set-IPEI mail and asks for the all-info report that tells whether it was taken.
    void SendIpeiAndRead(const IpeiBytes& ipei);
    // The start-up sequence: windows, settings, customisation, feature bits, page defaults.
    void StartUp();
    void ApplyFeatureBits();
    // Connects the controls of the handset pages to their handlers.
    void ConnectPages();
    void ConnectKvTestPage();
    void StartTone(const QComboBox* frequencyBox);
    void FillPrinterSelection();
    // Starts the queries of the printer list and the default printer.
    void QueryPrinterSelection();
    // Fills the printer list from the server's answer and presets its default printer.
    void ShowPrinterSelection(const PrinterSelection& selection);
    // Before a label: with no printer chosen, fills the printer list from the server (asking
    // again, or waiting for the queries already running) while the windows keep painting.
    // False when the main window was closed during the wait: the label is dropped.
    bool AwaitLabelPrinter();
    void Log(const std::string& line);

    QLabel* statusPanels_[2];
    std::unique_ptr<FlashHandler> flashHandler_;
    // Held in factory mode: one running tool owns a folder's register and IPEI counter.
    FileLock factoryLock_;
    // The window settings as this run last read them or wrote them, by their paths from the
    // root ("\Software\VAM\MX7\COMPORT"): a close writes only the values that differ, so
    // that values which another run wrote meanwhile are kept.
    QMap<QString, QVariant> savedSettings_;
    // The counter's texts at the last read or write of the settings file.
    QStringList storedIpeiTexts_;
    // Why the last UpdateIpeiCounter decided nothing: "Unable to write the IPEI counter to …"
    // or the registry's text for a value of the wrong kind, ended by a full stop.
    QString counterProblem_;
    // The settings file's content whose counter a refresh failed to read and reported.
    std::optional<QByteArray> failedIpeiRead_;
    QFileSystemWatcher* settingsWatch_ = nullptr;
    // The handsets at the factory station, from their reads to their labels and log lines.
    UnitOnTheLine line_;
    // Windows that live as long as the application (the others are children of this window).
    std::unique_ptr<TAudioForm> audioForm_;
    std::unique_ptr<TFirmwareForm> firmwareForm_;
    std::unique_ptr<TPICForm> picForm_;
    std::unique_ptr<TMonitorForm> monitorForm_;
    std::unique_ptr<TAboutForm> aboutForm_;
    // The printer list's queries while the server has not answered; none afterwards.
    std::unique_ptr<PrinterQuery> printerQuery_;
};

extern TMainForm* MainForm;
// Copy of the registry value CAFE: bit 0 engineering pages, bit 1 factory test.
extern uint32_t FeatureBits;
// Set once a configuration reply has arrived.
extern bool ConfigRead;
