// The main window's "KV Test" page: direct commands to the handset's DSP, codec, EEPROM and
// audio-tuning settings. Each handler builds its serial frame itself and writes it straight to
// the port, whatever the link mode; nothing waits for a reply.

#include "FieldConversion.h"
#include "MailFrame.h"
#include "Mx7.h"

namespace {

constexpr uint8_t PrintDspBlocks = 0x47;  // 'G'
constexpr uint8_t StartCodec = 0x48;      // 'H'
constexpr uint8_t StopCodec = 0x49;       // 'I'

constexpr uint8_t TestTask = 0xBB;

}  // namespace

void TMainForm::ConnectKvTestPage()
{
    const struct {
        QPushButton* button;
        void (TMainForm::*handler)();
    } buttons[] = {{ui.DSPTest1Button, &TMainForm::DSPTest1ButtonClick},
                   {ui.StopCodecButton, &TMainForm::StopCodecButtonClick},
                   {ui.QLPTraceButton, &TMainForm::QLPTraceButtonClick},
                   {ui.Button8, &TMainForm::Button8Click},
                   {ui.WriteEepromButton, &TMainForm::WriteEepromButtonClick},
                   {ui.SetAudioTuningButton, &TMainForm::SetAudioTuningButtonClick},
                   {ui.SetAudioDefaultButton, &TMainForm::SetAudioDefaultButtonClick}};
    for (const auto& entry : buttons) {
        const auto handler = entry.handler;
        connect(entry.button, &QPushButton::clicked, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    }
    // The eight start-codec buttons share one handler; each names its codec by its tag.
    for (QPushButton* button : {ui.StartCodecButton1, ui.Button1, ui.Button2, ui.Button3, ui.Button4, ui.Button5,
                                ui.Button6, ui.Button7}) {
        connect(button, &QPushButton::clicked, this,
                [this, button] { Guarded([this, button] { StartCodecButton1Click(button); }); });
    }
}

void TMainForm::DSPTest1ButtonClick()
{
    WriteRawFrame(BuildCommandFrame(PrintDspBlocks, {0x00}));
}

void TMainForm::StartCodecButton1Click(QObject* button)
{
    const auto codec = static_cast<uint8_t>(button->property("Tag").toInt());
    WriteRawFrame(BuildCommandFrame(StartCodec, {0x01, codec}));
}

void TMainForm::StopCodecButtonClick()
{
    WriteRawFrame(BuildCommandFrame(StopCodec, {0x00}));
}

void TMainForm::QLPTraceButtonClick()
{
    // The gateway libraries are not traced from here; the button stays without an action.
}

void TMainForm::Button8Click()
{
    const int address = StrToInt(ui.EepromEdit->text());
    WriteMailFrame({TestTask, 0x31, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0x10});
}

void TMainForm::WriteEepromButtonClick()
{
    const int address = StrToInt(ui.EepromEdit->text());
    const int value = StrToInt(ui.WriteEEpromEdit->text());
    WriteMailFrame(
        {TestTask, 0x32, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), static_cast<uint8_t>(value)});
}

void TMainForm::SetAudioTuningButtonClick()
{
    WriteMailFrame({TestTask, 0x30, 0x01});
}

void TMainForm::SetAudioDefaultButtonClick()
{
    WriteMailFrame({TestTask, 0x30, 0x02});
}
