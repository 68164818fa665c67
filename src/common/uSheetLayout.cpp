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

// Calls `visit` with each node that together exactly cover the area's rows (leaves FirstRow - 1
// to LastRow - 1), found bottom up.
template <class TVisit> void forEachCoveringNode(const TSheetMergeArea& area, TVisit visit)
{
    uint32_t low = kLeaves + uint32_t(area.FirstRow - 1);
    uint32_t high = kLeaves + uint32_t(area.LastRow);
    for (; low < high; low >>= 1, high >>= 1) {
        if (low & 1)
            visit(low++);
        if (high & 1)
            visit(--high);
    }
}

} // namespace

int TSheetMergeIndex::CostOf(const TSheetMergeArea& area)
{
    int cost = 0;
    forEachCoveringNode(area, [&](uint32_t) { ++cost; });
    return cost;
}

void TSheetMergeIndex::Add(TSheetMergeArea area, qint64 maxCost)
{
    if (FOverCap)
        return;
    FAreas.push_back({std::clamp(std::min(area.FirstRow, area.LastRow), 1, int(kLeaves)),
        std::min(area.FirstCol, area.LastCol),
        std::clamp(std::max(area.FirstRow, area.LastRow), 1, int(kLeaves)),
        std::max(area.FirstCol, area.LastCol)});
    // A batch of at least 64K keeps the sorts few while a sheet lists its first areas.
    if (FAreas.size() >= 2 * FDistinct + 65536)
        DropRepeats(maxCost);
}

void TSheetMergeIndex::DropRepeats(qint64 maxCost)
{
    const auto key
        = [](const TSheetMergeArea& a) { return std::tie(a.FirstRow, a.FirstCol, a.LastRow, a.LastCol); };
    std::sort(FAreas.begin(), FAreas.end(),
        [&](const TSheetMergeArea& a, const TSheetMergeArea& b) { return key(a) < key(b); });
    FAreas.erase(std::unique(FAreas.begin(), FAreas.end(),
                     [&](const TSheetMergeArea& a, const TSheetMergeArea& b) { return key(a) == key(b); }),
        FAreas.end());
    FDistinct = FAreas.size();
    qint64 cost = 0;
    for (const TSheetMergeArea& area : FAreas)
        if ((cost += CostOf(area)) > maxCost) {
            FOverCap = true;
            FAreas = {};
            FDistinct = 0;
            return;
        }
}

void TSheetMergeIndex::AddEntries(const TSheetMergeArea& area)
{
    forEachCoveringNode(area, [&](uint32_t node) {
        FEntries.push_back({node, area.FirstCol, area.LastCol});
        FLevels |= uint32_t(1) << depthOf(node);
    });
}

void TSheetMergeIndex::Build(qint64 maxCost)
{
    if (!FOverCap)
        DropRepeats(maxCost);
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

void CheckSheetMerges(const TSheetMergeIndex& merges, qint64 maxCost, bool refuseOverlaps,
    const QString& file, const QString& sheetName)
{
    if (merges.OverCap())
        throw SheetReadError(QStringLiteral("文件“%1”的工作表“%2”的合并单元格过多（超过%3个行段的限制）。")
                                 .arg(file, sheetName)
                                 .arg(maxCost));
    if (refuseOverlaps && merges.Overlap())
        throw SheetReadError(
            QStringLiteral("文件“%1”的工作表“%2”中合并单元格%3与%4重叠。")
                .arg(file, sheetName, areaName(merges.Overlap()->first), areaName(merges.Overlap()->second)));
}

} // namespace sheet::detail
