#include "ToolFixture.h"

#include "Comform.h"
#include "Comport.h"
#include "Firmware.h"
#include "Flashhandler.h"
#include "Pic.h"
#include "SimHandset.h"

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <functional>

using sim::Bytes;
using sim::ReceivedFrame;
using sim::SimHandset;

namespace {

using Kind = ReceivedFrame::Kind;

// One step of a sequence as the handset saw it: a break or a PIC frame, and the bounds of the
// milliseconds between its sending and the sending of the step before. The handset knows each
// frame was sent after its `sentAfter` and before its `at`, however late it read it.
struct Step {
    Kind kind;
    Bytes raw;
    unsigned lineRate;
    long shortestGapMs;
    long longestGapMs;
};

long Milliseconds(std::chrono::steady_clock::duration d)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::vector<Step> Steps(const std::vector<ReceivedFrame>& frames)
{
    std::vector<Step> steps;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const long shortest = i == 0 ? 0 : Milliseconds(frames[i].sentAfter - frames[i - 1].at);
        const long longest = i == 0 ? 0 : Milliseconds(frames[i].at - frames[i - 1].sentAfter);
        steps.push_back({frames[i].kind, frames[i].raw, frames[i].lineRate, shortest, longest});
    }
    return steps;
}

// The expected steps: a break, then PIC frames each at 19200 baud after its wait.
void ExpectSequence(const std::vector<ReceivedFrame>& frames, const std::vector<std::pair<Bytes, long>>& expected)
{
    const std::vector<Step> steps = Steps(frames);
    ASSERT_EQ(steps.size(), expected.size() + 1);
    EXPECT_EQ(steps[0].kind, Kind::Break);
    EXPECT_EQ(steps[0].lineRate, 19200u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Step& step = steps[i + 1];
        EXPECT_EQ(step.kind, Kind::Pic) << i;
        EXPECT_EQ(step.raw, expected[i].first) << i;
        EXPECT_EQ(step.lineRate, 19200u) << i;
        // The wait comes before the port is opened, which adds a few milliseconds.
        EXPECT_GE(step.longestGapMs, expected[i].second - 10) << i;
        EXPECT_LE(step.shortestGapMs, expected[i].second + 100) << i;
    }
}

class PicWindowTest : public ToolTest {
protected:
    void StartWithHandset()
    {
        MapPort("COM1", QString::fromStdString(handset.PortPath()));
        Start();
        ComportForm->ui.ComportComboBox->setEditText("COM1");
        // A pseudo-terminal shows no break on its other side: record it where the tool sets it.
        PICForm->SendLineBreak = [this](SerialPort& port) {
            port.SendBreak();
            handset.RecordBreak();
            if (onBreak)
                onBreak();
        };
    }
    // Runs a sequence and returns the milliseconds it blocked.
    static long Timed(const std::function<void()>& run)
    {
        QElapsedTimer clock;
        clock.start();
        run();
        return static_cast<long>(clock.elapsed());
    }
    // Makes the COM name point at nothing, so that no port opens.
    void MapDeadPort()
    {
        MapPort("COM1", base.path() + "/no-such-device");
    }

    SimHandset handset;
    std::function<void()> onBreak;
};

const Bytes ResetActive{0xFE, 0xE5, 0x01, 0x00, 0x1A};
const Bytes ResetReleased{0xFE, 0xE5, 0x02, 0x00, 0x19};
const Bytes UtxLow{0xFE, 0xE5, 0x03, 0x00, 0x18};
const Bytes UtxHigh{0xFE, 0xE5, 0x04, 0x00, 0x1F};

}  // namespace

