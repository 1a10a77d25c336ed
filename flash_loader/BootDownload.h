#pragma once
// The chip's UART boot download: the loader image goes to the boot ROM, then both ends
// move to the working rate. Only one session of the process downloads at a time.

#include <cstdint>

#include "SessionRecord.h"

// Boot protocol bytes.
constexpr uint8_t BOOT_STX = 0x02;
constexpr uint8_t BOOT_SOH = 0x01;
constexpr uint8_t BOOT_ACK = 0x06;

// Prepares the process-wide DownloadMutex before the first session; 0. (A std::mutex needs
// no run-time creation, so nothing is left to do.)
int InitDownloadLock();

// Holds DownloadMutex and marks the session as the downloading one around DownloadFlashLoader,
// so that no other session of the process touches its port meanwhile.
int DownloadFlashLoaderExclusively(Idata* session);

// Downloads the loader that fits Target and TargetFreq and brings the line to Baudrate.
int DownloadFlashLoader(Idata* session);

// The rate at which a 24 MHz chip sends when its program was built for 20.736 MHz.
uint32_t ScaleBaudFor24MHz(uint32_t rate);

// The SC14441 preloader's code for a working rate (1 for a rate it does not know).
uint8_t SecondStageBaudCode(uint32_t rate);

// The boot rate of a crystal code, 0 for a code that is not 0, 1 or 2.
uint32_t BootRateOf(int32_t targetFreq);

// How long to wait for the check character after an image of size bytes at rate baud.
uint32_t CheckCharTimeoutMs(uint32_t size, uint32_t rate);
