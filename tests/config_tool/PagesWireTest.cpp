// What the buttons of the handset pages put on the wire.

#include "PagesFixture.h"

#include "Monitor.h"

using sim::Bytes;

namespace {

// Builds the expected read-all mail: ED 01, then a pair of parameter id and FF for 21 ids, or 22
// with id 28. That makes 2 + 2 * 21 = 44 bytes, or 46. Id 26 is not in the list, as direct-call
// entries are read with a mail of their own.
Bytes ReadAllMail(bool with28)
{
    Bytes mail = {0xED, 0x01};
    for (uint8_t id : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x22,
                       0x23, 0x24, 0x25, 0x27, 0x28, 0x29})
        if (id != 0x28 || with28)
            mail.insert(mail.end(), {id, 0xFF});
    return mail;
}

}  // namespace

TEST_F(PagesTest, InfoAndStatusRequests)
{
    StartConnected();
    Click("GetInfoButton");
    // The last byte is the low byte of the sum from D2 on: D2 + 00 + 03 + ED + 02 = 1C4, so C4.
    // The length 05 counts those same five bytes, and 03 is the two mail bytes plus one.
    EXPECT_EQ(NextFrame(), (Bytes{0xFF, 0xFF, 0x4D, 0x10, 0x05, 0xD2, 0x00, 0x03, 0xED, 0x02, 0xC4}));
    Click("GetStatusButton");
    EXPECT_EQ(NextFrame(), (Bytes{0xFF, 0xFF, 0x4D, 0x10, 0x05, 0xD2, 0x00, 0x03, 0xED, 0x03, 0xC5}));
}

TEST_F(PagesTest, ReadAllWithoutFactoryBit)
{
    StartConnected(1);
    Click("ReadAllConfigButton");
    const Bytes mail = NextMail();
    EXPECT_EQ(mail.size(), 44u);
    EXPECT_EQ(mail, ReadAllMail(false));
}

TEST_F(PagesTest, ReadAllWithFactoryBitAddsParameter28)
{
    // 3 adds the value 2 to the feature bits of the test before, and that alone brings parameter
    // 28 into the mail.
    StartConnected(3);
    Click("ReadAllConfigButton");
    const Bytes mail = NextMail();
    EXPECT_EQ(mail.size(), 46u);
    EXPECT_EQ(mail, ReadAllMail(true));
}

TEST_F(PagesTest, SetAllAsksUntilAConfigurationWasRead)
{
    StartConnected();
    form->ui.RingingVolumeTrackBar->setValue(5);
    form->ui.NightModeCheckBox->setChecked(true);
    form->ui.NightModeIntensityTrackBar->setValue(8);
    form->ui.BatteryBit0CheckBox->setChecked(true);
    form->ui.BatteryBit7CheckBox->setChecked(true);

    dialogs->QueueAnswer(Dialogs::IdCancel);
    Click("SetAllConfigButton");
    ASSERT_EQ(dialogs->Records().size(), 1u);
    EXPECT_EQ(dialogs->Records()[0].text, "Previous configuration not read - continue?");
    EXPECT_EQ(dialogs->Records()[0].caption, "Warning");
    EXPECT_EQ(dialogs->Records()[0].buttons, Dialogs::OkCancel);
    EXPECT_TRUE(NothingSent());

    dialogs->QueueAnswer(Dialogs::IdOk);
    Click("SetAllConfigButton");
    // Controls left alone are sent with their current value as well, so the mail carries 12 pairs.
    // Battery bits 0 and 7 give 01 + 80 = 81, and 0A is the power-off time of 10 seconds.
    const Bytes expected = {0xED, 0x01, 0x10, 0x02, 0x11, 0x05, 0x12, 0x00, 0x13, 0x00, 0x14, 0x00, 0x15,
                            0x00, 0x16, 0x81, 0x17, 0x00, 0x1B, 0x0A, 0x1C, 0x11, 0x1D, 0x01, 0x29, 0x00};
    EXPECT_EQ(NextMail(), expected);

    // One configuration reply, here to a direct-call read, ends the question for good.
    Bytes item = {0xED, 0x01, 0x26, 0x00, 0x00, 0x00};
    item.resize(21, 0x00);
    Reply(item);
    // Clearing drops the two questions recorded above, so the last check sees just the next click.
    // No answer is queued, since no question is expected.
    dialogs->Clear();
    Click("SetAllConfigButton");
    EXPECT_EQ(NextMail(), expected);
    EXPECT_TRUE(dialogs->Records().empty());
}

