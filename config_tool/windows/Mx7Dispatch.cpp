// The main window's reply dispatch: every mail from the handset is handed on by task and
// opcode, and the handlers write the received values into the pages and the Subscription
// window. A reply shorter than the fields its handler reads is ignored whole, so no handler
// reads beyond the bytes that arrived.

#include "Audiotuning.h"
#include "ConfigParameters.h"
#include "DectIdentity.h"
#include "Monitor.h"
#include "Mx7.h"
#include "Subscription.h"

#include <QString>
#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t AllInfoSize = sizeof(TMainForm::AllInfo);
// Positions of the IPEI text in the all-info reply.
constexpr std::size_t AllInfoIpeiText = 5;
constexpr std::size_t AllInfoIpeiTextSize = 14;
// Position of the unit number in the all-info reply.
constexpr std::size_t AllInfoUnit = 36;

// Mail bytes that arrived behind task and opcode.
std::size_t PayloadCount(std::size_t received)
{
    return received > 2 ? received - 2 : 0;
}

// Text of bytes up to the first zero byte, at most size of them. Handset texts are shown as
// they come, one character per byte.
QString TextUpToZero(const uint8_t* bytes, std::size_t size)
{
    const auto* end = std::find(bytes, bytes + size, uint8_t{0});
    return QString::fromLatin1(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(end - bytes));
}

QString AriField(const uint8_t* ari)
{
    if (std::all_of(ari, ari + 5, [](uint8_t b) { return b == 0xFF; }))
        return "Undefined (FF)";
    return QString::fromStdString(AriToText(ari));
}

// A combo box item selected by a received index; an index beyond the items changes nothing.
void SelectReceivedItem(QComboBox* comboBox, int index)
{
    if (index >= 0 && index < comboBox->count())
        comboBox->setCurrentIndex(index);
}

// A track bar moved by a received position; a position above its maximum changes nothing.
void MoveReceivedPosition(QSlider* trackBar, int position)
{
    if (position <= trackBar->maximum())
        trackBar->setValue(position);
}

}  // namespace

void TMainForm::DispatchMail(const uint8_t* mail, uint8_t length, std::size_t received)
{
    if (received < 2)
        return;
    const uint8_t* p = mail + 2;
    const std::size_t count = PayloadCount(received);
    if (mail[0] == 0xBB) {
        HandleTestReply(mail, received);
        return;
    }
    if (mail[0] != 0xED)
        return;
    switch (mail[1]) {
    case 0x00: HandleAlarmState(p, count); break;
    case 0x01:
        HandleConfigParameters(mail, length, received);
        ConfigRead = true;
        break;
    case 0x02: HandleInfo(p, count); break;
    case 0x03: HandleStatus(p, count); break;
    case 0x06: HandleSubscriptionData(p, count); break;
    default: break;
    }
}

void TMainForm::HandleTestReply(const uint8_t* mail, std::size_t received)
{
    // The audio-tuning reply (0x30) goes to its own window's handler.
    switch (mail[1]) {
    case 0x03: HandleBatteryReply(mail + 2, PayloadCount(received)); break;
    case 0x0C: HandleAllInfo(mail + 2, PayloadCount(received)); break;
    case 0x20: HandleEndTestResult(mail, received); break;
    case 0x30: AudioTuningForm->HandleTuningReply(mail, received); break;
    default: break;
    }
}

void TMainForm::HandleAlarmState(const uint8_t* p, std::size_t count)
{
    if (count >= 1 && p[0] == 2) {
        Log("Alarm by locator");
        return;
    }
    if (count < 2 || p[0] != 1)
        return;
    static const char* const alarms[] = {"Normal Alarm", "Panic Alarm", "Alarm unhandled"};
    if (p[1] < 3)
        Log(alarms[p[1]]);
}

void TMainForm::HandleConfigParameters(const uint8_t* mail, uint8_t length, std::size_t received)
{
    WalkConfigParameters(mail, length, received, [this](const uint8_t* item) {
        const uint8_t v = item[1];
        switch (item[0]) {
        case 0x10: SelectReceivedItem(ui.RingingMelodyComboBox, v); break;
        case 0x11: MoveReceivedPosition(ui.RingingVolumeTrackBar, v); break;
        case 0x12: MoveReceivedPosition(ui.SpeechVolumeTrackBar, v); break;
        case 0x13: SelectReceivedItem(ui.AutoAnswerComboBox, v); break;
        case 0x14:
            if (v <= 3) {
                ui.VibratorEnabledRingingCheckBox->setChecked(v & 1);
                ui.VibratorEnabledButtonCheckBox->setChecked(v & 2);
            }
            break;
        case 0x15: ui.OutOfRangeCheckBox->setChecked(v == 1); break;
        case 0x16:
            ui.BatteryBit0CheckBox->setChecked(v & 0x01);
            ui.BatteryBit1CheckBox->setChecked(v & 0x02);
            ui.BatteryBit2CheckBox->setChecked(v & 0x04);
            ui.BatteryBit3CheckBox->setChecked(v & 0x08);
            ui.BatteryBit6CheckBox->setChecked(v & 0x40);
            ui.BatteryBit7CheckBox->setChecked(v & 0x80);
            break;
        case 0x17:
            if (v <= 15) {
                ui.ChargingCheckBox->setChecked(v & 0x03);
                ui.ChargingAudioCheckBox->setChecked(v & 0x0C);
            }
            break;
        case 0x1B: SelectReceivedItem(ui.PowerOffTimeoutComboBox, PowerOffIndexOfSeconds(v)); break;
        case 0x1C:
            ui.NightModeCheckBox->setChecked(v & 1);
            // No range test here: an intensity beyond the bar puts it at its maximum.
            ui.NightModeIntensityTrackBar->setValue(v >> 1);
            break;
        case DirectCallParameter:
            ShowDirectCall(item);
            Log("CONF_DIRECT_CALL_SET received");
            break;
        case 0x29: ui.CallAlertingCheckBox->setChecked(v != 0xFF && (v & 1)); break;
        default: break;
        }
    });
}

