/*
 * Builds subscription mails and sorts typed ARI texts by their length and one blank, without
 * checking the digits.
 */
#include "SubscriptionMails.h"

std::vector<uint8_t> SubscriptionMail(uint8_t command, const std::vector<uint8_t>& parameters)
{
    std::vector<uint8_t> mail;
    mail.reserve(3 + parameters.size());
    mail.push_back(0xED);
    mail.push_back(0x06);
    mail.push_back(command);
    for (const uint8_t parameter : parameters)
        mail.push_back(parameter);
    return mail;
}

AriTextForm ClassifyAriText(std::string& text)
{
    // This comes before the length check, so 12345678901 becomes 012345678901 and passes as Octal.
    if (text.size() == 11 && text[0] == '1')
        text.insert(text.begin(), '0');
    if (text.size() != 12 && text.size() != 13)
        return AriTextForm::Unknown;
    return text.size() == 13 && text[5] == ' ' ? AriTextForm::Ipei : AriTextForm::Octal;
}
