#pragma once
// The Audio Tuning window's level sweep: it plays the 33 test tones one after another, asks
// the handset for its power levels after each, writes the measured gains to the window's memo
// and raises the speech volume after every pass. The window feeds it the ticks of its timer
// and the level replies, and carries out its actions.

#include <cstdint>
#include <functional>
#include <string>

// The five power levels of a level reply.
struct PowerLevels {
    int32_t CodecInLevel = 0;
    int32_t CodecOutLevel = 0;
    int32_t PaecMicLevel = 0;
    int32_t PaecSpkLevel = 0;
    int32_t PaecOutLevel = 0;
};

// 20 log10(numerator / denominator) in double precision; 0 when either level is 0.
double SweepGain(int32_t numerator, int32_t denominator);

class LevelSweep {
public:
    struct Actions {
        std::function<void(int toneIndex)> startTone;  // select the tone and start the generator
        std::function<void()> requestLevels;           // BB 30 03
        std::function<void(const std::string&)> addLine;
        std::function<void()> raiseSpeechVolume;       // one step up, staying at the maximum
        std::function<void()> sendSpeechVolume;
        std::function<void(int milliseconds)> runTimer;  // next tick that long after this step
    };
    enum class Event { Tick, Reply };

    static constexpr int ToneCount = 33;  // 200 Hz to 3400 Hz in steps of 100 Hz
    static constexpr int PlayBeforeRequestMs = 1000;
    static constexpr int ReplyTimeoutMs = 5000;
    static constexpr int PauseBetweenTonesMs = 1500;
    static constexpr int PauseAfterPassMs = 3000;

    explicit LevelSweep(Actions actions);

    // Begins a pass at the first tone; the caller sends the speech volume and then ticks.
    void Restart();
    // One event; levels are those of the reply (ignored for ticks).
    void SweepStep(Event event, const PowerLevels& levels = {});

    // The line written for a measured tone.
    static std::string StepLine(int toneIndex, const PowerLevels& levels);

    int32_t SweepState = 0;  // 0 start tone, 1 request, 2 await levels, 3 send volume
    int32_t ToneIndex = 0;   // the tone that plays next (0 to 32)

private:
    Actions actions_;
};