void TMainForm::HandleInfo(const uint8_t* p, std::size_t count)
{
    if (count < 13)
        return;
    ui.HardwareVersionLabel->setText(QString::asprintf("Hardware Version : %d.%d", p[1], p[2]));
    ui.ProductionDateLabel->setText(QString::asprintf("Production date : %d%d", p[3], p[4]));
    ui.FirmwareVersionLabel->setText(QString::asprintf("Firmware Version : %d.%d.%d", p[5], p[6], p[7]));
    ui.SerialNumberLabel->setText(
        QString::asprintf("Serial no : %02X%02X%02X%02X%02X", p[8], p[9], p[10], p[11], p[12]));
}

void TMainForm::HandleStatus(const uint8_t* p, std::size_t count)
{
    if (count < 6)
        return;
    static const char* const modes[] = {"Mode : Idle",    "Mode : Speech",  "Mode : Alarm",
                                        "Mode : Alarm with speech", "Mode : Alarm await melody end",
                                        "Mode : Ringing", "Mode : Calling"};
    ui.StatusModeLabel->setText(p[0] < 7 ? modes[p[0]] : "Mode : Inbetween modes");
    // The bar stops at its limits; the label shows the level as it came.
    ui.BatteryLevelProgressBar->setValue(std::min<int>(p[1], ui.BatteryLevelProgressBar->maximum()));
    ui.BatteryLevelValLabel->setText(QString::number(p[1]));
    if (p[2] == 0)
        ui.ChargingLabel->setText("Charging");
    else if (p[2] == 1)
        ui.ChargingLabel->setText(p[1] == 10 ? "Fully Charged" : "Charging");
    else
        ui.ChargingLabel->setText("Unknown charging mode");
    SubscriptionForm->ui.Shape1->SetBrushColor(p[5] != 0 ? QColor(0x00, 0x80, 0x00) : QColor(0xFF, 0x00, 0x00));
}

void TMainForm::HandleSubscriptionData(const uint8_t* p, std::size_t count)
{
    if (count < 1)
        return;
    auto& sub = SubscriptionForm->ui;
    switch (p[0]) {
    case 1:
        if (count >= 6)
            sub.Edit8->setText(QString::fromStdString(IpeiToText(p + 1)));
        break;
    case 2:
        if (count >= 6)
            sub.Edit9->setText(AriField(p + 1));
        break;
    case 4:
        if (count >= 5) {
            QString code;
            for (int i = 1; i <= 4; ++i)
                if (p[i] != 0xFF)
                    code += QString::asprintf("%02X", p[i]);
            sub.ACEdit->setText(code);
        }
        break;
    case 8:
        if (count >= 6)
            sub.SubscribedToEdit->setText(AriField(p + 1));
        break;
    default: break;
    }
}

void TMainForm::HandleBatteryReply(const uint8_t* p, std::size_t count)
{
    if (count < 3)
        return;
    ui.TestModeBatteryLabel->setText(QString::asprintf("%d mV", p[1] * 256 + p[2]));
}

void TMainForm::HandleAllInfo(const uint8_t* p, std::size_t count)
{
    if (count < AllInfoSize)
        return;
    std::memcpy(AllInfo, p, AllInfoSize);

    const QString ipeiText = TextUpToZero(p + AllInfoIpeiText, AllInfoIpeiTextSize);
    ui.IPEIInHexLabel->setText(QString::asprintf("IPEI in Hex : %02X%02X%02X%02X%02X", p[0], p[1], p[2], p[3], p[4]));
    ui.IPEILabel->setText("IPEI : " + ipeiText);
    ui.IPEInrLabelInput->setText(ipeiText);
    ui.TestModeLabel->setText(p[19] != 0 ? "Testmode : Yes" : "Testmode : No");
    if (p[20] == 1)
        ui.HardwareTypeLabel->setText("Hardware Type : MX7(Wendalith)");
    ui.TestHardwareVersionLabel->setText(QString::asprintf("Hardware Version : %d.%d", p[21], p[22]));
    ui.TestProductionDateLabel->setText(QString::asprintf("Production date : %d%d", p[23], p[24]));
    ui.TestFirmwareVersionLabel->setText(QString::asprintf("Firmware Version : %d.%d.%d", p[25], p[26], p[27]));
    ui.LocatorSoftwareVersionLabel->setText(QString::asprintf("Locator firmware version : 0x%02X%02X", p[28], p[29]));
    ui.TestLatestLocatorIDLabel->setText(QString::asprintf("Latest Locator ID : 0x%02X%02X", p[30], p[31]));
    ui.CurrentBatteryValueLabel->setText(QString::asprintf("Current Battery value : %d mV", p[32] * 256 + p[33]));
    ui.TestChargerEnabledLabel->setText(p[34] != 0 ? "Charger Enabled : Yes" : "Charger Enabled : No");
    if (FactoryMode) {
        CheckFactoryIpei();
    } else {
        UnitNumber unit;
        std::copy(p + AllInfoUnit, p + AllInfoUnit + unit.size(), unit.begin());
        line_.Read(unit);
    }
}
