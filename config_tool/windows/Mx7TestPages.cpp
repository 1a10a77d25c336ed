// The main window's Test and Hardware Test pages and the Production Info group: commands of
// the handset's test task (mails BB). Test mode, all info and debug write their frames to the
// port themselves; the rest go through SendMail.

#include "Dialogs.h"
#include "FieldConversion.h"
#include "Mx7.h"
#include "ToneTable.h"

// Shared by both tone start buttons, which differ only in the combo box they pass. Text that is
// not a number makes StrToInt throw ConversionError, which leaves the handler before anything is
// sent. An empty mail from ToneStartMail means there is nothing to send, and the click then ends
// without a message.
void TMainForm::StartTone(const QComboBox* frequencyBox)
{
    const std::vector<uint8_t> mail = ToneStartMail(StrToInt(frequencyBox->currentText()));
    if (!mail.empty())
        SendMail(mail);
}

void TMainForm::StartToneGeneratorButtonClick()
{
    StartTone(ui.ToneGeneratorComboBox);
}

void TMainForm::StopToneGeneratorButtonClick()
{
    SendMail({0xBB, 0x04, 0x02});
}

void TMainForm::Button9Click()
{
    // The frequency must convert, although the command does not carry it.
    StrToInt(ui.ToneGeneratorComboBox->currentText());
    // Reached only when the conversion above did not throw, so a bad frequency text keeps this
    // mail from going out.
    SendMail({0xBB, 0x04, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00});
}

void TMainForm::EnableHardwareTestButtonClick()
{
    // The check box is read at the moment of the click, so this one button sends both states: 1
    // when checked, 0 when not.
    WriteMailFrame({0xBB, 0x01, static_cast<uint8_t>(ui.TestModeCheckBox->isChecked() ? 1 : 0)});
}

void TMainForm::GetAllInfoButtonClick()
{
    WriteMailFrame({0xBB, 0x0C});
}

void TMainForm::TestModeLEDControlButtonClick()
{
    const int command = StrToInt(ui.TestModeLEDCommandEdit->text());
    const int data = StrToInt(ui.TestModeLEDDataEdit->text());
    // Both fields are converted before the mail is built, so a bad value in either one sends
    // nothing. The casts keep the low byte of each number.
    SendMail({0xBB, 0x02, static_cast<uint8_t>(command), static_cast<uint8_t>(data)});
}

void TMainForm::TestModeGetBatteryButtonClick()
{
    SendMail({0xBB, 0x03, 0x01});
}

void TMainForm::TestmodeStartToneGeneratorButtonClick()
{
    StartTone(ui.TestModeToneGeneratorComboBox);
}

void TMainForm::TestModeStopToneGeneratorButtonClick()
{
    SendMail({0xBB, 0x04, 0x02});
}

void TMainForm::TestModeVLOCButtonClick()
{
    SendMail({0xBB, 0x06, static_cast<uint8_t>(ui.TestModeVLOCCheckBox->isChecked() ? 1 : 0)});
}

void TMainForm::DebugOnButtonClick()
{
    WriteMailFrame({0xBB, 0x22, 0x01});
}

void TMainForm::DebugOffButtonClick()
{
    WriteMailFrame({0xBB, 0x22, 0x00});
}

// The year is checked first and has its own messages. The four other fields are read only after it
// has passed, and a number among them that does not convert leaves through the exception, again
// with nothing sent.
void TMainForm::ProductionInfoButtonClick()
{
    int year = 0;
    try {
        year = StrToInt(ui.ProductionInfoYearEdit->text());
    } catch (const ConversionError&) {
        Dialogs::Current().MessageBox("Production year unknown", "Warning", Dialogs::Ok);
        return;
    }
    if (year <= 2013) {
        Dialogs::Current().MessageBox("Production year must be > 2013", "Warning", Dialogs::Ok);
        return;
    }
    // The comparison is exact: every other text, an empty one included, gives type 0.
    const uint8_t type = ui.ProductionInfoHWTypeComboBox->currentText() == "MX7" ? 1 : 0;
    const int major = StrToInt(ui.ProductionInfoHWMajorEdit->text());
    const int minor = StrToInt(ui.ProductionInfoHWMinorEdit->text());
    const int week = StrToInt(ui.ProductionInfoWeekEdit->text());
    // The year travels as its offset from 2000 in one byte, so 2014, the first year the check
    // above lets through, is sent as 14.
    SendMail({0xBB, 0x08, type, static_cast<uint8_t>(major), static_cast<uint8_t>(minor), static_cast<uint8_t>(week),
              static_cast<uint8_t>(year - 2000)});
}
