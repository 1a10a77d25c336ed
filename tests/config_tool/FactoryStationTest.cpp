// The factory station as a line runs it: handsets one after another on the simulated handset's
// port, each read (asked for or reported on its own), sent its IPEI, reset, tested, labelled on
// the private print server and logged, and each way a handset can end, with the log window
// shown (CAFE=3) and not shown (CAFE=2).

#include "FactoryFixture.h"

#include "DectIdentity.h"
#include "Monitor.h"

namespace {

const char* const TestFailed = "Test failed - see monitor window! - Test Failure";
const char* const ReadFirst = "No all-info reply since the last label: read the handset first.";
const char* const PrintProblem = "There was a problem printing the file PrinterTemplate_narv.tmpl";

class FactoryStationTest : public FactoryModeTest {
protected:
    // The all-info report of a unit (last byte of its number given) with an IPEI.
    static Bytes Report(const uint8_t* ipei, uint8_t unit)
    {
        const uint8_t number[5] = {0x00, 0x11, 0x22, 0x33, unit};
        return AllInfoReply(ipei, IpeiToText(ipei).c_str(), number);
    }
    static Bytes ForeignReport(uint8_t unit) { return Report(ForeignIpei, unit); }
    // The line's own IPEI 02 B6 70 00 n.
    static std::array<uint8_t, 5> Own(uint8_t n) { return {0x02, 0xB6, 0x70, 0x00, n}; }
    static QString Text(const std::array<uint8_t, 5>& ipei) { return QString::fromStdString(IpeiToText(ipei.data())); }

