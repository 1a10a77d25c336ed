// The identity texts that the user types in the Subscription window: the input is the text
// of the dedicated-base field, taken as the window takes it (ARI form, then IPEI or octal),
// and also as an IPEI text and an access code. Whatever converts must convert back to the
// text it came from.

#include <string>

#include "DectIdentity.h"
#include "FuzzSupport.h"
#include "SubscriptionMails.h"

namespace {

bool OctalDigits(const std::string& text, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (text[i] < '0' || text[i] > '7')
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    uint8_t ipei[5] = {};
    if (TextToIpei(ipei, input.c_str()))
        fuzz::Check(IpeiToText(ipei) == input.substr(0, 13));

    std::string text = input;
    uint8_t ari[5] = {};
    switch (ClassifyAriText(text)) {
    case AriTextForm::Unknown:
        fuzz::Check(text.size() != 12 && text.size() != 13);
        break;
    case AriTextForm::Ipei:
        fuzz::Check(text.size() == 13 && text[5] == ' ');
        if (TextToIpei(ari, text.c_str()))
            fuzz::Check(IpeiToText(ari) == text);
        break;
    case AriTextForm::Octal:
        fuzz::Check(text.size() >= 12);
        TextToAri(text.c_str(), ari);
        if (text[0] == '0' && OctalDigits(text, 12))
            fuzz::Check(AriToText(ari) == text.substr(0, 12));
        break;
    }
    fuzz::Check(SubscriptionMail(WriteDedicatedBaseCommand, {ari, ari + 5}).size() == 8);

    uint8_t bcd[4] = {};
    if (AccessCodeToBcd(input.c_str(), bcd)) {
        // Back to digits: the nibbles that are not F.
        std::string digits;
        for (const uint8_t b : bcd)
            for (const uint8_t nibble : {uint8_t(b >> 4), uint8_t(b & 0x0F)})
                if (nibble != 0x0F)
                    digits += char('0' + nibble);
        fuzz::Check(digits == std::string(input.c_str()));
    }
    return 0;
}
