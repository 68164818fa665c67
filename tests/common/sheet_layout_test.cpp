// The merged-area index of the spreadsheet readers, against a scan of the areas it keeps: random
// areas (repeated, overlapping, reversed, one cell, whole columns, rows at the sheet's end) asked
// about cells in, beside and between them, with the areas a spreadsheet program would refuse
// left out and named; and the cap on what the distinct areas of a sheet cost.
#include "uSheetLayout.h"
#include "uSheetReader.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using sheet::detail::TSheetMergeArea;
using sheet::detail::TSheetMergeIndex;

TSheetMergeArea Normalised(TSheetMergeArea m)
{
    return {std::min(m.FirstRow, m.LastRow), std::min(m.FirstCol, m.LastCol), std::max(m.FirstRow, m.LastRow),
        std::max(m.FirstCol, m.LastCol)};
}

bool Overlap(const TSheetMergeArea& a, const TSheetMergeArea& b)
{
    return a.FirstRow <= b.LastRow && b.FirstRow <= a.LastRow && a.FirstCol <= b.LastCol
        && b.FirstCol <= a.LastCol;
}

bool Same(const TSheetMergeArea& a, const TSheetMergeArea& b)
{
    return a.FirstRow == b.FirstRow && a.FirstCol == b.FirstCol && a.LastRow == b.LastRow
        && a.LastCol == b.LastCol;
}

// The areas kept, taken one by one in the order of their top-left cells (the smaller first on a
// tie), each against every one kept before it; `dropped` takes the first area left out (second)
// and the first kept one it overlaps.
std::vector<TSheetMergeArea> Kept(std::vector<TSheetMergeArea> areas, std::vector<TSheetMergeArea>& dropped)
{
    for (TSheetMergeArea& m : areas)
        m = Normalised(m);
    std::sort(areas.begin(), areas.end(), [](const TSheetMergeArea& a, const TSheetMergeArea& b) {
        return std::tie(a.FirstRow, a.FirstCol, a.LastRow, a.LastCol)
            < std::tie(b.FirstRow, b.FirstCol, b.LastRow, b.LastCol);
    });
    std::vector<TSheetMergeArea> kept;
    for (const TSheetMergeArea& m : areas) {
        if (!kept.empty() && Same(kept.back(), m))
            continue; // a repeat
        const auto met
            = std::find_if(kept.begin(), kept.end(), [&](const TSheetMergeArea& k) { return Overlap(k, m); });
        if (met == kept.end())
            kept.push_back(m);
        else if (dropped.empty())
            dropped = {*met, m};
    }
    return kept;
}

bool ScanFinds(const std::vector<TSheetMergeArea>& areas, int row, int col)
{
    return std::any_of(areas.begin(), areas.end(), [&](const TSheetMergeArea& m) {
        return Overlap(m, {row, col, row, col});
    });
}

TEST(SheetMergeIndex, AnswersAsAScanOfTheAreasKept)
{
    constexpr int kLastRow = 1 << 20;
    std::mt19937 random(20240315);
    const auto between
        = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        std::vector<TSheetMergeArea> areas;
        TSheetMergeIndex index;
        const int count = between(0, 300);
        // Rows packed near the start, near the end or anywhere; in a third of the rounds the
        // areas are far apart, as a spreadsheet program writes them, otherwise they meet and
        // overlap.
        const int rowBase = round % 3 == 0 ? 1 : round % 3 == 1 ? kLastRow - 500 : between(1, kLastRow - 500);
        const bool apart = round % 3 == 2;
        for (int i = 0; i < count; ++i) {
            TSheetMergeArea m;
            if (apart) {
                m = {rowBase + i, 3 * (i % 7) + 1, rowBase + i, 3 * (i % 7) + 1 + between(0, 1)};
            } else {
                m.FirstRow = rowBase + between(0, 499);
                m.LastRow = between(0, 9) == 0 ? m.FirstRow : std::min(kLastRow, m.FirstRow + between(0, 60));
                m.FirstCol = between(1, 40);
                m.LastCol = m.FirstCol + between(0, 5);
                if (between(0, 19) == 0) { // a whole column
                    m.FirstRow = 1;
                    m.LastRow = kLastRow;
                }
            }
            if (between(0, 9) == 0)
                std::swap(m.FirstRow, m.LastRow);
            areas.push_back(m);
            if (between(0, 9) == 0)
                areas.push_back(m); // a repeat is no overlap
        }
        for (const TSheetMergeArea& m : areas)
            index.Add(m, 1 << 16);
        index.Build(1 << 16);
        std::vector<TSheetMergeArea> dropped;
        const std::vector<TSheetMergeArea> kept = Kept(areas, dropped);
        EXPECT_FALSE(index.OverCap());
        ASSERT_EQ(index.Overlap().has_value(), !dropped.empty());
        if (index.Overlap()) {
            const TSheetMergeArea met = index.Overlap()->first;
            const TSheetMergeArea left = index.Overlap()->second;
            EXPECT_TRUE(Same(left, dropped[1])) << "the first area left out";
            EXPECT_TRUE(Overlap(met, left));
            EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [&](const TSheetMergeArea& k) {
                return Same(k, met);
            })) << "beside an area kept";
        }
        if (apart)
            EXPECT_FALSE(index.Overlap()) << "areas a spreadsheet program writes are all kept";
        for (int q = 0; q < 5000; ++q) {
            const int row = q < 8 ? std::vector<int> {1, 2, kLastRow, kLastRow - 1, rowBase, rowBase + 499, 0,
                                kLastRow + 1}[size_t(q)]
                                  : rowBase + between(-5, 560);
            const int col = between(0, 48);
            ASSERT_EQ(index.Contains(row, col), ScanFinds(kept, row, col)) << row << "," << col;
        }
    }
}

