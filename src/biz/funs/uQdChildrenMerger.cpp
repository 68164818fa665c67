/*
 * Finds one fitting source bill item for a destination bill item and has its children copied over.
 * Execute gathers the destination items, indexes the source once through FillDicts, then asks
 * FindRow about the items in turn. FindRow goes from the shortest key to longer ones until a
 * single row is left, and turns to comparing texts and ranking when several remain. KeysOf and
 * FindRow join the same parts in the same order, so a change to one must be made in the other.
 * Until FillDicts has run, FindRow finds nothing.
 */
#include "uQdChildrenMerger.h"

#include "uFileDataHelper.h"
#include "uFileDataHelper_Bills.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDatahandle.h"
#include "uListHelpers.h"
#include "uRowFieldByName.h"
#include "uSFDataHelpers.h"

#include <algorithm>
#include <functional>

using file_schema::ClassId;

namespace qd_children_merge {

QString JoinKey(const QString& left, const QString& right)
{
    return left + QLatin1Char('_') + right;
}

// The rows of `rows` meeting `meets`, when at least one does and not all do; else `rows`.
template <class F> QList<TSFRowItem*> Narrow(const QList<TSFRowItem*>& rows, F&& meets)
{
    // For non-empty `rows` the result is never empty: a criterion that no row meets is dropped
    // instead of ending the search, so FindRow still has rows to rank.
    QList<TSFRowItem*> kept;
    for (TSFRowItem* row : rows)
        if (meets(row))
            kept.append(row);
    return kept.isEmpty() ? rows : kept;
}

} // namespace qd_children_merge

// ---- the key dictionary

TQdKeyDict::TQdKeyDict(TFileDataHandler& fd, TSFRowItem* parentRow, const QStringList& qdBhList)
    : FFD(fd)
    , FParentRow(parentRow)
    , FQdBhList(qdBhList)
{
}

QString TQdKeyDict::XmTzText(TFileDataHandler& fd, TSFRowItem* qdRow, bool ignoreBlank)
{
    return GetQdXmTzStr(fd, qdRow, false, ignoreBlank, false);
}

QString TQdKeyDict::GzNrText(TFileDataHandler& fd, TSFRowItem* qdRow, bool ignoreBlank)
{
    return GetQdGzNrStr(fd, qdRow, false, ignoreBlank, false);
}

std::array<QString, TQdKeyDict::kLevels> TQdKeyDict::KeysOf(TFileDataHandler& fd, TSFRowItem* qdRow)
{
    using qd_children_merge::JoinKey;
    // Each key extends the one before. Base "A", features "x;y" and no work content give "A",
    // "A_x;y" and "A_x;y_": an empty part still adds its separator, so the levels stay in step.
    std::array<QString, kLevels> keys;
    keys[0] = GetQdBhBase(fd, qdRow);
    keys[1] = JoinKey(keys[0], XmTzText(fd, qdRow, true).trimmed());
    keys[2] = JoinKey(keys[1], GzNrText(fd, qdRow, true).trimmed());
    keys[3] = JoinKey(keys[2], row_field::Text(qdRow, "Mc").trimmed());
    keys[4] = JoinKey(keys[3], row_field::Text(qdRow, "Dw"));
    keys[5] = JoinKey(keys[4], row_field::Text(qdRow, "FbPath"));
    return keys;
}

void TQdKeyDict::FillDicts()
{
    for (auto& dict : FDicts)
        dict.clear();
    // Counters and dictionaries are reset before the parent check, so a call without a parent row
    // leaves an empty index, not an old one.
    FCount = 0;
    if (!FParentRow)
        return;
    const QSet<QString> wanted(FQdBhList.begin(), FQdBhList.end());
    TSFRowItems rows;
    CollectGcRows(FFD, rows, FParentRow, [this, &wanted](TSFRowItem* qd) {
        const QString base = GetQdBhBase(FFD, qd);
        return !base.isEmpty() && wanted.contains(base);
    });
    for (int i = 0; i < rows.Count(); ++i) {
        auto* qd = static_cast<TSFRowItem*>(rows[i]);
        const std::array<QString, kLevels> keys = KeysOf(FFD, qd);
        // A row is filed under its key at all six levels, which lets FindRow stop at whichever
        // level leaves one row. FCount counts rows, not keys.
        for (int level = 0; level < kLevels; ++level)
            FDicts[size_t(level)][keys[size_t(level)]].append(qd);
        ++FCount;
    }
}

