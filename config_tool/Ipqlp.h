#pragma once
// The IP gateway window: the gateway's connection fields, the transport choice and the call
// number that every mail envelope carries.

#include "ui_IPQLPForm.h"

#include <QWidget>

class TIPQLPForm : public QWidget {
    Q_OBJECT
public:
    explicit TIPQLPForm(QWidget* parent = nullptr);
    ~TIPQLPForm() override;

    // 1 checks "QLP", 2 checks "XML-RPC", any other value checks neither.
    void SetTransport(int value);
    void SelectQLPRadioButtonClick();
    void SelectXMLRadioButtonClick();

    int32_t TransportChoice = 0;  // 1 QLP, 2 XML-RPC, 0 none chosen
    bool GatewayConnected = false;

    Ui::IPQLPForm ui;
};

extern TIPQLPForm* IPQLPForm;
