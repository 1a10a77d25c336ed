#pragma once
// The Audio window: twenty prompt rows (enabled, prompt type, WAV path) and the audio-prompt
// image that the flash handler programs.

#include "ui_AudioForm.h"

#include <QWidget>
#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;

class TAudioForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int RowCount = 20;
    static constexpr std::size_t AudioImageSize = 0x40000;

    explicit TAudioForm(QWidget* parent = nullptr);
    ~TAudioForm() override;

    // The controls of row 0 to 19 (AudioEnabledCheckBox1, AudioComboBox1, AudioFileEdit1 for row 0).
    std::array<QCheckBox*, RowCount> EnabledBoxes{};
    std::array<QComboBox*, RowCount> TypeCombos{};
    std::array<QLineEdit*, RowCount> PathEdits{};

    std::vector<uint8_t> AudioImage;

    Ui::AudioForm ui;
};

extern TAudioForm* AudioForm;
