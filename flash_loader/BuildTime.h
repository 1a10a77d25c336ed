/*
 * Turns the compiler's date and time strings into numeric constants at compile time. Each source
 * file that includes it gets the moment of its own compilation, so values can differ between
 * files.
 */
#pragma once
// The moment of the build, taken from the compiler's __DATE__ ("Jun 10 2014") and __TIME__
// ("13:18:20"), with a two-digit year.

#include <cstdint>

namespace build_time {

constexpr uint32_t Digit(char c)
{
    // A day below 10 is padded with a space, which counts as 0: "Jun  5 2014" gives day 5.
    return c >= '0' && c <= '9' ? static_cast<uint32_t>(c - '0') : 0;
}

constexpr uint32_t Month(const char* date)
{
    constexpr const char* names = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // "Jun" matches at m = 5, offset 15, and gives 6.
    for (uint32_t m = 0; m < 12; ++m)
        if (names[3 * m] == date[0] && names[3 * m + 1] == date[1] && names[3 * m + 2] == date[2])
            return m + 1;
    return 0;
}

}  // namespace build_time

constexpr uint32_t BUILD_YEAR = build_time::Digit(__DATE__[9]) * 10 + build_time::Digit(__DATE__[10]);
constexpr uint32_t BUILD_MONTH = build_time::Month(__DATE__);
constexpr uint32_t BUILD_DAY = build_time::Digit(__DATE__[4]) * 10 + build_time::Digit(__DATE__[5]);
constexpr uint32_t BUILD_HOUR = build_time::Digit(__TIME__[0]) * 10 + build_time::Digit(__TIME__[1]);
constexpr uint32_t BUILD_MINUTE = build_time::Digit(__TIME__[3]) * 10 + build_time::Digit(__TIME__[4]);
constexpr uint32_t BUILD_SECOND = build_time::Digit(__TIME__[6]) * 10 + build_time::Digit(__TIME__[7]);
