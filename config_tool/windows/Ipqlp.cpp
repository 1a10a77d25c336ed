/*
 * Collects the gateway's address, user, password and port, checks them and opens or closes the
 * connection through the GatewayLink that the window owns. Connect checks the port, then empty
 * edits, then text lengths, and only then calls the link for the chosen transport; the first
 * failed check shows a box and ends the attempt. The Connect button's caption holds the state that
 * picks between connecting and disconnecting. GatewayConnected and status panel 1 tell the other
 * windows the outcome.
 */
#include "Ipqlp.h"

#include "Dialogs.h"
#include "FieldConversion.h"
#include "InstallationSettings.h"
#include "Main.h"
#include "Mx7.h"

#include <cstring>

TIPQLPForm* IPQLPForm = nullptr;

namespace {

constexpr int QlpPort = 23;
constexpr int NewerQlpPort = 56003;

// Copies text and its 0 byte into a field; false when it does not fit.
template <std::size_t N>
bool CopyToField(std::array<char, N>& field, const QByteArray& text)
{
    // Sizes are UTF-8 bytes, and one place is kept for the 0 byte: with N = 100, 99 bytes fit and
    // 100 do not. A text that is refused leaves the field as it was.
    if (static_cast<std::size_t>(text.size()) >= N)
        return false;
    std::memcpy(field.data(), text.constData(), static_cast<std::size_t>(text.size()));
    field[static_cast<std::size_t>(text.size())] = '\0';
    return true;
}

}  // namespace

TIPQLPForm::TIPQLPForm(QWidget* parent)
    : QWidget(parent),
      link_(std::make_unique<GatewayLink>([](const std::string& problem) { ShowError(QString::fromStdString(problem)); }))
{
    GatewayLinkInstance = link_.get();
    ui.setupUi(this);
    LoadInstallationDefaults();
    // toggled fires for the button that loses the choice as well, so only the checked one runs its
    // handler.
    connect(ui.SelectQLPRadioButton, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            Guarded([this] { SelectQLPRadioButtonClick(); });
    });
    connect(ui.SelectXMLRadioButton, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            Guarded([this] { SelectXMLRadioButtonClick(); });
    });
    connect(ui.ConnectButton, &QPushButton::clicked, this, [this] { Guarded([this] { ConnectButtonClick(); }); });
}

TIPQLPForm::~TIPQLPForm()
{
    // The body runs before link_ is destroyed, so the global is cleared while the link still
    // exists. A global that already points to another link is left alone.
    if (GatewayLinkInstance == link_.get())
        GatewayLinkInstance = nullptr;
    if (IPQLPForm == this)
        IPQLPForm = nullptr;
}

void TIPQLPForm::LoadInstallationDefaults()
{
    const InstallationSettings installation;
    const struct {
        const char* key;
        QLineEdit* edit;
        QString* problem;
    } defaults[] = {{"Gateway/Address", ui.IPAddressEdit, &addressProblem_},
                    {"Gateway/User", ui.IPUserEdit, &userProblem_},
                    {"Gateway/Password", ui.IPPasswordEdit, &passwordProblem_}};
    // A missing value leaves its edit unchanged and its reason in the problem string, which
    // Connect shows later if that edit is still empty.
    for (const auto& entry : defaults) {
        if (const std::optional<QString> value = installation.Text(entry.key, entry.problem))
            entry.edit->setText(*value);
    }
}

void TIPQLPForm::ShowError(const QString& text)
{
    Dialogs::Current().MessageBox(text, "Error", Dialogs::Ok);
}

void TIPQLPForm::SetTransport(int value)
{
    TransportChoice = value;
    if (value == 2) {
        // Checking a button that was not checked fires its toggled handler, which also enables or
        // disables the port edit.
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

void TIPQLPForm::ConnectButtonClick()
{
    if (ui.ConnectButton->text() == "Connect")
        Connect();
    else
        Disconnect();
}

void TIPQLPForm::Connect()
{
    const QString portText = ui.IPPortEdit->text();
    int port = 0;
    bool portRead = false;
    // An empty port passes here and is refused further down for QLP only. Any other text is
    // checked for both transports, so 80 stops an XML-RPC connect too.
    if (!portText.isEmpty()) {
        try {
            port = StrToInt(portText);
            portRead = true;
        } catch (const ConversionError&) {
            ShowError("Unknown value in Port");
            return;
        }
        if (port != QlpPort && port != NewerQlpPort) {
            ShowError("Usually port is 23 (770b1) or 56003 for newer systems");
            return;
        }
    }

    // An edit left empty because its installation default is missing says why.
    const struct {
        QLineEdit* edit;
        const QString& problem;
    } defaults[] = {{ui.IPAddressEdit, addressProblem_}, {ui.IPUserEdit, userProblem_},
                    {ui.IPPasswordEdit, passwordProblem_}};
    for (const auto& entry : defaults) {
        // An empty edit without a recorded problem passes, so an empty user or password can reach
        // the link.
        if (entry.edit->text().isEmpty() && !entry.problem.isEmpty()) {
            ShowError(entry.problem);
            return;
        }
    }
    // The copies run from left to right and stop at the first text that does not fit; the fields
    // after it keep what the previous connect left there.
    if (!CopyToField(GatewayAddress, ui.IPAddressEdit->text().toUtf8()) ||
        !CopyToField(GatewayUser, ui.IPUserEdit->text().toUtf8()) ||
        !CopyToField(GatewayPassword, ui.IPPasswordEdit->text().toUtf8())) {
        ShowError("IP, User and Password may have at most 99 characters each");
        return;
    }

    if (ui.SelectQLPRadioButton->isChecked()) {
        if (!portRead) {
            ShowError("Unknown value in Port");
            return;
        }
        ConnectResult = link_->ConnectQlp(GatewayAddress.data(), GatewayUser.data(), port, GatewayPassword.data());
    } else if (ui.SelectXMLRadioButton->isChecked()) {
        if (!CopyToField(GatewayAddress, "http://" + ui.IPAddressEdit->text().toUtf8() + "/RPC2")) {
            ShowError("For XML-RPC the IP may have at most 87 characters");
            return;
        }
        ConnectResult = link_->ConnectXmlRpc(GatewayAddress.data(), GatewayUser.data(), GatewayPassword.data());
    } else {
        ShowError("Please select either QLP or XML_RPC");
        return;
    }

    // After a failure the caption still reads "Connect" and the transport stays selectable, so the
    // next click tries again.
    if (ConnectResult == GatewayConnectedResult) {
        link_->LinkConnected = 1;
        MainForm->SetStatusPanelText(1, "Connected");
        GatewayConnected = true;
        ui.ConnectButton->setText("Disconnect");
        // Locked while connected, because Disconnect reads the checked button to know which
        // transport to close.
        ui.SelectQLPRadioButton->setEnabled(false);
        ui.SelectXMLRadioButton->setEnabled(false);
    } else {
        MainForm->SetStatusPanelText(1, "Not Connected");
        GatewayConnected = false;
    }
}

void TIPQLPForm::Disconnect()
{
    ui.SelectQLPRadioButton->setEnabled(true);
    ui.SelectXMLRadioButton->setEnabled(true);
    ui.ConnectButton->setText("Connect");
    if (ui.SelectQLPRadioButton->isChecked()) {
        link_->DisconnectQlp();
    } else {
        GatewayConnected = false;
        link_->DisconnectXmlRpc();
    }
    MainForm->SetStatusPanelText(1, "Not Connected");
    GatewayConnected = false;
}