TEST(SheetMergeIndex, TwoMergesOnEveryRowOfAFullSheetAreKeptUnderTheDefaultCap)
{
    // The most rows a sheet has, with C:D and F:H merged on each, as a bill laid out to the row
    // limit is.
    constexpr int kLastRow = 1 << 20;
    const qint64 cap = sheet::TSheetLimits {}.MaxMergeCostPerSheet;
    TSheetMergeIndex index;
    for (int row = 1; row <= kLastRow; ++row) {
        index.Add({row, 3, row, 4}, cap);
        index.Add({row, 6, row, 8}, cap);
    }
    index.Build(cap);
    ASSERT_FALSE(index.OverCap());
    EXPECT_FALSE(index.Overlap());
    for (const int row : {1, 2, 65536, 65537, kLastRow - 1, kLastRow}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(index.Contains(row, 4));
        EXPECT_TRUE(index.Contains(row, 7));
        EXPECT_FALSE(index.Contains(row, 5));
        EXPECT_FALSE(index.Contains(row, 2));
    }
}

// The tree nodes covering rows first..last: the longest aligned run of rows at each step.
int NodesCovering(int first, int last)
{
    int nodes = 0;
    for (int64_t at = first - 1; at < last; ++nodes) {
        int64_t run = 1;
        while (at % (run * 2) == 0 && at + run * 2 <= last)
            run *= 2;
        at += run;
    }
    return nodes;
}

TEST(SheetMergeIndex, RepeatsCostNothingAndDistinctAreasPastTheCapAreRefused)
{
    constexpr int kLastRow = 1 << 20;
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        const int first = std::uniform_int_distribution<int>(1, kLastRow)(random);
        const int last = i % 4 == 0 ? first : std::uniform_int_distribution<int>(first, kLastRow)(random);
        ASSERT_EQ(TSheetMergeIndex::CostOf({first, 1, last, 2}), NodesCovering(first, last))
            << first << ":" << last;
    }
    EXPECT_EQ(TSheetMergeIndex::CostOf({5, 3, 5, 4}), 1) << "an area of one row";

    // One area listed 70,000 times costs what it costs once, with no room for more.
    const TSheetMergeArea area {2, 3, 3, 4};
    const int once = TSheetMergeIndex::CostOf(area);
    EXPECT_EQ(once, 2) << "rows 2 and 3 lie under two nodes";
    TSheetMergeIndex repeated;
    for (int i = 0; i < 70000; ++i)
        repeated.Add(area, once);
    repeated.Build(once);
    EXPECT_FALSE(repeated.OverCap());
    EXPECT_TRUE(repeated.Contains(3, 4));
    EXPECT_FALSE(repeated.Overlap());

    // Distinct areas of one row each, many times over the batch in which repeats are dropped:
    // read whole up to the cap, refused one past it, keeping nothing.
    for (const int count : {100000, 100001}) {
        SCOPED_TRACE(count);
        TSheetMergeIndex index;
        for (int repeat = 0; repeat < 2; ++repeat)
            for (int row = 1; row <= count; ++row)
                index.Add({row, 3, row, 4}, 100000);
        index.Build(100000);
        EXPECT_EQ(index.OverCap(), count > 100000);
        EXPECT_EQ(index.Contains(count, 4), count <= 100000);
        EXPECT_FALSE(index.Contains(1, 3) && index.OverCap()) << "nothing kept past the cap";
    }
}

} // namespace
