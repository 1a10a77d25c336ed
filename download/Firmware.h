#pragma once
// The Firmware window: the flash file and the download buttons.

#include "ui_FirmwareForm.h"

#include <QWidget>

class TFirmwareForm : public QWidget {
    Q_OBJECT
public:
    explicit TFirmwareForm(QWidget* parent = nullptr);
    ~TFirmwareForm() override;

    // While set, the main window's serial poll hands every received byte to the flash handler.
    uint8_t FlashMode = 0;

    Ui::FirmwareForm ui;
};

extern TFirmwareForm* FirmwareForm;
