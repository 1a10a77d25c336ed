// Replies of the handset into the controls of the pages and the Subscription window.

#include "PagesFixture.h"

#include "SimHandsetDefaults.h"
#include "Subscription.h"

#include <QLabel>

using sim::Bytes;

namespace {

// Builds a complete all-info reply of 43 bytes: two header bytes, then 41 payload bytes whose p[n]
// offsets count from behind the header. The IPEI comes twice, as five raw bytes in p[0] to p[4]
// and as 13 characters from p[5], which puts the closing zero on p[18]. A field added or dropped
// here shifts everything behind it and breaks the test that patches the reply by index.
Bytes AllInfoReply()
{
    Bytes mail = {0xBB, 0x0C, 0x01, 0x23, 0x45, 0x67, 0x89};
    const std::string ipei = "04660 0354185";
    mail.insert(mail.end(), ipei.begin(), ipei.end());
    mail.push_back(0x00);  // text end, p[18]
    mail.insert(mail.end(), {0x01,                    // p[19] test mode
                             0x01,                    // p[20] hardware type
                             0x02, 0x03,              // hardware version
                             0x16, 0x05,              // production date
                             0x01, 0x02, 0x0A,        // firmware version
                             0x12, 0xAB,              // locator firmware
                             0x00, 0x7F,              // latest locator
                             0x0F, 0xA0,              // battery 4000 mV
                             0x00,                    // charger
                             0x00,                    // not used
                             0x00, 0x00, 0x12, 0x34, 0x56});
    return mail;
}

}  // namespace

// A configuration reply is ED 01 followed by a list of ids, each with its value. The ids here are
// checked through the controls they end up in: 0x10 with 2 selects the item at index 2, shown as
// Melody 3, and 0x11 with 4 moves both the ringing bar and the label beside it to 4.
TEST_F(PagesTest, ConfigurationReplyFillsTheControls)
{
    StartConnected();
    auto& ui = form->ui;
    // Starts on another item than the one in the reply, so that Melody 3 can only come from the
    // reply.
    ui.RingingMelodyComboBox->setCurrentIndex(0);
    Reply({0xED, 0x01, 0x10, 0x02, 0x11, 0x04, 0x12, 0x05, 0x13, 0x08, 0x14, 0x03, 0x15, 0x01, 0x16, 0xFF, 0x17, 0x0C,
           0x18, 0x00, 0x21, 0x29, 0x00, 0x1B, 0x1E, 0x1C, 0x11, 0x29, 0x01});
    EXPECT_TRUE(ConfigRead);
    EXPECT_EQ(ui.RingingMelodyComboBox->currentText(), "Melody 3");
    EXPECT_EQ(ui.RingingVolumeTrackBar->value(), 4);
    EXPECT_EQ(ui.RingingVolumeValLabel->text(), "4");
    EXPECT_EQ(ui.SpeechVolumeTrackBar->value(), 5);
    EXPECT_EQ(ui.SpeechVolumeValLabel->text(), "5");
    // The value sent for 0x13 is 8 while the text says 7 Rings: the byte is not itself the number
    // of rings.
    EXPECT_EQ(ui.AutoAnswerComboBox->currentText(), "7 Rings");
    // 0x14 packs two switches into one byte; the value 3 has both low bits set and ticks both
    // boxes.
    EXPECT_TRUE(ui.VibratorEnabledRingingCheckBox->isChecked());
    EXPECT_TRUE(ui.VibratorEnabledButtonCheckBox->isChecked());
    EXPECT_TRUE(ui.OutOfRangeCheckBox->isChecked());
    // 0x16 with FF has each bit set, so the six boxes are ticked together. Their names skip bits 4
    // and 5.
    for (QAbstractButton* box : {ui.BatteryBit0CheckBox, ui.BatteryBit1CheckBox, ui.BatteryBit2CheckBox,
                                 ui.BatteryBit3CheckBox, ui.BatteryBit6CheckBox, ui.BatteryBit7CheckBox})
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    // The single value 0x0C for 0x17 leaves one charging box clear and the other ticked, so the
    // two must not be driven by the same bit.
    EXPECT_FALSE(ui.ChargingCheckBox->isChecked());
    EXPECT_TRUE(ui.ChargingAudioCheckBox->isChecked());
    // 0x21 carries two bytes: the 0x29 inside its value is not taken as an id.
    EXPECT_EQ(ui.PowerOffTimeoutComboBox->currentText(), "30 sec");
    // 0x1C holds the switch in bit 0 and the intensity in the bits above it: 0x11 is on, and 0x11
    // shifted right by one gives 8.
    EXPECT_TRUE(ui.NightModeCheckBox->isChecked());
    EXPECT_EQ(ui.NightModeIntensityTrackBar->value(), 8);
    EXPECT_EQ(ui.NightModeValLabel->text(), "8");
    EXPECT_TRUE(ui.CallAlertingCheckBox->isChecked());
}

