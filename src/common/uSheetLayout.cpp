// The index of a sheet's merged areas that both spreadsheet readers answer merge questions from.
#include "uSheetLayout.h"

#include <algorithm>
#include <bit>

namespace sheet::detail {

namespace {

constexpr int kRowBits = 20; // rows 1 to 2^20, the most a sheet has
constexpr uint32_t kLeaves = uint32_t(1) << kRowBits;

int depthOf(uint32_t node)
{
    return std::bit_width(node) - 1;
}

} // namespace

void TSheetMergeIndex::Add(TSheetMergeArea area)
{
    const int firstRow = std::clamp(std::min(area.FirstRow, area.LastRow), 1, int(kLeaves));
    const int lastRow = std::clamp(std::max(area.FirstRow, area.LastRow), 1, int(kLeaves));
    const int firstCol = std::min(area.FirstCol, area.LastCol);
    const int lastCol = std::max(area.FirstCol, area.LastCol);
    const auto add = [&](uint32_t node) {
        FEntries.push_back({node, firstCol, lastCol});
        FLevels |= uint32_t(1) << depthOf(node);
    };
    // The nodes that exactly cover leaves firstRow - 1 .. lastRow - 1, found bottom up.
    uint32_t low = kLeaves + uint32_t(firstRow - 1);
    uint32_t high = kLeaves + uint32_t(lastRow);
    for (; low < high; low >>= 1, high >>= 1) {
        if (low & 1)
            add(low++);
        if (high & 1)
            add(--high);
    }
}

void TSheetMergeIndex::Build()
{
    std::sort(FEntries.begin(), FEntries.end(), [](const TEntry& a, const TEntry& b) {
        return a.Node != b.Node ? a.Node < b.Node : a.FirstCol < b.FirstCol;
    });
    for (size_t i = 1; i < FEntries.size(); ++i)
        if (FEntries[i].Node == FEntries[i - 1].Node)
            FEntries[i].LastCol = std::max(FEntries[i].LastCol, FEntries[i - 1].LastCol);
    FEntries.shrink_to_fit();
}

bool TSheetMergeIndex::Contains(int row, int col) const
{
    if (FEntries.empty() || row < 1 || row > int(kLeaves))
        return false;
    for (uint32_t node = kLeaves + uint32_t(row - 1); node > 0; node >>= 1) {
        if (!(FLevels & (uint32_t(1) << depthOf(node))))
            continue;
        // The last entry of this node starting at or before `col`.
        const auto after = std::upper_bound(FEntries.begin(), FEntries.end(), std::pair(node, col),
            [](const std::pair<uint32_t, int>& key, const TEntry& e) {
                return key.first != e.Node ? key.first < e.Node : key.second < e.FirstCol;
            });
        if (after != FEntries.begin()) {
            const TEntry& e = *std::prev(after);
            if (e.Node == node && e.LastCol >= col)
                return true;
        }
    }
    return false;
}

} // namespace sheet::detail
