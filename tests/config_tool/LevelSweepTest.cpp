/*
 * Steps a tone sweep by hand and checks its actions and their order. The sweep reports through
 * callbacks that the fixture records as text, so no real timer runs. In state 0 a Tick plays the
 * tone, the next Tick sends the request, and state 2 waits for a Reply, which writes a line and
 * moves on to the next tone. The last tone's reply raises the volume and leads to state 3, whose
 * Tick sends it before the pass begins again.
 */
#include "LevelSweep.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Event = LevelSweep::Event;

class LevelSweepTest : public ::testing::Test {
protected:
    // The swap empties the record, so the next check sees only what happened since.
    std::vector<std::string> TakeActions()
    {
        std::vector<std::string> taken;
        taken.swap(actions);
        return taken;
    }

    std::vector<std::string> actions;
    LevelSweep sweep{{[this](int tone) { actions.push_back("tone " + std::to_string(tone)); },
                      [this] { actions.push_back("request"); },
                      [this](const std::string& line) { actions.push_back("line " + line); },
                      [this] { actions.push_back("raise volume"); },
                      [this] { actions.push_back("send volume"); },
                      [this](int ms) { actions.push_back("timer " + std::to_string(ms)); }}};
    const PowerLevels levels{0x1000, 0x0800, 0x0400, 0x1000, 0x0100};
};

}  // namespace

TEST_F(LevelSweepTest, FirstToneWithATimeoutAndItsReply)
{
    sweep.Restart();
    sweep.SweepStep(Event::Tick);
    EXPECT_EQ(TakeActions(), (std::vector<std::string>{"tone 0", "timer 1000"}));
    sweep.SweepStep(Event::Tick);
    EXPECT_EQ(TakeActions(), (std::vector<std::string>{"request", "timer 5000"}));
    EXPECT_EQ(sweep.SweepState, 2);
    // A Tick during the wait is a timeout: it logs, asks again for the same tone and goes on
    // waiting, here twice in a row.
    sweep.SweepStep(Event::Tick);
    sweep.SweepStep(Event::Tick);
    EXPECT_EQ(TakeActions(), (std::vector<std::string>{"line Timeout", "request", "timer 5000", "line Timeout",
                                                       "request", "timer 5000"}));
    // A gain is 20 * log10 of a ratio: 0x1000 to 0x0800 is 2, giving 6.02 dB, and a quarter gives
    // -12.04 dB.
    sweep.SweepStep(Event::Reply, levels);
    EXPECT_EQ(TakeActions(),
              (std::vector<std::string>{"line 200 Hz: Acoustic Codec Gain 6.02 dB, PAEC Acoustic Gain -12.04 dB",
                                        "timer 1500"}));
    EXPECT_EQ(sweep.SweepState, 0);
    EXPECT_EQ(sweep.ToneIndex, 1);
    sweep.SweepStep(Event::Tick);
    EXPECT_EQ(TakeActions(), (std::vector<std::string>{"tone 1", "timer 1000"}));
}

TEST_F(LevelSweepTest, RepliesOutsideTheWaitChangeNothing)
{
    sweep.Restart();
    // The Tick at the end of a round moves the sweep on to the next state; its own actions are
    // thrown away.
    for (int state : {0, 1}) {
        SCOPED_TRACE(state);
        EXPECT_EQ(sweep.SweepState, state);
        sweep.SweepStep(Event::Reply, levels);
        EXPECT_TRUE(TakeActions().empty());
        EXPECT_EQ(sweep.SweepState, state);
        sweep.SweepStep(Event::Tick);
        TakeActions();
    }
    // Set by hand, which saves running a whole pass to get here.
    sweep.SweepState = 3;
    sweep.SweepStep(Event::Reply, levels);
    EXPECT_TRUE(TakeActions().empty());
    EXPECT_EQ(sweep.SweepState, 3);
}

TEST_F(LevelSweepTest, AfterTheLastToneTheVolumeRisesAndThePassBeginsAgain)
{
    sweep.Restart();
    for (int tone = 0; tone < LevelSweep::ToneCount; ++tone) {
        sweep.SweepStep(Event::Tick);
        sweep.SweepStep(Event::Tick);
        sweep.SweepStep(Event::Reply, levels);
    }
    const std::vector<std::string> pass = TakeActions();
    ASSERT_EQ(pass.size(), 32u * 6 + 7);  // tone, request, line with a timer each; then the raise
    // The last seven actions are tone 32, timer, request, timer, line, raise volume and timer.
    // Tones are 100 Hz apart from 200 Hz up, so tone 32 is 3400 Hz.
    EXPECT_EQ(pass[pass.size() - 7], "tone 32");
    EXPECT_EQ(pass[pass.size() - 3].substr(0, 13), "line 3400 Hz:");
    EXPECT_EQ(pass[pass.size() - 2], "raise volume");
    EXPECT_EQ(pass.back(), "timer 3000");
    EXPECT_EQ(sweep.SweepState, 3);
    EXPECT_EQ(sweep.ToneIndex, 0);
    sweep.SweepStep(Event::Tick);
    EXPECT_EQ(TakeActions(), (std::vector<std::string>{"send volume", "timer 3000"}));
    sweep.SweepStep(Event::Tick);
    EXPECT_EQ(TakeActions(), (std::vector<std::string>{"tone 0", "timer 1000"}));
}

TEST(LevelSweepLine, GainsOfZeroLevelsAreZero)
{
    EXPECT_EQ(LevelSweep::StepLine(4, {0, 0x0800, 0x0400, 0}),
              "600 Hz: Acoustic Codec Gain 0.00 dB, PAEC Acoustic Gain 0.00 dB");
    // Dividing by a zero level has no finite result, so the gain is given as 0 instead.
    EXPECT_DOUBLE_EQ(SweepGain(10, 0), 0.0);
    EXPECT_NEAR(SweepGain(0x1000, 0x0800), 6.0206, 1e-4);
}
