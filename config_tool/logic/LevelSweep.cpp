/*
 * Steps through the test tones as a timer-driven state machine: one tick starts a tone, the next
 * asks for the levels, and a reply writes the gains and moves on. After the last tone the volume
 * is raised, then sent on a later tick, and a new pass begins, so the sweep goes on for as long as
 * ticks arrive. Each handled event sets the timer for the next tick.
 */
#include "LevelSweep.h"

#include <cmath>
#include <cstdio>
#include <utility>

double SweepGain(int32_t numerator, int32_t denominator)
{
    // Zero is caught first because the logarithm or the division would not give a finite value. A
    // ratio of 10 gives 20 dB.
    if (numerator == 0 || denominator == 0)
        return 0.0;
    return 20.0 * std::log10(static_cast<double>(numerator) / denominator);
}

LevelSweep::LevelSweep(Actions actions) : actions_(std::move(actions)) {}

void LevelSweep::Restart()
{
    SweepState = 0;
    ToneIndex = 0;
}

std::string LevelSweep::StepLine(int toneIndex, const PowerLevels& levels)
{
    char line[128];
    std::snprintf(line, sizeof line, "%d Hz: Acoustic Codec Gain %2.2f dB, PAEC Acoustic Gain %2.2f dB",
                  200 + 100 * toneIndex, SweepGain(levels.CodecInLevel, levels.CodecOutLevel),
                  SweepGain(levels.PaecMicLevel, levels.PaecSpkLevel));
    return line;
}

void LevelSweep::SweepStep(Event event, const PowerLevels& levels)
{
    if (event == Event::Reply) {
        // Replies count only while the sweep waits for them, whoever asked.
        if (SweepState != 2)
            return;
        actions_.addLine(StepLine(ToneIndex, levels));
        if (++ToneIndex < ToneCount) {
            SweepState = 0;
            actions_.runTimer(PauseBetweenTonesMs);
        } else {
            ToneIndex = 0;
            actions_.raiseSpeechVolume();
            SweepState = 3;
            actions_.runTimer(PauseAfterPassMs);
        }
        return;
    }
    switch (SweepState) {
    case 0:
        actions_.startTone(ToneIndex);
        SweepState = 1;
        actions_.runTimer(PlayBeforeRequestMs);
        break;
    case 1:
        actions_.requestLevels();
        SweepState = 2;
        actions_.runTimer(ReplyTimeoutMs);
        break;
    case 2:
        actions_.addLine("Timeout");
        // The state stays 2, so the request is repeated at each timeout until a reply comes, and a
        // late reply still counts for this tone.
        actions_.requestLevels();
        actions_.runTimer(ReplyTimeoutMs);
        break;
    case 3:
        actions_.sendSpeechVolume();
        SweepState = 0;
        actions_.runTimer(PauseAfterPassMs);
        break;
    default:
        break;
    }
}
