#pragma once
// The Audio Tuning window: the engineer's bench for the handset's audio processing. It reads
// and sets the echo canceller's parameters and mode bits, the audio mode and debug output, the
// six equaliser rows and the microphone gain, and measures the power levels, also in a sweep
// over the test tones. Every command is a mail BB 30 with a sub-code; replies BB 30 come back
// through HandleTuningReply.

#include "LevelSweep.h"
#include "ui_AudioTuningForm.h"

#include <QWidget>
#include <cstdint>
#include <vector>

class QLabel;
class QLineEdit;
class QSlider;
class QTimer;

class TAudioTuningForm : public QWidget {
    Q_OBJECT
public:
    explicit TAudioTuningForm(QWidget* parent = nullptr);
    ~TAudioTuningForm() override;

    // A reply BB 30 of the given number of received mail bytes. Replies whose length does not match their
    // layout, and sub-codes other than 00, 03, 04 and 08, change nothing.
    void HandleTuningReply(const uint8_t* mail, std::size_t received);

    // Echo-canceller parameters.
    void PAECReadButtonClick();
    void PAECSendButtonClick();
    void PAECSaveEEpromButtonClick();
    // Destination 1 working values, 2 EEPROM.
    void SendPaecParameters(uint8_t destination);
    uint16_t GetModeBits() const;
    void SetModeBits(uint16_t word);
    void ShowPaecParameters(const uint8_t* mail);
    void Button30Click();

    // Equaliser: source 2 RAM / 1 EEPROM for reading, destination 2 RAM / 5 EEPROM for writing.
    void RequestEqRow(int row, uint8_t source);
    void SendEqRow(int row, uint8_t destination);
    void ShowEqRow(const uint8_t* mail);

    // Audio mode and microphone gain.
    void PAECModeRadioButtonClick();
    void HFModeRadioButtonClick();
    void DefaultAudioModeRadioButtonClick();
    void AudioModeButtonClick();
    void SetAudioDebugButtonClick();
    void GetAudioModeButtonClick();
    void ShowAudioMode(const uint8_t* mail);
    void EnableMicGainButtonClick();
    void DisableMicGainButtonClick();

    // Power levels and the sweep.
    void Button27Click();
    void ShowPowerLevels(const uint8_t* mail);
    void SweepButtonClick();
    void Timer2Timer();
    void Button1Click();
    bool SweepRunning() const { return sweepRunning_; }

    uint8_t AudioModeByte = 0;
    PowerLevels Levels;
    uint16_t EchoedPaecWord = 0;
    LevelSweep Sweep;
    QTimer* Timer2;

    Ui::AudioTuningForm ui;

private:
    struct ParameterRow;
    void ConnectControls();
    void WriteGridHeadings();
    void SendAudioMode(uint8_t subCode);
    void TrackBarChanged(const ParameterRow& row);
    void AddMemoLine(const QString& line);

    std::vector<ParameterRow> parameterRows_;
    bool sweepRunning_ = false;
};

extern TAudioTuningForm* AudioTuningForm;
