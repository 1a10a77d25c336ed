// The Factory Test page with a simulated handset and a private print server: the end test
// with its label job and production log line, the IPEI register and the Set IPEI counter.

#include "FactoryFixture.h"

namespace {

TEST_F(FactoryTest, PassPrintsTheLabelAndAppendsTheLogLine)
{
    WriteCurrentDirFile(LogFileName, "line of an earlier run;\n");
    handset.Answer({0xBB, 0x20}, {0xBB, 0x20, 0x01});
    StartTool();
    ReadForeignHandset();
    handset.ClearReceived();
    form->ui.EndTestButton->click();

    ASSERT_TRUE(WaitForJobs(1));
    EXPECT_EQ(Printed(), NarvLabel);
    EXPECT_TRUE(cups.WaitForJob(1, 1000).control.contains("Etiket1"));
    EXPECT_EQ(CurrentDirFile(LogFileName).toStdString(), "line of an earlier run;\n" + PassLogLine);
    // Test mode on, production information, end test.
    const std::vector<Bytes> expected = {
        {0xBB, 0x01, 0x01}, {0xBB, 0x08, 0x01, 0x01, 0x00, 0x2C, 0x10}, {0xBB, 0x20}};
    EXPECT_EQ(Mails(), expected);
    EXPECT_EQ(form->StatusPanelText(1), "Connected");
    EXPECT_TRUE(LogLines().contains("Test ended"));
    EXPECT_FALSE(form->GetAllInfoTimer->isActive());
    EXPECT_TRUE(dialogs->Records().empty());
    EXPECT_EQ(form->ui.ProdNrLabelInput->text(), "12.010");
    EXPECT_EQ(form->ui.CompanyLabelInput->text(), "NARV");
    EXPECT_EQ(form->ui.EAN128_LabelInput->text(), "4012345 046600354185");
}

TEST_F(FactoryTest, FailedTestPrintsNothingAndLogsNothing)
{
    handset.Answer({0xBB, 0x20}, {0xBB, 0x20, 0x00});
    StartTool();
    ReadForeignHandset();
    form->ui.EndTestButton->click();
    // The message is the result handler's last step.
    ASSERT_TRUE(WaitForLogLine("Returned error message, sound doesn't work correct! - Test Failure", 3000));
    EXPECT_EQ(SpooledJobs(), 0);
    EXPECT_FALSE(QFile::exists(currentDir + "/" + LogFileName));
    EXPECT_FALSE(form->GetAllInfoTimer->isActive());
}

TEST_F(FactoryTest, SilentHandsetGivesOneTimeoutBoxAndALateResultStillPrints)
{
    StartTool();
    ReadForeignHandset();
    form->ui.EndTestButton->click();
    ASSERT_TRUE(WaitUntil([&] { return !dialogs->Records().empty(); }, 6000));
    ASSERT_EQ(dialogs->Records().size(), 1u);
    EXPECT_EQ(dialogs->Records()[0].text, "Timeout on reply from device");
    EXPECT_EQ(dialogs->Records()[0].caption, "GetAllInfoTimer");
    // The timer is the only source of the box: stopped, it gives no second one.
    EXPECT_FALSE(form->GetAllInfoTimer->isActive());

    handset.SendReply({0xBB, 0x20, 0x01});
    ASSERT_TRUE(WaitForJobs(1));
    EXPECT_EQ(Printed(), NarvLabel);
    EXPECT_EQ(CurrentDirFile(LogFileName).toStdString(), PassLogLine);
    EXPECT_EQ(dialogs->Records().size(), 1u);
}

TEST_F(FactoryTest, TwoResultsOfOneRunPrintOneLabel)
{
    handset.Answer({0xBB, 0x20}, {0xBB, 0x20, 0x01});
    StartTool();
    ReadForeignHandset();
    form->ui.EndTestButton->click();
    ASSERT_TRUE(WaitForJobs(1));
    handset.SendReply({0xBB, 0x20, 0x01});
    // "Test ended" is the handler's first step and all it does for a second result.
    ASSERT_TRUE(WaitUntil([&] { return LogLines().count("Test ended") == 2; }, 3000));
    EXPECT_EQ(SpooledJobs(), 1);
    EXPECT_EQ(CurrentDirFile(LogFileName).toStdString(), PassLogLine);

    // A new run takes a result again, of a handset read again.
    ReadForeignHandset();
    form->ui.EndTestButton->click();
    ASSERT_TRUE(WaitForJobs(2));
}

TEST_F(FactoryTest, EveryLabelNeedsAReadOfItsOwn)
{
    const QString readFirst = "No all-info reply since the last label: read the handset first.";
    const QString soundFailed = "Returned error message, sound doesn't work correct! - Test Failure";
    handset.Answer({0xBB, 0x20}, {0xBB, 0x20, 0x00});
    StartTool();
    ReadForeignHandset();
    // A failed sound test uses up the read: the handset is put aside, and the next one on the
    // line, tested without a read, would get its label.
    form->ui.EndTestButton->click();
    ASSERT_TRUE(WaitForLogLine(soundFailed, 3000));
    // The log window is not shown (CAFE=2): the verdict comes in a box.
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList{soundFailed});
    EXPECT_EQ(dialogs->Records()[0].caption, "Test Failure");
    handset.Answer({0xBB, 0x20}, {0xBB, 0x20, 0x01});
    const auto testWithoutARead = [&] {
        dialogs->Clear();
        form->ui.EndTestButton->click();
        ASSERT_TRUE(WaitUntil([&] { return !dialogs->Records().empty(); }, 3000));
        EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList{readFirst});
        EXPECT_EQ(dialogs->Records()[0].caption, "Warning");
        EXPECT_FALSE(form->GetAllInfoTimer->isActive());
    };
    testWithoutARead();
    EXPECT_EQ(SpooledJobs(), 0);
    EXPECT_FALSE(QFile::exists(currentDir + "/" + LogFileName));

    // Read again, it gets its label; the next handset, tested without a read, gets nothing.
    ReadForeignHandset();
    form->ui.EndTestButton->click();
    ASSERT_TRUE(WaitForJobs(1));
    EXPECT_EQ(CurrentDirFile(LogFileName).toStdString(), PassLogLine);
    testWithoutARead();
    EXPECT_EQ(LogLines().count(readFirst), 2);
    EXPECT_EQ(SpooledJobs(), 1);
    EXPECT_EQ(CurrentDirFile(LogFileName).toStdString(), PassLogLine);

    // A second label of one handset reads it again.
    ReadForeignHandset();
    form->ui.EndTestButton->click();
    ASSERT_TRUE(WaitForJobs(2));
    EXPECT_EQ(CurrentDirFile(LogFileName).toStdString(), PassLogLine + PassLogLine);
    EXPECT_EQ(dialogs->Records().size(), 1u);
}

TEST_F(FactoryTest, EndTestGoesOnWhenThePortDoesNotOpen)
{
    StartTool();
    Connect("COM1");
    ComportForm->ui.ComportComboBox->setEditText(base.path() + "/no-such-device");
    form->ui.EndTestButton->click();
    EXPECT_EQ(form->Port, nullptr);
    EXPECT_FALSE(ComportForm->ui.ComportConnectCheckBox->isChecked());
    EXPECT_EQ(form->StatusPanelText(1), "Not Connected");
    ASSERT_EQ(dialogs->Records().size(), 1u);
    EXPECT_EQ(dialogs->Records()[0].text, "Unable to open comport");
    // Test mode, production information and end test are only logged.
    EXPECT_EQ(LogLines().count("Comport not started"), 3);
    EXPECT_TRUE(form->GetAllInfoTimer->isActive());
    EXPECT_TRUE(form->Line().EndTestRunning());
}