TEST_F(PagesTest, SetAllTakesEveryControlAndParameter28WithTheFactoryBit)
{
    // Setting the flag directly has the effect of a configuration read earlier: the question does
    // not come up and the mail goes out at the first click.
    ConfigRead = true;
    StartConnected(3);
    auto& ui = form->ui;
    ui.RingingMelodyComboBox->setCurrentIndex(-1);
    ui.SpeechVolumeTrackBar->setValue(3);
    ui.AutoAnswerComboBox->setCurrentIndex(8);
    ui.VibratorEnabledButtonCheckBox->setChecked(true);
    ui.OutOfRangeCheckBox->setChecked(true);
    // Bits 1, 2, 3 and 6 add up to 02 + 04 + 08 + 40 = 4E, the value of parameter 16.
    for (QAbstractButton* box : {ui.BatteryBit1CheckBox, ui.BatteryBit2CheckBox, ui.BatteryBit3CheckBox,
                                 ui.BatteryBit6CheckBox})
        box->setChecked(true);
    ui.ChargingCheckBox->setChecked(true);
    ui.ChargingAudioCheckBox->setChecked(true);
    ui.PowerOffTimeoutComboBox->setCurrentIndex(4);
    ui.NightModeIntensityTrackBar->setValue(0);
    ui.CallAlertingCheckBox->setChecked(true);
    Click("SetAllConfigButton");
    EXPECT_EQ(NextMail(), (Bytes{0xED, 0x01, 0x10, 0xFF, 0x11, 0x00, 0x12, 0x03, 0x13, 0x08, 0x14, 0x02, 0x15, 0x01,
                                 0x16, 0x4E, 0x17, 0x0F, 0x1B, 0x1E, 0x1C, 0x00, 0x1D, 0x01, 0x28, 0x00, 0x29, 0x01}));
    EXPECT_TRUE(dialogs->Records().empty());
}

TEST_F(PagesTest, PowerOffSecondsOfEveryItem)
{
    StartConnected();
    const int seconds[] = {3, 5, 10, 20, 30};
    for (int index = 0; index < 5; ++index) {
        form->ui.PowerOffTimeoutComboBox->setCurrentIndex(index);
        EXPECT_EQ(form->PowerOffSeconds(), seconds[index]);
    }
    // Without a selection the time falls back to 10 seconds, the same as item 2.
    form->ui.PowerOffTimeoutComboBox->setCurrentIndex(-1);
    EXPECT_EQ(form->PowerOffSeconds(), 10);
}

TEST_F(PagesTest, TrackBarsOnlyMoveTheirValueLabels)
{
    StartConnected();
    auto& ui = form->ui;
    EXPECT_EQ(ui.NightModeValLabel->text(), "1");
    EXPECT_EQ(ui.SpeechVolumeValLabel->text(), "0");
    EXPECT_EQ(ui.RingingVolumeValLabel->text(), "0");
    ui.SpeechVolumeTrackBar->setValue(4);
    ui.RingingVolumeTrackBar->setValue(2);
    ui.NightModeIntensityTrackBar->setValue(7);
    EXPECT_EQ(ui.SpeechVolumeValLabel->text(), "4");
    EXPECT_EQ(ui.RingingVolumeValLabel->text(), "2");
    EXPECT_EQ(ui.NightModeValLabel->text(), "7");
    EXPECT_TRUE(NothingSent());

    // Sending is a separate step that takes the bar's value at that moment, here 4, and closes the
    // mail with the pair 1D 01.
    form->SendSpeechVolume();
    EXPECT_EQ(NextMail(), (Bytes{0xED, 0x01, 0x12, 0x04, 0x1D, 0x01}));
}

