#pragma once
// The tool's boot-mode download: one state machine driven by the start of a download, each
// received serial byte and the expiry of the main window's state time-out.

#include <cstdint>

enum FlashEvent { FlashEventStart = 1, FlashEventByte = 2, FlashEventTimeout = 3 };

enum FlashStateCode { FlashStateIdle = 0 };

class FlashHandler {
public:
    // The handler's only entry: runs the routine of the current state for the event.
    void DispatchFlashEvent(int event, uint8_t byte);
    // Ends a run: back to idle, the serial poll stopped and the received bytes going to the
    // mail receiver again, the port closed; when the COM-port window's Connect box is
    // checked, the handset's port is reopened at 115200 baud and the poll restarted.
    void FinishFlash();

    int32_t FlashState = FlashStateIdle;
    uint8_t* AudioImage = nullptr;      // the Audio window's audio-prompt image
};

extern FlashHandler* FlashHandlerInstance;
