#pragma once
// Byte formats of the handset link: the envelope that every window hands to SendMail,
// the frames the tool writes to the serial port and the hexadecimal form of logged frames.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Each byte as "%02X " (two upper-case digits and a blank), so n bytes give 3n characters.
std::string HexDump(const uint8_t* bytes, std::size_t count);

// MailEnvelope: '!', '9', total length - 3, the call number text, a 0 byte, then the mail.
// The call number is cut so that the envelope stays within its 255 bytes.
std::vector<uint8_t> BuildMailEnvelope(const std::string& callNumber, const std::vector<uint8_t>& mail);

// The mail of an envelope: the bytes after its first 0 byte up to the envelope's length
// (empty when the envelope holds no 0 byte).
std::vector<uint8_t> MailOfEnvelope(const uint8_t* envelope, std::size_t length);

// MailFrame: FF FF 4D 10, N, D2, 00, M, mail, 8-bit sum of the bytes from D2 on.
std::vector<uint8_t> BuildMailFrame(const std::vector<uint8_t>& mail);

// CommandFrame: FF FF 4D 0F, N, 04, command, parameters, 8-bit sum of the bytes from 04 on.
std::vector<uint8_t> BuildCommandFrame(uint8_t command, const std::vector<uint8_t>& parameters = {});
