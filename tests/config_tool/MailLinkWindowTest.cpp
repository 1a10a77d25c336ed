#include "ToolFixture.h"

#include "Comform.h"
#include "Comport.h"
#include "Firmware.h"
#include "Ipqlp.h"
#include "MailFrame.h"
#include "MailReceiver.h"
#include "Monitor.h"
#include "SimHandset.h"
#include "UnreadableFiles.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <string>

using sim::Bytes;
using sim::SimHandset;

namespace {

const Bytes InfoRequest{0xED, 0x02};
const QString InfoFrameLine = "<FF FF 4D 10 05 D2 00 03 ED 02 C4 ";

class MailLinkTest : public ToolTest {
protected:
    void SendInfoRequest()
    {
        const Bytes envelope = BuildMailEnvelope(IPQLPForm->ui.IPCallnumberEdit->text().toStdString(), InfoRequest);
        form->SendMail(envelope.data(), static_cast<uint8_t>(envelope.size()));
    }

    void StartConnected()
    {
        MapPort("COM1", QString::fromStdString(handset->PortPath()));
        Start();
        Connect("COM1");
        ASSERT_NE(form->Port, nullptr);
        ASSERT_TRUE(form->Port->IsOpen());
    }

    std::unique_ptr<SimHandset> handset = std::make_unique<SimHandset>();
};

}  // namespace

TEST_F(MailLinkTest, InfoRequestWithoutPortIsLoggedOnly)
{
    Start();
    SendInfoRequest();
    EXPECT_EQ(LogLines(), (QStringList{InfoFrameLine, "Comport not started"}));
}

TEST_F(MailLinkTest, InfoRequestInTheIpLinkLogsTheWholeEnvelope)
{
    StartConnected();
    ComportForm->IPRadioButtonClick();
    EXPECT_EQ(form->Port, nullptr);
    EXPECT_FALSE(ComportForm->ui.ComportConnectCheckBox->isChecked());
    EXPECT_EQ(form->StatusPanelText(0), "IP/QLP Status");
    EXPECT_EQ(form->StatusPanelText(1), "Not Connected");
    SendInfoRequest();
    EXPECT_EQ(LogLines(), (QStringList{"<21 39 06 31 30 35 00 ED 02 "}));
    RunEvents(100);
    EXPECT_TRUE(handset->RawBytes().empty());

    // Connect does nothing in the IP link; back in the serial link the port opens.
    ComportForm->ui.ComportConnectCheckBox->setChecked(true);
    EXPECT_EQ(form->Port, nullptr);
    ComportForm->COMRadioButtonClick();
    EXPECT_EQ(form->LinkMode, 1);
    ASSERT_NE(form->Port, nullptr);
    EXPECT_EQ(form->StatusPanelText(0), "Com port status");
    EXPECT_EQ(form->StatusPanelText(1), "Connected");
}

TEST_F(MailLinkTest, InfoRequestWhenConnectedPutsTheFrameOnTheWire)
{
    StartConnected();
    EXPECT_EQ(form->StatusPanelText(1), "Connected");
    EXPECT_TRUE(form->ComportTimer->isActive());
    SendInfoRequest();
    ASSERT_TRUE(handset->WaitForFrames(1, 2000));
    const sim::ReceivedFrame frame = handset->Frames()[0];
    EXPECT_EQ(frame.raw, (Bytes{0xFF, 0xFF, 0x4D, 0x10, 0x05, 0xD2, 0x00, 0x03, 0xED, 0x02, 0xC4}));
    EXPECT_TRUE(frame.checksumOk);
    EXPECT_EQ(frame.lineRate, 115200u);
    EXPECT_EQ(LogLines(), (QStringList{InfoFrameLine}));
}

TEST_F(MailLinkTest, CallNumberTravelsOnlyInTheEnvelope)
{
    StartConnected();
    IPQLPForm->ui.IPCallnumberEdit->setText("4711");
    SendInfoRequest();
    ASSERT_TRUE(handset->WaitForFrames(1, 2000));
    EXPECT_EQ(handset->Frames()[0].payload, InfoRequest);
}

