/*
 * Sets up the window's controls and clears the global pointer on destruction.
 */
#include "Firmware.h"

TFirmwareForm* FirmwareForm = nullptr;

TFirmwareForm::TFirmwareForm(QWidget* parent) : QWidget(parent)
{
    ui.setupUi(this);
}

TFirmwareForm::~TFirmwareForm()
{
    if (FirmwareForm == this)
        FirmwareForm = nullptr;
}