TEST_F(PagesTest, DirectCallReadAndWriteOfTheFirstRow)
{
    StartConnected();
    EXPECT_TRUE(form->ui.DirectCallReadButton1->isVisibleTo(form.get()));
    // isVisibleTo asks whether the widget would be visible if the form were shown, so the form
    // itself need not be on screen.
    for (QWidget* hidden : {static_cast<QWidget*>(form->ui.DirectCallReadButton2), static_cast<QWidget*>(form->ui.DirectCallWriteButton4),
                            static_cast<QWidget*>(form->ui.DirectCallNumberEdit3), static_cast<QWidget*>(form->ui.DirectCallComboBox2)}) {
        EXPECT_FALSE(hidden->isVisibleTo(form.get())) << hidden->objectName().toStdString();
        EXPECT_FALSE(hidden->isEnabled()) << hidden->objectName().toStdString();
    }

    Click("DirectCallReadButton1");
    // A read is as long as a write, 22 bytes, with FF in place of the combo box index, the digits
    // and the closing zero. The fourth byte tells them apart: 80 here, 00 in a write.
    Bytes read = {0xED, 0x01, 0x26, 0x80};
    read.resize(22, 0xFF);
    EXPECT_EQ(NextMail(), read);

    form->ui.DirectCallNumberEdit1->setText("12345678901234567890");
    Click("DirectCallWriteButton1");
    // The number has 16 places: of the 20 digits typed the first 16 are sent, followed by 00, so
    // the mail has 5 + 16 + 1 = 22 bytes.
    Bytes write = {0xED, 0x01, 0x26, 0x00, 0x00};
    for (char c : std::string("1234567890123456"))
        write.push_back(static_cast<uint8_t>(c));
    write.push_back(0x00);
    EXPECT_EQ(NextMail(), write);

    form->ui.DirectCallNumberEdit1->clear();
    form->ui.DirectCallComboBox1->setCurrentIndex(-1);
    Click("DirectCallWriteButton1");
    // The missing selection gives FF in the fifth byte, and the empty number leaves zeros in the
    // rest.
    Bytes empty = {0xED, 0x01, 0x26, 0x00, 0xFF};
    empty.resize(22, 0x00);
    EXPECT_EQ(NextMail(), empty);

    // Only the four row buttons name a row.
    form->DirectCallReadButtonClick(form->ui.GetInfoButton);
    form->DirectCallWriteButtonClick(nullptr);
    EXPECT_TRUE(NothingSent());
}

TEST_F(PagesTest, ToneStartOnBothPages)
{
    StartConnected(1);
    // An empty mail means that the click must send nothing. 0x3E8 is 1000 in hexadecimal and so
    // expects the same bytes as "1000". The refused values 100, 150 and 3500 open no message box,
    // unlike a text that is not a number.
    const struct {
        const char* text;
        Bytes mail;
    } cases[] = {
        {"1000", {0xBB, 0x04, 0x01, 0x83, 0x5A, 0x83, 0x5A, 0x00}},
        {"2000", {0xBB, 0x04, 0x01, 0x00, 0x80, 0x04, 0x00, 0x00}},
        {"625", {0xBB, 0x04, 0x01, 0x25, 0x3A, 0x27, 0x72, 0x00}},
        {"0x3E8", {0xBB, 0x04, 0x01, 0x83, 0x5A, 0x83, 0x5A, 0x00}},
        {"150", {}},
        {"3500", {}},
        {"100", {}},
    };
    for (const char* page : {"StartToneGeneratorButton", "TestmodeStartToneGeneratorButton"}) {
        QComboBox* box = std::string(page) == "StartToneGeneratorButton" ? form->ui.ToneGeneratorComboBox
                                                                          : form->ui.TestModeToneGeneratorComboBox;
        for (const auto& c : cases) {
            box->setEditText(c.text);
            Click(page);
            if (c.mail.empty())
                EXPECT_TRUE(NothingSent()) << page << " " << c.text;
            else
                EXPECT_EQ(NextMail(), c.mail) << page << " " << c.text;
        }
    }
    EXPECT_TRUE(dialogs->Records().empty());
}