TEST_F(MailLinkTest, RepliesAndDebugTextReachTheLog)
{
    StartConnected();
    handset->Answer(InfoRequest, {0xED, 0x02, 0x00, 0x01, 0x02});
    SendInfoRequest();
    EXPECT_TRUE(WaitForLogLine(">FF FF 4D 03 08 00 00 06 ED 02 00 01 02 ", 2000));

    // A text line is logged at its CR as one entry; the LF that follows starts the next one.
    handset->SendDebugText("AT\r\nOK\r");
    EXPECT_TRUE(WaitForLogLine("OK", 2000)) << LogLines().join('|').toStdString();
    EXPECT_EQ(LogLines().mid(1), (QStringList{">FF FF 4D 03 08 00 00 06 ED 02 00 01 02 ", "AT", "OK"}));
    handset->SendDebugText("partial");
    RunEvents(100);
    EXPECT_FALSE(LogLines().contains("partial"));
}

TEST_F(MailLinkTest, LongTextWithoutLineEndKeepsTheWindowAnswering)
{
    StartConnected();
    MonitorForm->show();
    // 2 MB of text without CR, each position distinct, so that a lost or doubled piece shows.
    std::string text;
    for (int i = 0; text.size() < 2'000'000; ++i)
        text += "text" + std::to_string(i) + " ";
    text.resize(2'000'000);

    // A timer of the window's event loop: the longest pause between its firings while the
    // stream is received.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longestPause = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longestPause = std::max(longestPause, clock.elapsed() - last);
        last = clock.elapsed();
    });
    beat.start(10);
    handset->SendDebugText(text);
    const auto logged = [] {
        qsizetype characters = 0;
        for (QTextBlock block = MonitorForm->ui.Memo1->document()->begin(); block.isValid(); block = block.next())
            characters += block.length() - 1;
        return characters;
    };
    // The last piece shorter than a line stays pending until a CR.
    const qsizetype whole = static_cast<qsizetype>(text.size() / MailReceiver::MaxTextLine * MailReceiver::MaxTextLine);
    ASSERT_TRUE(WaitUntil([&] { return logged() >= whole; }, 100'000)) << logged();
    longestPause = std::max(longestPause, clock.elapsed() - last);
    // Some 100 ms on an idle machine; the whole stream took seconds in one poll tick before.
    EXPECT_LT(longestPause, 1000);

    handset->SendDebugText("\r");
    ASSERT_TRUE(WaitUntil([&] { return logged() == static_cast<qsizetype>(text.size()); }, 5000)) << logged();
    const QStringList lines = LogLines();
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        ASSERT_EQ(lines[i].size(), static_cast<qsizetype>(MailReceiver::MaxTextLine)) << i;
    EXPECT_EQ(lines.join(QString()).toStdString(), text);
}

TEST_F(ToolTest, TheLogWindowKeepsTheNewestEntriesInBoundedMemory)
{
    Start();
    MonitorForm->show();
    const auto logLines = [](int from, int to) {
        for (int i = from; i < to; ++i)
            MonitorForm->AddLine(QString("line %1\r\n").arg(i));
        MonitorForm->FlushLog();
    };
    // The growth of a full log, then of as many lines more.
    [[maybe_unused]] const RunCost filling = MeasureRun([&] { logLines(0, LogEntryLimit); });
    [[maybe_unused]] const RunCost beyond = MeasureRun([&] { logLines(LogEntryLimit, 2 * LogEntryLimit); });

    const QTextDocument* log = MonitorForm->ui.Memo1->document();
    EXPECT_EQ(log->blockCount(), LogEntryLimit);
    EXPECT_EQ(log->firstBlock().text(), QString("line %1").arg(LogEntryLimit));
    EXPECT_EQ(log->lastBlock().text(), QString("line %1").arg(2 * LogEntryLimit - 1));
#ifndef __SANITIZE_ADDRESS__
    // Dropped entries make room for new ones; without the limit the lines beyond would take
    // as much memory again as the full log. (AddressSanitizer holds freed memory back, so
    // its builds cannot show this.)
    EXPECT_LT(beyond.peakGrowthKiB, filling.peakGrowthKiB / 2);
#endif
}

TEST_F(MailLinkTest, ReplySplitAcrossPollTicksIsReceivedWhole)
{
    StartConnected();
    const Bytes reply = SimHandset::ReplyFrame({0xED, 0x03, 0x00, 0x08, 0x00, 0x00, 0x00, 0x01});
    // Pauses of several poll ticks, within the 25 ticks that the receiver waits for a byte.
    handset->SendInPieces(reply, 3, 60);
    EXPECT_TRUE(WaitForLogLine(">FF FF 4D 03 0B 00 00 09 ED 03 00 08 00 00 00 01 ", 3000))
        << LogLines().join('|').toStdString();
    RunEvents(500);
    EXPECT_EQ(LogLines().size(), 1);  // no time-out, no text
}

TEST_F(MailLinkTest, FrameThatStopsIsDroppedByTheCharacterTimeout)
{
    StartConnected();
    handset->SendRaw({0xFF, 0xFF, 0x4D, 0x03, 0x05, 0x00, 0x00, 0x03, 0xED});
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WaitForLogLine(">Char timeout", 3000));
    EXPECT_GE(clock.elapsed(), 200);  // 25 ticks of 10 ms at least
    EXPECT_EQ(form->Receiver.RxState, 0);

    // The link works on after the drop.
    handset->SendReply({0xED, 0x03, 0x00});
    EXPECT_TRUE(WaitForLogLine(">FF FF 4D 03 06 00 00 04 ED 03 00 ", 2000));
}

