// The merged-area index of the spreadsheet readers, against a scan of the areas it keeps: random
// areas (repeated, overlapping, reversed, one cell, whole columns, rows at the sheet's end) asked
// about cells in, beside and between them, with the areas a spreadsheet program would refuse
// left out and named; and the cap on how many a sheet may list.
#include "uSheetLayout.h"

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
        index.Build();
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

TEST(SheetMergeIndex, ListingsPastTheCapAreNotKept)
{
    // Repeats count: a sheet listing one area many times costs the reading of many.
    for (const bool repeated : {false, true}) {
        SCOPED_TRACE(repeated);
        TSheetMergeIndex index;
        for (int i = 0; i < 5; ++i) {
            index.Add({repeated ? 1 : i + 1, 1, repeated ? 1 : i + 1, 2}, 5);
            EXPECT_FALSE(index.OverCap());
        }
        index.Add({100, 1, 100, 2}, 5);
        EXPECT_TRUE(index.OverCap());
        index.Build();
        EXPECT_FALSE(index.Contains(100, 1)) << "nothing past the cap is kept";
        EXPECT_TRUE(index.Contains(1, 2));
        EXPECT_FALSE(index.Overlap());
    }
}

} // namespace