// Values a control can't show are dropped one by one, without giving up the rest of the list: the
// night mode pair at the very end still takes effect after several refused values. Controls are
// first put on known settings, so a value that was clamped or reset instead of dropped would show.
TEST_F(PagesTest, ConfigurationValuesOutOfRangeLeaveTheControls)
{
    StartConnected();
    auto& ui = form->ui;
    ui.RingingMelodyComboBox->setCurrentIndex(1);
    ui.RingingVolumeTrackBar->setValue(2);
    ui.AutoAnswerComboBox->setCurrentIndex(3);
    ui.VibratorEnabledRingingCheckBox->setChecked(true);
    ui.ChargingCheckBox->setChecked(true);
    ui.NightModeIntensityTrackBar->setValue(3);
    Reply({0xED, 0x01, 0x10, 0x03, 0x11, 0x06, 0x13, 0x09, 0x14, 0x04, 0x17, 0x10, 0x1B, 0x07, 0x1C, 0x13});
    EXPECT_EQ(ui.RingingMelodyComboBox->currentIndex(), 1);
    EXPECT_EQ(ui.RingingVolumeTrackBar->value(), 2);
    EXPECT_EQ(ui.RingingVolumeValLabel->text(), "2");
    EXPECT_EQ(ui.AutoAnswerComboBox->currentIndex(), 3);
    // 0x14 came with 4, whose two low bits are clear. Masking the value instead of refusing it
    // would have unticked this box.
    EXPECT_TRUE(ui.VibratorEnabledRingingCheckBox->isChecked());
    EXPECT_TRUE(ui.ChargingCheckBox->isChecked());
    // 0x1B carries the seconds themselves, as 0x1E for 30 sec in the test above; 7 matches no
    // item.
    EXPECT_EQ(ui.PowerOffTimeoutComboBox->currentText(), "10 sec");
    // Night mode: bit 0 is taken, an intensity of 9 is beyond the bar.
    EXPECT_TRUE(ui.NightModeCheckBox->isChecked());
    // The value 0x13 splits into bit 0 set and 0x13 shifted right by one, which is 9, so one byte
    // is half taken and half refused.
    EXPECT_EQ(ui.NightModeIntensityTrackBar->value(), 3);

    // These two switches treat odd values differently from the controls above: 5 and FF are not
    // ignored but untick the box. Both are ticked first so that the change is visible.
    ui.OutOfRangeCheckBox->setChecked(true);
    ui.CallAlertingCheckBox->setChecked(true);
    Reply({0xED, 0x01, 0x15, 0x05, 0x29, 0xFF});
    EXPECT_FALSE(ui.OutOfRangeCheckBox->isChecked());
    EXPECT_FALSE(ui.CallAlertingCheckBox->isChecked());
}

// The list is bounded by both the bytes that arrived and the length M given in the frame,
// whichever is smaller. The optional second argument of Reply sets M apart from the real size, and
// in each case the volume stays at 3 because the value of 0x11 falls outside the bound.
TEST_F(PagesTest, ConfigurationListEndsWithTheReceivedBytes)
{
    StartConnected();
    auto& ui = form->ui;
    ui.RingingMelodyComboBox->setCurrentIndex(0);
    ui.RingingVolumeTrackBar->setValue(3);
    // 0x11 is the last byte: its value never came.
    Reply({0xED, 0x01, 0x10, 0x02, 0x11});
    // The pair before the cut is still applied; the missing value costs only its own id.
    EXPECT_EQ(ui.RingingMelodyComboBox->currentIndex(), 2);
    EXPECT_EQ(ui.RingingVolumeTrackBar->value(), 3);

    // M far beyond the frame: only what arrived is read.
    Reply({0xED, 0x01, 0x10, 0x01, 0x11}, 200);
    EXPECT_EQ(ui.RingingMelodyComboBox->currentIndex(), 1);
    EXPECT_EQ(ui.RingingVolumeTrackBar->value(), 3);

    // M shorter than the frame ends the list at M: 0x11 stands at M - 1.
    Reply({0xED, 0x01, 0x10, 0x00, 0x11, 0x01}, 5);
    // With M at 5, the bytes at index 0 to 4 count. The 0x01 at index 5 did arrive but lies behind
    // M, so the volume must not become 1.
    EXPECT_EQ(ui.RingingMelodyComboBox->currentIndex(), 0);
    EXPECT_EQ(ui.RingingVolumeTrackBar->value(), 3);

    // A direct-call entry cut short is not shown, and no log line follows.
    ui.DirectCallNumberEdit1->setText("keep");
    // A whole direct-call entry takes 19 bytes from its id on; 7 are here, so neither the digits
    // nor the log line may appear.
    Bytes cut = {0xED, 0x01, 0x26, 0x00, 0x00, '1', '2', '3', '4'};
    Reply(cut);
    EXPECT_EQ(ui.DirectCallNumberEdit1->text(), "keep");
    EXPECT_FALSE(LogLines().contains("CONF_DIRECT_CALL_SET received"));
}

