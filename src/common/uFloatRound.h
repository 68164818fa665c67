// The one rounding routine of the system: to a multiple of 10^n, halves away from zero,
// with a guard term so that a decimal half that a double holds a hair low (2.675, 1.005)
// still rounds up in magnitude. Stateless; callable from any thread.
#pragma once

#include <cstdint>

// `x` rounded to a multiple of 10^n. Non-finite `x` and powers beyond +/-400 give `x` unchanged.
double RoundAtPower(int32_t n, double x);
// Exactly RoundAtPower(n, x); the calculation layers call it with n = -2.
double FloatRoundTo(int32_t n, double x);
// `x` rounded to `decimals` decimals: RoundAtPower(-decimals, x).
double FloatRound(uint16_t decimals, double x);
// The same-value test of the pricing layer: `a` and `b` are equal when they differ by at most
// 1E-12 of the smaller magnitude, and never by less than 1E-15 (so a value that should be zero
// and holds a rounding residue equals 0). Non-finite values equal only themselves.
bool SameValue(double a, double b);
