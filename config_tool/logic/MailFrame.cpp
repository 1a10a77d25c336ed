/*
 * Builds and takes apart the byte sequences of the handset link. Both frame builders lay out a
 * header with 0 as its length byte, add their payload and leave the length and the checksum to
 * CompleteFrame, which must come last.
 */
#include "MailFrame.h"

#include <algorithm>
#include <cstdio>

std::string HexDump(const uint8_t* bytes, std::size_t count)
{
    std::string text;
    text.reserve(count * 3);
    char digits[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02X ", bytes[i]);
        text += digits;
    }
    return text;
}

std::vector<uint8_t> BuildMailEnvelope(const std::string& callNumber, const std::vector<uint8_t>& mail)
{
    constexpr std::size_t MaxEnvelopeLength = 255;
    // Four bytes go to the header and the terminator, which leaves 251. A mail of 240 bytes leaves
    // 11 for the call number; the inner minimum keeps the subtraction from wrapping for a mail
    // above 251 bytes.
    const std::size_t room = MaxEnvelopeLength - 4 - std::min(MaxEnvelopeLength - 4, mail.size());
    const std::size_t numberLength = std::min(room, callNumber.size());
    std::vector<uint8_t> envelope{0x21, 0x39, static_cast<uint8_t>(numberLength + 1 + mail.size())};
    for (std::size_t i = 0; i < numberLength; ++i)
        envelope.push_back(static_cast<uint8_t>(callNumber[i]));
    envelope.push_back(0x00);
    envelope.insert(envelope.end(), mail.begin(), mail.end());
    return envelope;
}

std::vector<uint8_t> MailOfEnvelope(const uint8_t* envelope, std::size_t length)
{
    const uint8_t* end = envelope + length;
    const uint8_t* terminator = std::find(envelope, end, uint8_t{0});
    if (terminator == end)
        return {};
    return std::vector<uint8_t>(terminator + 1, end);
}

namespace {

// Fills in the length byte at offset 4 and appends the 8-bit sum of the bytes from offset 5 on.
void CompleteFrame(std::vector<uint8_t>& frame)
{
    // Taken before the sum is appended, so the length does not count the sum.
    frame[4] = static_cast<uint8_t>(frame.size() - 5);
    uint8_t sum = 0;
    for (std::size_t i = 5; i < frame.size(); ++i)
        sum = static_cast<uint8_t>(sum + frame[i]);
    frame.push_back(sum);
}

}  // namespace

std::vector<uint8_t> BuildMailFrame(const std::vector<uint8_t>& mail)
{
    std::vector<uint8_t> frame{0xFF, 0xFF, 0x4D, 0x10, 0x00, 0xD2, 0x00, 0x00};
    frame.insert(frame.end(), mail.begin(), mail.end());
    // M counts itself and the mail, so 3 mail bytes give 4. It is set before CompleteFrame because
    // the sum covers it.
    frame[7] = static_cast<uint8_t>(frame.size() - 7);
    CompleteFrame(frame);
    return frame;
}

std::vector<uint8_t> BuildCommandFrame(uint8_t command, const std::vector<uint8_t>& parameters)
{
    // Without parameters, command 0x10 gives FF FF 4D 0F 02 04 10 14.
    std::vector<uint8_t> frame{0xFF, 0xFF, 0x4D, 0x0F, 0x00, 0x04, command};
    frame.insert(frame.end(), parameters.begin(), parameters.end());
    CompleteFrame(frame);
    return frame;
}