    // The handset reports on its own (as after a reset); returns once the tool handled it.
    void ReportsOnItsOwn(const Bytes& report)
    {
        handset.SendReply(report);
        WaitUntilHandled();
    }
    // The operator clicks "Test & Print Label" and the handset answers with its result;
    // returns once the tool has taken it.
    void TestAndPrint(bool pass)
    {
        const int ended = LogLines().count("Test ended");
        handset.Answer({0xBB, 0x20}, {0xBB, 0x20, uint8_t(pass ? 1 : 0)});
        form->ui.EndTestButton->click();
        ASSERT_TRUE(WaitUntil([&] { return LogLines().count("Test ended") == ended + 1; }, 10000));
    }
    // The set-IPEI mails that the handset received up to now.
    std::vector<Bytes> SetIpeiMails()
    {
        std::vector<Bytes> mails = MailsSoFar();
        std::erase_if(mails, [](const Bytes& mail) { return mail.size() < 2 || mail[1] != 0x12; });
        return mails;
    }
    int LogFileLines() const { return int(CurrentDirFile(LogFileName).count('\n')); }
    QStringList Boxes() const { return dialogs->Texts(RecordingDialogs::Kind::MessageBox); }
};

// The normal flow, fast and quiet: new handsets one after another, each read, sent its IPEI,
// reset, accepted, tested, labelled and logged once, and no box.
TEST_F(FactoryStationTest, NewHandsetsInARowEachGetOneIpeiOneLabelAndOneLogLineWithoutABox)
{
    for (const int cafe : {3, 2}) {
        SCOPED_TRACE(cafe);
        WriteCurrentDirFile("factory.ini", "");
        QFile::remove(currentDir + "/" + LogFileName);
        SetCounter("0x00", "0x05");
        WriteIntegerSetting("CAFE", cafe);
        const int jobsBefore = SpooledJobs();
        StartTool();
        Connect("COM1");
        EXPECT_EQ(MonitorForm->isVisible(), cafe == 3);
        QByteArray expectedRegister;
        for (uint8_t n = 0; n < 4; ++n) {
            SCOPED_TRACE(n);
            const uint8_t unit = uint8_t(0xC0 + n);
            const std::array<uint8_t, 5> ipei = Own(uint8_t(0x05 + n));
            handset.SetStoreIpei(true);
            handset.Answer({0xBB, 0x0C}, ForeignReport(unit));
            // Read: asked for with Get All Info where it shows, else reported on its own.
            if (cafe & 1 && n % 2 == 0)
                form->ui.GetAllInfoButton->click();
            else
                handset.SendReply(ForeignReport(unit));
            expectedRegister += QString::asprintf("02B67000%02X=00112233%02X\r\n", ipei[4], unit).toLatin1();
            ASSERT_TRUE(WaitUntil([&] { return CurrentDirFile("factory.ini") == expectedRegister; }, 5000))
                << LogLines().join("\n").toStdString();
            // The reset: the handset reports its new IPEI on its own.
            ReportsOnItsOwn(Report(ipei.data(), unit));
            TestAndPrint(true);
            ASSERT_TRUE(WaitForJobs(jobsBefore + n + 1));
            EXPECT_TRUE(Printed().contains(("^FD" + Text(ipei) + "^FS").toLatin1()));
            ASSERT_EQ(LogFileLines(), n + 1);
            EXPECT_TRUE(CurrentDirFile(LogFileName)
                            .endsWith((Text(ipei) + QString::asprintf(";00112233%02X;", unit)).toLatin1() + LogLineTail));
        }
        EXPECT_EQ(RegistryText("IPEI5"), "0x09");
        EXPECT_EQ(SpooledJobs(), jobsBefore + 4);
        EXPECT_EQ(Boxes(), QStringList{});
        EXPECT_EQ(LogLines().count(TestFailed), 0);
        Close();
        handset.ClearAnswers();
    }
}

// One run of the line in which handsets end every way, each read as the line reads it (on its
// own at power-up and after a reset): a pass, a refusal, an IPEI not taken (put aside and back
// later), a failed sound test, a handset swapped in unread, and a print failure. Each passed
// handset gets one label and one line, each other one a verdict that the operator sees.
TEST_F(FactoryStationTest, ARunInWhichHandsetsEndEveryWayLabelsAndLogsOnlyThePassedOnesOnce)
{
    const QString soundFailed = "Returned error message, sound doesn't work correct! - Test Failure";
    const QString otherUnit = "!IPEI number is already assigned another unit!";
    const QString notTaken6 = "The handset did not take the IPEI 0x02 0xB6 0x70 0x00 0x06; reset it and try again.";
    for (const int cafe : {3, 2}) {
        SCOPED_TRACE(cafe);
        const bool logShown = cafe == 3;
        WriteCurrentDirFile("factory.ini", "02B6700001=00112233F1\r\n");
        QFile::remove(currentDir + "/" + LogFileName);
        SetCounter("0x00", "0x05");
        WriteIntegerSetting("CAFE", cafe);
        const int jobsBefore = SpooledJobs();
        StartTool();
        Connect("COM1");
        // A handset with a foreign IPEI is switched on; it takes the IPEI that it is sent or not.
        const auto switchedOn = [&](uint8_t unit, bool takes) {
            handset.SetStoreIpei(takes);
            handset.Answer({0xBB, 0x0C}, ForeignReport(unit));
            ReportsOnItsOwn(ForeignReport(unit));
        };
        const auto expectBoxes = [&](const QStringList& always, const QStringList& withoutLog) {
            EXPECT_EQ(Boxes(), logShown ? always : always + withoutLog);
            dialogs->Clear();
        };

        // A: the normal round.
        switchedOn(0xA1, true);
        ReportsOnItsOwn(Report(Own(0x05).data(), 0xA1));
        TestAndPrint(true);
        ASSERT_TRUE(WaitForJobs(jobsBefore + 1));
        expectBoxes({}, {});
        // B reports an IPEI that the register holds for another unit.
        ReportsOnItsOwn(Report(Own(0x01).data(), 0xB2));
        TestAndPrint(true);
        expectBoxes({}, {otherUnit, otherUnit + "\n" + TestFailed});
        // C does not take its IPEI and is put aside.
        switchedOn(0xC3, false);
        TestAndPrint(true);
        expectBoxes({notTaken6}, {notTaken6 + "\n" + TestFailed});
        // D fails its sound test; E is put on the line and tested before it is read.
        switchedOn(0xD4, true);
        ReportsOnItsOwn(Report(Own(0x07).data(), 0xD4));
        TestAndPrint(false);
        expectBoxes({}, {soundFailed});
        TestAndPrint(true);
        expectBoxes({ReadFirst}, {});
        // E, read, passes while the print server is down, and is labelled once it is back.
        switchedOn(0xE5, true);
        ReportsOnItsOwn(Report(Own(0x08).data(), 0xE5));
        cups.Stop();
        TestAndPrint(true);
        EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::Message), QStringList{PrintProblem});
        ASSERT_TRUE(cups.Start()) << cups.Problem().toStdString();
        TestAndPrint(true);
        ASSERT_TRUE(WaitForJobs(jobsBefore + 2));
        // C is back: reset, it is sent its IPEI again, takes it now, and passes.
        handset.ClearReceived();
        switchedOn(0xC3, true);
        EXPECT_EQ(SetIpeiMails(), (std::vector<Bytes>{{0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x06, 0x00}}));
        ReportsOnItsOwn(Report(Own(0x06).data(), 0xC3));
        TestAndPrint(true);
        ASSERT_TRUE(WaitForJobs(jobsBefore + 3));
        expectBoxes({}, {});