// Direct-call entries have a fixed length, unlike the id and value pairs around them, and their
// type and number are judged separately. Rows count from 0 in the reply and from 1 in the names of
// the controls, so row 2 fills DirectCallNumberEdit3.
TEST_F(PagesTest, DirectCallRepliesFillTheirRows)
{
    StartConnected();
    auto& ui = form->ui;
    // Makes one entry: id, row, type and a 16-byte number field padded with zeros, 19 bytes
    // together. The resize would also cut a number longer than 16 characters.
    const auto item = [](uint8_t row, uint8_t type, const std::string& number) {
        Bytes bytes = {0x26, row, type};
        bytes.insert(bytes.end(), number.begin(), number.end());
        bytes.resize(19, 0x00);
        return bytes;
    };
    // Row 0, then a hidden row, then the parameter 19 bytes behind 0x26.
    Bytes mail = {0xED, 0x01};
    for (const Bytes& part : {item(0, 0x00, "0123456789"), item(2, 0x00, "5550100"), Bytes{0x29, 0x01}})
        mail.insert(mail.end(), part.begin(), part.end());
    // Reply adds a line for the frame itself, so the lines of the entries start one behind this
    // count.
    const qsizetype before = LogLines().size();
    Reply(mail);
    EXPECT_EQ(ui.DirectCallNumberEdit1->text(), "0123456789");
    EXPECT_EQ(ui.DirectCallNumberEdit3->text(), "5550100");
    // Ticked only if the reader stepped over both entries by exactly 19 bytes: the id 0x29 stands
    // at index 2 + 19 + 19 = 40.
    EXPECT_TRUE(ui.CallAlertingCheckBox->isChecked());
    // The frame line, then one line per entry.
    EXPECT_EQ(LogLines().mid(before + 1), (QStringList{"CONF_DIRECT_CALL_SET received", "CONF_DIRECT_CALL_SET received"}));

    // A full 16-byte number without its zero; a fourth byte FF keeps the edit; a type FF or
    // one beyond the box's items keeps the box; a row above 3 changes nothing.
    Bytes full = {0xED, 0x01};
    // 16 characters fill the number field exactly, so the resize adds no zero and the reader has
    // to stop at the field's end.
    const Bytes longNumber = item(1, 0x00, "1234567890ABCDEF");
    full.insert(full.end(), longNumber.begin(), longNumber.end());
    Reply(full);
    EXPECT_EQ(ui.DirectCallNumberEdit2->text(), "1234567890ABCDEF");

    Bytes kept = {0xED, 0x01};
    Bytes noNumber = item(0, 0xFF, "987");
    // Index 6 is the fourth byte of the number, behind id, row and type and the digits 987. FF
    // there marks the number as not to be shown, although the three digits before it are readable.
    noNumber[6] = 0xFF;
    const Bytes badType = item(3, 0x05, "42");
    const Bytes badRow = item(4, 0x00, "77");
    for (const Bytes& part : {noNumber, badType, badRow})
        kept.insert(kept.end(), part.begin(), part.end());
    Reply(kept);
    EXPECT_EQ(ui.DirectCallNumberEdit1->text(), "0123456789");
    EXPECT_EQ(ui.DirectCallComboBox1->currentIndex(), 0);
    EXPECT_EQ(ui.DirectCallComboBox4->currentIndex(), 0);
    // The type 5 was refused for row 3, yet the number of the same entry is taken.
    EXPECT_EQ(ui.DirectCallNumberEdit4->text(), "42");
}

