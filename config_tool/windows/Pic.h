#pragma once
// The PIC window: one control per command of the board PIC beside the handset and the two
// fixed sequences core boot and reset. Every command replaces the main window's port with one
// at 19200 baud on the COM-port window's port.

#include "ui_PICForm.h"

#include <QWidget>
#include <cstdint>
#include <functional>

class SerialPort;

class TPICForm : public QWidget {
    Q_OBJECT
public:
    explicit TPICForm(QWidget* parent = nullptr);
    ~TPICForm() override;

    // Writes FE E5, the payload and the check byte to the main window's open port.
    void SendPicFrame(const uint8_t* payload, int length);
    // Reopens the port at 19200 baud and sends the command (PicLineBreak: puts the line into
    // the break state); false when the port did not open.
    bool PicCommand(uint8_t command, uint8_t value);

    void PICActResClick();
    void PICDeactResClick();
    void PICUtxLowClick();
    void PICUtxHighClick();
    void LEDVolTrackBarChange();
    void SetLEDAButtonClick();
    void SetLEDBButtonClick();
    void MX6LOCDebugOnButtonClick();
    void MX6LOCDebugOffButtonClick();
    // Leaves the handset's chip in its boot mode and the port closed; used by the download
    // windows as well.
    void MX6CoreBootButtonClick();
    // Resets the handset and ends any download through the flash handler.
    void MX6ResetButtonClick();

    // Puts the port's line into the break state (replaced by tests, which cannot see a break
    // on a pseudo-terminal).
    std::function<void(SerialPort&)> SendLineBreak;

    Ui::PICForm ui;

private:
    uint8_t LedMask() const;
};

extern TPICForm* PICForm;