TEST_F(FactoryTest, ResultWithoutARunIsReportedAsFailure)
{
    StartTool();
    ReadForeignHandset();
    handset.SendReply({0xBB, 0x20, 0x01});
    ASSERT_TRUE(WaitForLogLine("Test failed - see monitor window! - Test Failure", 3000));
    EXPECT_EQ(SpooledJobs(), 0);
}

TEST_F(FactoryTest, ProductionLogThatCannotBeWrittenIsReported)
{
    ASSERT_TRUE(QDir(currentDir).mkdir(LogFileName));
    handset.Answer({0xBB, 0x20}, {0xBB, 0x20, 0x01});
    StartTool();
    ReadForeignHandset();
    form->ui.EndTestButton->click();
    ASSERT_TRUE(WaitForJobs(1));
    EXPECT_EQ(Printed(), NarvLabel);
    ASSERT_TRUE(WaitUntil([&] { return !dialogs->Records().empty(); }, 3000));
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::Message),
              QStringList{"There was a problem writing the file MX7-Production-Info.csv"});
}

TEST_F(FactoryTest, PrintNoStillWritesTheLogLine)
{
    handset.Answer({0xBB, 0x20}, {0xBB, 0x20, 0x01});
    StartTool();
    form->ui.PrinterOnComboBox->setCurrentIndex(1);
    ReadForeignHandset();
    form->ui.EndTestButton->click();
    // The log line is written after the label would have been printed.
    ASSERT_TRUE(WaitUntil([&] { return !CurrentDirFile(LogFileName).isEmpty(); }, 3000));
    EXPECT_EQ(CurrentDirFile(LogFileName).toStdString(), PassLogLine);
    EXPECT_EQ(SpooledJobs(), 0);
}

TEST_F(FactoryTest, PrinterProblemsShowTheTemplateName)
{
    const QString message = "There was a problem printing the file PrinterTemplate_narv.tmpl";
    StartTool();
    EXPECT_EQ(form->ui.PrinterSetupComboBox1->currentText(), "Label");
    ReadForeignHandset();
    ASSERT_TRUE(form->PrepareLabelData("12010"));

    form->ui.PrinterSetupComboBox1->addItem("Removed");
    form->ui.PrinterSetupComboBox1->setCurrentText("Removed");
    form->PrintLabelButtonClick();
    cups.Stop();
    form->ui.PrinterSetupComboBox1->setCurrentText("Label");
    form->PrintLabelButtonClick();
    // No printer chosen: the label asks the server again, which is not there.
    form->ui.PrinterSetupComboBox1->setCurrentIndex(-1);
    form->PrintLabelButtonClick();
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::Message), QStringList({message, message, message}));
}

// A print server that was down when the tool started and came up later: the label of a passed
// handset asks it again for the printers and is printed before the log line is written.
TEST_F(FactoryTest, APassAfterTheServerCameUpPrintsTheLabelBeforeItsLogLine)
{
    handset.Answer({0xBB, 0x20}, {0xBB, 0x20, 0x01});
    cups.Stop();
    StartTool();
    ASSERT_EQ(form->ui.PrinterSetupComboBox1->count(), 0);
    ASSERT_TRUE(cups.Start()) << cups.Problem().toStdString();
    ReadForeignHandset();
    form->ui.EndTestButton->click();

    int jobsAtLogLine = -1;
    ASSERT_TRUE(WaitUntil([&] {
        if (CurrentDirFile(LogFileName).isEmpty())
            return false;
        jobsAtLogLine = SpooledJobs();
        return true;
    }, 10000));
    EXPECT_EQ(jobsAtLogLine, 1);
    ASSERT_TRUE(WaitForJobs(1));
    EXPECT_EQ(Printed(), NarvLabel);
    EXPECT_EQ(CurrentDirFile(LogFileName).toStdString(), PassLogLine);
    EXPECT_EQ(form->ui.PrinterSetupComboBox1->currentText(), "Label");
    EXPECT_TRUE(dialogs->Records().empty());
}

TEST_F(FactoryTest, TemplatesReachThePrinterAsFilled)
{
    const struct {
        QByteArray content;
        QByteArray printed;  // empty: nothing is printed
    } cases[] = {
        {"PARTNUM|PARTNUM", "40 123 45|40 123 45"},
        {"no placeholders\r\n", "no placeholders\r\n"},
        {QByteArray("IPEIS\0PARTNUM", 13), "04660"},
        {"0", ""},
    };
    StartTool();
    ReadForeignHandset();
    ASSERT_TRUE(form->PrepareLabelData("12010"));
    int jobs = 0;
    for (const auto& c : cases) {
        WriteCurrentDirFile("PrinterTemplate_narv.tmpl", c.content);
        form->PrintLabelButtonClick();
        if (c.printed.isEmpty()) {
            EXPECT_EQ(SpooledJobs(), jobs);
            continue;
        }
        ASSERT_TRUE(WaitForJobs(++jobs));
        EXPECT_EQ(Printed(), c.printed);
    }
    // A missing template is named; the template of content 0 is refused without a message.
    QFile::remove(currentDir + "/PrinterTemplate_narv.tmpl");
    form->PrintLabelButtonClick();
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::Message),
              QStringList{"There was a problem opening the file: PrinterTemplate_narv.tmpl"});
}

TEST_F(FactoryTest, LabelDataByProductionNumberAndDate)
{
    StartTool();
    // Without an all-info reply the IPEI label still reads "Input".
    EXPECT_FALSE(form->PrepareLabelData("12010"));
    EXPECT_TRUE(LogLines().contains("IPEI reading error to print label (wrong size)"));
    ReadForeignHandset();

    const char* const NotRecognized = "Printing error, production number not recognized";
    const struct {
        const char* number;
        const char* year;
        const char* month;
        bool made;
        const char* printedNumber;
        const char* company;
        const char* ean;
        const char* date;
        const char* box;  // the box, if any
    } cases[] = {
        {"10000", "2016", "10", true, "Input", "Input", "046600354185", "6A", nullptr},
        {"12010", "2016", "10", true, "12.010", "NARV", "4012345 046600354185", "6A", nullptr},
        {"12001", "2026", "3", true, "12.001", "TERKA", "046600354185", "103", nullptr},
        {"12003", "2016", "0", true, "12.003", "MIDDELVIK", "046600354185", "60", nullptr},
        // The log window is not shown (CAFE=2): the refusal comes in a box as well.
        {"12010 ", "2016", "10", false, "12.003", "Unknown", "046600354185", "6A", NotRecognized},
        {"012010", "2016", "1", false, "12.003", "Unknown", "046600354185", "61", NotRecognized},
        {"12010", "2015", "10", false, "12.003", "Unknown", "046600354185", "61", "Production year must be > 2015"},
        {"12010", "2016", "13", false, "12.003", "Unknown", "046600354185", "61", "Production month must be <= 12"},
        {"12010", "", "10", false, "12.003", "Unknown", "046600354185", "61",
         "Production month and/or year must be set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.number) + " " + c.year + "-" + c.month);
        dialogs->Clear();
        form->ui.ProductionInfoYearEdit->setText(c.year);
        form->ui.ProductionInfoMonthEdit->setText(c.month);
        EXPECT_EQ(form->PrepareLabelData(c.number), c.made);
        EXPECT_EQ(form->ui.ProdNrLabelInput->text(), c.printedNumber);
        EXPECT_EQ(form->ui.CompanyLabelInput->text(), c.company);
        EXPECT_EQ(form->ui.EAN128_LabelInput->text(), c.ean);
        EXPECT_EQ(form->ui.ProdDateLabelInput->text(), c.date);
        EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), c.box ? QStringList{c.box} : QStringList{});
    }
    EXPECT_EQ(LogLines().count(NotRecognized), 2);
}

