#pragma once
// What differs by target type outside the internal flash controllers: the configuration of
// the loader and the chip before programming or reading back, the chip's identification
// texts, the clock set-up after the boot download and the reset after a successful run.

#include <cstdint>

struct Idata;

// Identification bytes of the chip.
constexpr uint32_t CHIP_ID_ADDRESS = 0xFFFBF8;

// Configures the loader and the chip for the range start..start+size: 0, 9 for target 3 or
// above 10, or the code of the first failing mail.
int ConfigureTarget(Idata* session, uint32_t start, uint32_t size);

// Clock set-up after the boot download, by TargetFreq: 0, 42 or a mail code.
int ConfigureTargetClock(Idata* session);
int ConfigureTargetClockByType(Idata* session);

// The reset after a successful run: 0 with DO_NOT_RESET_MODE, otherwise ResetTarget's result.
int ResetTargetAfterRun(Idata* session);
// Runs the target's reset routine; its own failures are ignored, so the result is always 0.
int ResetTarget(Idata* session);

// SC14450 bus window: the smallest k (1..17) with end < 2^(15+k); 17 when none fits.
uint32_t Sc14450BusSizeCode(uint32_t end);
