// Dice coefficient over the longest common subsequence, computed bit-parallel; see
// uTextSimilarity.h for the metric and its fallback for very long texts.
#include "uTextSimilarity.h"

#include <QChar>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace {

using Units = std::u16string_view;

char16_t foldUnit(char16_t c)
{
    // Shortcut for ASCII, where upper and lower case lie 32 apart: "A" (65) becomes "a" (97).
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    if (c >= 0x3000 && c < 0xA000) // CJK symbols, kana and ideographs have no case
        return c;
    // The fold must fit in one code unit, or the text would change its length; a unit whose fold
    // does not fit stays as it is. Surrogates are folded singly and so stay unchanged, which
    // leaves letters outside the basic plane case-sensitive.
    const char32_t folded = QChar::toCaseFolded(char32_t(c));
    return folded <= 0xFFFF ? char16_t(folded) : c;
}

std::u16string folded(QStringView text)
{
    std::u16string out(size_t(text.size()), u'\0');
    const char16_t* src = text.utf16();
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = foldUnit(src[i]);
    return out;
}

// Match masks of a pattern: for each distinct code unit, one bit per pattern position,
// found through a small open-addressing table.
class MatchMasks {
public:
    // The table has a power of two of slots, at least twice the pattern length, so it is never
    // more than half full and a probe always meets a free slot. A pattern of 65 units takes 2
    // words per mask and 256 slots. A slot of -1 is free.
    explicit MatchMasks(Units pattern)
        : FWords((pattern.size() + 63) / 64)
        , FSlots(std::bit_ceil(std::max<size_t>(16, pattern.size() * 2)), -1)
        , FKeys(FSlots.size())
    {
        for (size_t i = 0; i < pattern.size(); ++i)
            maskOf(pattern[i])[i / 64] |= uint64_t(1) << (i % 64);
    }

    size_t words() const { return FWords; }

    // The mask of `c`, or null when the pattern does not hold it.
    const uint64_t* find(char16_t c) const
    {
        // Linear probing, wrapped by the size mask. A free slot ends the search, because maskOf
        // would have put the unit there at the latest.
        for (size_t s = slotOf(c);; s = (s + 1) & (FSlots.size() - 1)) {
            if (FSlots[s] < 0)
                return nullptr;
            if (FKeys[s] == c)
                return &FMasks[size_t(FSlots[s]) * FWords];
        }
    }

private:
    // The product wraps at 32 bits by intent, and the mask works as a remainder only because the
    // slot count is a power of two.
    size_t slotOf(char16_t c) const { return (uint32_t(c) * 2654435761u >> 7) & (FSlots.size() - 1); }

    // Returns the mask of `c`, adding a zeroed one for a new unit. Adding may move FMasks, so the
    // pointer holds only until the next call; the slots therefore keep mask numbers and not
    // addresses.
    uint64_t* maskOf(char16_t c)
    {
        size_t s = slotOf(c);
        while (FSlots[s] >= 0 && FKeys[s] != c)
            s = (s + 1) & (FSlots.size() - 1);
        if (FSlots[s] < 0) {
            FSlots[s] = int32_t(FMasks.size() / FWords);
            FKeys[s] = c;
            FMasks.resize(FMasks.size() + FWords, 0);
        }
        return &FMasks[size_t(FSlots[s]) * FWords];
    }

    size_t FWords;
    std::vector<int32_t> FSlots;
    std::vector<char16_t> FKeys;
    std::vector<uint64_t> FMasks;
};