TEST_F(FactoryTest, MissingPartNumberNamesTheValueAndMakesNoLabel)
{
    QFile installation(configDir + "/VAM/installation.ini");
    ASSERT_TRUE(installation.open(QIODevice::WriteOnly | QIODevice::Truncate));
    installation.write("[Factory]\nProductionEmc=0x2B67\n");
    installation.close();
    StartTool();
    ReadForeignHandset();
    EXPECT_FALSE(form->PrepareLabelData("12010"));
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox),
              QStringList{"The installation value Labels/PartNumber12010 is missing in the file " + configDir +
                          "/VAM/installation.ini."});
    // The generic label needs no part number.
    EXPECT_TRUE(form->PrepareLabelData("10000"));
}

// Factory mode: the register and the counter.

const QString BackTo03 = "Already handed out: 0x02 0xB6 0x70 0x00 0x03 ... 0x02 0xB6 0x70 0x00 0x07. "
                        "Set the IPEI counter back to 0x02 0xB6 0x70 0x00 0x03?";
const QString Resend05 = "Already handed out: 0x02 0xB6 0x70 0x00 0x05 ... 0x02 0xB6 0x70 0x00 0x07. "
                         "Send the IPEI 0x02 0xB6 0x70 0x00 0x05 again?";


TEST_F(FactoryTest, EditDefaultsComeFromTheManufacturerCode)
{
    StartTool();
    EXPECT_FALSE(form->FactoryMode);
    EXPECT_EQ(IpeiEditTexts(*form), QStringList({"0x02", "0xB6", "0x70", "0x00", "0x00"}));
    EXPECT_FALSE(form->ui.SetIPEIEdit1->isEnabled());
    EXPECT_TRUE(form->ui.SetIPEIEdit4->isEnabled());
    // Without a register no IPEI check runs and nothing is written.
    ReadHandset(OwnIpei, "11111 0000007", UnitA);
    EXPECT_FALSE(QFile::exists(currentDir + "/factory.ini"));
    EXPECT_TRUE(MailsSoFar().empty());
}

TEST_F(FactoryTest, OutsideFactoryModeSetSendsTheEditsAndStoresNothing)
{
    StartTool();
    Connect("COM1");
    handset.ClearReceived();
    TypeIntoEdit(form->ui.SetIPEIEdit5, "0x20");
    EXPECT_EQ(form->ui.SetIPEIEdit5->text(), "0x20");
    form->ui.SetIDButton->click();
    EXPECT_EQ(MailsSoFar(), (std::vector<Bytes>{{0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x20, 0x00}}));
    EXPECT_EQ(form->ui.SetIPEIEdit5->text(), "0x20");
    handset.ClearReceived();
    form->ui.SetIPEIEdit5->setText("abc");
    form->ui.SetIDButton->click();
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList{"Unable to convert IPEI numbers!"});
    EXPECT_TRUE(MailsSoFar().empty());
    Close();
    Registry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\VAM\\MX7", false));
    EXPECT_FALSE(registry.ValueExists("IPEI5"));
}

TEST_F(FactoryModeTest, ForeignHandsetGetsTheNextIpei)
{
    SetCounter("0x00", "0x05");
    StartTool();
    ASSERT_TRUE(form->FactoryMode);
    ReadForeignHandset();
    ASSERT_TRUE(WaitForMail({0xBB, 0x0C}, 3000));
    const std::vector<Bytes> expected = {{0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x05, 0x00}, {0xBB, 0x0C}};
    EXPECT_EQ(Mails(), expected);
    EXPECT_EQ(IpeiEditTexts(*form), QStringList({"0x02", "0xB6", "0x70", "0x00", "0x06"}));
    EXPECT_EQ(RegistryText("IPEI4"), "0x00");
    EXPECT_EQ(RegistryText("IPEI5"), "0x06");
    EXPECT_EQ(RegistryText("IPEI3"), "0x70");
    // The register holds units, not handed-out numbers: nothing is added for the foreign one.
    EXPECT_EQ(CurrentDirFile("factory.ini"), "");
}

TEST_F(FactoryModeTest, SettingsFileThatIsADanglingLinkTakesTheCounter)
{
    // The settings are kept with the dotfiles, linked before the file exists.
    ASSERT_TRUE(QFile::remove(Registry::FilePath()));
    const QString dotfiles = base.path() + "/dotfiles";
    ASSERT_TRUE(QDir().mkpath(dotfiles));
    ASSERT_EQ(::symlink("../../dotfiles/MX7.ini", QFile::encodeName(Registry::FilePath()).constData()), 0);
    StartTool();
    ASSERT_TRUE(form->FactoryMode);
    ReadForeignHandset();
    ASSERT_TRUE(WaitForMail({0xBB, 0x0C}, 3000));
    const std::vector<Bytes> expected = {{0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x00, 0x00}, {0xBB, 0x0C}};
    EXPECT_EQ(Mails(), expected);
    EXPECT_TRUE(dialogs->Texts(RecordingDialogs::Kind::MessageBox).isEmpty());
    EXPECT_TRUE(QFileInfo(Registry::FilePath()).isSymLink());
    EXPECT_EQ(RegistryText("IPEI5"), "0x01");
    QFile file(dotfiles + "/MX7.ini");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("IPEI5=\"0x01\""));
}

TEST_F(FactoryModeTest, HandsetThatTakesTheNewIpeiIsRegisteredAndLabelled)
{
    SetCounter("0x00", "0x05");
    handset.Answer({0xBB, 0x0C}, AllInfoReply(ForeignIpei, "04660 0354185", UnitA));
    handset.Answer({0xBB, 0x20}, {0xBB, 0x20, 0x01});
    handset.SetStoreIpei(true);
    StartTool();
    Connect("COM1");
    form->GetAllInfoButtonClick();
    ASSERT_TRUE(WaitUntil([&] { return !CurrentDirFile("factory.ini").isEmpty(); }, 3000));
    EXPECT_EQ(CurrentDirFile("factory.ini"), "02B6700005=00112233AA\r\n");
    EXPECT_EQ(form->ui.IPEInrLabelInput->text(), "11111 0000005");
    EXPECT_EQ(IpeiEditTexts(*form), QStringList({"0x02", "0xB6", "0x70", "0x00", "0x06"}));

    form->ui.EndTestButton->click();
    ASSERT_TRUE(WaitForJobs(1));
    EXPECT_TRUE(Printed().contains("^FD11111 0000005^FS"));
    EXPECT_TRUE(CurrentDirFile(LogFileName).startsWith("11111 0000005;00112233AA;12.010;"));
    // Reading it again changes nothing and hands out nothing.
    handset.ClearReceived();
    form->ui.IPEInrLabelInput->clear();
    form->GetAllInfoButtonClick();
    ASSERT_TRUE(WaitUntil([&] { return form->ui.IPEInrLabelInput->text() == "11111 0000005"; }, 3000));
    EXPECT_EQ(MailsSoFar(), (std::vector<Bytes>{{0xBB, 0x0C}}));
    EXPECT_EQ(form->ui.SetIPEIEdit5->text(), "0x06");
}

