#pragma once
// Flash files of the Firmware window: the plain firmware image, the combined flash file
// (16-byte header, the firmware and the 0x40000-byte audio image) and the kind test.

#include <cstdint>
#include <vector>

constexpr int FlashFileUnknown = 0;
constexpr int CombinedFlashFile = 1;
constexpr int PlainFlashImage = 0xFF;

constexpr std::size_t CombinedHeaderSize = 16;
// The firmware goes in blocks 0 to 47 of 8192 bytes (the audio blocks start at 48), the last
// one shorter than a full block.
constexpr uint32_t MaxFirmwareLength = 48 * 8192 - 1;

// The kind told by the file's first bytes: 1 combined ("VAM", 0x01), 0xFF plain image
// (70 00 FE CA BE BA), 0 anything else, any file shorter than six bytes included.
int FlashFileKind(const uint8_t* data, std::size_t size);

// The 16-byte header of a combined file for the firmware and the audio image: "VAM", 0x01,
// the firmware length, the firmware's 16-bit sum, the audio length and the sum continued over
// the audio image, little-endian.
std::vector<uint8_t> CombinedFileHeader(const uint8_t* firmware, uint32_t firmwareLength, const uint8_t* audio,
                                        uint32_t audioLength);

// Firmware length N of a combined file; false when the file is too short for its header or for
// the N bytes it announces.
bool CombinedFirmwareLength(const uint8_t* data, std::size_t size, uint32_t& length);
