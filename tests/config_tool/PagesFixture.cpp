/*
 * Drives the tool's windows by control name and observes the result at the simulated handset's end
 * of the line. The readers wait for a frame, take it and clear what was received, so the next step
 * starts from an empty record. To show that nothing was sent, a marker mail is written and
 * whatever arrived ahead of it is examined.
 */
#include "PagesFixture.h"

#include "MailFrame.h"
#include "Subscription.h"

#include <algorithm>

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
    // A failed ASSERT leaves just this helper; the calling test carries on after it.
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
    // This drops further frames that have arrived too, so trigger one mail at a time.
    handset->ClearReceived();
    EXPECT_TRUE(frame.checksumOk);
    return frame.payload;
}

namespace {
// A mail that no control sends and the handset does not answer.
const sim::Bytes Marker = {0xEE, 0x4D, 0x4B};
}  // namespace

PagesTest::Sent PagesTest::SentBeforeMarker()
{
    form->WriteMailFrame(Marker);
    const sim::Bytes markerFrame = sim::SimHandset::MailFrame(Marker);
    const auto endsWithMarker = [&](const sim::Bytes& raw) {
        return raw.size() >= markerFrame.size() && std::equal(markerFrame.rbegin(), markerFrame.rend(), raw.rbegin());
    };
    const bool arrived = WaitUntil([&] { return endsWithMarker(handset->RawBytes()); }, 2000);
    EXPECT_TRUE(arrived) << "the marker mail did not reach the handset";
    Sent sent{handset->RawBytes(), handset->Frames()};
    handset->ClearReceived();
    if (arrived)
        sent.raw.resize(sent.raw.size() - markerFrame.size());
    if (!sent.frames.empty() && sent.frames.back().payload == Marker)
        sent.frames.pop_back();
    return sent;
}

bool PagesTest::NothingSent()
{
    const Sent sent = SentBeforeMarker();
    // If the marker got lost, both parts may be empty, but SentBeforeMarker has then already
    // failed the test.
    return sent.raw.empty() && sent.frames.empty();
}

void PagesTest::Reply(const sim::Bytes& mail, int mailLengthByte)
{
    const sim::Bytes frame = sim::SimHandset::ReplyFrame(mail, 0x00, 0x00, mailLengthByte);
    const QString line = QString::fromStdString(">" + HexDump(frame.data(), frame.size()));
    // An equal reply may be in the log already, so the wait is for a higher count, not for the
    // mere presence of the line.
    const qsizetype before = LogLines().count(line);
    handset->SendRaw(frame);
    ASSERT_TRUE(WaitUntil([&] { return LogLines().count(line) > before; }, 2000)) << line.toStdString();
}