TEST_F(FactoryModeTest, CandidateAlreadyRegisteredIsSkippedAndTheRunFails)
{
    WriteCurrentDirFile("factory.ini", "02B6700005=00112233CC\r\n");
    SetCounter("0x00", "0x05");
    StartTool();
    form->ui.EndTestButton->click();
    ASSERT_TRUE(WaitForMail({0xBB, 0x20}, 3000));
    handset.ClearReceived();
    // The handset is read while the run waits: its foreign IPEI cannot get the next number.
    ReadForeignHandset();
    EXPECT_TRUE(LogLines().contains("Unable to assign new EMC number!"));
    EXPECT_TRUE(MailsSoFar().empty());
    EXPECT_EQ(IpeiEditTexts(*form), QStringList({"0x02", "0xB6", "0x70", "0x00", "0x06"}));
    EXPECT_EQ(RegistryText("IPEI5"), "0x06");
    handset.SendReply({0xBB, 0x20, 0x01});
    ASSERT_TRUE(WaitForLogLine("Test failed - see monitor window! - Test Failure", 3000));
    EXPECT_EQ(cups.CompletedJobs(), 0);
}

TEST_F(FactoryModeTest, CounterEndsAtTheTopOfItsRangeInsteadOfWrapping)
{
    const QString endMessage = "The IPEI counter is at its end (0xFF 0xFF). No IPEI is assigned.";
    const struct {
        const char* low;
        std::vector<Bytes> mails;  // what the handset gets
        const char* lowAfter;      // edit 5 and IPEI5 afterwards
        bool refused;
    } cases[] = {
        {"0xFE", {{0xBB, 0x12, 0x02, 0xB6, 0x70, 0xFF, 0xFE, 0x00}, {0xBB, 0x0C}}, "0xFF", false},
        {"0xFF", {}, "0xFF", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.low);
        SetCounter("0xFF", c.low);
        StartTool();
        handset.ClearReceived();
        ReadForeignHandset();
        EXPECT_EQ(MailsSoFar(), c.mails);
        EXPECT_EQ(IpeiEditTexts(*form), QStringList({"0x02", "0xB6", "0x70", "0xFF", c.lowAfter}));
        EXPECT_EQ(RegistryText("IPEI4"), "0xFF");
        EXPECT_EQ(RegistryText("IPEI5"), c.lowAfter);
        EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), c.refused ? QStringList{endMessage} : QStringList{});
        if (c.refused) {
            ASSERT_FALSE(dialogs->Records().empty());
            EXPECT_EQ(dialogs->Records().back().caption, "Error");
        }
        EXPECT_EQ(LogLines().contains(endMessage), c.refused);
        Close();
        dialogs->Clear();
    }
}

TEST_F(FactoryModeTest, SetIpeiTakesTheLowByteOfEachEdit)
{
    StartTool();
    Connect("COM1");
    form->ui.SetIPEIEdit4->setText("0x1FF");
    form->ui.SetIPEIEdit5->setText("300");
    form->ui.SetIDButton->click();
    ASSERT_TRUE(WaitForMail({0xBB, 0x12, 0x02, 0xB6, 0x70, 0xFF, 0x2C, 0x00}, 3000));
    // The counter moved past the IPEI sent.
    EXPECT_EQ(RegistryText("IPEI4"), "0xFF");
    EXPECT_EQ(RegistryText("IPEI5"), "0x2D");

    handset.ClearReceived();
    form->ui.SetIPEIEdit5->setText("abc");
    form->ui.SetIDButton->click();
    ASSERT_EQ(dialogs->Records().size(), 1u);
    EXPECT_EQ(dialogs->Records()[0].text, "Unable to convert IPEI numbers!");
    EXPECT_EQ(dialogs->Records()[0].caption, "Test Failure");
    // A counter that does not convert (written into the settings file by hand) hands out
    // nothing and stays.
    WriteStringSetting("IPEI5", "abc");
    ReadForeignHandset();
    EXPECT_TRUE(LogLines().contains("Unable to convert IPEI numbers!"));
    EXPECT_TRUE(MailsSoFar().empty());
    EXPECT_EQ(form->ui.SetIPEIEdit5->text(), "abc");
}

TEST_F(FactoryModeTest, RegisterSurvivesAKilledRunAndNoIpeiIsHandedOutTwice)
{
    SetCounter("0x00", "0x07");
    StartTool();
    ReadHandset(OwnIpei, "11111 0000007", UnitA);
    // Written at once: the run may end any time now.
    ASSERT_TRUE(WaitUntil([&] { return !CurrentDirFile("factory.ini").isEmpty(); }, 3000));
    EXPECT_EQ(CurrentDirFile("factory.ini"), "02B6700007=00112233AA\r\n");
    form.reset();  // killed: no close, no settings saved

    StartTool();
    const uint8_t second[5] = {0x02, 0xB6, 0x70, 0x00, 0x06};
    ReadHandset(second, "11111 0000006", UnitB);  // a second own unit, listed in order
    ASSERT_TRUE(WaitUntil([&] { return CurrentDirFile("factory.ini").count("\r\n") == 2; }, 3000));
    EXPECT_EQ(CurrentDirFile("factory.ini"), "02B6700006=00112233BB\r\n02B6700007=00112233AA\r\n");
    // The counter stands on a registered IPEI: the foreign handset does not get it.
    handset.ClearReceived();
    ReadHandset(ForeignIpei, "04660 0354185", UnitC);
    EXPECT_TRUE(LogLines().contains("Unable to assign new EMC number!"));
    EXPECT_TRUE(MailsSoFar().empty());
    Close();

    // A clean end keeps the counter and the register for the next run.
    StartTool();
    EXPECT_EQ(IpeiEditTexts(*form), QStringList({"0x02", "0xB6", "0x70", "0x00", "0x08"}));
    EXPECT_EQ(CurrentDirFile("factory.ini"), "02B6700006=00112233BB\r\n02B6700007=00112233AA\r\n");
}