TEST_F(MailLinkTest, AbsurdFrameLengthsAreDroppedAndTheToolGoesOn)
{
    StartConnected();
    for (uint8_t n : {uint8_t{0}, uint8_t{2}, uint8_t{252}, uint8_t{255}}) {
        SCOPED_TRACE(int(n));
        MonitorForm->ClearButtonClick();
        Bytes frame{0xFF, 0xFF, 0x4D, 0x03, n, 0x00, 0x00, 0xFF};
        frame.insert(frame.end(), 40, 0x11);
        handset->SendRaw(frame);
        ASSERT_TRUE(WaitForLogLine(">Char timeout", 3000)) << LogLines().join('|').toStdString();
        handset->SendReply({0xED, 0x03});
        EXPECT_TRUE(WaitForLogLine(">FF FF 4D 03 05 00 00 03 ED 03 ", 2000));
    }
}

TEST_F(MailLinkTest, InFlashModeBytesBypassTheMailReceiver)
{
    StartConnected();
    FirmwareForm->FlashMode = 1;
    handset->SendDebugText("boot\r");
    handset->SendReply({0xED, 0x02});
    ASSERT_TRUE(handset->WaitUntilSent(2000));
    RunEvents(300);
    EXPECT_TRUE(LogLines().isEmpty());
    FirmwareForm->FlashMode = 0;
    handset->SendDebugText("app\r");
    EXPECT_TRUE(WaitForLogLine("app", 2000));
}

TEST_F(MailLinkTest, PortThatVanishesLeavesTheToolRunning)
{
    StartConnected();
    handset.reset();
    RunEvents(300);
    SendInfoRequest();
    EXPECT_EQ(LogLines(), (QStringList{InfoFrameLine}));
    EXPECT_TRUE(form->ComportTimer->isActive());
    ComportForm->ui.ComportConnectCheckBox->setChecked(false);
    EXPECT_EQ(form->Port, nullptr);
    EXPECT_EQ(form->StatusPanelText(1), "Not Connected");
}

TEST_F(MailLinkTest, StateTimerDeliversOneTimeoutPerStart)
{
    Start();
    form->StartStateTimer(30);
    form->StartStateTimer(50);  // re-arming restarts it
    EXPECT_TRUE(form->StateTimer->isActive());
    EXPECT_TRUE(WaitUntil([&] { return !form->StateTimer->isActive(); }, 1000));
    form->StartStateTimer(20);
    form->StopStateTimer();
    EXPECT_FALSE(form->StateTimer->isActive());
}
