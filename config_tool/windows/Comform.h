#pragma once
// The COM-port window: the handset's port name, Connect (open the port at 115200 baud and
// run the serial poll), Refresh of the port list and the link-mode choice.

#include "ui_ComportForm.h"

#include <QStringList>
#include <QWidget>
#include <functional>

class TComportForm : public QWidget {
    Q_OBJECT
public:
    explicit TComportForm(QWidget* parent = nullptr);
    ~TComportForm() override;

    // Connects or disconnects according to the Connect box.
    void ComportConnectCheckBoxClick();
    void COMRadioButtonClick();
    void IPRadioButtonClick();
    void RefreshComportButtonClick();
    // Opens the named port anew at the handset's rate and starts the serial poll; when the port
    // does not open, unchecks Connect (which leaves no port and the poll stopped).
    void OpenHandsetPort();

    // The serial devices present now; Refresh gives each a COM name.
    std::function<QStringList()> PresentDevices;

    Ui::ComportForm ui;
};

extern TComportForm* ComportForm;