TEST_F(FactoryModeTest, KillRightAfterSetIpeiHandsOutTheNextIpeiInTheNextRun)
{
    SetCounter("0x00", "0x05");
    handset.Answer({0xBB, 0x0C}, AllInfoReply(ForeignIpei, "04660 0354185", UnitA));
    QProcess child;
    ASSERT_TRUE(StartToolChild(child, currentDir));
    // The other tool reads the foreign handset, gives it the counter's IPEI and is killed the
    // moment the set-IPEI mail is on the wire.
    const Bytes handedOut = {0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x05, 0x00};
    for (std::size_t n = 1;; ++n) {
        ASSERT_TRUE(handset.WaitForFrames(n, 20000)) << "no set-IPEI mail from the other tool";
        if (handset.Frames()[n - 1].payload == handedOut)
            break;
    }
    child.kill();
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    // On a slow machine the other tool may have gone on to the next handset's IPEI before the
    // kill landed: the highest unit number it sent counts.
    int highestSent = 0;
    for (const Bytes& mail : Mails())
        if (mail.size() == handedOut.size() && std::equal(mail.begin(), mail.begin() + 6, handedOut.begin()))
            highestSent = std::max(highestSent, int(mail[6]));

    // The next run (through a fresh port: the killed tool left the old one claimed) owns the
    // register again and gives the next handset an IPEI that the killed run never sent: the
    // next one, or the one after when the kill landed between recording and sending it.
    SimHandset next;
    MapPort("COM1", QString::fromStdString(next.PortPath()));
    StartTool();
    ASSERT_TRUE(form->FactoryMode);
    const QStringList edits = IpeiEditTexts(*form);
    ASSERT_EQ(edits.mid(0, 4), QStringList({"0x02", "0xB6", "0x70", "0x00"}));
    const int unit = edits[4].toInt(nullptr, 16);
    EXPECT_GT(unit, highestSent);
    EXPECT_LE(unit, highestSent + 2);
    ReadHandset(next, ForeignIpei, "04660 0354185", UnitB);
    const std::vector<Bytes> expected = {{0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, uint8_t(unit), 0x00}, {0xBB, 0x0C}};
    EXPECT_EQ(MailsSoFar(next), expected) << LogLines().join("\n").toStdString();
}

TEST_F(FactoryModeTest, CounterThatCannotBeWrittenSendsNothingAndSaysWhy)
{
    SetCounter("0x00", "0x05");
    StartTool();
    ASSERT_TRUE(form->FactoryMode);
    // The settings file becomes a folder: the key can no longer be written.
    ASSERT_TRUE(QFile::remove(Registry::FilePath()));
    ASSERT_TRUE(QDir().mkpath(Registry::FilePath()));
    form->ui.EndTestButton->click();
    ASSERT_TRUE(WaitForMail({0xBB, 0x20}, 3000));
    handset.ClearReceived();

    ReadForeignHandset();
    const QString message = "Unable to write the IPEI counter to " + Registry::FilePath() + ". No IPEI is assigned.";
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList{message});
    ASSERT_FALSE(dialogs->Records().empty());
    EXPECT_EQ(dialogs->Records().back().caption, "Error");
    EXPECT_TRUE(LogLines().contains(message));
    EXPECT_TRUE(MailsSoFar().empty());
    // The counter stays where the disk has it, and the run's result is a failure.
    EXPECT_EQ(IpeiEditTexts(*form), QStringList({"0x02", "0xB6", "0x70", "0x00", "0x05"}));
    handset.SendReply({0xBB, 0x20, 0x01});
    ASSERT_TRUE(WaitForLogLine("Test failed - see monitor window! - Test Failure", 3000));
    EXPECT_EQ(SpooledJobs(), 0);

    // Neither a hand edit nor Set goes on without the counter on the disk.
    dialogs->Clear();
    TypeIntoEdit(form->ui.SetIPEIEdit5, "0x20");
    form->ui.SetIDButton->click();
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox),
              QStringList({"Unable to write the IPEI counter to " + Registry::FilePath() + ".", message}));
    EXPECT_TRUE(MailsSoFar().empty());
}

TEST_F(FactoryModeTest, SecondToolOnTheFolderRunsWithoutTheRegisterAndLosesNothing)
{
    const QByteArray registerText = "02B6700001=0011223301\r\n";
    WriteCurrentDirFile("factory.ini", registerText);
    SetCounter("0x00", "0x05");
    QProcess first;
    ASSERT_TRUE(StartToolChild(first, currentDir));
    // The first tool has read the register once it asks the handset for its all-info.
    ASSERT_TRUE(WaitForMail({0xBB, 0x0C}, 20000));

    SimHandset second;
    MapPort("COM1", QString::fromStdString(second.PortPath()));
    StartTool();
    EXPECT_FALSE(form->FactoryMode);
    const QString message = "The IPEI register " + currentDir +
                            "/factory.ini is in use by another program. The IPEI register is off.";
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList{message});
    EXPECT_EQ(dialogs->Records().front().caption, "Warning");
    EXPECT_TRUE(LogLines().contains(message));
    // Neither a unit is registered nor an IPEI handed out by this tool.
    ReadHandset(second, OwnIpei, "11111 0000007", UnitA);
    ReadHandset(second, ForeignIpei, "04660 0354185", UnitB);
    EXPECT_TRUE(MailsSoFar(second).empty());
    Close();
    EXPECT_EQ(CurrentDirFile("factory.ini"), registerText);
    EXPECT_EQ(RegistryText("IPEI5"), "0x05");

    // The lock ends with the first tool, killed or not.
    FileLock probe;
    EXPECT_EQ(probe.TryLock(currentDir + "/factory.ini.lock"), FileLock::InUse);
    first.kill();
    ASSERT_TRUE(first.waitForFinished(5000));
    EXPECT_EQ(probe.TryLock(currentDir + "/factory.ini.lock"), FileLock::Locked);
}

TEST_F(FactoryModeTest, RegisteredUnitsSeenAgain)
{
    WriteCurrentDirFile("factory.ini", "0123456789=00112233AA\n02B6700007=0011223344\n");
    handset.Answer({0xBB, 0x20}, {0xBB, 0x20, 0x01});
    StartTool();
    // The pair seen again writes the register in its own format.
    ReadForeignHandset();
    ASSERT_TRUE(WaitUntil([&] { return CurrentDirFile("factory.ini").contains("\r\n"); }, 3000));
    EXPECT_EQ(CurrentDirFile("factory.ini"), "0123456789=00112233AA\r\n02B6700007=0011223344\r\n");
    EXPECT_TRUE(Mails().empty());

    // The IPEI of another unit is refused and the run's result is a failure.
    form->ui.EndTestButton->click();
    ASSERT_TRUE(WaitForJobs(1));
    ReadHandset(OwnIpei, "11111 0000007", UnitB);
    ASSERT_TRUE(WaitForLogLine("!IPEI number is already assigned another unit!", 3000));
    handset.SendReply({0xBB, 0x20, 0x01});
    ASSERT_TRUE(WaitForLogLine("Test failed - see monitor window! - Test Failure", 3000));
    EXPECT_EQ(cups.CompletedJobs(), 1);
}

TEST_F(FactoryModeTest, RegisterThatCannotBeReadStaysOffAndUntouched)
{
    QFile::remove(currentDir + "/factory.ini");
    ASSERT_TRUE(QDir(currentDir).mkpath("factory.ini/unreadable"));
    SetCounter("0x00", "0x05");
    StartTool();
    EXPECT_FALSE(form->FactoryMode);
    ASSERT_EQ(dialogs->Records().size(), 1u);
    EXPECT_EQ(dialogs->Records()[0].text, "Unable to read the IPEI register factory.ini. The IPEI register is off.");
    EXPECT_EQ(dialogs->Records()[0].caption, "Error");
    // Neither an own unit is registered nor a foreign one given an IPEI.
    ReadHandset(OwnIpei, "11111 0000007", UnitA);
    ReadForeignHandset();
    EXPECT_TRUE(MailsSoFar().empty());
    EXPECT_EQ(dialogs->Records().size(), 1u);
    EXPECT_TRUE(QFileInfo(currentDir + "/factory.ini/unreadable").isDir());
}

