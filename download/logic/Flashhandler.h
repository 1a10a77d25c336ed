#pragma once
// The tool's boot-mode download: one state machine driven by the start of a download, each
// received serial byte and the expiry of the main window's state time-out. It gets a loader
// running on the handset's chip (the built-in boot code through the chip's boot ROM, or the
// loader of a running handset) and drives it in loader frames to erase flash and program the
// firmware image and the audio-prompt image, or the audio image alone.
//
// The handler reaches the port, the timers, the log and the progress bar only through its
// host, so the state machine runs without windows.

#include "LoaderFrame.h"

#include <cstdint>
#include <string>

enum FlashEvent { FlashEventStart = 1, FlashEventByte = 2, FlashEventTimeout = 3 };

enum FlashStateNumber {
    FlashStateIdle = 0,
    FlashStateBootChars = 1,
    FlashStateBootAck = 2,
    FlashStateBootChecksum = 3,
    FlashStateEraseStart = 4,
    FlashStateLoaderInfo = 6,
    FlashStateEraseReply = 7,
    FlashStateProgramFirmware = 8,
    FlashStateFirmwareDone = 9,
    FlashStateResetReply = 10,
    FlashStatePageEraseStart = 11,
    FlashStatePageErase = 12,
    FlashStateProgramAudio = 13,
    FlashStateAudioDone = 14,
    FlashStateReopenLoader = 15,
    FlashStateReadCpuId = 16,
};

// What the handler needs around it: the main window's port and timers, the Firmware window's
// flash mode and progress bar, the COM-port window's Connect box and the log window.
class FlashHost {
public:
    virtual ~FlashHost() = default;
    // Deletes the port (closing it), if there is one.
    virtual void ClosePort() = 0;
    // Opens a new port at the rate on the COM-port window's port name; true when it opened.
    // A failed open has shown the port's own message and leaves a port that is not open.
    virtual bool OpenPort(int rate) = 0;
    virtual void WritePort(const uint8_t* bytes, std::size_t count) = 0;
    virtual void StartStateTimer(int milliseconds) = 0;
    virtual void StopStateTimer() = 0;
    virtual void SetComportTimer(bool running) = 0;
    virtual void SetFlashMode(bool on) = 0;
    virtual bool ConnectChecked() = 0;
    virtual bool FirmwareAndAudio() = 0;
    // The boot code bytes the starter chose.
    virtual const uint8_t* BootCode() = 0;
    virtual void Log(const std::string& line) = 0;
    virtual void SetProgressMaximum(int maximum) = 0;
    virtual void SetProgressPosition(int position) = 0;
    virtual int ProgressMaximum() = 0;
    // A Yes/No box captioned "Info"; true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;
    virtual void Pause(int milliseconds) = 0;
};

class FlashHandler {
public:
    explicit FlashHandler(FlashHost* host = nullptr) : Host(host) {}

    // The handler's only entry: runs the routine of the current state for the event.
    void DispatchFlashEvent(int event, uint8_t byte);
    // Ends a run: idle, polling stopped, flash mode cleared, port deleted; reopened at 115200
    // with polling when Connect is ticked.
    void FinishFlash();
    // A run is under way (a new start is refused until it ends).
    bool Running() const { return FlashState != FlashStateIdle; }

    static constexpr int BlockSize = 8192;
    static constexpr int FirstAudioBlock = 48;
    static constexpr int FirstErasePage = 192;
    static constexpr int EndErasePage = 384;

    FlashHost* Host = nullptr;

    int32_t BootCharCount = 0;
    int32_t RetryCount = 0;
    int32_t ErasePage = 0;
    int32_t FirmwarePosition = 0;
    uint8_t BootCodeChecksum = 0;
    int32_t BlockNumber = 0;
    bool LastBlock = false;
    int32_t AudioPosition = 0;
    int32_t FlashState = FlashStateIdle;
    int32_t FirmwareLength = 0;
    int32_t AudioLength = 0;
    const uint8_t* FirmwareData = nullptr;
    uint8_t* AudioImage = nullptr;
    bool AudioOnly = false;
    // The reply receiver: RxFrame, RxLength and DeframeState.
    LoaderDeframer Receiver;

private:
    void Idle(int event);
    void BootChars(int event, uint8_t byte);
    void BootAck(int event, uint8_t byte);
    void BootChecksum(int event, uint8_t byte);
    void EraseStart(int event);
    void PageEraseStart(int event);
    void ReopenLoader(int event);
    // The states that read reply frames; a completed frame goes to the state's judge.
    void FrameState(int event, uint8_t byte);
    void FrameTimeout();
    void JudgeFrame();
    void ReadCpuIdFrame();
    void LoaderInfoFrame();
    void EraseReplyFrame();
    void ProgramFrame(bool audio);
    void ImageDoneFrame(bool audio);
    void ResetReplyFrame();
    void PageEraseFrame();
    void SendRetryCommand(uint8_t letter);

    void Reopen(int rate);
    void Log(const std::string& line);
    void SendLoaderFrame(const uint8_t* payload, std::size_t length);
    void SendCommand(uint8_t letter);
    void SendBlock(const uint8_t* data, int32_t& position, int32_t length);
    void SendFirmwareBlock();
    void SendAudioBlock();
    void SendPageErase(int32_t page);
    void StartAudioBlocks(int progressMaximum);
    void GoOnAfterLoaderInfo();
};

extern FlashHandler* FlashHandlerInstance;

// The boot-ROM size of the built-in boot code and its bytes.
uint32_t BootCodeImageLength();
const uint8_t* BootCodeImageBytes();
