/*
 * Keeps the transport choice and the port field in step with two radio buttons. A button that
 * becomes checked, by the user or through SetTransport, runs its handler by way of the toggled
 * signal, and the handler stores the choice and enables or disables the port field.
 */
#include "Ipqlp.h"

#include "FieldConversion.h"

TIPQLPForm* IPQLPForm = nullptr;

TIPQLPForm::TIPQLPForm(QWidget* parent) : QWidget(parent)
{
    ui.setupUi(this);
    connect(ui.SelectQLPRadioButton, &QRadioButton::toggled, this, [this](bool checked) {
        // Switching an exclusive pair emits toggled for both buttons; only the one going on may
        // set the choice.
        if (checked)
            Guarded([this] { SelectQLPRadioButtonClick(); });
    });
    connect(ui.SelectXMLRadioButton, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            Guarded([this] { SelectXMLRadioButtonClick(); });
    });
}

TIPQLPForm::~TIPQLPForm()
{
    if (IPQLPForm == this)
        IPQLPForm = nullptr;
}

void TIPQLPForm::SetTransport(int value)
{
    // Stored here as well, because a button that is already checked emits no signal and values
    // other than 1 and 2 reach no handler.
    TransportChoice = value;
    if (value == 2) {
        ui.SelectXMLRadioButton->setChecked(true);
    } else if (value == 1) {
        ui.SelectQLPRadioButton->setChecked(true);
    } else {
        // Exclusive radio buttons cannot be unchecked one by one.
        for (QRadioButton* button : {ui.SelectQLPRadioButton, ui.SelectXMLRadioButton}) {
            button->setAutoExclusive(false);
            button->setChecked(false);
            button->setAutoExclusive(true);
        }
    }
}

void TIPQLPForm::SelectQLPRadioButtonClick()
{
    TransportChoice = 1;
    ui.IPPortEdit->setEnabled(true);
    ui.PortLabel->setEnabled(true);
}

void TIPQLPForm::SelectXMLRadioButtonClick()
{
    TransportChoice = 2;
    ui.IPPortEdit->setEnabled(false);
    ui.PortLabel->setEnabled(false);
}