TEST_F(PicWindowTest, EachControlSendsItsFrameAt19200Baud)
{
    StartWithHandset();
    auto& ui = PICForm->ui;
    const auto setBits = [&ui](bool on) {
        for (QCheckBox* box : {ui.Bit1CheckBox, ui.Bit2CheckBox, ui.Bit3CheckBox, ui.Bit4CheckBox, ui.Bit5CheckBox})
            box->setChecked(on);
    };
    const struct {
        const char* what;
        std::function<void()> act;
        Bytes frame;
    } cases[] = {
        {"PIC Activate Reset", [&] { ui.PICActRes->click(); }, ResetActive},
        {"PIC Release Reset", [&] { ui.PICDeactRes->click(); }, ResetReleased},
        {"PIC UTX LOW", [&] { ui.PICUtxLow->click(); }, UtxLow},
        {"PIC UTX HIGH", [&] { ui.PICUtxHigh->click(); }, UtxHigh},
        {"intensity 8", [&] { ui.LEDVolTrackBar->setValue(8); }, {0xFE, 0xE5, 0x05, 0x00, 0x1E}},
        {"intensity 7", [&] { ui.LEDVolTrackBar->setValue(7); }, {0xFE, 0xE5, 0x05, 0x01, 0x1F}},
        {"intensity 0", [&] { ui.LEDVolTrackBar->setValue(0); }, {0xFE, 0xE5, 0x05, 0xFF, 0xE1}},
        {"LED Port A, all bits", [&] { setBits(true); ui.SetLEDAButton->click(); }, {0xFE, 0xE5, 0x06, 0x3E, 0x23}},
        {"LED Port B, no bit", [&] { setBits(false); ui.SetLEDBButton->click(); }, {0xFE, 0xE5, 0x07, 0x00, 0x1C}},
        {"LED Port A, Bit3", [&] { ui.Bit3CheckBox->setChecked(true); ui.SetLEDAButton->click(); }, {0xFE, 0xE5, 0x06, 0x08, 0x15}},
        {"Locator Debug On", [&] { ui.MX6LOCDebugOnButton->click(); }, {0xFE, 0xE5, 0x08, 0x01, 0x12}},
        {"Locator Debug Off", [&] { ui.MX6LOCDebugOffButton->click(); }, {0xFE, 0xE5, 0x08, 0x00, 0x13}},
    };
    for (const auto& c : cases) {
        handset.ClearReceived();
        c.act();
        ASSERT_TRUE(handset.WaitForFrames(1, 2000)) << c.what;
        RunEvents(30);
        const std::vector<ReceivedFrame> frames = handset.Frames();
        ASSERT_EQ(frames.size(), 1u) << c.what;
        EXPECT_EQ(frames[0].raw, c.frame) << c.what;
        EXPECT_EQ(frames[0].lineRate, 19200u) << c.what;
    }
    EXPECT_TRUE(dialogs->Records().empty());
}

TEST_F(PicWindowTest, StartPositionOfTheIntensitySendsNothing)
{
    StartWithHandset();
    EXPECT_EQ(PICForm->ui.LEDVolTrackBar->value(), 7);
    PICForm->ui.LEDVolTrackBar->setValue(7);
    RunEvents(100);
    EXPECT_TRUE(handset.RawBytes().empty());
}

TEST_F(PicWindowTest, ACommandWhileConnectedLeavesThePicPortOpenAndThePollRunning)
{
    StartWithHandset();
    Connect("COM1");
    ASSERT_TRUE(form->ComportTimer->isActive());
    PICForm->ui.PICUtxLow->click();
    ASSERT_TRUE(handset.WaitForFrames(1, 2000));
    ASSERT_NE(form->Port, nullptr);
    EXPECT_TRUE(form->Port->IsOpen());
    EXPECT_EQ(handset.Terminal().lineRate(), 19200u);
    EXPECT_TRUE(form->ComportTimer->isActive());
}

TEST_F(PicWindowTest, CoreBootSendsBreakAndFourFramesWithItsWaitsAndClosesThePort)
{
    StartWithHandset();
    Connect("COM1");
    const long blocked = Timed([] { PICForm->ui.MX6CoreBootButton->click(); });
    EXPECT_GE(blocked, 1000);
    EXPECT_EQ(form->Port, nullptr);
    EXPECT_TRUE(form->ComportTimer->isActive());  // as it was before
    ASSERT_TRUE(handset.WaitForFrames(5, 2000));
    ExpectSequence(handset.Frames(), {{ResetActive, 300}, {UtxLow, 100}, {ResetReleased, 100}, {UtxHigh, 500}});
    EXPECT_TRUE(dialogs->Records().empty());
}