        EXPECT_EQ(SpooledJobs(), jobsBefore + 3);
        EXPECT_EQ(CurrentDirFile(LogFileName), "11111 0000005;00112233A1;" + LogLineTail + "11111 0000008;00112233E5;" +
                                                   LogLineTail + "11111 0000006;00112233C3;" + LogLineTail);
        EXPECT_EQ(CurrentDirFile("factory.ini"), "02B6700001=00112233F1\r\n02B6700005=00112233A1\r\n"
                                                 "02B6700006=00112233C3\r\n02B6700007=00112233D4\r\n"
                                                 "02B6700008=00112233E5\r\n");
        EXPECT_EQ(RegistryText("IPEI5"), "0x09");
        EXPECT_EQ(LogLines().count(TestFailed), 2);
        Close();
        handset.ClearAnswers();
        dialogs->Clear();
    }
}

// A handset that failed its sound test is put aside; the next one, tested without a read,
// would get its label.
TEST_F(FactoryStationTest, AFailedSoundTestUsesUpTheReadSoTheNextHandsetIsReadFirst)
{
    WriteIntegerSetting("CAFE", 3);
    SetCounter("0x00", "0x00");
    handset.SetStoreIpei(true);
    handset.Answer({0xBB, 0x0C}, ForeignReport(0x01));
    StartTool();
    Connect("COM1");
    ReportsOnItsOwn(ForeignReport(0x01));
    ASSERT_EQ(CurrentDirFile("factory.ini"), "02B6700000=0011223301\r\n");
    TestAndPrint(false);
    EXPECT_TRUE(LogLines().contains("Returned error message, sound doesn't work correct! - Test Failure"));

    // Handset Y on the line, not read: no label of X's.
    TestAndPrint(true);
    EXPECT_EQ(Boxes(), QStringList{ReadFirst});
    EXPECT_EQ(SpooledJobs(), 0);
    EXPECT_EQ(LogFileLines(), 0);

    // Read, Y gets its own IPEI and its own label.
    handset.Answer({0xBB, 0x0C}, ForeignReport(0x02));
    ReportsOnItsOwn(ForeignReport(0x02));
    TestAndPrint(true);
    ASSERT_TRUE(WaitForJobs(1));
    EXPECT_TRUE(Printed().contains("^FD11111 0000001^FS"));
    EXPECT_TRUE(CurrentDirFile(LogFileName).startsWith("11111 0000001;0011223302;"));
    EXPECT_EQ(LogFileLines(), 1);
}

