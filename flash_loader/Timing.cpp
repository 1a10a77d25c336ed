/*
 * Turns the monotonic clock into a wrapping 32-bit count, on which the deadlines, their checks and
 * the sleeps are built.
 */
#include "Timing.h"

#include <sched.h>
#include <time.h>

#include <cerrno>

uint32_t GetTickCount32()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

bool TickReached(uint32_t now, uint32_t deadline)
{
    // Deadline 0xFFFFFFF0 and now 0x10 differ by 0x20, so it is reached; exchanged they give -32,
    // not yet.
    return static_cast<int32_t>(now - deadline) >= 0;
}

uint32_t MakeDeadline(uint32_t ms)
{
    return GetTickCount32() + ms;
}

bool DeadlineExpired(uint32_t deadline)
{
    return TickReached(GetTickCount32(), deadline);
}

static void SleepFor(uint32_t ms)
{
    timespec request{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // After a signal request holds the time still left, so only the rest is slept.
    while (nanosleep(&request, &request) != 0 && errno == EINTR) {
    }
}

void SleepMs(uint32_t ms)
{
    if (ms == 0) {
        sched_yield();
        return;
    }
    const uint32_t deadline = MakeDeadline(ms);
    SleepFor(ms);
    while (!DeadlineExpired(deadline))
        SleepFor(1);
}
