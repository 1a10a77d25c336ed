/*
 * Checks the conversions between track-bar values and the Q15 words of the echo-canceller
 * parameters, in both directions. Forward results are compared with word tables worked out
 * independently of the tested code, backward results with the position expected for the word.
 * Level words shrink as the position rises and are cut to whole numbers, so neighbouring high
 * positions share a word and cannot all be read back as themselves.
 */
#include "PaecConversion.h"
#include "PaecWordTables.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

TEST(PaecConversion, LevelKindsMatchTheExactValueAtEveryPosition)
{
    for (int p = 0; p <= 90; ++p) {
        EXPECT_EQ(AttlimitToQ15(p), Level20Words[p]) << p;
        EXPECT_EQ(NoiseattlimitToQ15(p), Level20Words[p]) << p;
    }
    for (int p = 0; p <= 45; ++p) {
        EXPECT_EQ(AttlimitthrToQ15(p), Level10Words[p]) << p;
        EXPECT_EQ(SmooththrToQ15(p), Level10Words[p]) << p;
    }
}

TEST(PaecConversion, TimeKindLosesOneWhereTheExactProductIsWhole)
{
    // The exact value is 262136 / t = 32767 / p for t = 8p; 32767 = 7 * 31 * 151, so
    // positions 7 and 31 give whole products, which the 64-bit-mantissa product misses by one.
    for (int p = 1; p <= 124; ++p) {
        EXPECT_EQ(SmoothdefToQ15(8 * p), TimeWords[p - 1]) << p;
        EXPECT_EQ(SmoothlowToQ15(8 * p), TimeWords[p - 1]) << p;
        EXPECT_EQ(SmoothtopToQ15(8 * p), TimeWords[p - 1]) << p;
    }
    // The exact 4681 comes out as 0x1248 = 4680, and the exact 1057 as 0x0420 = 1056. Position 1
    // also divides 32767 evenly, yet keeps its full value, as the 8 ms line shows.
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
    // Shared words cause the moves: positions 85 to 90 all give word 1, and 20 * log10(32767 / 1)
    // = 90.3 reads back as 90.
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
    // 0x0100 is not in the forward table; 20 * log10(32767 / 256) = 42.1 still leads to position
    // 42.
    EXPECT_EQ(Q15ToAttlimit(0x0100), 42);
    EXPECT_EQ(Q15ToAttlimit(0x0006), 75);
    EXPECT_EQ(Q15ToAttlimit(0x0001), 90);
    // Words above 32767 are read unsigned: above 1.0, a negative level or a short time.
    EXPECT_EQ(Q15ToAttlimit(0xFFFF), -5);
    // 65535 is about twice 32767, so the time comes to just under half a position, 32767 / 65535 =
    // 0.49999, and gives 0.
    EXPECT_EQ(Q15ToSmoothdef(0xFFFF), 0);
}

// A zero word has no finite level or time: 32767 / word would divide by zero, for the levels
// inside the logarithm as well. A fixed position is returned instead.
TEST(PaecConversion, ZeroWordReadsBackAsTheLargestPosition)
{
    EXPECT_EQ(Q15ToAttlimit(0), PositionForZeroWord);
    EXPECT_EQ(Q15ToAttlimitthr(0), PositionForZeroWord);
    EXPECT_EQ(Q15ToSmoothtop(0), PositionForZeroWord);
}

TEST(PaecConversion, PositionsThatReadBackHigherThroughTheirOwnParameter)
{
    const struct {
        const char* parameter;
        int32_t (*toQ15)(int);
        int (*fromQ15)(uint16_t);
        int value;  // the position in dB, or the time in ms
        int32_t word;
        // For the times, value and readBack differ in unit: 56 ms goes in and position 56 / 8 = 7
        // comes out.
        int readBack;  // the track-bar position
    } cases[] = {
        {"Attlimit", AttlimitToQ15, Q15ToAttlimit, 74, 0x0006, 75},
        {"Attlimit", AttlimitToQ15, Q15ToAttlimit, 85, 0x0001, 90},
        {"Attlimit", AttlimitToQ15, Q15ToAttlimit, 87, 0x0001, 90},
        {"Attlimit", AttlimitToQ15, Q15ToAttlimit, 89, 0x0001, 90},
        {"Attlimit", AttlimitToQ15, Q15ToAttlimit, 42, 0x0104, 42},
        {"Attlimitthr", AttlimitthrToQ15, Q15ToAttlimitthr, 41, 0x0002, 42},
        {"Attlimitthr", AttlimitthrToQ15, Q15ToAttlimitthr, 10, 0x0CCC, 10},
        {"Smooththr", SmooththrToQ15, Q15ToSmooththr, 41, 0x0002, 42},
        {"Smooththr", SmooththrToQ15, Q15ToSmooththr, 43, 0x0001, 45},
        {"Smooththr", SmooththrToQ15, Q15ToSmooththr, 44, 0x0001, 45},
        {"Smoothtop", SmoothtopToQ15, Q15ToSmoothtop, 56, 0x1248, 7},
        {"Smoothlow", SmoothlowToQ15, Q15ToSmoothlow, 248, 0x0420, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.parameter) + " " + std::to_string(c.value));
        EXPECT_EQ(c.toQ15(c.value), c.word);
        EXPECT_EQ(c.fromQ15(static_cast<uint16_t>(c.word)), c.readBack);
    }
}
