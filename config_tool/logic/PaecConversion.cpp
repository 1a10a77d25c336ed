/*
 * Converts between whole positions and Q15 words through two shared level helpers, whose factor or
 * scale picks the decibel kind, and a separate pair of functions for times.
 */
#include "PaecConversion.h"

#include <cmath>

namespace {

constexpr double Q15One = 32767.0;

int32_t LevelToQ15(int position, double factor)
{
    return static_cast<int32_t>(std::pow(10.0, position * factor) * Q15One);
}

// Rounds half up and saturates instead of overflowing for the tiniest words.
int Q15ToLevel(uint16_t word, double scale)
{
    if (word == 0)
        return PositionForZeroWord;
    // Level 6 over 20 travels as 16422, which gives just over 6 before the half is added and so
    // reads back as 6.
    return static_cast<int>(std::trunc(scale * std::log10(word / Q15One) + 0.5));
}

}  // namespace

int32_t Level20ToQ15(int position) { return LevelToQ15(position, -0.05); }
int32_t Level10ToQ15(int position) { return LevelToQ15(position, -0.1); }
int Q15ToLevel20(uint16_t word) { return Q15ToLevel(word, -20.0); }
int Q15ToLevel10(uint16_t word) { return Q15ToLevel(word, -10.0); }

int32_t TimeToQ15(int milliseconds)
{
    const double quotient = 64000.0 / (milliseconds * 8000.0);
    // For 56 ms the quotient is a double just below 1/7, and the wider product keeps it below
    // 4681.
    const long double product = static_cast<long double>(quotient) * 32767.0L;
    return static_cast<int32_t>(product);
}

int Q15ToTimePosition(uint16_t word)
{
    if (word == 0)
        return PositionForZeroWord;
    const double t = std::trunc(64000.0 / ((word / Q15One) * 8000.0));
    return static_cast<int>(t) / 8;
}
