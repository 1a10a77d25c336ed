#pragma once
// The tool's boot-mode download: one state machine driven by the start of a download, each
// received serial byte and the expiry of the main window's state time-out.

#include <cstdint>

enum FlashEvent { FlashEventStart = 1, FlashEventByte = 2, FlashEventTimeout = 3 };

class FlashHandler {
public:
    // The handler's only entry: runs the routine of the current state for the event.
    void DispatchFlashEvent(int event, uint8_t byte);

    int32_t FlashState = 0;             // 0: idle
    uint8_t* AudioImage = nullptr;      // the Audio window's audio-prompt image
};

extern FlashHandler* FlashHandlerInstance;
