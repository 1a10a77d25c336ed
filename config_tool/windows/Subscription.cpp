/*
 * Turns each button into at most one mail: the handler collects its parameters, and the local Send
 * builds the mail with SubscriptionMail and hands it to the main window. No handler waits for an
 * answer. Text that is rejected on the way, an unknown ARI form or a bad access code, ends in a
 * message box and sends nothing.
 */
#include "Subscription.h"

#include "DectIdentity.h"
#include "Dialogs.h"
#include "FieldConversion.h"
#include "Mx7.h"
#include "SubscriptionMails.h"

TSubscriptionForm* SubscriptionForm = nullptr;

namespace {

const char* const UnknownFormat = "Unable to convert - format unknown";
const char* const AccessCodeFormat = "Unable to convert -  4 digit, 0-9 F uppercase only, enter F for the rest of the "
                                     "digits up to 4 or FFFF for not used";

void Send(uint8_t command, const std::vector<uint8_t>& parameters = {})
{
    MainForm->SendMail(SubscriptionMail(command, parameters));
}

}  // namespace

TSubscriptionForm::TSubscriptionForm(QWidget* parent) : QWidget(parent)
{
    ui.setupUi(this);
    const std::pair<QPushButton*, void (TSubscriptionForm::*)()> buttons[] = {
        {ui.Button8, &TSubscriptionForm::Button8Click},
        {ui.Button9, &TSubscriptionForm::Button9Click},
        {ui.Button14, &TSubscriptionForm::Button14Click},
        {ui.Button15, &TSubscriptionForm::Button15Click},
        {ui.Button16, &TSubscriptionForm::Button16Click},
        {ui.Button12, &TSubscriptionForm::Button12Click},
        {ui.GetACButton, &TSubscriptionForm::GetACButtonClick},
        {ui.SetACButton, &TSubscriptionForm::SetACButtonClick},
        {ui.StartSubscriptionButton, &TSubscriptionForm::StartSubscriptionButtonClick},
    };
    // The init capture copies the member pointer: a structured binding cannot be captured directly
    // in C++17, and the loop variable is gone by the time a click arrives.
    for (const auto& [button, handler] : buttons)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] { Guarded([this, handler] { (this->*handler)(); }); });
}

TSubscriptionForm::~TSubscriptionForm()
{
    // Another window may have taken over the global; then it is left as it is.
    if (SubscriptionForm == this)
        SubscriptionForm = nullptr;
}

uint8_t TSubscriptionForm::BaseIndex() const
{
    // The combo box reports -1 when nothing is chosen, which falls back to base 1. Otherwise the
    // index counts from 0, so index 2 gives base 3.
    const int index = ui.ReadBaseIndexComboBox->currentIndex();
    return static_cast<uint8_t>(index >= 0 ? index + 1 : 1);
}

void TSubscriptionForm::Button8Click()
{
    Send(ReadIpeiCommand);
}

void TSubscriptionForm::Button9Click()
{
    Send(ReadDedicatedBaseCommand);
}

// One edit accepts two notations. ClassifyAriText picks the converter, and both converters end in
// the same write command with five bytes.
void TSubscriptionForm::Button14Click()
{
    std::string text = ui.Edit9->text().toLatin1().toStdString();
    switch (ClassifyAriText(text)) {
    case AriTextForm::Unknown:
        Dialogs::Current().MessageBox(UnknownFormat, "Error", Dialogs::Ok);
        break;
    case AriTextForm::Ipei:
        WriteBaseAriAsIpei(text);
        break;
    case AriTextForm::Octal:
        WriteBaseAriAsOctal(text);
        break;
    }
}

void TSubscriptionForm::WriteBaseAriAsIpei(const std::string& text)
{
    uint8_t ari[5] = {};
    // Text that was classified as an IPEI can still fail the conversion, so the result is tested
    // before the bytes are used.
    if (!TextToIpei(ari, text.c_str())) {
        Dialogs::Current().MessageBox(UnknownFormat, "Error", Dialogs::Ok);
        return;
    }
    // The two pointers select the vector's range constructor, so the mail carries the five bytes
    // between them.
    Send(WriteDedicatedBaseCommand, {ari, ari + 5});
}

// Expects text that ClassifyAriText has already put in the octal form; no result of the conversion
// is tested here.
void TSubscriptionForm::WriteBaseAriAsOctal(const std::string& text)
{
    uint8_t ari[5] = {};
    TextToAri(text.c_str(), ari);
    Send(WriteDedicatedBaseCommand, {ari, ari + 5});
}

void TSubscriptionForm::Button15Click()
{
    // Clearing has no command of its own: it is the write command with five FF bytes as the ARI.
    Send(WriteDedicatedBaseCommand, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
}

void TSubscriptionForm::Button16Click()
{
    // Only with a port object, whatever the link mode.
    if (!MainForm->Port)
        return;
    Send(ClearSubscriptionCommand, {BaseIndex()});
}

void TSubscriptionForm::Button12Click()
{
    Send(ReadSubscribedToCommand, {BaseIndex()});
}

void TSubscriptionForm::GetACButtonClick()
{
    Send(ReadAccessCodeCommand);
}

void TSubscriptionForm::SetACButtonClick()
{
    uint8_t bcd[4] = {};
    // The temporary from toLatin1 lives until the end of this full expression, so its pointer is
    // valid during the call. The four bytes in bcd are used only when the conversion succeeds.
    if (!AccessCodeToBcd(ui.ACEdit->text().toLatin1().constData(), bcd)) {
        Dialogs::Current().MessageBox(AccessCodeFormat, "Error", Dialogs::Ok);
        return;
    }
    Send(SetAccessCodeCommand, {bcd, bcd + 4});
}

void TSubscriptionForm::StartSubscriptionButtonClick()
{
    Send(StartSubscriptionCommand);
}
