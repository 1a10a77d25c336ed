#include "Flashhandler.h"

#include "Comform.h"
#include "Comport.h"
#include "Firmware.h"
#include "Mx7.h"

#include <QTimer>

FlashHandler* FlashHandlerInstance = nullptr;

namespace {

constexpr int HandsetRate = 115200;

}  // namespace

void FlashHandler::DispatchFlashEvent(int /*event*/, uint8_t /*byte*/)
{
    // Only the idle state exists so far, and it takes no event.
}

void FlashHandler::FinishFlash()
{
    FlashState = FlashStateIdle;
    MainForm->ComportTimer->stop();
    FirmwareForm->FlashMode = 0;
    MainForm->Port.reset();
    if (ComportForm->ui.ComportConnectCheckBox->isChecked()) {
        // Kept even when it did not open: the port has shown its message, and the poll reads
        // nothing from a closed port.
        MainForm->Port = std::make_unique<SerialPort>(HandsetRate, ComportForm->ui.ComportComboBox->currentText());
        MainForm->ComportTimer->start();
    }
}
