/*
 * Checks the millisecond clock helpers: the comparison of 32-bit ticks, the sleep, and deadlines
 * built on both. The comparison runs on fixed numbers, the other tests against the steady clock.
 * Lower time bounds are exact, while upper ones leave room for a busy machine.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "Timing.h"

namespace {

struct TickCase {
    uint32_t Now;
    uint32_t Deadline;
    bool Reached;
};

class TickReachedTest : public testing::TestWithParam<TickCase> {};

TEST_P(TickReachedTest, ComparesAcrossTheWrap)
{
    EXPECT_EQ(TickReached(GetParam().Now, GetParam().Deadline), GetParam().Reached);
}

// In the first wrap case 0x54 - 0xFFFFFFF0 is 0x64 in 32 bits, so 100 ticks remain although Now is
// the larger number. In the last group 0x10 lies 0x20 ticks after 0xFFFFFFF0 and counts as
// reached. A plain Now >= Deadline would get both wrong.
INSTANTIATE_TEST_SUITE_P(Deadlines, TickReachedTest,
                         testing::Values(TickCase{1000, 1000, true}, TickCase{999, 1000, false},
                                         TickCase{1001, 1000, true},
                                         // deadline made 100 ms before the wrap, expires after it
                                         TickCase{0xFFFFFFF0u, 0x00000054u, false},
                                         TickCase{0x00000053u, 0x00000054u, false},
                                         TickCase{0x00000054u, 0x00000054u, true},
                                         TickCase{0x00000100u, 0x00000054u, true},
                                         // deadline just before the wrap, clock already past it
                                         TickCase{0x00000010u, 0xFFFFFFF0u, true},
                                         TickCase{0xFFFFFFEFu, 0xFFFFFFF0u, false}));

TEST(Timing, SleepLastsAtLeastItsDuration)
{
    for (uint32_t ms : {1u, 5u, 30u}) {
        const auto start = std::chrono::steady_clock::now();
        SleepMs(ms);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_GE(elapsed, std::chrono::milliseconds(ms));
        EXPECT_LT(elapsed, std::chrono::milliseconds(ms + 50));
    }
}

TEST(Timing, SleepOfZeroReturnsAtOnce)
{
    const auto start = std::chrono::steady_clock::now();
    SleepMs(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(Timing, DeadlineExpiresAfterItsTime)
{
    const uint32_t deadline = MakeDeadline(30);
    EXPECT_FALSE(DeadlineExpired(deadline));
    SleepMs(30);
    EXPECT_TRUE(DeadlineExpired(deadline));
    // Equal ticks count as reached, so a deadline of 0 ms has expired at once.
    EXPECT_TRUE(DeadlineExpired(MakeDeadline(0)));
}

}  // namespace
