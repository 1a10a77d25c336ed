/*
 * Opens, closes and polls the handset's serial port and switches the tool between the COM and the
 * IP link. The state it works on lives in the main window: LinkMode, Port, ComportTimer and the
 * two status panels. The Connect box and the COM choice both end in ComportConnectCheckBoxClick,
 * which reads the box and the link mode and either drops the port or calls OpenHandsetPort.
 */
#include "Comform.h"

#include "Comport.h"
#include "FieldConversion.h"
#include "Ipqlp.h"
#include "Mx7.h"
#include "PortMap.h"

TComportForm* ComportForm = nullptr;

namespace {

constexpr int HandsetRate = 115200;

}  // namespace

TComportForm::TComportForm(QWidget* parent) : QWidget(parent), PresentDevices(PresentSerialDevices)
{
    ui.setupUi(this);
    // toggled also fires when code changes the box; OpenHandsetPort and IPRadioButtonClick count
    // on that to run the handler.
    connect(ui.ComportConnectCheckBox, &QCheckBox::toggled, this,
            [this] { Guarded([this] { ComportConnectCheckBoxClick(); }); });
    connect(ui.COMRadioButton, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            Guarded([this] { COMRadioButtonClick(); });
    });
    connect(ui.RefreshComportButton, &QPushButton::clicked, this,
            [this] { Guarded([this] { RefreshComportButtonClick(); }); });
}

TComportForm::~TComportForm()
{
    if (ComportForm == this)
        ComportForm = nullptr;
}

void TComportForm::ComportConnectCheckBoxClick()
{
    if (!ui.ComportConnectCheckBox->isChecked()) {
        MainForm->Port.reset();
        MainForm->ComportTimer->stop();
        MainForm->SetStatusPanelText(1, "Not Connected");
        return;
    }
    if (MainForm->LinkMode != 1)
        return;
    OpenHandsetPort();
}

void TComportForm::OpenHandsetPort()
{
    MainForm->SetStatusPanelText(1, "Not Connected");
    // The old port goes first: the assignment below builds the new object before it destroys the
    // old one, which could still hold the same device.
    MainForm->Port.reset();
    MainForm->Port = std::make_unique<SerialPort>(HandsetRate, ui.ComportComboBox->currentText());
    if (!MainForm->Port->IsOpen()) {
        MainForm->Port.reset();
        // Unchecking runs the Connect handler, which stops the poll.
        ui.ComportConnectCheckBox->setChecked(false);
        return;
    }
    MainForm->ComportTimer->start();
    MainForm->SetStatusPanelText(1, "Connected");
}

void TComportForm::COMRadioButtonClick()
{
    // Set before the Connect handler runs below, since in any other mode that handler returns
    // without opening the port.
    MainForm->LinkMode = 1;
    IPQLPForm->ui.GroupBox5->setEnabled(false);
    ui.GroupBox61->setEnabled(true);
    ComportConnectCheckBoxClick();
    MainForm->Receiver.SetState(0);
    MainForm->SetStatusPanelText(0, "Com port status");
    MainForm->SetStatusPanelText(1, MainForm->Port && MainForm->Port->IsOpen() ? "Connected" : "Not Connected");
}

void TComportForm::IPRadioButtonClick()
{
    MainForm->LinkMode = 0;
    IPQLPForm->ui.GroupBox5->setEnabled(true);
    ui.GroupBox61->setEnabled(false);
    MainForm->ComportTimer->stop();
    MainForm->Port.reset();
    ui.ComportConnectCheckBox->setChecked(false);
    // Written after the uncheck above, whose handler puts "Not Connected" into panel 1.
    MainForm->SetStatusPanelText(0, "IP/QLP Status");
    MainForm->SetStatusPanelText(1, IPQLPForm->GatewayConnected ? "Connected" : "Not Connected");
}

void TComportForm::RefreshComportButtonClick()
{
    const QStringList names = RefreshPortMap(PresentDevices());
    ui.ComportComboBox->clear();
    ui.ComportComboBox->setEditText(QString());
    ui.ComportComboBox->addItems(names);
    if (!names.isEmpty())
        ui.ComportComboBox->setCurrentIndex(0);
}
