/*
 * Turns each click or slider move into a call of PicCommand, which opens a fresh port, sends
 * either a break or a framed two-byte payload, and leaves that port open in the main window. Core
 * boot and reset chain such calls with waits between them; only their first call is checked, and
 * when it fails the rest is skipped. The main window and the COM-port window must exist before a
 * command is sent, and reset needs the flash handler too.
 */
#include "Pic.h"

#include "BlockingWait.h"
#include "Comform.h"
#include "Comport.h"
#include "FieldConversion.h"
#include "Flashhandler.h"
#include "Mx7.h"
#include "PicFrame.h"

TPICForm* PICForm = nullptr;

namespace {

constexpr int PicRate = 19200;

}  // namespace

TPICForm::TPICForm(QWidget* parent) : QWidget(parent), SendLineBreak([](SerialPort& port) { port.SendBreak(); })
{
    ui.setupUi(this);
    const auto connectClick = [this](QPushButton* button, void (TPICForm::*handler)()) {
        // The member pointer is captured by value because the connection outlives this
        // constructor's locals. Guarded wraps each handler call.
        connect(button, &QPushButton::clicked, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    connectClick(ui.PICActRes, &TPICForm::PICActResClick);
    connectClick(ui.PICDeactRes, &TPICForm::PICDeactResClick);
    connectClick(ui.PICUtxLow, &TPICForm::PICUtxLowClick);
    connectClick(ui.PICUtxHigh, &TPICForm::PICUtxHighClick);
    connectClick(ui.SetLEDAButton, &TPICForm::SetLEDAButtonClick);
    connectClick(ui.SetLEDBButton, &TPICForm::SetLEDBButtonClick);
    connectClick(ui.MX6LOCDebugOnButton, &TPICForm::MX6LOCDebugOnButtonClick);
    connectClick(ui.MX6LOCDebugOffButton, &TPICForm::MX6LOCDebugOffButtonClick);
    connectClick(ui.MX6CoreBootButton, &TPICForm::MX6CoreBootButtonClick);
    connectClick(ui.MX6ResetButton, &TPICForm::MX6ResetButtonClick);
    // Connected after the form has set the start position, which therefore sends nothing.
    connect(ui.LEDVolTrackBar, &QSlider::valueChanged, this, [this] { Guarded([this] { LEDVolTrackBarChange(); }); });
}

TPICForm::~TPICForm()
{
    // The global is cleared only if it still names this window, so destroying another instance
    // leaves it alone.
    if (PICForm == this)
        PICForm = nullptr;
}

// Needs a port object in the main window; PicCommand calls this right after opening one.
void TPICForm::SendPicFrame(const uint8_t* payload, int length)
{
    const std::vector<uint8_t> frame = PicFrame(payload, length);
    MainForm->Port->WriteBytes(frame.data(), static_cast<int>(frame.size()));
}

bool TPICForm::PicCommand(uint8_t command, uint8_t value)
{
    // Deleting the port also ends a break that a previous command left on the line.
    MainForm->Port.reset();
    // The new port is constructed before the assignment would delete an old one. Without the reset
    // above, two objects would hold the same device for a moment.
    MainForm->Port = std::make_unique<SerialPort>(PicRate, ComportForm->ui.ComportComboBox->currentText());
    if (!MainForm->Port->IsOpen()) {
        // A port that failed to open is dropped, so later tests of the pointer see no port instead
        // of a closed one.
        MainForm->Port.reset();
        return false;
    }
    // PicLineBreak is not sent as a command byte, and value is ignored for it.
    if (command == PicLineBreak) {
        SendLineBreak(*MainForm->Port);
    } else {
        const uint8_t payload[2] = {command, value};
        SendPicFrame(payload, 2);
    }
    return true;
}

void TPICForm::PICActResClick() { PicCommand(PicActivateReset, 0); }
void TPICForm::PICDeactResClick() { PicCommand(PicReleaseReset, 0); }
void TPICForm::PICUtxLowClick() { PicCommand(PicUtxLow, 0); }
void TPICForm::PICUtxHighClick() { PicCommand(PicUtxHigh, 0); }

void TPICForm::LEDVolTrackBarChange()
{
    // Each change of the slider's value reopens the port and sends one command, so a drag can
    // cause several.
    PicCommand(PicLedIntensity, PicLedIntensityValue(ui.LEDVolTrackBar->value()));
}

uint8_t TPICForm::LedMask() const
{
    // The order matters: element 0 is Bit1CheckBox and element 4 is Bit5CheckBox.
    const bool bits[5] = {ui.Bit1CheckBox->isChecked(), ui.Bit2CheckBox->isChecked(), ui.Bit3CheckBox->isChecked(),
                          ui.Bit4CheckBox->isChecked(), ui.Bit5CheckBox->isChecked()};
    return PicLedMask(bits);
}

void TPICForm::SetLEDAButtonClick() { PicCommand(PicLedPortA, LedMask()); }
void TPICForm::SetLEDBButtonClick() { PicCommand(PicLedPortB, LedMask()); }
void TPICForm::MX6LOCDebugOnButtonClick() { PicCommand(PicLocatorDebug, 1); }
void TPICForm::MX6LOCDebugOffButtonClick() { PicCommand(PicLocatorDebug, 0); }

// The break stays on the line for the 300 ms wait, because only the next PicCommand deletes the
// port that holds it. The UTX low command goes out before reset is released and the UTX high
// command 500 ms after, so the order of these calls must stay.
void TPICForm::MX6CoreBootButtonClick()
{
    if (!PicCommand(PicLineBreak, 0))
        return;
    BlockingWait::Wait(300);
    PicCommand(PicActivateReset, 0);
    BlockingWait::Wait(100);
    PicCommand(PicUtxLow, 0);
    BlockingWait::Wait(100);
    PicCommand(PicReleaseReset, 0);
    BlockingWait::Wait(500);
    PicCommand(PicUtxHigh, 0);
    // Gives up the port at PicRate, so a caller can open the device at its own rate.
    MainForm->Port.reset();
}

void TPICForm::MX6ResetButtonClick()
{
    if (!PicCommand(PicLineBreak, 0))
        return;
    BlockingWait::Wait(300);
    PicCommand(PicActivateReset, 0);
    BlockingWait::Wait(500);
    PicCommand(PicReleaseReset, 0);
    BlockingWait::Wait(100);
    // Replaces the port left by the last command, which still runs at PicRate, or just closes it
    // when the Connect box is clear.
    FlashHandlerInstance->FinishFlash();
}
