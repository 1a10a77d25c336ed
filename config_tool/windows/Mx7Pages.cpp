// The main window's Configuration and Info/Status pages: reading and writing the handset's
// configuration parameters and direct-call numbers, and requesting its information and
// status. Every button sends one mail and returns; the replies come back through the dispatch.

#include "ConfigParameters.h"
#include "Dialogs.h"
#include "FieldConversion.h"
#include "Mx7.h"

#include <QAbstractButton>
#include <QSlider>
#include <algorithm>
#include <iterator>

namespace {

// A check box as its bit of a parameter.
uint8_t Bit(const QAbstractButton* checkBox, uint8_t weight)
{
    // The weight may cover several bits: the charging boxes use 3 and 12. Callers add the results,
    // which equals a bitwise OR only while the weights of one parameter share no bit.
    return checkBox->isChecked() ? weight : 0;
}

// Index of sender among buttons, -1 when it is none of them.
int IndexOfSender(QObject* sender, std::initializer_list<QAbstractButton*> buttons)
{
    // Compares pointers, so the position in the list is the row number. The list must keep the
    // order of the arrays in DirectCallRow, or a button would act on another row's fields.
    const auto found = std::find(buttons.begin(), buttons.end(), sender);
    return found == buttons.end() ? -1 : static_cast<int>(found - buttons.begin());
}

}  // namespace

