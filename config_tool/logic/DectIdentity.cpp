/*
 * Packs each identity into one integer, most significant byte first, and shifts the digits or
 * bytes out of it. TextToIpei and AccessCodeToBcd finish their checks before they write any
 * output, while TextToAri accepts any characters. The std::string variants wrap the ones that fill
 * a character buffer.
 */
#include "DectIdentity.h"

#include <cstring>

namespace {

// Decimal digits of value, most significant first, into count characters.
void WriteDecimal(uint32_t value, int count, char* out)
{
    // Filling from the right gives leading zeros: 4660 in 5 characters becomes "04660". Digits
    // beyond count are dropped.
    for (int i = count - 1; i >= 0; --i) {
        out[i] = NibbleToHexChar(static_cast<uint8_t>(value % 10));
        value /= 10;
    }
}

// Decimal value of count characters that must all be digits; false when one is not.
bool ReadDecimal(const char* text, int count, uint32_t& value)
{
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        // Cannot overflow with the 5 and 7 digits used here.
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    return true;
}

// Joins the five bytes so that byte 0 lies in bits 39 to 32, letting octal digits be cut out
// across byte borders.
uint64_t Ari40(const uint8_t ari[5])
{
    uint64_t value = 0;
    for (int i = 0; i < 5; ++i)
        value = (value << 8) | ari[i];
    return value;
}

}  // namespace

char NibbleToHexChar(uint8_t value)
{
    return "0123456789ABCDEF"[value & 0x0F];
}

void IpeiToChars(const uint8_t ipei[5], char text[14])
{
    // The bytes 01 23 40 00 05 give 0x1234 = 4660 here and 5 below, so the text is "04660
    // 0000005". The high nibble of byte 0 is ignored.
    const uint32_t emc = (uint32_t{ipei[0] & 0x0Fu} << 12) | (uint32_t{ipei[1]} << 4) | (ipei[2] >> 4);
    const uint32_t psn = (uint32_t{ipei[2] & 0x0Fu} << 16) | (uint32_t{ipei[3]} << 8) | ipei[4];
    WriteDecimal(emc, 5, text);
    text[5] = ' ';
    WriteDecimal(psn, 7, text + 6);
    text[13] = '\0';
}

std::string IpeiToText(const uint8_t ipei[5])
{
    char text[14];
    IpeiToChars(ipei, text);
    return text;
}

bool TextToIpei(uint8_t ipei[5], const char* text)
{
    // Checked in order, so a shorter text stops at its terminating zero.
    uint32_t emc = 0;
    uint32_t psn = 0;
    // Five digits can exceed 16 bits, so the range is checked too: 65535 passes and 65536 does
    // not.
    if (text[0] < '0' || text[0] > '6' || !ReadDecimal(text, 5, emc) || emc > 0xFFFF)
        return false;
    if (text[5] != ' ')
        return false;
    if (text[6] < '0' || text[6] > '1' || !ReadDecimal(text + 6, 7, psn) || psn > 0xFFFFF)
        return false;
    ipei[0] = static_cast<uint8_t>(emc >> 12);
    ipei[1] = static_cast<uint8_t>(emc >> 4);
    // This byte is shared: the code's lowest nibble goes on top and the serial number's highest
    // nibble below.
    ipei[2] = static_cast<uint8_t>(((emc & 0x0F) << 4) | (psn >> 16));
    ipei[3] = static_cast<uint8_t>(psn >> 8);
    ipei[4] = static_cast<uint8_t>(psn);
    return true;
}

void AriToChars(const uint8_t ari[5], char text[13])
{
    const uint64_t value = Ari40(ari);
    // Digit k holds bits 38 - 3k down to 36 - 3k.
    const int digits = (ari[0] & 0x70) == 0 ? 12 : 11;
    // Digit 0 is shifted down by 36, the same three bits that 0x70 tests in byte 0. With 11
    // digits, bits 5 to 3 stay out of the text.
    for (int k = 0; k < digits; ++k)
        text[k] = static_cast<char>('0' + ((value >> (36 - 3 * k)) & 7));
    text[digits] = '\0';
}

std::string AriToText(const uint8_t ari[5])
{
    char text[13];
    AriToChars(ari, text);
    return text;
}

void TextToAri(const char* text, uint8_t ari[5])
{
    uint64_t value = 0;
    // '5' is 0x35, whose low three bits are 5. Bit 39 and bits 2 to 0 come out zero, whatever the
    // ARI behind the text held there.
    for (int k = 0; k < 12; ++k)
        value |= uint64_t{static_cast<uint8_t>(text[k]) & 7u} << (36 - 3 * k);
    for (int i = 4; i >= 0; --i) {
        ari[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

bool AccessCodeToBcd(const char* text, uint8_t bcd[4])
{
    const std::size_t length = std::strlen(text);
    if (length > 8)
        return false;
    // Digits push the ones out from the right: "12" ends as FF FF FF 12, and 8 digits leave no F.
    uint32_t value = 0xFFFFFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = (value << 4) | static_cast<uint32_t>(text[i] - '0');
    }
    for (int i = 3; i >= 0; --i) {
        bcd[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
    return true;
}