TEST_F(PicWindowTest, CoreBootSequencesInARowLoseNoFrame)
{
    // Each sequence ends by closing the port right after its last frame, and the next one
    // opens the port again at once: that frame must still reach the line.
    StartWithHandset();
    constexpr int runs = 20;
    for (int run = 0; run < runs; ++run)
        PICForm->MX6CoreBootButtonClick();
    ASSERT_TRUE(handset.WaitForFrames(runs * 5, 3000)) << handset.Frames().size();
    std::vector<Bytes> pic;
    for (const ReceivedFrame& frame : handset.Frames())
        if (frame.kind == Kind::Pic)
            pic.push_back(frame.raw);
    ASSERT_EQ(pic.size(), runs * 4u);
    for (int run = 0; run < runs; ++run)
        EXPECT_EQ(std::vector<Bytes>(pic.begin() + run * 4, pic.begin() + run * 4 + 4),
                  (std::vector<Bytes>{ResetActive, UtxLow, ResetReleased, UtxHigh}))
            << "run " << run;
    EXPECT_EQ(handset.Loader().CurrentMode(), sim::SimLoader::Mode::BootRom);
    EXPECT_TRUE(dialogs->Records().empty());
}

TEST_F(PicWindowTest, ResetWithConnectCheckedReconnectsAt115200AndPollsAgain)
{
    StartWithHandset();
    Connect("COM1");
    FirmwareForm->FlashMode = 1;
    FlashHandlerInstance->FlashState = 7;
    const long blocked = Timed([] { PICForm->ui.MX6ResetButton->click(); });
    EXPECT_GE(blocked, 900);
    ASSERT_TRUE(handset.WaitForFrames(3, 2000));
    ExpectSequence(handset.Frames(), {{ResetActive, 300}, {ResetReleased, 500}});
    ASSERT_NE(form->Port, nullptr);
    EXPECT_TRUE(form->Port->IsOpen());
    EXPECT_EQ(handset.Terminal().lineRate(), 115200u);
    EXPECT_TRUE(form->ComportTimer->isActive());
    EXPECT_EQ(FirmwareForm->FlashMode, 0);
    EXPECT_EQ(FlashHandlerInstance->FlashState, FlashStateIdle);
    EXPECT_TRUE(dialogs->Records().empty());
}

TEST_F(PicWindowTest, ResetWithConnectUncheckedEndsWithoutPortOrPoll)
{
    StartWithHandset();
    FirmwareForm->FlashMode = 1;
    FlashHandlerInstance->FlashState = 12;
    form->ComportTimer->start();
    PICForm->ui.MX6ResetButton->click();
    ASSERT_TRUE(handset.WaitForFrames(3, 2000));
    ExpectSequence(handset.Frames(), {{ResetActive, 300}, {ResetReleased, 500}});
    EXPECT_EQ(form->Port, nullptr);
    EXPECT_FALSE(form->ComportTimer->isActive());
    EXPECT_EQ(FirmwareForm->FlashMode, 0);
    EXPECT_EQ(FlashHandlerInstance->FlashState, FlashStateIdle);
}

TEST_F(PicWindowTest, ResetWithConnectCheckedKeepsAPortThatDidNotReopen)
{
    StartWithHandset();
    Connect("COM1");
    // The handset's port is gone by the time the reset reconnects.
    onBreak = [this] {
        MapDeadPort();
        onBreak = nullptr;
    };
    PICForm->ui.MX6ResetButton->click();
    // Every later step fails with the port's message; the sequence goes on to its end.
    EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox),
              QStringList({"Unable to open comport", "Unable to open comport", "Unable to open comport"}));
    ASSERT_NE(form->Port, nullptr);
    EXPECT_FALSE(form->Port->IsOpen());
    EXPECT_TRUE(form->ComportTimer->isActive());
}

