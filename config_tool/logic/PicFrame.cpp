/*
 * Wraps a payload in a checked frame and computes the intensity and mask bytes for the LEDs.
 */
#include "PicFrame.h"

std::vector<uint8_t> PicFrame(const uint8_t* payload, int length)
{
    std::vector<uint8_t> frame(static_cast<std::size_t>(length) + 3);
    frame[0] = 0xFE;
    frame[1] = 0xE5;
    for (int i = 0; i < length; ++i)
        frame[static_cast<std::size_t>(i) + 2] = payload[i];
    uint8_t check = 0;
    // The last slot is left out because it receives the result: payload 05 FF takes check from 1B
    // through 1E to E1.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i)
        check ^= frame[i];
    frame.back() = check;
    return frame;
}

uint8_t PicLedIntensityValue(int position)
{
    return static_cast<uint8_t>(0xFF >> position);
}

uint8_t PicLedMask(const bool (&bits)[5])
{
    uint8_t mask = 0;
    for (int bit = 0; bit < 5; ++bit)
        if (bits[bit])
            mask |= static_cast<uint8_t>(2 << bit);
    return mask;
}
