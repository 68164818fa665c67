// The text similarity score (0 to 100) behind every name match of the system: one documented
// metric, the same everywhere, so bill, norm and caption matching order candidates alike.
#pragma once

#include <QStringView>

namespace platform {

// How alike two texts are, from 0 (nothing alike) to 100 (equal).
//
// The metric is the Dice coefficient over the longest common subsequence (LCS) of UTF-16
// code units:
//     Sim(a, b) = 200 * LCS(a, b) / (|a| + |b|)
// With `ignoreCase` each code unit is first replaced by its simple case fold, so texts that
// differ only in letter case are equal. Two empty texts are equal (100); one empty text
// against a non-empty one gives 0.
//
// Properties callers may rely on: Sim(a, b) == Sim(b, a); the result depends only on the
// arguments; it is 100 exactly when the (folded) texts are equal and below 100 otherwise.
//
// The LCS is computed exactly (bit-parallel, about |a| * |b| / 64 word steps after the
// common prefix and suffix are taken off) while that stays within kSimExactWordSteps. For
// longer pairs the Dice coefficient over the multisets of adjacent code-unit pairs
// (bigrams) of the whole texts is used instead, capped at 99.99 so that unequal texts never
// reach 100. Stateless; callable from any thread.
double Sim(QStringView a, QStringView b, bool ignoreCase);

// Word steps the exact LCS may take before the bigram score stands in (two texts of about
// 16,000 code units each).
inline constexpr long long kSimExactWordSteps = 1LL << 22;

} // namespace platform
