/*
 * Wraps a payload in a frame, header first and checksum last.
 */
#include "TovrelFrame.h"

#include "Checksums.h"

namespace sim {

std::vector<uint8_t> TovrelFrame(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> frame;
    frame.reserve(payload.size() + 5);
    frame.push_back('F');
    // A size of 300 goes out as 2C 01. The field has 16 bits, so a payload may have at most 65535
    // bytes.
    frame.push_back(static_cast<uint8_t>(payload.size()));
    frame.push_back(static_cast<uint8_t>(payload.size() >> 8));
    frame.insert(frame.end(), payload.begin(), payload.end());
    const uint16_t crc = Crc16Xmodem(payload.data(), payload.size());
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

}  // namespace sim
