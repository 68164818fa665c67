// The index of a sheet's merged areas that both spreadsheet readers answer merge questions from.
#include "uSheetLayout.h"

#include "uSheetWriter.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <queue>
#include <tuple>

namespace sheet::detail {

namespace {

constexpr int kRowBits = 20; // rows 1 to 2^20, the most a sheet has
constexpr uint32_t kLeaves = uint32_t(1) << kRowBits;

int depthOf(uint32_t node)
{
    return std::bit_width(node) - 1;
}

} // namespace

void TSheetMergeIndex::Add(TSheetMergeArea area, qint64 maxAreas)
{
    // Every listing counts, repeats too: a sheet listing one area a million times costs as much
    // reading as one listing a million areas.
    if (FOverCap || qint64(FAreas.size()) >= maxAreas) {
        FOverCap = true;
        return;
    }
    FAreas.push_back({std::clamp(std::min(area.FirstRow, area.LastRow), 1, int(kLeaves)),
        std::min(area.FirstCol, area.LastCol),
        std::clamp(std::max(area.FirstRow, area.LastRow), 1, int(kLeaves)),
        std::max(area.FirstCol, area.LastCol)});
}

void TSheetMergeIndex::AddEntries(const TSheetMergeArea& area)
{
    const auto add = [&](uint32_t node) {
        FEntries.push_back({node, area.FirstCol, area.LastCol});
        FLevels |= uint32_t(1) << depthOf(node);
    };
    // The nodes that exactly cover leaves FirstRow - 1 .. LastRow - 1, found bottom up.
    uint32_t low = kLeaves + uint32_t(area.FirstRow - 1);
    uint32_t high = kLeaves + uint32_t(area.LastRow);
    for (; low < high; low >>= 1, high >>= 1) {
        if (low & 1)
            add(low++);
        if (high & 1)
            add(--high);
    }
}

void TSheetMergeIndex::Build()
{
    const auto key
        = [](const TSheetMergeArea& a) { return std::tie(a.FirstRow, a.FirstCol, a.LastRow, a.LastCol); };
    std::sort(FAreas.begin(), FAreas.end(),
        [&](const TSheetMergeArea& a, const TSheetMergeArea& b) { return key(a) < key(b); });
    FAreas.erase(std::unique(FAreas.begin(), FAreas.end(),
                     [&](const TSheetMergeArea& a, const TSheetMergeArea& b) { return key(a) == key(b); }),
        FAreas.end());
    // A sweep down the rows. The areas kept so far that reach the current top row cover that row,
    // so their columns never overlap and a map by first column finds the one a new area could
    // meet; areas leave it once the sweep passes their last row.
    std::map<int, const TSheetMergeArea*> open; // by first column
    using TEnd = std::pair<int, int>; // last row, first column
    std::priority_queue<TEnd, std::vector<TEnd>, std::greater<>> ends;
    for (const TSheetMergeArea& area : FAreas) {
        for (; !ends.empty() && ends.top().first < area.FirstRow; ends.pop())
            open.erase(ends.top().second);
        auto before = open.upper_bound(area.LastCol);
        if (before != open.begin() && std::prev(before)->second->LastCol >= area.FirstCol) {
            if (!FOverlap)
                FOverlap = TOverlap(*std::prev(before)->second, area);
            continue;
        }
        open.emplace(area.FirstCol, &area);
        ends.emplace(area.LastRow, area.FirstCol);
        AddEntries(area);
    }
    FAreas = {};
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

namespace sheet::detail {

namespace {

QString areaName(const TSheetMergeArea& area)
{
    const QString first = SheetColumnLetters(area.FirstCol) + QString::number(area.FirstRow);
    if (area.FirstRow == area.LastRow && area.FirstCol == area.LastCol)
        return first;
    return first + u':' + SheetColumnLetters(area.LastCol) + QString::number(area.LastRow);
}

} // namespace

void CheckSheetMerges(const TSheetMergeIndex& merges, qint64 maxAreas, bool refuseOverlaps,
    const QString& file, const QString& sheetName)
{
    if (merges.OverCap())
        throw SheetReadError(QStringLiteral("文件“%1”的工作表“%2”的合并单元格超过%3个的限制。")
                                 .arg(file, sheetName)
                                 .arg(maxAreas));
    if (refuseOverlaps && merges.Overlap())
        throw SheetReadError(
            QStringLiteral("文件“%1”的工作表“%2”中合并单元格%3与%4重叠。")
                .arg(file, sheetName, areaName(merges.Overlap()->first), areaName(merges.Overlap()->second)));
}

} // namespace sheet::detail
