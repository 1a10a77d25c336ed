#pragma once
// The echo canceller's parameters travel as 16-bit Q15 words (32767 stands for 1.0); the
// Audio Tuning window shows them as track-bar positions. Three kinds of conversion exist:
// level in dB over 20 (Attlimit, Noiseattlimit), level in dB over 10 (Attlimitthr, Smooththr)
// and time constants in steps of 8 ms (Smoothdef, Smoothlow, Smoothtop).

#include <cstdint>

// Position in whole dB to Q15: trunc(10^(-p/20) * 32767).
int32_t Level20ToQ15(int position);
// Q15 word (read unsigned) back to whole dB: trunc(-20 log10(v / 32767) + 0.5).
int Q15ToLevel20(uint16_t word);
// The same with 10 in place of 20.
int32_t Level10ToQ15(int position);
int Q15ToLevel10(uint16_t word);
// Time t in ms to Q15: trunc(64000 / (t * 8000) * 32767). The quotient is a double and the
// product is formed with a 64-bit mantissa before it is cut, as the handset's own tables were
// made: where the exact product is whole, the result lies just below it and loses one
// (t = 56 gives 4680, t = 248 gives 1056).
int32_t TimeToQ15(int milliseconds);
// Q15 word back to a track-bar position: t = trunc(64000 / ((v / 32767) * 8000)), position t / 8.
int Q15ToTimePosition(uint16_t word);

// A word of 0 has no logarithm and no quotient: it reads back as this position, which every
// track bar clamps to its maximum (the most attenuation, the longest time).
inline constexpr int PositionForZeroWord = 0x7FFFFFFF;

// The parameters by name, in the order of the parameter mail.
inline int32_t AttlimitToQ15(int p) { return Level20ToQ15(p); }
inline int32_t NoiseattlimitToQ15(int p) { return Level20ToQ15(p); }
inline int32_t AttlimitthrToQ15(int p) { return Level10ToQ15(p); }
inline int32_t SmooththrToQ15(int p) { return Level10ToQ15(p); }
inline int32_t SmoothdefToQ15(int t) { return TimeToQ15(t); }
inline int32_t SmoothlowToQ15(int t) { return TimeToQ15(t); }
inline int32_t SmoothtopToQ15(int t) { return TimeToQ15(t); }
inline int Q15ToAttlimit(uint16_t v) { return Q15ToLevel20(v); }
inline int Q15ToNoiseattlimit(uint16_t v) { return Q15ToLevel20(v); }
inline int Q15ToAttlimitthr(uint16_t v) { return Q15ToLevel10(v); }
inline int Q15ToSmooththr(uint16_t v) { return Q15ToLevel10(v); }
inline int Q15ToSmoothdef(uint16_t v) { return Q15ToTimePosition(v); }
inline int Q15ToSmoothlow(uint16_t v) { return Q15ToTimePosition(v); }
inline int Q15ToSmoothtop(uint16_t v) { return Q15ToTimePosition(v); }
