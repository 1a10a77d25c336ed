#pragma once
// The Audio window: twenty prompt rows (enabled, prompt type, WAV path, browse, play and
// stop), the checks of the rows, the audio-prompt image built from them, its settings file,
// "Save as bin file" and the audio-only download.

#include "AudioImage.h"
#include "ui_AudioForm.h"

#include <QWidget>
#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QMediaPlayer;
class QAudioOutput;

// The controls of one prompt row; each carries the slot index in its "Tag" property.
struct AudioSlot {
    int32_t SlotIndex = 0;
    QComboBox* TypeCombo = nullptr;
    QCheckBox* EnabledCheckBox = nullptr;
    QLineEdit* PathEdit = nullptr;
    QPushButton* BrowseButton = nullptr;
    QWidget* SlotPlayer = nullptr;
};

class TAudioForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int RowCount = AudioRowCount;
    static constexpr std::size_t AudioImageSize = ::AudioImageSize;

    explicit TAudioForm(QWidget* parent = nullptr);
    ~TAudioForm() override;

    // Header check of one WAV file; the reader's text goes into the main window's WavErrorText.
    bool CheckWavFile(const QString& path);
    // Checks every enabled row: a failing row turns red and shows its message. True when none
    // failed.
    bool CheckPromptRows();
    // Builds the directory and samples of the enabled rows into AudioImage (filled with 0xFF
    // by the caller); a row that does not fit turns red and shows "Not enough space for audio".
    void BuildAudioImage();
    // The rows as the user set them.
    std::vector<AudioRow> Rows() const;

    void VerifyAudioFilesButtonClick();
    void LoadAudioSettingsButtonClick();
    void SaveAudioSettingsButtonClick();
    void StartAudioFilesButtonClick();
    void Button1Click();
    void AudioFileBrowseButtonClick(int slot);
    // Play (true) or stop (false) of a row's player.
    void MediaPlayerClick(int slot, bool play);

    std::array<AudioSlot, RowCount> AudioSlots{};
    // The same controls by row (AudioEnabledCheckBox1, AudioComboBox1, AudioFileEdit1 for row 0).
    std::array<QCheckBox*, RowCount> EnabledBoxes{};
    std::array<QComboBox*, RowCount> TypeCombos{};
    std::array<QLineEdit*, RowCount> PathEdits{};

    std::vector<uint8_t> AudioImage;

    Ui::AudioForm ui;

private:
    void SetUpAudioSlots();
    void FillAudioImage();
    QMediaPlayer* Player(int slot);

    std::array<QMediaPlayer*, RowCount> players_{};
    std::array<QAudioOutput*, RowCount> outputs_{};
};

extern TAudioForm* AudioForm;
