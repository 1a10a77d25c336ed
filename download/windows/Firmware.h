#pragma once
// The Firmware window: "Start Firmware only" runs the flash loader DM4 as a child process on
// the flash file and COM port and shows its output; "Start Firmware and Audio" starts the
// tool's own boot-mode download; "Generate Combined File" writes "mx6.bin". The last two
// buttons are hidden.

#include "ui_FirmwareForm.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <vector>

class LogMemo;
class QProcess;

class TFirmwareForm : public QWidget {
    Q_OBJECT
public:
    explicit TFirmwareForm(QWidget* parent = nullptr);
    ~TFirmwareForm() override;

    void BrowseFlashFileButtonClick();
    void StartDownloadButtonClick();
    void StartBothFirmwareAndAudioButtonClick();
    void FirmwareGenCombinedFileButtonClick();
    // Lets the download button span its row (the window without the engineering pages).
    void WidenDownloadButton();

    // Runs the flash loader on the flash file and the port; returns when it has ended.
    void RunFlashLoader(const QString& path, const QString& portName);
    // Runs the command line hidden with its output piped into the memo; returns when it ended.
    // The loader ends with the tool and when the window is closed.
    void RunProcess(const QString& commandLine);
    // Ends a running loader (the window or the tool closes) and returns once it has ended;
    // RunProcess then sees the end and returns.
    void EndLoader();
    // Moves the output waiting in the pipe into the memo as one entry.
    void ReadLoaderOutput();
    // Reads the flash file of the edit and hands its firmware to the flash handler.
    bool LoadFlashFile();

    // At most this much of the loader's output is taken per read.
    static constexpr qint64 PipeBufferSize = 8192;
    // The loader's output is read this often while it runs.
    static constexpr int ReadIntervalMs = 500;
    // Within an interval, how often the end of the loader is looked for.
    static constexpr int LoaderPollMs = 20;
    // A killed loader is waited for at most this long.
    static constexpr int KilledLoaderWaitMs = 5000;

    QString FlashFileName;
    // The bytes of the flash file read last; the flash handler's firmware points into them.
    std::vector<uint8_t> FlashFileBuffer;
    // While set, the main window's serial poll hands every received byte to the flash handler.
    uint8_t FlashMode = 0;

    Ui::FirmwareForm ui;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Reads the flash file of the edit into FlashFileBuffer; false when it cannot be opened or
    // read. A short read is logged; for the combined file a file that does not open as well.
    bool ReadFlashFile(bool forCombinedFile);
    // False, with a log line, for firmware that does not fit its blocks.
    bool FirmwareFits(uint32_t length);
    // Core boot and the Connect handling before a download.
    void PrepareDownload();
    // Waits up to the read interval for the child to end, keeping the windows painted and
    // acting on close requests, which end the child.
    bool WaitForLoaderEnd(QProcess& process);

    QProcess* process_ = nullptr;
    // The memo, bounded as the log window.
    LogMemo* memo_;
};

extern TFirmwareForm* FirmwareForm;
