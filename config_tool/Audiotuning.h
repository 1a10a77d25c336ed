#pragma once
// The Audio Tuning window; its controls and commands come with the window's own work.

#include "ui_AudioTuningForm.h"

#include <QWidget>

class TAudioTuningForm : public QWidget {
    Q_OBJECT
public:
    explicit TAudioTuningForm(QWidget* parent = nullptr);
    ~TAudioTuningForm() override;

    Ui::AudioTuningForm ui;
};

extern TAudioTuningForm* AudioTuningForm;