TEST_F(PagesTest, ToneDefaultsStopAndTextsThatDoNotConvert)
{
    StartConnected(1);
    EXPECT_EQ(form->ui.ToneGeneratorComboBox->currentText(), "1000");
    EXPECT_EQ(form->ui.TestModeToneGeneratorComboBox->currentText(), "1000");
    EXPECT_EQ(form->ui.TestModeToneGeneratorComboBox->itemText(0), "100");
    Click("StopToneGeneratorButton");
    EXPECT_EQ(NextMail(), (Bytes{0xBB, 0x04, 0x02}));
    Click("TestModeStopToneGeneratorButton");
    EXPECT_EQ(NextMail(), (Bytes{0xBB, 0x04, 0x02}));
    Click("Button9");
    EXPECT_EQ(NextMail(), (Bytes{0xBB, 0x04, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}));

    // Button9 depends on this box too, although its mail for "1000" carried zeros: with a text
    // that does not convert it sends nothing, and the two clicks open two message boxes.
    form->ui.ToneGeneratorComboBox->setEditText("1k");
    Click("StartToneGeneratorButton");
    Click("Button9");
    EXPECT_TRUE(NothingSent());
    EXPECT_EQ(dialogs->Count(RecordingDialogs::Kind::MessageBox), 2);
    EXPECT_EQ(dialogs->Records()[0].caption, ApplicationTitle);
}

// LinkMode is set by hand further down because choosing the IP link in the port window closes the
// port. With the port left open the two paths can be told apart: the debug-off mail still arrives
// at the handset, while the battery request, which goes through SendMail, does not.
TEST_F(PagesTest, DirectWritesBypassTheLinkMode)
{
    StartConnected(1);
    Click("DebugOnButton");
    EXPECT_EQ(NextFrame(), (Bytes{0xFF, 0xFF, 0x4D, 0x10, 0x06, 0xD2, 0x00, 0x04, 0xBB, 0x22, 0x01, 0xB4}));
    EXPECT_EQ(LogLines().last(), "<FF FF 4D 10 06 D2 00 04 BB 22 01 B4 ");
    Click("GetAllInfoButton");
    EXPECT_EQ(NextFrame(), (Bytes{0xFF, 0xFF, 0x4D, 0x10, 0x05, 0xD2, 0x00, 0x03, 0xBB, 0x0C, 0x9C}));
    form->ui.TestModeCheckBox->setChecked(true);
    Click("EnableHardwareTestButton");
    EXPECT_EQ(NextFrame(), (Bytes{0xFF, 0xFF, 0x4D, 0x10, 0x06, 0xD2, 0x00, 0x04, 0xBB, 0x01, 0x01, 0x93}));

    // In the IP link SendMail only logs; the direct writes still go to the port.
    form->LinkMode = 0;
    Click("DebugOffButton");
    EXPECT_EQ(NextMail(), (Bytes{0xBB, 0x22, 0x00}));
    Click("TestModeGetBatteryButton");
    EXPECT_TRUE(NothingSent());
}

TEST_F(PagesTest, DirectWriteWithoutPortIsLogged)
{
    WriteIntegerSetting("CAFE", 1);
    Start();
    // Empties the log after the start, so the exact comparison covers just the lines of the click:
    // the full frame with its checksum, then the reason it went nowhere.
    MonitorForm->ClearButtonClick();
    Click("GetAllInfoButton");
    EXPECT_EQ(LogLines(), (QStringList{"<FF FF 4D 10 05 D2 00 03 BB 0C 9C ", "Comport not started"}));
}