TEST_F(PicWindowTest, ASequenceOnAPortThatDoesNotOpenStopsAfterOneMessage)
{
    const struct {
        const char* what;
        bool pollRunning;
        std::function<void()> run;
    } cases[] = {
        {"core boot, poll running", true, [] { PICForm->ui.MX6CoreBootButton->click(); }},
        {"core boot, poll stopped", false, [] { PICForm->ui.MX6CoreBootButton->click(); }},
        {"reset, poll running", true, [] { PICForm->ui.MX6ResetButton->click(); }},
        {"reset, poll stopped", false, [] { PICForm->ui.MX6ResetButton->click(); }},
    };
    StartWithHandset();
    MapDeadPort();
    ComportForm->ui.ComportConnectCheckBox->blockSignals(true);
    ComportForm->ui.ComportConnectCheckBox->setChecked(true);  // a reconnect would be due
    ComportForm->ui.ComportConnectCheckBox->blockSignals(false);
    for (const auto& c : cases) {
        dialogs->Clear();
        FirmwareForm->FlashMode = 1;
        FlashHandlerInstance->FlashState = 3;
        if (c.pollRunning)
            form->ComportTimer->start();
        else
            form->ComportTimer->stop();
        const long blocked = Timed(c.run);
        EXPECT_LT(blocked, 300) << c.what;
        EXPECT_EQ(dialogs->Texts(RecordingDialogs::Kind::MessageBox), QStringList({"Unable to open comport"})) << c.what;
        EXPECT_EQ(form->Port, nullptr) << c.what;
        EXPECT_EQ(form->ComportTimer->isActive(), c.pollRunning) << c.what;
        // The flash handler was not finished.
        EXPECT_EQ(FirmwareForm->FlashMode, 1) << c.what;
        EXPECT_EQ(FlashHandlerInstance->FlashState, 3) << c.what;
    }
    EXPECT_TRUE(handset.Frames().empty());
}

TEST_F(PicWindowTest, NoTimerRunsDuringASequenceButTheWindowsKeepPainting)
{
    StartWithHandset();
    Connect("COM1");
    PICForm->show();
    int otherTicks = 0, polls = 0, stateTimeouts = 0, paints = 0;
    QTimer other;
    other.setInterval(5);
    QObject::connect(&other, &QTimer::timeout, [&] { ++otherTicks; });
    other.start();
    QObject::connect(form->ComportTimer, &QTimer::timeout, [&] { ++polls; });
    QObject::connect(form->StateTimer, &QTimer::timeout, [&] { ++stateTimeouts; });
    // The timers run before the sequence (a loaded machine may take longer than a few ticks).
    ASSERT_TRUE(WaitUntil([&] { return otherTicks > 0 && polls > 0; }, 5000));

    struct PaintCounter : QObject {
        int& count;
        explicit PaintCounter(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } paintCounter(paints);
    PICForm->installEventFilter(&paintCounter);
    // Counts when the sequence has begun; there the window asks for a paint and the handset
    // talks, which the poll would read and log if it ran.
    int otherAtBreak = -1, pollsAtBreak = -1;
    onBreak = [&] {
        otherAtBreak = otherTicks;
        pollsAtBreak = polls;
        paints = 0;
        PICForm->update();
        handset.SendDebugText("during the reset\r\n");
    };
    const QStringList logBefore = LogLines();
    // Due inside the sequence: no event runs before the click, and the sequence's first wait
    // is longer.
    form->StartStateTimer(150);
    PICForm->ui.MX6ResetButton->click();

    EXPECT_EQ(otherTicks, otherAtBreak);
    EXPECT_EQ(polls, pollsAtBreak);
    EXPECT_EQ(stateTimeouts, 0);
    EXPECT_GT(paints, 0);
    EXPECT_EQ(LogLines(), logBefore);
    // The timers live on: the held one-shot time-out fires after the sequence.
    EXPECT_TRUE(WaitUntil([&] { return stateTimeouts == 1 && otherTicks > otherAtBreak && polls > pollsAtBreak; }, 1000));
    PICForm->removeEventFilter(&paintCounter);
}