TEST_F(FactoryModeTest, MissingManufacturerCodeTurnsTheRegisterOff)
{
    QFile::remove(configDir + "/VAM/installation.ini");
    StartTool();
    EXPECT_FALSE(form->FactoryMode);
    EXPECT_FALSE(form->ui.SetIPEIGroupBox->isEnabled());
    ASSERT_EQ(dialogs->Records().size(), 1u);
    EXPECT_EQ(dialogs->Records()[0].caption, "Warning");
    EXPECT_TRUE(dialogs->Records()[0].text.startsWith("The installation value Factory/ProductionEmc is not set: the file "));
    EXPECT_TRUE(dialogs->Records()[0].text.contains("installation.ini does not exist"));
}

TEST_F(FactoryModeTest, HandsetThatDoesNotTakeItsIpeiGetsTheSameOneAgainAtEachPress)
{
    const QString message = "The handset did not take the IPEI 0x02 0xB6 0x70 0x00 0x05; reset it and try again.";
    // The handset answers with its foreign IPEI whatever it is sent: it needs a reset.
    handset.Answer({0xBB, 0x0C}, AllInfoReply(ForeignIpei, "04660 0354185", UnitA));
    SetCounter("0x00", "0x05");
    WriteIntegerSetting("CAFE", 3);  // the Hardware Test page with Get All Info
    StartTool();
    Connect("COM1");
    for (int press = 0; press < 3; ++press) {
        SCOPED_TRACE(press);
        handset.ClearReceived();
        dialogs->Clear();
        form->ui.GetAllInfoButton->click();
        // The tool's second all-info request gets the foreign IPEI again: it stops there.
        ASSERT_TRUE(WaitUntil([&] { return !dialogs->Records().empty(); }, 15000)) << Mails().size() << " mails";
        // The same IPEI each time: none is burnt.
        const std::vector<Bytes> expected = {{0xBB, 0x0C}, {0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x05, 0x00}, {0xBB, 0x0C}};
        EXPECT_EQ(MailsSoFar(), expected);
        EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList{message});
        EXPECT_EQ(dialogs->Records().back().caption, "Error");
        EXPECT_EQ(LogLines().count(message), press + 1);
        EXPECT_EQ(RegistryText("IPEI5"), "0x06");
    }
}

TEST_F(FactoryModeTest, EachForeignHandsetOfARunGetsItsOwnIpei)
{
    // Two foreign handsets, one after the other on the line, each storing the IPEI it is sent.
    // A handset is read by a press of Get All Info (a button that bit 0 of CAFE shows) or
    // reports its all-info on its own; factory mode is on with every CAFE, since factory.ini
    // exists. With the Factory Test page (bit 1) each handset is then tested and labelled.
    const struct {
        int cafe;
        bool firstAsked;
        bool secondAsked;
    } cases[] = {
        {3, true, false}, {3, true, true}, {3, false, false}, {2, false, false}, {1, true, false}, {0, false, false},
    };
    const uint8_t* units[] = {UnitA, UnitB};
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("CAFE %1, asked %2 %3").arg(c.cafe).arg(c.firstAsked).arg(c.secondAsked).toStdString());
        WriteCurrentDirFile("factory.ini", "");
        SetCounter("0x00", "0x05");
        WriteIntegerSetting("CAFE", c.cafe);
        QFile::remove(currentDir + "/" + LogFileName);
        handset.SetStoreIpei(true);
        StartTool();
        ASSERT_TRUE(form->FactoryMode);
        form->ui.PrinterOnComboBox->setCurrentIndex(1);  // the log line tells the label data
        Connect("COM1");
        for (const int n : {0, 1}) {
            const bool asked = n == 0 ? c.firstAsked : c.secondAsked;
            const uint8_t sent = uint8_t(0x05 + n);
            const Bytes foreign = AllInfoReply(ForeignIpei, "04660 0354185", units[n]);
            handset.Answer({0xBB, 0x0C}, foreign);
            handset.Answer({0xBB, 0x20}, {0xBB, 0x20, 0x01});
            handset.ClearReceived();
            if (asked)
                form->ui.GetAllInfoButton->click();
            else
                handset.SendReply(foreign);
            // The handset reports its new IPEI to the tool's own request and is registered.
            ASSERT_TRUE(WaitUntil([&] { return CurrentDirFile("factory.ini").count("\r\n") == n + 1; }, 5000))
                << "handset " << n << ": " << LogLines().join("\n").toStdString();
            std::vector<Bytes> expected = {{0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, sent, 0x00}, {0xBB, 0x0C}};
            if (asked)
                expected.insert(expected.begin(), Bytes{0xBB, 0x0C});
            EXPECT_EQ(MailsSoFar(), expected);
            // Its label carries its new IPEI (the end test is on the page that bit 1 shows).
            if (!(c.cafe & 2))
                continue;
            form->ui.EndTestButton->click();
            ASSERT_TRUE(WaitUntil([&] { return CurrentDirFile(LogFileName).count('\n') == n + 1; }, 5000));
            const QByteArray line = QString::asprintf("11111 000000%d;00112233%02X;", sent, units[n][4]).toLatin1();
            EXPECT_TRUE(CurrentDirFile(LogFileName).endsWith(line + LogLineTail));
        }
        EXPECT_EQ(CurrentDirFile("factory.ini"), "02B6700005=00112233AA\r\n02B6700006=00112233BB\r\n");
        EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList{});
        Close();
        dialogs->Clear();
        handset.ClearAnswers();
    }
}

TEST_F(FactoryModeTest, HandsetThatDoesNotTakeItsIpeiIsTriedAgainWithItAtEachReportOfItsOwn)
{
    const QString message = "The handset did not take the IPEI 0x02 0xB6 0x70 0x00 0x05; reset it and try again.";
    const Bytes foreign = AllInfoReply(ForeignIpei, "04660 0354185", UnitA);
    const std::vector<Bytes> oneTry = {{0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x05, 0x00}, {0xBB, 0x0C}};
    // The handset answers with its foreign IPEI whatever it is sent.
    handset.Answer({0xBB, 0x0C}, foreign);
    SetCounter("0x00", "0x05");
    StartTool();
    Connect("COM1");
    // Each report of its own (after a reset) is a try with the same IPEI; the reply to the
    // tool's own request after it brings the box, and nothing more.
    for (int report = 1; report <= 3; ++report) {
        SCOPED_TRACE(report);
        handset.ClearReceived();
        handset.SendReply(foreign);
        ASSERT_TRUE(WaitUntil([&] { return dialogs->Records().size() == std::size_t(report); }, 5000));
        EXPECT_EQ(MailsSoFar(), oneTry);
        EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList(report, message));
        EXPECT_EQ(dialogs->Records().back().caption, "Error");
        EXPECT_EQ(RegistryText("IPEI5"), "0x06");
    }

    // The unit that waits for its IPEI holds back no other: the next handset on the line gets
    // the next IPEI.
    handset.ClearReceived();
    handset.SetStoreIpei(true);
    handset.Answer({0xBB, 0x0C}, AllInfoReply(ForeignIpei, "04660 0354185", UnitB));
    handset.SendReply(AllInfoReply(ForeignIpei, "04660 0354185", UnitB));
    ASSERT_TRUE(WaitUntil([&] { return !CurrentDirFile("factory.ini").isEmpty(); }, 5000));
    EXPECT_EQ(CurrentDirFile("factory.ini"), "02B6700006=00112233BB\r\n");
    EXPECT_EQ(dialogs->Records().size(), 3u);
}

