#pragma once
// The IP gateway window: the gateway's connection fields, the transport choice and the call
// number that every mail envelope carries. "Connect" opens and closes the connection through
// the gateway link; no mail travels over it.

#include "ui_IPQLPForm.h"

#include <QString>
#include <QWidget>
#include <array>
#include <memory>

class GatewayLink;

class TIPQLPForm : public QWidget {
    Q_OBJECT
public:
    explicit TIPQLPForm(QWidget* parent = nullptr);
    ~TIPQLPForm() override;

    // 1 checks "QLP", 2 checks "XML-RPC", any other value checks neither.
    void SetTransport(int value);
    void SelectQLPRadioButtonClick();
    void SelectXMLRadioButtonClick();
    // Connects while the caption reads "Connect", disconnects otherwise.
    void ConnectButtonClick();

    // Texts of at most 99 characters ended by a 0 byte, filled from the edits at each connect.
    static constexpr std::size_t FieldSize = 100;
    std::array<char, FieldSize> GatewayAddress{};
    std::array<char, FieldSize> GatewayUser{};
    std::array<char, FieldSize> GatewayPassword{};
    int32_t ConnectResult = 0;
    int32_t TransportChoice = 0;  // 1 QLP, 2 XML-RPC, 0 none chosen
    bool GatewayConnected = false;

    Ui::IPQLPForm ui;

private:
    void Connect();
    void Disconnect();
    // Fills the address, user and password edits from the installation settings.
    void LoadInstallationDefaults();
    static void ShowError(const QString& text);

    std::unique_ptr<GatewayLink> link_;
    // Why an installation default is missing, by edit; shown when the empty edit is used.
    QString addressProblem_, userProblem_, passwordProblem_;
};

extern TIPQLPForm* IPQLPForm;
