/*
 * Carries out what the flash handler and the download windows ask for by acting on the tool's
 * global forms. The two adapters meet in MainForm: the download side sets FirmwareAndAudio and
 * BootCode there, and the flash side reads them back. Form pointers are read at the time of each
 * call, so the hosts can be fetched before the forms exist but used only afterwards.
 */
#include "FlashWindowHost.h"

#include "Comform.h"
#include "Comport.h"
#include "Dialogs.h"
#include "DownloadHost.h"
#include "Firmware.h"
#include "Flashhandler.h"
#include "Monitor.h"
#include "Mx7.h"
#include "Pic.h"

#include <QProgressBar>
#include <QThread>
#include <algorithm>

namespace {

class WindowHost : public FlashHost {
public:
    void ClosePort() override { MainForm->Port.reset(); }

    bool OpenPort(int rate) override
    {
        // A port that fails to open stays in MainForm->Port, so a non-null pointer there does not
        // prove an open port.
        MainForm->Port = std::make_unique<SerialPort>(rate, ComportForm->ui.ComportComboBox->currentText());
        return MainForm->Port->IsOpen();
    }

    void WritePort(const uint8_t* bytes, std::size_t count) override
    {
        if (MainForm->Port)
            MainForm->Port->WriteBytes(bytes, static_cast<int>(count));
    }

    void StartStateTimer(int milliseconds) override { MainForm->StartStateTimer(milliseconds); }
    void StopStateTimer() override { MainForm->StopStateTimer(); }

    void SetComportTimer(bool running) override
    {
        if (running)
            MainForm->ComportTimer->start();
        else
            MainForm->ComportTimer->stop();
    }

    void SetFlashMode(bool on) override { FirmwareForm->FlashMode = on ? 1 : 0; }
    bool ConnectChecked() override { return ComportForm->ui.ComportConnectCheckBox->isChecked(); }
    bool FirmwareAndAudio() override { return MainForm->FirmwareAndAudio; }
    const uint8_t* BootCode() override { return MainForm->BootCode; }
    void Log(const std::string& line) override { MonitorForm->AddLine(QString::fromStdString(line)); }
    void SetProgressMaximum(int maximum) override { FirmwareForm->ui.ProgressBar1->setMaximum(maximum); }
    void SetProgressPosition(int position) override
    {
        QProgressBar* bar = FirmwareForm->ui.ProgressBar1;
        // QProgressBar ignores a value outside its range: with 0 to 100, a position of 120 would
        // leave the bar where it was, while the clamp fills it.
        bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
    }
    int ProgressMaximum() override { return FirmwareForm->ui.ProgressBar1->maximum(); }

    bool AskYesNo(const std::string& text) override
    {
        return Dialogs::Current().MessageBox(QString::fromStdString(text), "Info", Dialogs::YesNo) == Dialogs::IdYes;
    }

    // Blocks the calling thread, so its timers and painting wait too. The cast turns a negative
    // value into a huge one, so milliseconds must be 0 or more.
    void Pause(int milliseconds) override { QThread::msleep(static_cast<unsigned long>(milliseconds)); }
};

class WindowDownloadSide : public DownloadHost {
public:
    void BootCore() override { PICForm->MX6CoreBootButtonClick(); }
    void ResetCore() override { PICForm->MX6ResetButtonClick(); }

    void Connect() override
    {
        if (!ComportForm->ui.ComportConnectCheckBox->isChecked())
            ComportForm->ComportConnectCheckBoxClick();
    }

    QString PortName() override { return ComportForm->ui.ComportComboBox->currentText(); }
    void Log(const QString& line) override { MonitorForm->AddLine(line); }
    void SetFirmwareAndAudio(bool combined) override { MainForm->FirmwareAndAudio = combined; }
    // Only the pointer is kept, so the code bytes must stay alive as long as the flash side may
    // read them.
    void SetBootCode(const uint8_t* code) override { MainForm->BootCode = code; }
    QString& WavErrorText() override { return MainForm->WavErrorText; }
};

}  // namespace

FlashHost* WindowFlashHost()
{
    static WindowHost host;
    return &host;
}

DownloadHost* WindowDownloadHost()
{
    // One object for the whole run: the main window's destructor compares DownloadHostInstance
    // with this address.
    static WindowDownloadSide host;
    return &host;
}
