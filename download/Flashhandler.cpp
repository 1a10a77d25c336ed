#include "Flashhandler.h"

FlashHandler* FlashHandlerInstance = nullptr;

void FlashHandler::DispatchFlashEvent(int /*event*/, uint8_t /*byte*/)
{
    // Only the idle state exists so far, and it takes no event.
}
