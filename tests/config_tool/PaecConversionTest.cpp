#include "PaecConversion.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// Whole parts of 10^(-p/20) * 32767 and 10^(-p/10) * 32767 for every track-bar position,
// worked out in exact decimal arithmetic.
const int32_t Level20Table[] = {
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
const int32_t Level10Table[] = {
    32767, 26027, 20674, 16422, 13044, 10361, 8230, 6537, 5193, 4125,
    3276, 2602, 2067, 1642, 1304, 1036, 823, 653, 519, 412,
    327, 260, 206, 164, 130, 103, 82, 65, 51, 41,
    32, 26, 20, 16, 13, 10, 8, 6, 5, 4,
    3, 2, 2, 1, 1, 1,
};

}  // namespace

TEST(PaecConversion, LevelKindsMatchTheExactValueAtEveryPosition)
{
    for (int p = 0; p <= 90; ++p) {
        EXPECT_EQ(AttlimitToQ15(p), Level20Table[p]) << p;
        EXPECT_EQ(NoiseattlimitToQ15(p), Level20Table[p]) << p;
    }
    for (int p = 0; p <= 45; ++p) {
        EXPECT_EQ(AttlimitthrToQ15(p), Level10Table[p]) << p;
        EXPECT_EQ(SmooththrToQ15(p), Level10Table[p]) << p;
    }
}

TEST(PaecConversion, TimeKindLosesOneWhereTheExactProductIsWhole)
{
    // The exact value is 262136 / t = 32767 / p for t = 8p; 32767 = 7 * 31 * 151, so
    // positions 7 and 31 give whole products, which the 64-bit-mantissa product misses by one.
    for (int p = 1; p <= 124; ++p) {
        const int32_t whole = 32767 / p;
        const int32_t expected = (p == 7 || p == 31) ? whole - 1 : whole;
        EXPECT_EQ(SmoothdefToQ15(8 * p), expected) << p;
        EXPECT_EQ(SmoothlowToQ15(8 * p), expected) << p;
        EXPECT_EQ(SmoothtopToQ15(8 * p), expected) << p;
    }
    EXPECT_EQ(TimeToQ15(56), 0x1248);
    EXPECT_EQ(TimeToQ15(248), 0x0420);
    EXPECT_EQ(TimeToQ15(8), 0x7FFF);
    EXPECT_EQ(TimeToQ15(128), 0x07FF);
    EXPECT_EQ(TimeToQ15(64), 0x0FFF);
}

TEST(PaecConversion, StartPositionsGiveTheWordsThePageShows)
{
    EXPECT_EQ(AttlimitToQ15(42), 0x0104);
    EXPECT_EQ(NoiseattlimitToQ15(10), 0x2879);
    EXPECT_EQ(AttlimitthrToQ15(10), 0x0CCC);
    EXPECT_EQ(SmooththrToQ15(5), 0x2879);
    EXPECT_EQ(AttlimitToQ15(0), 0x7FFF);
    EXPECT_EQ(SmooththrToQ15(0), 0x7FFF);
}

TEST(PaecConversion, WordsReadBackToPositions)
{
    // Every position that does not come back as itself, per kind; the rest round-trip.
    const std::map<int, int> level20Moves{{74, 75}, {75, 76}, {77, 78}, {79, 81}, {80, 81}, {81, 84}, {82, 84},
                                          {83, 84}, {85, 90}, {86, 90}, {87, 90}, {88, 90}, {89, 90}};
    for (int p = 0; p <= 90; ++p) {
        const auto move = level20Moves.find(p);
        const int expected = move == level20Moves.end() ? p : move->second;
        EXPECT_EQ(Q15ToAttlimit(static_cast<uint16_t>(AttlimitToQ15(p))), expected) << p;
    }
    const std::map<int, int> level10Moves{{41, 42}, {43, 45}, {44, 45}};
    for (int p = 0; p <= 45; ++p) {
        const auto move = level10Moves.find(p);
        const int expected = move == level10Moves.end() ? p : move->second;
        EXPECT_EQ(Q15ToSmooththr(static_cast<uint16_t>(SmooththrToQ15(p))), expected) << p;
    }
    for (int p = 1; p <= 124; ++p)
        EXPECT_EQ(Q15ToSmoothdef(static_cast<uint16_t>(SmoothdefToQ15(8 * p))), p) << p;

    EXPECT_EQ(Q15ToSmoothdef(0x7FFF), 1);
    EXPECT_EQ(Q15ToSmoothdef(0x0666), 20);
    EXPECT_EQ(Q15ToAttlimit(0x0100), 42);
    EXPECT_EQ(Q15ToAttlimit(0x0006), 75);
    EXPECT_EQ(Q15ToAttlimit(0x0001), 90);
    // Words above 32767 are read unsigned: above 1.0, a negative level or a short time.
    EXPECT_EQ(Q15ToAttlimit(0xFFFF), -5);
    EXPECT_EQ(Q15ToSmoothdef(0xFFFF), 0);
}

TEST(PaecConversion, ZeroWordReadsBackAsTheLargestPosition)
{
    EXPECT_EQ(Q15ToAttlimit(0), PositionForZeroWord);
    EXPECT_EQ(Q15ToAttlimitthr(0), PositionForZeroWord);
    EXPECT_EQ(Q15ToSmoothtop(0), PositionForZeroWord);
}