// Length of the LCS by the bit-vector recurrence V' = (V + (V & M)) | (V & ~M), where the
// zero bits of V count the matched pattern positions.
size_t lcsLength(Units pattern, Units text)
{
    const MatchMasks masks(pattern);
    const size_t words = masks.words();
    // All bits start as ones. Bits beyond the pattern's end are in no mask and stay ones, so they
    // never count as matches.
    std::vector<uint64_t> v(words, ~uint64_t(0));
    for (char16_t c : text) {
        // A unit the pattern lacks has an empty mask, for which the recurrence leaves V as it is,
        // so it can be skipped.
        const uint64_t* m = masks.find(c);
        if (!m)
            continue;
        uint64_t carry = 0;
        for (size_t k = 0; k < words; ++k) {
            const uint64_t x = v[k];
            const uint64_t u = x & m[k];
            // One addition over the whole vector, word by word from the lowest, with the carry
            // passed on. At most one of the two sums can overflow, so the carry is 0 or 1. As u
            // holds only bits of x, x - u equals x & ~M without a borrow. With pattern "ab" and
            // text "b", M is binary 10: the sum wraps to 1, x - u clears bit 1, and the single
            // zero left gives length 1.
            const uint64_t sum = x + u;
            const uint64_t withCarry = sum + carry;
            carry = uint64_t(sum < x) | uint64_t(withCarry < sum);
            v[k] = withCarry | (x - u);
        }
    }
    size_t ones = 0;
    for (uint64_t w : v)
        ones += size_t(std::popcount(w));
    return words * 64 - ones;
}

double bigramDice(Units a, Units b)
{
    // Packs two neighbouring units into one number and sorts them, so that the multisets can be
    // compared in one merge pass. A text of one unit has no pairs, which makes the score 0.
    auto bigrams = [](Units t) {
        std::vector<uint32_t> out;
        out.reserve(t.size() > 0 ? t.size() - 1 : 0);
        for (size_t i = 1; i < t.size(); ++i)
            out.push_back(uint32_t(t[i - 1]) << 16 | t[i]);
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<uint32_t> x = bigrams(a);
    const std::vector<uint32_t> y = bigrams(b);
    if (x.empty() || y.empty())
        return 0;
    size_t common = 0;
    for (size_t i = 0, j = 0; i < x.size() && j < y.size();) {
        if (x[i] < y[j]) {
            ++i;
        } else if (y[j] < x[i]) {
            ++j;
        } else {
            // Both sides step on, so a repeated pair counts only as often as both texts hold it.
            // "abc" and "abd" share "ab" out of 2 + 2 pairs: 200 * 1 / 4 = 50.
            ++common;
            ++i;
            ++j;
        }
    }
    return std::min(99.99, 200.0 * double(common) / double(x.size() + y.size()));
}

double score(Units a, Units b)
{
    if (a == b)
        return 100;
    if (a.empty() || b.empty())
        return 0;
    const double total = double(a.size() + b.size());
    Units restA = a;
    Units restB = b;
    size_t common = 0;
    // A common start and end always belong to some longest common subsequence, so they are counted
    // directly and the costly part sees only the differing middle. "report1" and "report2" share 6
    // units, their rests nothing: 200 * 6 / 14 = 85.7.
    while (!restA.empty() && !restB.empty() && restA.front() == restB.front()) {
        restA.remove_prefix(1);
        restB.remove_prefix(1);
        ++common;
    }
    while (!restA.empty() && !restB.empty() && restA.back() == restB.back()) {
        restA.remove_suffix(1);
        restB.remove_suffix(1);
        ++common;
    }
    // The shorter rest becomes the pattern, which keeps the masks small and the step count the
    // same whichever text comes first. Without it a pair near the limit could get the exact score
    // one way round and the bigram score the other.
    if (restA.size() > restB.size())
        std::swap(restA, restB);
    if (!restA.empty()) {
        // Two rests of 16,000 units take 250 * 16,000 = 4,000,000 steps and are still computed
        // exactly. Beyond the limit the whole texts are compared, not the rests, so the pairs in
        // the common start and end count too.
        const auto steps = static_cast<long long>((restA.size() + 63) / 64 * restB.size());
        if (steps > kSimExactWordSteps)
            return bigramDice(a, b);
        common += lcsLength(restA, restB);
    }
    return 200.0 * double(common) / total;
}

} // namespace

double Sim(QStringView a, QStringView b, bool ignoreCase)
{
    if (!ignoreCase)
        return score(Units(a.utf16(), size_t(a.size())), Units(b.utf16(), size_t(b.size())));
    // Named strings, because score works on views that must not outlive them.
    const std::u16string fa = folded(a);
    const std::u16string fb = folded(b);
    return score(fa, fb);
}

} // namespace platform