TSFRowItem* TQdKeyDict::FindRow(const QString& origBh, const QString& xmTz, const QString& gzNr, const QString& mc,
    const QString& dw, const QString& fbPath, const QString& bh) const
{
    using qd_children_merge::JoinKey;
    auto found = FDicts[0].constFind(origBh);
    if (found == FDicts[0].constEnd() || found->isEmpty())
        return nullptr;
    TRows rows = *found;
    // A code base held by a single source row is enough: the row is taken without comparing any
    // text.
    if (rows.size() == 1)
        return rows.first();
    const QString parts[kLevels - 1] = {xmTz, gzNr, mc, dw, fbPath};
    QString key = origBh;
    for (int level = 1; level < kLevels; ++level) {
        key = JoinKey(key, parts[level - 1]);
        auto it = FDicts[size_t(level)].constFind(key);
        // The last level differs from the ones before it: a missing full key empties `rows` and
        // ends in no match, while a missing key at a middle level keeps the rows of the level
        // before.
        if (level == kLevels - 1) {
            rows = it == FDicts[size_t(level)].constEnd() ? TRows() : *it;
            break;
        }
        if (it == FDicts[size_t(level)].constEnd() || it->isEmpty())
            break;
        rows = *it;
        if (rows.size() == 1)
            return rows.first();
    }
    if (rows.isEmpty())
        return nullptr;
    if (rows.size() == 1)
        return rows.first();

    // Narrow by the texts, one criterion after the other.
    TFileDataHandler& fd = FFD;
    // The order matters: each criterion works on what the earlier ones kept, so features weigh
    // more than work content, then name, then unit.
    const std::function<bool(TSFRowItem*)> criteria[] = {
        [&fd, &xmTz](TSFRowItem* r) { return XmTzText(fd, r, true) == xmTz; },
        [&fd, &gzNr](TSFRowItem* r) { return GzNrText(fd, r, false) == gzNr; },
        [&mc](TSFRowItem* r) { return row_field::Text(r, "Mc") == mc; },
        [&dw](TSFRowItem* r) { return row_field::Text(r, "Dw") == dw; },
    };
    for (const auto& meets : criteria) {
        rows = qd_children_merge::Narrow(rows, meets);
        if (rows.size() == 1)
            return rows.first();
    }

    // Rank the rest by their likeness to the wanted values, field by field.
    struct TRanked {
        TSFRowItem* Row;
        std::array<double, 6> Scores;
    };
    QList<TRanked> ranked;
    const QString targets[6] = {xmTz, gzNr, mc, dw, fbPath, bh};
    for (TSFRowItem* r : rows) {
        const QString values[6] = {XmTzText(fd, r, true), GzNrText(fd, r, true), row_field::Text(r, "Mc"),
            row_field::Text(r, "Dw"), row_field::Text(r, "FbPath"), row_field::Text(r, "Bh")};
        TRanked item {r, {}};
        // Equal texts get a fixed 101 without a call to TextSimilarity.
        for (size_t k = 0; k < 6; ++k)
            item.Scores[k] = values[k] == targets[k] ? 101.0 : TextSimilarity(values[k], targets[k], false);
        ranked.append(item);
    }
    // Arrays compare field by field from the first, so scores {90, 0, ...} beat {80, 101, ...}: a
    // later field only decides when the earlier ones tie. On a full tie the stable sort keeps the
    // order in which the rows were collected.
    std::stable_sort(ranked.begin(), ranked.end(),
        [](const TRanked& a, const TRanked& b) { return a.Scores > b.Scores; });
    return ranked.first().Row;
}

// ---- the merger

TQDChildrenMerger::TQDChildrenMerger(TFileDataHandler& fd, TFileDataHandler& srcFd)
    : FFD(fd)
    , FSrcFD(srcFd)
{
}

int TQDChildrenMerger::Merge(TSFRowItem* destRow, TSFRowItem* srcParentRow)
{
    TFileDataHandler* fd = TFileDataHandler::FileDataOfRow(destRow);
    TFileDataHandler* srcFd = TFileDataHandler::FileDataOfRow(srcParentRow);
    if (!fd || !srcFd)
        return 0;
    TQDChildrenMerger merger(*fd, *srcFd);
    return merger.Execute(destRow, srcParentRow);
}

int TQDChildrenMerger::Execute(TSFRowItem* destRow, TSFRowItem* srcParentRow)
{
    if (!destRow || !srcParentRow)
        return 0;
    QList<TSFRowItem*> destItems;
    if (destRow->SFClassDef() == FFD.Class(ClassId::Qd)) {
        destItems.append(destRow);
    } else {
        TSFRowItems rows;
        CollectGcRows(FFD, rows, destRow);
        const bool ownOnly = destRow->SFClassDef() == FFD.Class(ClassId::DxGc);
        for (int i = 0; i < rows.Count(); ++i) {
            auto* qd = static_cast<TSFRowItem*>(rows[i]);
            // For a DxGc destination, collected items whose FindGcRow is another row are left out.
            if (!ownOnly || FindGcRow(FFD, qd, false) == destRow)
                destItems.append(qd);
        }
    }
    QStringList bases;
    QSet<QString> seen;
    QList<QString> itemBases;
    itemBases.reserve(destItems.size());
    for (TSFRowItem* qd : destItems) {
        const QString base = GetQdBhBase(FFD, qd);
        // Blank bases are stored too, so that itemBases[i] keeps belonging to destItems[i]; the
        // copy loop skips them.
        itemBases.append(base);
        if (!base.isEmpty() && !seen.contains(base)) {
            seen.insert(base);
            bases.append(base);
        }
    }
    TQdKeyDict dict(FSrcFD, srcParentRow, bases);
    dict.FillDicts();
    int count = 0;
    IQdDataImp* qdImp = FFD.QdImp().get();
    for (qsizetype i = 0; i < destItems.size(); ++i) {
        if (itemBases[i].isEmpty())
            continue;
        TSFRowItem* qd = destItems[i];
        TSFRowItem* match = dict.FindRow(itemBases[i], TQdKeyDict::XmTzText(FFD, qd, true),
            TQdKeyDict::GzNrText(FFD, qd, true), row_field::Text(qd, "Mc"),
            row_field::Text(qd, "Dw"), row_field::Text(qd, "FbPath"),
            row_field::Text(qd, "Bh"));
        // The two rows can be the same when source and destination overlap, and an item must not
        // be copied onto itself. Matches are not used up: several destination items may take the
        // same source item.
        if (!match || match == qd || !qdImp)
            continue;
        qdImp->CopyChildren(match, qd, true);
        ++count;
    }
    return count;
}
