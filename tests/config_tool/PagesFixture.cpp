#include "PagesFixture.h"

#include "MailFrame.h"
#include "Subscription.h"

void PagesTest::StartConnected(int featureBits)
{
    if (featureBits != 0)
        WriteIntegerSetting("CAFE", featureBits);
    MapPort("COM1", QString::fromStdString(handset->PortPath()));
    Start();
    Connect("COM1");
    ASSERT_NE(form->Port, nullptr);
}

void PagesTest::Click(const char* name)
{
    auto* button = form->findChild<QAbstractButton*>(name);
    if (!button)
        button = SubscriptionForm->findChild<QAbstractButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    button->click();
}

sim::Bytes PagesTest::NextFrame()
{
    if (!handset->WaitForFrames(1, 2000))
        return {};
    const sim::Bytes raw = handset->Frames()[0].raw;
    handset->ClearReceived();
    return raw;
}

sim::Bytes PagesTest::NextMail()
{
    if (!handset->WaitForFrames(1, 2000))
        return {};
    const sim::ReceivedFrame frame = handset->Frames()[0];
    handset->ClearReceived();
    EXPECT_TRUE(frame.checksumOk);
    return frame.payload;
}

bool PagesTest::NothingSent()
{
    RunEvents(150);
    return handset->RawBytes().empty();
}

void PagesTest::Reply(const sim::Bytes& mail, int mailLengthByte)
{
    const sim::Bytes frame = sim::SimHandset::ReplyFrame(mail, 0x00, 0x00, mailLengthByte);
    const QString line = QString::fromStdString(">" + HexDump(frame.data(), frame.size()));
    const qsizetype before = LogLines().count(line);
    handset->SendRaw(frame);
    ASSERT_TRUE(WaitUntil([&] { return LogLines().count(line) > before; }, 2000)) << line.toStdString();
}
