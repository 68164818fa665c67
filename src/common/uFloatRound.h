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
// `x` as its 15-significant-digit decimal text read back (which drops the binary tail digits,
// so 2.6750000000000003 becomes the double nearest 2.675), then rounded half away from zero to
// `decimals` decimals with no guard term: a half the double holds a hair low rounds down
// (2.675 -> 2.67, 1.005 -> 1.00, where FloatRound gives 2.68 and 1.01). The composition lines
// of the BIM pricing file round this way. Non-finite `x` and more than 400 decimals give the
// 15-digit value unrounded.
double RoundFrom15DigitsHalfAway(uint16_t decimals, double x);
// The same-value test of the pricing layer: `a` and `b` are equal when they differ by at most
// 1E-12 of the smaller magnitude, and never by less than 1E-15 (so a value that should be zero
// and holds a rounding residue equals 0). Non-finite values equal only themselves.
bool SameValue(double a, double b);

// `x` rounded to a whole number with halves to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). Whole-yuan
// fee rows and the bid total round this way, as the exchanged figures of existing projects were
// made; everything else rounds halves away from zero above. The guard term of RoundAtPower
// applies: a computed value within it of a half (1234.5000000000002, 1235.4999999999998) counts
// as that half, so the representation error of a sum never decides the direction.
double RoundHalfEven(double x);
