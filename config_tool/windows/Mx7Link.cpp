// The main window's mail link: sending mails, the 10 ms serial poll, the state time-out of
// the flash handler and the hand-off of received mails.

#include "Comport.h"
#include "Firmware.h"
#include "Flashhandler.h"
#include "Ipqlp.h"
#include "MailFrame.h"
#include "Monitor.h"
#include "Mx7.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

// The mail receiver's share of one poll tick: a handset that streams without a pause would
// otherwise hold the poll, and with it the whole window, for as long as it streams. What is
// not read in time waits in the driver for the next tick.
constexpr qint64 ReceiveBudgetMs = 50;

}  // namespace

void TMainForm::Log(const std::string& line)
{
    MonitorForm->AddLine(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
}

void TMainForm::SendMail(const uint8_t* envelope, uint8_t length)
{
    if (LinkMode == 0) {
        Log("<" + HexDump(envelope, length));
        return;
    }
    if (LinkMode == 1)
        WriteMailFrame(MailOfEnvelope(envelope, length));
}

void TMainForm::SendMail(const std::vector<uint8_t>& mail)
{
    const std::vector<uint8_t> envelope = BuildMailEnvelope(IPQLPForm->ui.IPCallnumberEdit->text().toStdString(), mail);
    SendMail(envelope.data(), static_cast<uint8_t>(envelope.size()));
}

void TMainForm::WriteMailFrame(const std::vector<uint8_t>& mail)
{
    WriteRawFrame(BuildMailFrame(mail));
}

void TMainForm::WriteRawFrame(const std::vector<uint8_t>& frame)
{
    Log("<" + HexDump(frame.data(), frame.size()));
    if (Port)
        Port->WriteBytes(frame.data(), static_cast<int>(frame.size()));
    else
        Log("Comport not started");
}

void TMainForm::ComportTimerTimer()
{
    QElapsedTimer tick;
    tick.start();
    uint8_t byte = 0;
    // The flash handler may replace or delete the port while it handles a byte. It takes every
    // byte as it comes: its time-outs could run out while bytes wait between ticks.
    while (Port && Port->ReadByte(byte) == 1) {
        if (FirmwareForm->FlashMode) {
            FlashHandlerInstance->DispatchFlashEvent(FlashEventByte, byte);
        } else {
            Receiver.ReceiveByte(byte);
            if (tick.elapsed() >= ReceiveBudgetMs)
                break;
        }
    }
    Receiver.CheckCharTimeout();
}

void TMainForm::StopStateTimer()
{
    StateTimer->stop();
}

void TMainForm::StartStateTimer(int milliseconds)
{
    StateTimer->stop();
    StateTimer->setInterval(milliseconds);
    StateTimer->start();
}

void TMainForm::StateTimerTimer()
{
    StateTimer->stop();
    FlashHandlerInstance->DispatchFlashEvent(FlashEventTimeout, 0);
}
