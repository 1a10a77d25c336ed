#pragma once
// The handset's tone generator: the built-in table of frequencies and their two coefficients,
// and the start mail. The coefficients are used exactly as stored.

#include <cstdint>
#include <vector>

struct ToneRow {
    uint16_t frequency;  // Hz; 0xFFFF ends the table
    uint16_t c1;
    uint16_t c2;
};

inline constexpr int ToneRowCount = 35;  // 34 frequencies and the end row
extern const ToneRow ToneTable[ToneRowCount];

// BB 04 01, c1 and c2 low byte first, 00 for the row of the frequency (its low 16 bits read
// as a signed number, so a negative one never matches); empty when the table has no row.
std::vector<uint8_t> ToneStartMail(int frequency);