// Info replies show versions and dates in decimal but the serial number as hex digits, two per
// byte with leading zeros kept: 00 12 34 56 78 reads 0012345678. Status replies need six payload
// bytes, and both kinds are dropped whole when they are too short.
TEST_F(PagesTest, InfoAndStatusReplies)
{
    StartConnected();
    auto& ui = form->ui;
    Reply({0xED, 0x02, 0x00, 0x01, 0x02, 24, 11, 0x01, 0x00, 0x07, 0x00, 0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(ui.HardwareVersionLabel->text(), "Hardware Version : 1.2");
    EXPECT_EQ(ui.ProductionDateLabel->text(), "Production date : 2411");
    EXPECT_EQ(ui.FirmwareVersionLabel->text(), "Firmware Version : 1.0.7");
    EXPECT_EQ(ui.SerialNumberLabel->text(), "Serial no : 0012345678");
    // A reply too short for its fields changes nothing.
    Reply({0xED, 0x02, 0x00, 0x09, 0x09});
    EXPECT_EQ(ui.HardwareVersionLabel->text(), "Hardware Version : 1.2");

    // The charging text depends on two bytes: the same 0x01 reads Fully Charged at level 10 but
    // Charging at level 9. The sixth byte gives the subscription, where 2 counts as subscribed
    // just as 1 does.
    const struct {
        Bytes payload;
        const char* mode;
        const char* charging;
        bool subscribed;
    } cases[] = {
        {{0x00, 8, 0x00, 0, 0, 1}, "Mode : Idle", "Charging", true},
        {{0x06, 10, 0x01, 0, 0, 0}, "Mode : Calling", "Fully Charged", false},
        {{0x09, 9, 0x01, 0, 0, 2}, "Mode : Inbetween modes", "Charging", true},
        {{0x03, 0, 0x07, 0, 0, 0}, "Mode : Alarm with speech", "Unknown charging mode", false},
    };
    for (const auto& c : cases) {
        Bytes mail = {0xED, 0x03};
        mail.insert(mail.end(), c.payload.begin(), c.payload.end());
        Reply(mail);
        EXPECT_EQ(ui.StatusModeLabel->text(), c.mode);
        EXPECT_EQ(ui.ChargingLabel->text(), c.charging);
        EXPECT_EQ(ui.BatteryLevelProgressBar->value(), c.payload[1]);
        EXPECT_EQ(ui.BatteryLevelValLabel->text(), QString::number(c.payload[1]));
        // The status reply also reaches the other window: its shape turns green when subscribed
        // and red when not.
        EXPECT_EQ(SubscriptionForm->ui.Shape1->BrushColor(), c.subscribed ? QColor(0, 0x80, 0) : QColor(0xFF, 0, 0));
    }
    // The sixth byte missing: the whole reply is left alone.
    Reply({0xED, 0x03, 0x01, 0x05, 0x00, 0x00, 0x00});
    // The text of the last case in the table is still there, so the order of the cases matters to
    // this check.
    EXPECT_EQ(ui.StatusModeLabel->text(), "Mode : Alarm with speech");
}

// The byte behind ED 06 selects the field, and each kind has its own format. For kind 1, 01 23 45
// 67 89 drops the top four bits, then 0x1234 gives 04660 and 0x56789 gives 0354185.
TEST_F(PagesTest, SubscriptionReplies)
{
    StartConnected();
    auto& sub = SubscriptionForm->ui;
    EXPECT_EQ(sub.Shape1->BrushColor(), QColor(0xFF, 0, 0));
    Reply({0xED, 0x06, 0x01, 0x01, 0x23, 0x45, 0x67, 0x89});
    EXPECT_EQ(sub.Edit8->text(), "04660 0354185");
    Reply({0xED, 0x06, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(sub.Edit9->text(), "Undefined (FF)");
    Reply({0xED, 0x06, 0x02, 0x01, 0x23, 0x45, 0x67, 0x89});
    // The twelve digits are octal: without its top bit, 01 23 45 67 89 reads 0 0 4 4 3 2 1 2 6 3 6
    // 1 in groups of three bits, and the last three bits are not shown.
    EXPECT_EQ(sub.Edit9->text(), "004432126361");
    Reply({0xED, 0x06, 0x08, 0x10, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(sub.SubscribedToEdit->text(), "10000000000");
    // Kind 4 has four bytes, and those equal to FF are filler. The test goes by whole bytes and
    // not by digits, which is why F1 in the next reply keeps its F, and four FF bytes empty the
    // edit.
    Reply({0xED, 0x06, 0x04, 0x12, 0x34, 0xFF, 0xFF});
    EXPECT_EQ(sub.ACEdit->text(), "1234");
    Reply({0xED, 0x06, 0x04, 0xFF, 0xF1, 0x23, 0x45});
    EXPECT_EQ(sub.ACEdit->text(), "F12345");
    Reply({0xED, 0x06, 0x04, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(sub.ACEdit->text(), "");
    // Unknown kinds and cut replies change nothing.
    Reply({0xED, 0x06, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00});
    Reply({0xED, 0x06, 0x01, 0x00, 0x00});
    Reply({0xED, 0x06, 0x08, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(sub.Edit8->text(), "04660 0354185");
    EXPECT_EQ(sub.Edit9->text(), "004432126361");
    EXPECT_EQ(sub.SubscribedToEdit->text(), "10000000000");
}

// The battery value is sent high byte first: 0E 74 is 3700 mV. The all-info reply is then sent
// whole, altered and cut, each building on what the one before left in the labels.
TEST_F(PagesTest, BatteryAndAllInfoReplies)
{
    StartConnected(3);
    auto& ui = form->ui;
    Reply({0xBB, 0x03, 0x01, 0x0E, 0x74});
    EXPECT_EQ(ui.TestModeBatteryLabel->text(), "3700 mV");

    const Bytes reply = AllInfoReply();
    ASSERT_EQ(reply.size(), 43u);
    Reply(reply);
    // AllInfo keeps the payload without the two header bytes, so its indexes are those of the p[n]
    // notes.
    EXPECT_TRUE(std::equal(reply.begin() + 2, reply.end(), form->AllInfo));
    EXPECT_EQ(ui.IPEIInHexLabel->text(), "IPEI in Hex : 0123456789");
    EXPECT_EQ(ui.IPEILabel->text(), "IPEI : 04660 0354185");
    EXPECT_EQ(ui.IPEInrLabelInput->text(), "04660 0354185");
    EXPECT_EQ(ui.TestModeLabel->text(), "Testmode : Yes");
    EXPECT_EQ(ui.HardwareTypeLabel->text(), "Hardware Type : MX7(Wendalith)");
    EXPECT_EQ(ui.TestHardwareVersionLabel->text(), "Hardware Version : 2.3");
    // The parts of the date are joined without padding: 0x16 and 0x05 are 22 and 5 and give 225.
    EXPECT_EQ(ui.TestProductionDateLabel->text(), "Production date : 225");
    EXPECT_EQ(ui.TestFirmwareVersionLabel->text(), "Firmware Version : 1.2.10");
    EXPECT_EQ(ui.LocatorSoftwareVersionLabel->text(), "Locator firmware version : 0x12AB");
    EXPECT_EQ(ui.TestLatestLocatorIDLabel->text(), "Latest Locator ID : 0x007F");
    EXPECT_EQ(ui.CurrentBatteryValueLabel->text(), "Current Battery value : 4000 mV");
    EXPECT_EQ(ui.TestChargerEnabledLabel->text(), "Charger Enabled : No");

    // Another hardware type keeps the label; a text of 14 characters without its zero ends
    // at p[18]; markup is shown as it came.
    Bytes other = reply;
    const std::string text = "<b>1234567890</b>";
    // The 14 characters go to p[5] through p[18] and overwrite the closing zero, leaving the
    // length of the field as the only end of the text.
    std::copy(text.begin(), text.begin() + 14, other.begin() + 7);
    other[2 + 19] = 0x00;
    other[2 + 20] = 0x02;
    Reply(other);
    EXPECT_EQ(ui.IPEILabel->text(), "IPEI : <b>1234567890<");
    EXPECT_EQ(ui.IPEInrLabelInput->text(), "<b>1234567890<");
    EXPECT_EQ(ui.TestModeLabel->text(), "Testmode : No");
    EXPECT_EQ(ui.HardwareTypeLabel->text(), "Hardware Type : MX7(Wendalith)");
    // Left to detect the format itself, a QLabel could render the tags of such a text instead of
    // showing them.
    for (const QLabel* label : {ui.IPEILabel, ui.IPEInrLabelInput, ui.SerialNumberLabel, ui.StatusModeLabel})
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();

    // A cut all-info reply keeps AllInfo and the labels.
    Bytes cut(reply.begin(), reply.end() - 1);
    Reply(cut);
    // One byte is missing from a reply with test mode 1. The 0 of the altered reply must survive,
    // which shows that nothing was copied before the length was checked.
    EXPECT_EQ(form->AllInfo[19], 0x00);
    EXPECT_EQ(ui.TestModeLabel->text(), "Testmode : No");
}

// Alarm replies show up as log lines, while cut, unknown or foreign ones add nothing beyond the
// line of the frame. ED 00 02 is complete with three bytes, but ED 00 01 needs a fourth to tell
// which alarm it is.
TEST_F(PagesTest, AlarmLinesAndIgnoredReplies)
{
    StartConnected();
    const struct {
        Bytes mail;
        const char* line;  // nullptr: nothing logged
    } cases[] = {
        {{0xED, 0x00, 0x01, 0x00}, "Normal Alarm"},
        {{0xED, 0x00, 0x01, 0x01}, "Panic Alarm"},
        {{0xED, 0x00, 0x01, 0x02}, "Alarm unhandled"},
        {{0xED, 0x00, 0x02}, "Alarm by locator"},
        {{0xED, 0x00, 0x01, 0x03}, nullptr},
        {{0xED, 0x00, 0x01}, nullptr},
        {{0xED, 0x00, 0x00, 0x00}, nullptr},
        {{0xBB, 0x40, 0x01}, nullptr},
        {{0xED, 0x05, 0x01}, nullptr},
        {{0x12, 0x01, 0x10, 0x00}, nullptr},
        {{0xED}, nullptr},
    };
    for (const auto& c : cases) {
        const int before = static_cast<int>(LogLines().size());
        Reply(c.mail);
        // Skips the line that Reply adds for the frame, so that just the lines of the handler are
        // compared.
        const QStringList added = LogLines().mid(before + 1);
        if (c.line)
            EXPECT_EQ(added, QStringList{c.line});
        else
            EXPECT_TRUE(added.isEmpty()) << added.join('|').toStdString();
    }
    // The case starting with 0x12 looks like a configuration reply apart from its first byte and
    // must not be taken for one.
    EXPECT_FALSE(ConfigRead);
}

// Here the requests come from the buttons and the simulated handset answers them, so results are
// waited for instead of read at once. The answers are installed before the tool connects, so that
// no request goes out without them.
TEST_F(PagesTest, PagesFillFromAPlausibleHandset)
{
    sim::AnswerLikeAHandset(*handset);
    StartConnected(3);
    auto& ui = form->ui;
    Click("ReadAllConfigButton");
    ASSERT_TRUE(WaitUntil([&] { return ConfigRead; }, 2000));
    EXPECT_EQ(ui.RingingMelodyComboBox->currentText(), "Melody 2");
    EXPECT_EQ(ui.SpeechVolumeValLabel->text(), "4");
    EXPECT_EQ(ui.PowerOffTimeoutComboBox->currentText(), "20 sec");
    EXPECT_EQ(ui.NightModeValLabel->text(), "5");
    Click("DirectCallReadButton1");
    EXPECT_TRUE(WaitUntil([&] { return ui.DirectCallNumberEdit1->text() == "112"; }, 2000));
    // Four requests go out without waiting in between. The waits below watch the labels of the
    // last two; the info and status labels are then checked directly, which relies on those
    // requests being answered first.
    Click("GetInfoButton");
    Click("GetStatusButton");
    Click("GetAllInfoButton");
    Click("TestModeGetBatteryButton");
    EXPECT_TRUE(WaitUntil([&] { return ui.IPEInrLabelInput->text() == "04660 0354185"; }, 2000));
    EXPECT_TRUE(WaitUntil([&] { return ui.TestModeBatteryLabel->text() == "4000 mV"; }, 2000));
    EXPECT_EQ(ui.SerialNumberLabel->text(), "Serial no : 0012345678");
    EXPECT_EQ(ui.StatusModeLabel->text(), "Mode : Idle");
    EXPECT_EQ(ui.HardwareTypeLabel->text(), "Hardware Type : MX7(Wendalith)");
    EXPECT_EQ(ui.TestProductionDateLabel->text(), "Production date : 4416");
    EXPECT_EQ(SubscriptionForm->ui.Shape1->BrushColor(), QColor(0, 0x80, 0));
}
