#pragma once
// Frames of the board PIC beside the handset: FE E5, the payload and one check byte, the XOR
// of every byte before it. The PIC answers nothing.

#include <cstdint>
#include <vector>

// Commands of the PIC; LineBreak is no frame but the break state of the line.
enum PicCommandCode : uint8_t {
    PicActivateReset = 1,
    PicReleaseReset = 2,
    PicUtxLow = 3,
    PicUtxHigh = 4,
    PicLedIntensity = 5,
    PicLedPortA = 6,
    PicLedPortB = 7,
    PicLocatorDebug = 8,
    PicLineBreak = 9,
};

// FE E5, the length bytes of payload and the check byte.
std::vector<uint8_t> PicFrame(const uint8_t* payload, int length);
// The intensity value of a track-bar position 0..8: 0xFF shifted right by the position.
uint8_t PicLedIntensityValue(int position);
// The LED mask of the five boxes Bit1..Bit5: bits 1 to 5, bits 0, 6 and 7 clear.
uint8_t PicLedMask(const bool (&bits)[5]);