TEST_F(FactoryModeTest, OnlyAHandsetThatItsReadAcceptedGetsALabelWhateverTheOrder)
{
    // Candidates 05 and 06 are other units' IPEIs, and so is 02B6700030.
    WriteCurrentDirFile("factory.ini", "02B6700005=0011223301\r\n02B6700006=0011223302\r\n02B6700030=0011223303\r\n");
    SetCounter("0x00", "0x05");
    WriteIntegerSetting("CAFE", 3);  // the Hardware Test page with Get All Info
    StartTool();
    Connect("COM1");
    const uint8_t otherUnits[5] = {0x02, 0xB6, 0x70, 0x00, 0x30};
    const uint8_t clean1[5] = {0x02, 0xB6, 0x70, 0x00, 0x20};
    const uint8_t clean2[5] = {0x02, 0xB6, 0x70, 0x00, 0x21};
    const Bytes noAllInfo = {0xBB, 0xEE};  // an answer that reads nothing
    const QString failed = "Test failed - see monitor window! - Test Failure";
    const QString readFirst = "No all-info reply since the last label: read the handset first.";
    enum Outcome { Refused, Labelled, NotRead };
    const struct {
        const char* name;
        bool clickFirst;
        const uint8_t* ipei;  // none: the handset is not read
        const char* text;
        uint8_t unit;  // the last byte of its unit number
        // It answers every all-info request and is read by Get All Info; else it reports on
        // its own and leaves the tool's request after its set-IPEI mail unanswered.
        bool answers;
        Outcome outcome;
    } cases[] = {
        {"candidate taken", false, ForeignIpei, "04660 0354185", 0x04, true, Refused},
        {"candidate taken", true, ForeignIpei, "04660 0354185", 0x04, true, Refused},
        {"IPEI of another unit", false, otherUnits, "11111 0000048", 0x05, true, Refused},
        {"IPEI of another unit", true, otherUnits, "11111 0000048", 0x05, true, Refused},
        {"foreign IPEI kept after its new one", false, ForeignIpei, "04660 0354185", 0x06, true, Refused},
        {"foreign IPEI kept after its new one", true, ForeignIpei, "04660 0354185", 0x07, true, Refused},
        {"new IPEI not reported yet", false, ForeignIpei, "04660 0354185", 0x08, false, Refused},
        {"new IPEI not reported yet", true, ForeignIpei, "04660 0354185", 0x09, false, Refused},
        {"clean handset", false, clean1, "11111 0000032", 0x0A, true, Labelled},
        {"clean handset", true, clean2, "11111 0000033", 0x0B, true, Labelled},
        {"no read since the last label", false, nullptr, nullptr, 0, true, NotRead},
    };
    int results = 0;
    int failures = 0;
    int labels = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.clickFirst ? ", click first" : ", read first"));
        dialogs->Clear();
        const auto read = [&] {
            if (!c.ipei)
                return;
            const uint8_t unit[5] = {0x00, 0x11, 0x22, 0x33, c.unit};
            const Bytes report = AllInfoReply(c.ipei, c.text, unit);
            handset.Answer({0xBB, 0x0C}, c.answers ? report : noAllInfo);
            if (c.answers)
                form->ui.GetAllInfoButton->click();
            else
                handset.SendReply(report);
            WaitUntilHandled();
        };
        if (!c.clickFirst)
            read();
        form->ui.EndTestButton->click();
        if (c.clickFirst)
            read();
        handset.SendReply({0xBB, 0x20, 0x01});
        ASSERT_TRUE(WaitUntil([&] { return LogLines().count("Test ended") == results + 1; }, 3000));
        ++results;
        EXPECT_EQ(LogLines().count(failed), c.outcome == Refused ? ++failures : failures);
        if (c.outcome == Labelled) {
            ASSERT_TRUE(WaitForJobs(++labels));
            EXPECT_TRUE(Printed().contains(QByteArray("^FD") + c.text + "^FS"));
            const QByteArray line = QString::asprintf("%s;00112233%02X;", c.text, c.unit).toLatin1();
            EXPECT_TRUE(CurrentDirFile(LogFileName).endsWith(line + LogLineTail));
        }
        EXPECT_EQ(SpooledJobs(), labels);
        EXPECT_EQ(CurrentDirFile(LogFileName).count('\n'), labels);
        EXPECT_EQ(LogLines().contains(readFirst), c.outcome == NotRead);
        if (c.outcome == NotRead) {
            ASSERT_FALSE(dialogs->Records().empty());
            EXPECT_EQ(dialogs->Records().back().text, readFirst);
            EXPECT_EQ(dialogs->Records().back().caption, "Warning");
        }
    }
}

TEST_F(FactoryModeTest, ToolsOfOneUserInTwoFoldersHandOutDistinctIpeis)
{
    // Two test stations on one PC: each folder has its own register, the counter is the user's.
    const QString otherStation = base.path() + "/station2";
    ASSERT_TRUE(QDir().mkpath(otherStation));
    QFile otherRegister(otherStation + "/factory.ini");
    ASSERT_TRUE(otherRegister.open(QIODevice::WriteOnly));
    otherRegister.close();
    SetCounter("0x00", "0x05");
    StartTool();
    ASSERT_TRUE(form->FactoryMode);
    EXPECT_EQ(form->ui.SetIPEIEdit5->text(), "0x05");

    // The other station's tool gives its foreign handset the counter's IPEI.
    handset.Answer({0xBB, 0x0C}, AllInfoReply(ForeignIpei, "04660 0354185", UnitA));
    QProcess other;
    ASSERT_TRUE(StartToolChild(other, otherStation));
    const Bytes otherSent = {0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x05, 0x00};
    ASSERT_TRUE(WaitForMail(otherSent, 20000)) << "no set-IPEI mail from the other tool";
    other.kill();
    ASSERT_TRUE(other.waitForFinished(5000));

    // This station's handset gets the next one, and the edits show the counter taken.
    SimHandset own;
    MapPort("COM1", QString::fromStdString(own.PortPath()));
    ReadHandset(own, ForeignIpei, "04660 0354185", UnitB);
    const std::vector<Bytes> expected = {{0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x06, 0x00}, {0xBB, 0x0C}};
    EXPECT_EQ(MailsSoFar(own), expected);
    EXPECT_EQ(IpeiEditTexts(*form), QStringList({"0x02", "0xB6", "0x70", "0x00", "0x07"}));
    EXPECT_EQ(RegistryText("IPEI5"), "0x07");
}

