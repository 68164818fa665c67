// The merged-area index of the spreadsheet readers, against a scan of every area: random areas
// (overlapping, reversed, one cell, whole columns, rows at the sheet's end) asked about cells
// in, beside and between them.
#include "uSheetLayout.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using sheet::detail::TSheetMergeArea;
using sheet::detail::TSheetMergeIndex;

bool ScanFinds(const std::vector<TSheetMergeArea>& areas, int row, int col)
{
    for (const TSheetMergeArea& m : areas)
        if (row >= std::min(m.FirstRow, m.LastRow) && row <= std::max(m.FirstRow, m.LastRow)
            && col >= std::min(m.FirstCol, m.LastCol) && col <= std::max(m.FirstCol, m.LastCol))
            return true;
    return false;
}

TEST(SheetMergeIndex, AnswersAsAScanOfEveryArea)
{
    constexpr int kLastRow = 1 << 20;
    std::mt19937 random(20240315);
    const auto between
        = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<TSheetMergeArea> areas;
        TSheetMergeIndex index;
        const int count = between(0, 300);
        // Rows packed near the start, near the end or anywhere, so areas meet and overlap.
        const int rowBase = round % 3 == 0 ? 1 : round % 3 == 1 ? kLastRow - 500 : between(1, kLastRow - 500);
        for (int i = 0; i < count; ++i) {
            TSheetMergeArea m;
            m.FirstRow = rowBase + between(0, 499);
            m.LastRow = between(0, 9) == 0 ? m.FirstRow : std::min(kLastRow, m.FirstRow + between(0, 60));
            m.FirstCol = between(1, 40);
            m.LastCol = m.FirstCol + between(0, 5);
            if (between(0, 9) == 0)
                std::swap(m.FirstRow, m.LastRow);
            if (between(0, 19) == 0) { // a whole column
                m.FirstRow = 1;
                m.LastRow = kLastRow;
            }
            areas.push_back(m);
            index.Add(m);
        }
        index.Build();
        for (int q = 0; q < 5000; ++q) {
            const int row = q < 8 ? std::vector<int> {1, 2, kLastRow, kLastRow - 1, rowBase, rowBase + 499, 0,
                                kLastRow + 1}[size_t(q)]
                                  : rowBase + between(-5, 560);
            const int col = between(0, 48);
            ASSERT_EQ(index.Contains(row, col), ScanFinds(areas, row, col)) << row << "," << col;
        }
    }
}

} // namespace
