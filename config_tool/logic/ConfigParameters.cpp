/*
 * Builds ED 01 request mails and steps through the parameter list of their replies. The walk finds
 * each next id only through ConfigValueSize, so a wrong size there would shift everything read
 * after it. The power-off conversions use one table in both directions.
 */
#include "ConfigParameters.h"

#include <algorithm>

namespace {

const uint8_t PowerOffSeconds[] = {3, 5, 10, 20, 30};

}  // namespace

std::size_t ConfigValueSize(uint8_t id)
{
    switch (id) {
    case 0x21: return 2;
    // The item size includes the id byte, so the value takes 19 - 1 = 18 bytes.
    case DirectCallParameter: return DirectCallReplyItemSize - 1;
    default: return 1;
    }
}

void WalkConfigParameters(const uint8_t* mail, int mailLength, std::size_t received,
                          const std::function<void(const uint8_t* item)>& visit)
{
    // The list starts behind task and opcode.
    for (std::size_t at = 2; static_cast<int>(at) < mailLength - 1 && at < received;) {
        // One past the value: id 0x21 at position 2 ends at 2 + 1 + 2 = 5, so it is visited only
        // when at least 5 bytes arrived.
        const std::size_t end = at + 1 + ConfigValueSize(mail[at]);
        if (end > received)
            return;
        visit(mail + at);
        at = end;
    }
}

std::vector<uint8_t> ReadAllConfigMail(bool withParameter28)
{
    std::vector<uint8_t> mail = {0xED, 0x01};
    const uint8_t ids[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
                           0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x22, 0x23, 0x24, 0x25, 0x27};
    for (uint8_t id : ids)
        mail.insert(mail.end(), {id, 0xFF});
    if (withParameter28)
        mail.insert(mail.end(), {0x28, 0xFF});
    mail.insert(mail.end(), {0x29, 0xFF});
    return mail;
}

std::vector<uint8_t> DirectCallReadMail(int row)
{
    // Bit 7 tells a read from a write: row 3 is sent as 0x83 here and as 0x03 by
    // DirectCallWriteMail.
    std::vector<uint8_t> mail = {0xED, 0x01, DirectCallParameter, static_cast<uint8_t>(row | 0x80)};
    mail.resize(mail.size() + 18, 0xFF);
    return mail;
}

std::vector<uint8_t> DirectCallWriteMail(int row, int callType, const std::string& number)
{
    // ED 01, id, row, type and a 17-byte number field of zero bytes.
    std::vector<uint8_t> mail(5 + DirectCallNumberSize + 1, 0x00);
    mail[0] = 0xED;
    mail[1] = 0x01;
    mail[2] = DirectCallParameter;
    mail[3] = static_cast<uint8_t>(row);
    mail[4] = ConfigByte(callType);
    // Bytes that are not copied over keep their zero, so a short number is padded and even a
    // 16-character one is followed by a zero byte.
    std::copy_n(number.begin(), std::min(number.size(), DirectCallNumberSize), mail.begin() + 5);
    return mail;
}

uint8_t PowerOffSecondsOfIndex(int index)
{
    return index >= 0 && index < 5 ? PowerOffSeconds[index] : 10;
}

int PowerOffIndexOfSeconds(uint8_t seconds)
{
    const auto found = std::find(std::begin(PowerOffSeconds), std::end(PowerOffSeconds), seconds);
    // The distance from the table's start is the index: 20 seconds gives 3.
    return found == std::end(PowerOffSeconds) ? -1 : static_cast<int>(found - std::begin(PowerOffSeconds));
}
