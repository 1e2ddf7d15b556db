#pragma once
// The MPEG player's stream values in integer arithmetic only: the box has no
// floating-point unit, and its kernel traps and emulates every floating-point
// instruction, so these give, bit for bit, what the double- and
// single-precision forms of the same formulas give, without using them.
#include <cstdint>

// The running average after `frames` frames at `average` and one more at
// `rate`: what the double-precision q = n / (n + 1), p = b * q,
// r = f / (n + 1), p + r truncated gives, each value converted from 32 bits
// and each operation rounded to nearest. With n + 1 wrapping to 0 (no
// defined result) the average stays as it is.
unsigned long averageBitrate(uint32_t frames, unsigned long average, unsigned long rate);

// The sample rate in tenths of kHz as "%.1f" shows (float) rate / 1000.0f:
// 44100 gives 441, 22050 gives 220 (the float quotient is just below 22.05).
unsigned long kiloHertzTenths(unsigned int samplerate);