TEST_F(FactoryModeTest, CounterTypedByHandIsWrittenAtOnceAndALowerOneOnlyWhenConfirmed)
{
    SetCounter("0x00", "0x05");
    StartTool();
    // Another station hands out 05, 06 and 07 meanwhile; this tool closes after it.
    SetCounter("0x00", "0x08");
    Close();
    EXPECT_EQ(RegistryText("IPEI5"), "0x08");

    // A lower counter typed by hand asks first and names what would go out again; No, the
    // box's default, keeps the disk's counter.
    StartTool();
    QLineEdit* const low = form->ui.SetIPEIEdit5;
    EXPECT_EQ(low->text(), "0x08");
    dialogs->QueueAnswer(Dialogs::IdNo);
    TypeIntoEdit(low, "0x03");
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList{BackTo03});
    ASSERT_FALSE(dialogs->Records().empty());
    EXPECT_EQ(dialogs->Records()[0].caption, "Warning");
    EXPECT_EQ(dialogs->Records()[0].buttons, Dialogs::YesNoDefaultNo);
    EXPECT_EQ(RegistryText("IPEI5"), "0x08");
    EXPECT_EQ(low->text(), "0x08");
    // Confirmed, it is written at once; the close writes no counter.
    dialogs->QueueAnswer(Dialogs::IdYes);
    TypeIntoEdit(low, "0x03");
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList({BackTo03, BackTo03}));
    EXPECT_EQ(RegistryText("IPEI5"), "0x03");
    EXPECT_EQ(RegistryText("IPEI4"), "0x00");
    EXPECT_EQ(low->text(), "0x03");
    SetCounter("0x00", "0x04");
    Close();
    EXPECT_EQ(RegistryText("IPEI5"), "0x04");

    // A text that does not convert is refused and the edit shows the disk's counter again.
    StartTool();
    dialogs->Clear();
    TypeIntoEdit(form->ui.SetIPEIEdit5, "abc");
    ASSERT_EQ(dialogs->Records().size(), 1u);
    EXPECT_EQ(dialogs->Records()[0].text, "Unable to convert IPEI numbers!");
    EXPECT_EQ(dialogs->Records()[0].caption, "Test Failure");
    EXPECT_EQ(RegistryText("IPEI5"), "0x04");
    EXPECT_EQ(form->ui.SetIPEIEdit5->text(), "0x04");
    // A higher counter is written at once without a question, and the next foreign handset
    // takes its IPEI from it.
    dialogs->Clear();
    TypeIntoEdit(form->ui.SetIPEIEdit5, "0x20");
    EXPECT_EQ(RegistryText("IPEI5"), "0x20");
    EXPECT_TRUE(dialogs->Records().empty());
    ReadForeignHandset();
    const std::vector<Bytes> expected = {{0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x20, 0x00}, {0xBB, 0x0C}};
    EXPECT_EQ(MailsSoFar(), expected);
    EXPECT_EQ(RegistryText("IPEI5"), "0x21");
    SetCounter("0x00", "0x30");
    Close();
    EXPECT_EQ(RegistryText("IPEI5"), "0x30");
}

TEST_F(FactoryModeTest, RetypedCounterNeverTakesBackWhatAnotherToolHandedOut)
{
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "this tool closes and starts again" : "this tool runs on");
        SetCounter("0x00", "0x05");
        StartTool();
        // The operator retypes the counter that this tool shows: nothing is asked or written.
        TypeIntoEdit(form->ui.SetIPEIEdit5, "0x05");
        EXPECT_EQ(RegistryText("IPEI5"), "0x05");
        // The tool of another station hands out 05, 06 and 07 meanwhile.
        SetCounter("0x00", "0x08");
        if (restart) {
            Close();
            EXPECT_EQ(RegistryText("IPEI5"), "0x08");
            StartTool();
        }
        handset.ClearReceived();
        ReadForeignHandset();
        const std::vector<Bytes> expected = {{0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x08, 0x00}, {0xBB, 0x0C}};
        EXPECT_EQ(MailsSoFar(), expected);
        EXPECT_EQ(RegistryText("IPEI5"), "0x09");
        EXPECT_EQ(form->ui.SetIPEIEdit5->text(), "0x09");
        EXPECT_TRUE(dialogs->Records().empty());
        Close();
    }
}

TEST_F(FactoryModeTest, SetAsksBeforeItSendsAnIpeiThatAnotherToolHandedOut)
{
    const Bytes resent = {0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x05, 0x00};
    const struct {
        int answer;
        std::vector<Bytes> mails;
    } cases[] = {
        {Dialogs::IdNo, {}},
        // A repair of a handset that lost its IPEI: it goes out, and the counter stays.
        {Dialogs::IdYes, {resent}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        SetCounter("0x00", "0x05");
        StartTool();
        Connect("COM1");
        handset.ClearReceived();
        // The tool of another station hands out 05, 06 and 07 while this one shows 05.
        SetCounter("0x00", "0x08");
        dialogs->QueueAnswer(c.answer);
        form->ui.SetIDButton->click();
        EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList{Resend05});
        ASSERT_FALSE(dialogs->Records().empty());
        EXPECT_EQ(dialogs->Records()[0].caption, "Warning");
        EXPECT_EQ(dialogs->Records()[0].buttons, Dialogs::YesNoDefaultNo);
        EXPECT_EQ(MailsSoFar(), c.mails);
        EXPECT_EQ(RegistryText("IPEI5"), "0x08");
        // The edits show the disk's counter now: Set sends it and moves the counter past it.
        EXPECT_EQ(form->ui.SetIPEIEdit5->text(), "0x08");
        handset.ClearReceived();
        dialogs->Clear();
        form->ui.SetIDButton->click();
        EXPECT_TRUE(dialogs->Records().empty());
        EXPECT_EQ(MailsSoFar(), (std::vector<Bytes>{{0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x08, 0x00}}));
        EXPECT_EQ(RegistryText("IPEI5"), "0x09");
        EXPECT_EQ(form->ui.SetIPEIEdit5->text(), "0x09");
        Close();
    }
}

TEST_F(FactoryModeTest, SetAtTheEndOfTheCounterSendsNothing)
{
    SetCounter("0xFF", "0xFF");
    StartTool();
    Connect("COM1");
    form->ui.SetIDButton->click();
    const QString message = "The IPEI counter is at its end (0xFF 0xFF). No IPEI is assigned.";
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList{message});
    EXPECT_TRUE(LogLines().contains(message));
    EXPECT_TRUE(MailsSoFar().empty());
    EXPECT_EQ(RegistryText("IPEI5"), "0xFF");
}

TEST_F(FactoryModeTest, EditsShowTheDiskCounterWhenThePageComesUp)
{
    SetCounter("0x00", "0x05");
    StartTool();
    // The tool of another station moves the counter on while this one shows another page.
    SetCounter("0x00", "0x08");
    EXPECT_EQ(form->ui.SetIPEIEdit5->text(), "0x05");
    form->ui.PageControl1->setCurrentWidget(form->ui.FactoryTestTabSheet);
    EXPECT_EQ(form->ui.SetIPEIEdit5->text(), "0x08");

    // The operator comes back to this tool's window from the window of another program.
    form->show();
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    SetCounter("0x00", "0x0A");
    form->activateWindow();
    EXPECT_TRUE(WaitUntil([&] { return form->ui.SetIPEIEdit5->text() == "0x0A"; }, 3000));

    // A hand edit also takes effect when the operator leaves the field.
    form->ui.SetIPEIEdit5->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return form->ui.SetIPEIEdit5->hasFocus(); }, 3000));
    form->ui.SetIPEIEdit5->selectAll();
    QTest::keyClicks(form->ui.SetIPEIEdit5, "0x20");
    form->ui.SetIDButton->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return form->ui.SetIDButton->hasFocus(); }, 3000));
    EXPECT_EQ(RegistryText("IPEI5"), "0x20");
    EXPECT_TRUE(dialogs->Records().empty());
}

}  // namespace