// A registered handset that lost its IPEI: refused with the IPEI that the register holds for
// it, until Set restores that IPEI. The log window is not shown: the verdicts come in boxes.
TEST_F(FactoryStationTest, ARegisteredHandsetThatLostItsIpeiIsRefusedUntilSetRestoresIt)
{
    const QString refusal = "The IPEI register holds the IPEI 0x02 0xB6 0x70 0x00 0x01 (11111 0000001) for the unit "
                            "C000000002, which reports 04660 0354185; set that IPEI to restore it.";
    const uint8_t unit[5] = {0xC0, 0x00, 0x00, 0x00, 0x02};
    const Bytes lost = AllInfoReply(ForeignIpei, "04660 0354185", unit);
    WriteCurrentDirFile("factory.ini", "02B6700001=C000000002\r\n");
    SetCounter("0x00", "0x05");
    handset.SetStoreIpei(true);
    handset.Answer({0xBB, 0x0C}, lost);
    StartTool();
    Connect("COM1");
    ReportsOnItsOwn(lost);
    ASSERT_EQ(Boxes(), QStringList{refusal});
    EXPECT_EQ(dialogs->Records().back().caption, "Error");
    EXPECT_TRUE(SetIpeiMails().empty());

    dialogs->Clear();
    TestAndPrint(true);
    ASSERT_EQ(Boxes(), QStringList{refusal + "\n" + TestFailed});
    EXPECT_EQ(dialogs->Records().back().caption, "Test Failure");
    EXPECT_EQ(SpooledJobs(), 0);
    EXPECT_EQ(LogFileLines(), 0);

    // The operator types the IPEI that the register names and clicks Set: the repair, asked
    // first, since that IPEI went out before.
    dialogs->Clear();
    handset.ClearReceived();
    ShowFactoryPage();
    TypeInto(form->ui.SetIPEIEdit5, "0x01");
    dialogs->QueueAnswer(Dialogs::IdYes);
    QTest::mouseClick(form->ui.SetIDButton, Qt::LeftButton);
    ASSERT_EQ(Boxes().size(), 1);
    EXPECT_TRUE(Boxes()[0].endsWith("Send the IPEI 0x02 0xB6 0x70 0x00 0x01 again?"));
    EXPECT_EQ(SetIpeiMails(), (std::vector<Bytes>{{0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x01, 0x00}}));
    // Not reported back yet: no label.
    dialogs->Clear();
    TestAndPrint(true);
    EXPECT_EQ(Boxes(), QStringList{ReadFirst});
    // After its reset it reports the IPEI back and is labelled with it.
    ReportsOnItsOwn(AllInfoReply(Own(0x01).data(), "11111 0000001", unit));
    TestAndPrint(true);
    ASSERT_TRUE(WaitForJobs(1));
    EXPECT_TRUE(Printed().contains("^FD11111 0000001^FS"));
    EXPECT_TRUE(CurrentDirFile(LogFileName).startsWith("11111 0000001;C000000002;"));
    EXPECT_EQ(LogFileLines(), 1);
    EXPECT_EQ(CurrentDirFile("factory.ini"), "02B6700001=C000000002\r\n");
    EXPECT_EQ(RegistryText("IPEI5"), "0x05");
}

