#pragma once
// The Q15 word of every track-bar position of the echo-canceller parameters, written out as
// figures (worked out in exact arithmetic, not by the code under test).

#include <cstdint>

// Whole parts of 10^(-p/20) * 32767, positions 0 to 90 (Attlimit 0-90, Noiseattlimit 0-20).
inline constexpr int32_t Level20Words[] = {
    32767, 29203, 26027, 23197, 20674, 18426, 16422, 14636, 13044, 11626,
    10361, 9234, 8230, 7335, 6537, 5826, 5193, 4628, 4125, 3676,
    3276, 2920, 2602, 2319, 2067, 1842, 1642, 1463, 1304, 1162,
    1036, 923, 823, 733, 653, 582, 519, 462, 412, 367,
    327, 292, 260, 231, 206, 184, 164, 146, 130, 116,
    103, 92, 82, 73, 65, 58, 51, 46, 41, 36,
    32, 29, 26, 23, 20, 18, 16, 14, 13, 11,
    10, 9, 8, 7, 6, 5, 5, 4, 4, 3,
    3, 2, 2, 2, 2, 1, 1, 1, 1, 1,
    1,
};

// Whole parts of 10^(-p/10) * 32767, positions 0 to 45 (Attlimitthr 0-42, Smooththr 1-45).
inline constexpr int32_t Level10Words[] = {
    32767, 26027, 20674, 16422, 13044, 10361, 8230, 6537, 5193, 4125,
    3276, 2602, 2067, 1642, 1304, 1036, 823, 653, 519, 412,
    327, 260, 206, 164, 130, 103, 82, 65, 51, 41,
    32, 26, 20, 16, 13, 10, 8, 6, 5, 4,
    3, 2, 2, 1, 1, 1,
};

// Time constants, positions 1 to 124 (t = 8 * position ms), at index position - 1: the whole
// part of 32767 / position, except positions 7 (56 ms) and 31 (248 ms), whose exact value
// 4681 and 1057 comes out one lower.
inline constexpr int32_t TimeWords[] = {
    32767, 16383, 10922, 8191, 6553, 5461, 4680, 4095, 3640, 3276,
    2978, 2730, 2520, 2340, 2184, 2047, 1927, 1820, 1724, 1638,
    1560, 1489, 1424, 1365, 1310, 1260, 1213, 1170, 1129, 1092,
    1056, 1023, 992, 963, 936, 910, 885, 862, 840, 819,
    799, 780, 762, 744, 728, 712, 697, 682, 668, 655,
    642, 630, 618, 606, 595, 585, 574, 564, 555, 546,
    537, 528, 520, 511, 504, 496, 489, 481, 474, 468,
    461, 455, 448, 442, 436, 431, 425, 420, 414, 409,
    404, 399, 394, 390, 385, 381, 376, 372, 368, 364,
    360, 356, 352, 348, 344, 341, 337, 334, 330, 327,
    324, 321, 318, 315, 312, 309, 306, 303, 300, 297,
    295, 292, 289, 287, 284, 282, 280, 277, 275, 273,
    270, 268, 266, 264,
};

static_assert(sizeof Level20Words / sizeof Level20Words[0] == 91);
static_assert(sizeof Level10Words / sizeof Level10Words[0] == 46);
static_assert(sizeof TimeWords / sizeof TimeWords[0] == 124);
