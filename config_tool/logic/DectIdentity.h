#pragma once
// DECT identities of the handset: the IPEI (5 bytes, a 16-bit manufacturer code and a 20-bit
// serial number in the low 36 bits), an ARI (5 bytes, 12 octal digits in bits 38 to 3) and the
// access code (4 bytes of packed BCD, unused leading nibbles F). Conversions between the byte
// fields of the mails and the texts on screen; no state.

#include <cstdint>
#include <string>

// '04660 0354185': the manufacturer code as 5 and the serial number as 7 decimal digits.
std::string IpeiToText(const uint8_t ipei[5]);
// Writes the 13 characters of the IPEI text and a terminating zero.
void IpeiToChars(const uint8_t ipei[5], char text[14]);
// Reads the first 13 characters of an IPEI text; false (and ipei untouched) when they do not
// form one. Characters behind the 13th are ignored.
bool TextToIpei(uint8_t ipei[5], const char* text);

// 12 octal digits, or 11 when the access rights class (the first digit) is not 0.
std::string AriToText(const uint8_t ari[5]);
void AriToChars(const uint8_t ari[5], char text[13]);
// Takes the low 3 bits of each of the first 12 characters; the caller hands at least 12.
void TextToAri(const char* text, uint8_t ari[5]);

// 0 to 8 decimal digits, right-aligned in 4 BCD bytes with leading nibbles F; the empty text
// gives FF FF FF FF. False (and bcd untouched) for anything else.
bool AccessCodeToBcd(const char* text, uint8_t bcd[4]);

// Upper-case hexadecimal character of the low 4 bits.
char NibbleToHexChar(uint8_t value);