// Set holds the label back as an assignment does: the handset gets no label until it reports
// the IPEI that it was sent, and then the register decides.
TEST_F(FactoryStationTest, SetHoldsTheLabelBackUntilTheHandsetReportsItsIpeiAndTheRegisterDecides)
{
    const uint8_t unitZ = 0xCC;
    WriteIntegerSetting("CAFE", 3);
    WriteCurrentDirFile("factory.ini", "02B6700001=00112233CC\r\n");
    SetCounter("0x00", "0x02");
    handset.SetStoreIpei(true);
    handset.Answer({0xBB, 0x0C}, Report(Own(0x01).data(), unitZ));
    StartTool();
    Connect("COM1");
    ReportsOnItsOwn(Report(Own(0x01).data(), unitZ));
    form->ui.SetIDButton->click();
    ASSERT_TRUE(WaitForMail({0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x02, 0x00}, 3000));

    // Tested without a read: the read before Set no longer counts.
    TestAndPrint(true);
    EXPECT_TRUE(LogLines().contains(TestFailed));
    EXPECT_TRUE(LogLines().contains(
        "The handset has not reported the IPEI 0x02 0xB6 0x70 0x00 0x02 that it was sent; reset it and read it again."));
    // After its reset it reports 02, which the register does not hold for it.
    ReportsOnItsOwn(Report(Own(0x02).data(), unitZ));
    EXPECT_TRUE(LogLines().contains("The IPEI register holds the IPEI 0x02 0xB6 0x70 0x00 0x01 (11111 0000001) for the "
                                    "unit 00112233CC, which reports 11111 0000002; set that IPEI to restore it."));
    TestAndPrint(true);
    EXPECT_EQ(LogLines().count(TestFailed), 2);
    EXPECT_EQ(SpooledJobs(), 0);
    EXPECT_EQ(LogFileLines(), 0);
    EXPECT_EQ(CurrentDirFile("factory.ini"), "02B6700001=00112233CC\r\n");
    // The log window is shown: no box.
    EXPECT_EQ(Boxes(), QStringList{});
}

// "Reset it and try again" leads on: each report after a reset tries the same IPEI again,
// until the handset takes it; one IPEI, one label and one line.
TEST_F(FactoryStationTest, AHandsetThatDidNotTakeItsIpeiTakesItOnAnotherTryAndIsLabelledOnce)
{
    const QString notTaken = "The handset did not take the IPEI 0x02 0xB6 0x70 0x00 0x05; reset it and try again.";
    SetCounter("0x00", "0x05");
    handset.Answer({0xBB, 0x0C}, ForeignReport(0x0A));
    StartTool();
    Connect("COM1");
    ReportsOnItsOwn(ForeignReport(0x0A));
    EXPECT_EQ(Boxes(), QStringList{notTaken});
    TestAndPrint(true);
    EXPECT_EQ(Boxes(), QStringList({notTaken, notTaken + "\n" + TestFailed}));

    // Reset: it still reports its foreign IPEI, is sent the same IPEI and takes it now.
    handset.SetStoreIpei(true);
    handset.ClearReceived();
    ReportsOnItsOwn(ForeignReport(0x0A));
    ASSERT_TRUE(WaitUntil([&] { return !CurrentDirFile("factory.ini").isEmpty(); }, 5000));
    EXPECT_EQ(CurrentDirFile("factory.ini"), "02B6700005=001122330A\r\n");
    EXPECT_EQ(SetIpeiMails(), (std::vector<Bytes>{{0xBB, 0x12, 0x02, 0xB6, 0x70, 0x00, 0x05, 0x00}}));
    ReportsOnItsOwn(Report(Own(0x05).data(), 0x0A));
    TestAndPrint(true);
    ASSERT_TRUE(WaitForJobs(1));
    EXPECT_TRUE(CurrentDirFile(LogFileName).startsWith("11111 0000005;001122330A;"));
    EXPECT_EQ(LogFileLines(), 1);
    EXPECT_EQ(RegistryText("IPEI5"), "0x06");
    EXPECT_EQ(Boxes().size(), 2);
}