// Needs the widgets of ui to exist, and must run only once: a second call would add a second set
// of connections, and each click would then send its mail twice.
void TMainForm::ConnectPages()
{
    const auto onClick = [this](QAbstractButton* button, void (TMainForm::*handler)()) {
        // The handler is captured by value because the parameters of onClick are gone when the
        // click comes. With this as context, the connection ends with the window.
        connect(button, &QAbstractButton::clicked, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    // valueChanged also fires when code moves the slider, not just the user, so the value labels
    // follow a setValue too. Setting the value it already has fires nothing.
    const auto onMove = [this](QSlider* trackBar, void (TMainForm::*handler)()) {
        connect(trackBar, &QSlider::valueChanged, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    onClick(ui.GetInfoButton, &TMainForm::GetInfoButtonClick);
    onClick(ui.GetStatusButton, &TMainForm::GetStatusButtonClick);
    onClick(ui.ReadAllConfigButton, &TMainForm::ReadAllConfigButtonClick);
    onClick(ui.SetAllConfigButton, &TMainForm::SetAllConfigButtonClick);
    onMove(ui.SpeechVolumeTrackBar, &TMainForm::SpeechVolumeTrackBarChange);
    onMove(ui.RingingVolumeTrackBar, &TMainForm::RingingVolumeTrackBarChange);
    onMove(ui.NightModeIntensityTrackBar, &TMainForm::NightModeIntensityTrackBarChange);
    // Each lambda keeps its own copy of the button pointer, from which the handler finds the row.
    for (QAbstractButton* read : {ui.DirectCallReadButton1, ui.DirectCallReadButton2, ui.DirectCallReadButton3,
                                  ui.DirectCallReadButton4})
        connect(read, &QAbstractButton::clicked, this, [this, read] { Guarded([this, read] { DirectCallReadButtonClick(read); }); });
    for (QAbstractButton* write : {ui.DirectCallWriteButton1, ui.DirectCallWriteButton2, ui.DirectCallWriteButton3,
                                   ui.DirectCallWriteButton4})
        connect(write, &QAbstractButton::clicked, this, [this, write] { Guarded([this, write] { DirectCallWriteButtonClick(write); }); });

    onClick(ui.StartToneGeneratorButton, &TMainForm::StartToneGeneratorButtonClick);
    onClick(ui.StopToneGeneratorButton, &TMainForm::StopToneGeneratorButtonClick);
    onClick(ui.Button9, &TMainForm::Button9Click);
    onClick(ui.EnableHardwareTestButton, &TMainForm::EnableHardwareTestButtonClick);
    onClick(ui.GetAllInfoButton, &TMainForm::GetAllInfoButtonClick);
    onClick(ui.TestModeLEDControlButton, &TMainForm::TestModeLEDControlButtonClick);
    onClick(ui.TestModeGetBatteryButton, &TMainForm::TestModeGetBatteryButtonClick);
    onClick(ui.TestmodeStartToneGeneratorButton, &TMainForm::TestmodeStartToneGeneratorButtonClick);
    onClick(ui.TestModeStopToneGeneratorButton, &TMainForm::TestModeStopToneGeneratorButtonClick);
    onClick(ui.TestModeVLOCButton, &TMainForm::TestModeVLOCButtonClick);
    onClick(ui.DebugOnButton, &TMainForm::DebugOnButtonClick);
    onClick(ui.DebugOffButton, &TMainForm::DebugOffButtonClick);
    onClick(ui.ProductionInfoButton, &TMainForm::ProductionInfoButtonClick);
}

void TMainForm::GetInfoButtonClick()
{
    SendMail({0xED, 0x02});
}

void TMainForm::GetStatusButtonClick()
{
    SendMail({0xED, 0x03});
}

void TMainForm::ReadAllConfigButtonClick()
{
    SendMail(ReadAllConfigMail(FeatureBits & 2));
}

void TMainForm::SetAllConfigButtonClick()
{
    // Without a configuration read first, the controls may not show what the handset holds, and
    // the mail below overwrites all these parameters at once. Any answer but OK sends nothing.
    if (!ConfigRead &&
        Dialogs::Current().MessageBox("Previous configuration not read - continue?", "Warning", Dialogs::OkCancel) !=
            Dialogs::IdOk)
        return;
    // After the two leading bytes the mail is a run of pairs, parameter number and then one value
    // byte, so an entry must be added or removed as a pair. Flags are packed by weight: both
    // charging boxes give 3 + 12 = 15, and the battery boxes leave bits 4 and 5 zero. Night mode
    // keeps its box in bit 0 and the slider above it: checked with slider 5 gives 1 + 2 * 5 = 11.
    std::vector<uint8_t> mail = {
        0xED, 0x01,
        0x10, ConfigByte(ui.RingingMelodyComboBox->currentIndex()),
        0x11, ConfigByte(ui.RingingVolumeTrackBar->value()),
        0x12, ConfigByte(ui.SpeechVolumeTrackBar->value()),
        0x13, ConfigByte(ui.AutoAnswerComboBox->currentIndex()),
        0x14, static_cast<uint8_t>(Bit(ui.VibratorEnabledRingingCheckBox, 1) + Bit(ui.VibratorEnabledButtonCheckBox, 2)),
        0x15, Bit(ui.OutOfRangeCheckBox, 1),
        0x16, static_cast<uint8_t>(Bit(ui.BatteryBit0CheckBox, 1) + Bit(ui.BatteryBit1CheckBox, 2) +
                                   Bit(ui.BatteryBit2CheckBox, 4) + Bit(ui.BatteryBit3CheckBox, 8) +
                                   Bit(ui.BatteryBit6CheckBox, 64) + Bit(ui.BatteryBit7CheckBox, 128)),
        0x17, static_cast<uint8_t>(Bit(ui.ChargingCheckBox, 3) + Bit(ui.ChargingAudioCheckBox, 12)),
        0x1B, PowerOffSeconds(),
        0x1C, ConfigByte(Bit(ui.NightModeCheckBox, 1) + 2 * ui.NightModeIntensityTrackBar->value()),
        0x1D, 0x01,
    };
    // Parameter 0x28 goes out only under the same feature bit that ReadAllConfigButtonClick passes
    // on when it builds its request.
    if (FeatureBits & 2)
        mail.insert(mail.end(), {0x28, 0x00});
    mail.insert(mail.end(), {0x29, Bit(ui.CallAlertingCheckBox, 1)});
    SendMail(mail);
}

uint8_t TMainForm::PowerOffSeconds() const
{
    return PowerOffSecondsOfIndex(ui.PowerOffTimeoutComboBox->currentIndex());
}

void TMainForm::SendSpeechVolume()
{
    // Changes the speech volume without the other controls' values, so it needs no configuration
    // read first. The closing pair 0x1D, 0x01 is the same as in the full mail.
    SendMail({0xED, 0x01, 0x12, ConfigByte(ui.SpeechVolumeTrackBar->value()), 0x1D, 0x01});
}

void TMainForm::SpeechVolumeTrackBarChange()
{
    // Updates only the label; moving the slider sends nothing to the handset. The value travels
    // with SendSpeechVolume or SetAllConfigButtonClick.
    ui.SpeechVolumeValLabel->setText(QString::number(ui.SpeechVolumeTrackBar->value()));
}

void TMainForm::RingingVolumeTrackBarChange()
{
    ui.RingingVolumeValLabel->setText(QString::number(ui.RingingVolumeTrackBar->value()));
}

void TMainForm::NightModeIntensityTrackBarChange()
{
    // Shows the slider's own value, not the byte sent, which holds it doubled plus the check box
    // bit.
    ui.NightModeValLabel->setText(QString::number(ui.NightModeIntensityTrackBar->value()));
}

void TMainForm::DirectCallReadButtonClick(QObject* sender)
{
    const int row = IndexOfSender(sender, {ui.DirectCallReadButton1, ui.DirectCallReadButton2,
                                           ui.DirectCallReadButton3, ui.DirectCallReadButton4});
    // A sender outside the four buttons gives -1 and sends nothing.
    if (row >= 0)
        SendMail(DirectCallReadMail(row));
}

void TMainForm::DirectCallWriteButtonClick(QObject* sender)
{
    const int row = IndexOfSender(sender, {ui.DirectCallWriteButton1, ui.DirectCallWriteButton2,
                                           ui.DirectCallWriteButton3, ui.DirectCallWriteButton4});
    if (row < 0)
        return;
    QLineEdit* edit = nullptr;
    QComboBox* comboBox = nullptr;
    DirectCallRow(row, edit, comboBox);
    // The number goes out as Latin-1, one byte per character. The call type is the box's index,
    // which is -1 while nothing is selected.
    SendMail(DirectCallWriteMail(row, comboBox->currentIndex(), edit->text().toLatin1().toStdString()));
}

// Hands back the two controls of a row through its reference parameters. The row is not checked
// here: it must be 0 to 3, which both callers ensure before the call.
void TMainForm::DirectCallRow(int row, QLineEdit*& edit, QComboBox*& comboBox) const
{
    QLineEdit* const edits[] = {ui.DirectCallNumberEdit1, ui.DirectCallNumberEdit2, ui.DirectCallNumberEdit3,
                                ui.DirectCallNumberEdit4};
    QComboBox* const comboBoxes[] = {ui.DirectCallComboBox1, ui.DirectCallComboBox2, ui.DirectCallComboBox3,
                                     ui.DirectCallComboBox4};
    edit = edits[row];
    comboBox = comboBoxes[row];
}

// Shows one direct-call entry in its row: item[1] is the row, item[2] the call type, and the
// number starts at item[3]. The caller must supply an item long enough for all of these, as no
// length comes with the pointer.
void TMainForm::ShowDirectCall(const uint8_t* item)
{
    const int row = item[1];
    // The row comes from a byte and cannot be negative, so the upper bound is enough to protect
    // the array access in DirectCallRow.
    if (row > 3)
        return;
    QLineEdit* edit = nullptr;
    QComboBox* comboBox = nullptr;
    DirectCallRow(row, edit, comboBox);
    // A call type beyond the box's items would clear its selection; it is left as it was.
    if (item[2] != 0xFF && item[2] < comboBox->count())
        comboBox->setCurrentIndex(item[2]);
    const uint8_t* number = item + 3;
    if (number[3] == 0xFF)
        return;
    // The number ends at its first zero byte, or fills the whole field when there is none. The
    // bytes '1', '2', '3', 0 show "123"; a zero in first place empties the edit.
    const auto* end = std::find(number, number + DirectCallNumberSize, uint8_t{0});
    edit->setText(QString::fromLatin1(reinterpret_cast<const char*>(number), static_cast<qsizetype>(end - number)));
}