TEST_F(PagesTest, LedBatteryAndVloc)
{
    StartConnected(1);
    EXPECT_EQ(form->ui.TestModeLEDCommandEdit->text(), "0x60");
    Click("TestModeLEDControlButton");
    EXPECT_EQ(NextMail(), (Bytes{0xBB, 0x02, 0x60, 0x00}));
    // Values wider than a byte are cut to their low eight bits: 0x165 becomes 65, and 300 = 0x12C
    // becomes 2C.
    form->ui.TestModeLEDCommandEdit->setText("0x165");
    form->ui.TestModeLEDDataEdit->setText("300");
    Click("TestModeLEDControlButton");
    EXPECT_EQ(NextMail(), (Bytes{0xBB, 0x02, 0x65, 0x2C}));
    form->ui.TestModeLEDDataEdit->setText("on");
    Click("TestModeLEDControlButton");
    EXPECT_TRUE(NothingSent());
    EXPECT_EQ(dialogs->Count(RecordingDialogs::Kind::MessageBox), 1);

    Click("TestModeGetBatteryButton");
    EXPECT_EQ(NextMail(), (Bytes{0xBB, 0x03, 0x01}));
    Click("TestModeVLOCButton");
    EXPECT_EQ(NextMail(), (Bytes{0xBB, 0x06, 0x00}));
    form->ui.TestModeVLOCCheckBox->setChecked(true);
    Click("TestModeVLOCButton");
    EXPECT_EQ(NextMail(), (Bytes{0xBB, 0x06, 0x01}));
}

TEST_F(PagesTest, ProductionInformation)
{
    StartConnected(2);
    // The year has two messages of its own: a text that does not convert is unknown, and a number
    // up to 2013 is too early. 2014 is the first year to pass, sent as 2014 - 2000 = 14, or 0E.
    const struct {
        const char* year;
        const char* message;  // nullptr: sent with this year byte
        uint8_t yearByte;
    } cases[] = {
        {"2013", "Production year must be > 2013", 0},
        {"1999", "Production year must be > 2013", 0},
        {"20x6", "Production year unknown", 0},
        {"", "Production year unknown", 0},
        {"2014", nullptr, 0x0E},
        {"2016", nullptr, 0x10},
        {"2300", nullptr, 0x2C},  // (year - 2000) modulo 256
    };
    for (const auto& c : cases) {
        dialogs->Clear();
        form->ui.ProductionInfoYearEdit->setText(c.year);
        Click("ProductionInfoButton");
        if (c.message) {
            ASSERT_EQ(dialogs->Records().size(), 1u) << c.year;
            EXPECT_EQ(dialogs->Records()[0].text, c.message);
            EXPECT_EQ(dialogs->Records()[0].caption, "Warning");
            EXPECT_TRUE(NothingSent()) << c.year;
        } else {
            EXPECT_EQ(NextMail(), (Bytes{0xBB, 0x08, 0x01, 0x01, 0x00, 0x2C, c.yearByte})) << c.year;
            EXPECT_TRUE(dialogs->Records().empty());
        }
    }

    // The loop leaves the year 2300 in place, so the last byte stays 2C. The month text does not
    // hinder the mail although it is no number, and 0x102 is cut to 02.
    form->ui.ProductionInfoHWTypeComboBox->setEditText("mx7");
    form->ui.ProductionInfoMonthEdit->setText("not a month");
    form->ui.ProductionInfoHWMajorEdit->setText("0x102");
    Click("ProductionInfoButton");
    EXPECT_EQ(NextMail(), (Bytes{0xBB, 0x08, 0x00, 0x02, 0x00, 0x2C, 0x2C}));

    // A week text that does not convert raises a message under the application title, not the
    // "Warning" used for the year.
    form->ui.ProductionInfoWeekEdit->setText("w44");
    Click("ProductionInfoButton");
    EXPECT_TRUE(NothingSent());
    ASSERT_EQ(dialogs->Records().size(), 1u);
    EXPECT_EQ(dialogs->Records()[0].caption, ApplicationTitle);
}