// Every refusal is seen: in the log window when it is shown, else in a box.
TEST_F(FactoryStationTest, RefusalsAndFailedEndTestsAreSeenWithAndWithoutTheLogWindow)
{
    const struct {
        const char* name;
        const char* registerFile;
        const char* low;  // the counter's last byte
        Bytes report;
        QString reason;
    } cases[] = {
        {"IPEI of another unit", "02B6700007=0011223301\r\n", "0x10", Report(Own(0x07).data(), 0x02),
         "!IPEI number is already assigned another unit!"},
        {"candidate taken", "02B6700010=0011223301\r\n", "0x10", ForeignReport(0x02), "Unable to assign new EMC number!"},
        {"counter that does not convert", "", "abc", ForeignReport(0x02), "Unable to convert IPEI numbers!"},
    };
    for (const int cafe : {3, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(QString("CAFE %1, %2").arg(cafe).arg(c.name).toStdString());
            WriteCurrentDirFile("factory.ini", c.registerFile);
            WriteIntegerSetting("CAFE", cafe);
            SetCounter("0x00", c.low);
            StartTool();
            Connect("COM1");
            ReportsOnItsOwn(c.report);
            TestAndPrint(true);
            EXPECT_EQ(LogLines().count(c.reason), 2);
            EXPECT_TRUE(LogLines().contains(TestFailed));
            EXPECT_EQ(Boxes(), cafe == 3 ? QStringList{} : QStringList({c.reason, c.reason + "\n" + TestFailed}));
            EXPECT_EQ(SpooledJobs(), 0);
            EXPECT_EQ(LogFileLines(), 0);
            Close();
            dialogs->Clear();
        }
    }
}

// A label that did not print writes no line and keeps the read: Test & Print again prints it
// once the printer is back, and each handset gets one line.
TEST_F(FactoryStationTest, ALabelThatDidNotPrintGetsNoLineAndPrintsOnTheNextTry)
{
    StartTool();
    Connect("COM1");
    int jobs = 0;
    // Five handsets, three of them with the print server down at their first try.
    for (uint8_t n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        ReportsOnItsOwn(Report(Own(n).data(), n));
        const bool printerDown = n == 1 || n == 3 || n == 4;
        if (printerDown) {
            cups.Stop();
            dialogs->Clear();
            TestAndPrint(true);
            EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::Message), QStringList{PrintProblem});
            EXPECT_EQ(LogFileLines(), n - 1);
            ASSERT_TRUE(cups.Start()) << cups.Problem().toStdString();
        }
        TestAndPrint(true);
        ASSERT_TRUE(WaitForJobs(++jobs));
        EXPECT_TRUE(Printed().contains(("^FD" + Text(Own(n)) + "^FS").toLatin1()));
        ASSERT_EQ(LogFileLines(), n);
        EXPECT_TRUE(CurrentDirFile(LogFileName).endsWith((Text(Own(n)) + QString::asprintf(";00112233%02X;", n)).toLatin1() + LogLineTail));
    }
    EXPECT_EQ(SpooledJobs(), 5);
}

// A label that cannot be made (the production number has no row) is no label either: the
// handset keeps its read, and once the number is mended Test & Print labels it.
TEST_F(FactoryStationTest, ALabelThatCouldNotBeMadeKeepsTheReadForTheNextTry)
{
    const QString notRecognized = "Printing error, production number not recognized";
    StartTool();
    Connect("COM1");
    ReportsOnItsOwn(Report(Own(0x01).data(), 0x01));
    form->ui.ProductionNrInputEdit->setText("99999");
    TestAndPrint(true);
    EXPECT_EQ(Boxes(), QStringList{notRecognized});
    EXPECT_EQ(SpooledJobs(), 0);
    EXPECT_EQ(LogFileLines(), 0);
    form->ui.ProductionNrInputEdit->setText("12010");
    TestAndPrint(true);
    ASSERT_TRUE(WaitForJobs(1));
    EXPECT_TRUE(CurrentDirFile(LogFileName).startsWith("11111 0000001;0011223301;"));
    EXPECT_EQ(LogFileLines(), 1);
    EXPECT_EQ(Boxes(), QStringList{notRecognized});
}

}  // namespace
