#pragma once
// Millisecond tick count, deadlines and sleeps. The tick count is 32 bits wide and wraps about
// every 49.7 days; every comparison is made on the signed difference, so deadlines and sleeps
// behave the same across the wrap (no wait lasts longer than asked).

#include <cstdint>

// Milliseconds of the steady clock, truncated to 32 bits.
uint32_t GetTickCount32();

// True when tick count `now` is at or past `deadline` (wrap-safe for spans below 2^31 ms).
bool TickReached(uint32_t now, uint32_t deadline);

// Tick count now plus `ms`.
uint32_t MakeDeadline(uint32_t ms);

// True when the tick count is at or past `deadline`.
bool DeadlineExpired(uint32_t deadline);

// Returns when at least `ms` milliseconds of tick count have passed; 0 yields the time slice once.
void SleepMs(uint32_t ms);
