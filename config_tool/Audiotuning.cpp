/*
 * Builds the window from its generated form and clears the global pointer when the instance it
 * names is destroyed.
 */
#include "Audiotuning.h"

TAudioTuningForm* AudioTuningForm = nullptr;

TAudioTuningForm::TAudioTuningForm(QWidget* parent) : QWidget(parent)
{
    ui.setupUi(this);
}

TAudioTuningForm::~TAudioTuningForm()
{
    if (AudioTuningForm == this)
        AudioTuningForm = nullptr;
}
