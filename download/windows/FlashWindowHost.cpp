/*
 * Connects the flash handler to the Qt windows: each FlashHost call is forwarded to the main,
 * firmware, COM-port or monitor window. WindowHost holds no state of its own, so the form pointers
 * must be valid before the first call. RefuseWhileDownloading works the other way round and asks
 * the handler whether it is running.
 */
#include "FlashWindowHost.h"

#include "Comform.h"
#include "Comport.h"
#include "Dialogs.h"
#include "Firmware.h"
#include "Flashhandler.h"
#include "Monitor.h"
#include "Mx7.h"

#include <QProgressBar>
#include <QThread>
#include <algorithm>

namespace {

class WindowHost : public FlashHost {
public:
    void ClosePort() override { MainForm->Port.reset(); }

    bool OpenPort(int rate) override
    {
        // The new SerialPort is built before the assignment destroys the old one, so call
        // ClosePort first when both would use the same COM port. After a failed open, Port still
        // holds an object, just not an open one.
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
        // QProgressBar ignores a value outside its range, so an overshoot is pinned instead: 120
        // with a maximum of 100 shows 100.
        bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
    }
    int ProgressMaximum() override { return FirmwareForm->ui.ProgressBar1->maximum(); }

    bool AskYesNo(const std::string& text) override
    {
        return Dialogs::Current().MessageBox(QString::fromStdString(text), "Info", Dialogs::YesNo) == Dialogs::IdYes;
    }

    void Pause(int milliseconds) override { QThread::msleep(static_cast<unsigned long>(milliseconds)); }
};

}  // namespace

FlashHost* WindowFlashHost()
{
    // Built on the first call and shared by every caller, who must not delete it.
    static WindowHost host;
    return &host;
}

bool RefuseWhileDownloading()
{
    if (!FlashHandlerInstance->Running())
        return false;
    Dialogs::Current().MessageBox("A download is running", "Info", Dialogs::Ok);
    return true;
}
