#pragma once
// What the Firmware and Audio windows need of the rest of the tool: the PIC window's core
// boot and reset, the COM-port window's connection, the log window and the main window's
// download state. The main window implements it and installs it before it creates them.

#include <QString>
#include <cstdint>

class DownloadHost {
public:
    virtual ~DownloadHost() = default;

    // The PIC window's core boot and reset sequences.
    virtual void BootCore() = 0;
    virtual void ResetCore() = 0;
    // Ticks Connect in the COM-port window unless it is ticked already.
    virtual void Connect() = 0;
    // The COM port chosen in the COM-port window.
    virtual QString PortName() = 0;
    // One entry in the log window.
    virtual void Log(const QString& line) = 0;
    // What the flash handler reads of the main window: whether a combined firmware and audio
    // download runs, and the boot code to send to the boot ROM.
    virtual void SetFirmwareAndAudio(bool combined) = 0;
    virtual void SetBootCode(const uint8_t* code) = 0;
    // The main window's text of the last WAV file check that failed.
    virtual QString& WavErrorText() = 0;
};

// The tool's host of the download windows; set while the main window lives.
extern DownloadHost* DownloadHostInstance;

// A download is under way: says so in a message box and returns true. Starts, and everything
// that rebuilds the images the download reads, wait until it has ended.
bool RefuseWhileDownloading();
