// Bill matching of the query vocabulary: the bills of a project (this one or another open one)
// that have a bill's library code, filtered by likeness and content, ranked by the row comparer
// on the bill's texts.
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_CodesInternal.h"

#include "uListHelpers.h"

#include <QHash>
#include <algorithm>
#include <vector>

using namespace file_data_codes;

namespace {

bool HasNonBlankChild(TSFRowItem* row)
{
    const int count = row->Count();
    for (int i = 0; i < count; ++i)
        if (!row->GetChildren(i)->RowState().Has(rsBlank))
            return true;
    return false;
}

// Collects the bills below `from`; with `divisionsOnly` only divisions are entered on the way,
// else every row but a bill (bills hold no bills).
void CollectBills(TSFRowItem* from, bool divisionsOnly, std::vector<TSFRowItem*>& bills)
{
    std::vector<TSFRowItem*> stack {from};
    while (!stack.empty()) {
        TSFRowItem* row = stack.back();
        stack.pop_back();
        for (int i = row->Count() - 1; i >= 0; --i) {
            TSFRowItem* child = row->GetChildren(i);
            const TFileObjType type = TdmlFileData::RowToFileType(child);
            if (type == fotQd)
                bills.push_back(child);
            else if (type == fotFb || !divisionsOnly)
                stack.push_back(child);
        }
    }
    std::reverse(bills.begin(), bills.end());
}

// The unit-price measures row under a measures row.
TSFRowItem* DjCsOf(TSFRowItem* cs)
{
    if (!cs)
        return nullptr;
    const int count = cs->Count();
    for (int i = 0; i < count; ++i)
        if (TdmlFileData::RowToFileType(cs->GetChildren(i)) == fotDjCs)
            return cs->GetChildren(i);
    return nullptr;
}

// The bills that `destRow` offers for matching, in tree order.
std::vector<TSFRowItem*> CandidateBills(const file_schema::TFields& fs, TSFRowItem* destRow)
{
    std::vector<TSFRowItem*> bills;
    switch (TdmlFileData::RowToFileType(destRow)) {
    case fotQd:
        bills.push_back(destRow);
        break;
    case fotFb:
        CollectBills(destRow, false, bills);
        break;
    case fotDwGc:
        for (int i = 0; i < destRow->Count(); ++i) {
            TSFRowItem* child = destRow->GetChildren(i);
            const TFileObjType type = TdmlFileData::RowToFileType(child);
            if (type == fotFbFx)
                CollectBills(child, true, bills);
            else if (type == fotCs)
                if (TSFRowItem* djCs = DjCsOf(child))
                    CollectBills(djCs, true, bills);
        }
        break;
    case fotDjCs:
        CollectBills(destRow, true, bills);
        break;
    case fotDxGc:
        if (TSFRowItem* djCs = DjCsOf(destRow->QueryAggObj(fs.DxGc.Cs)))
            CollectBills(djCs, true, bills);
        break;
    case fotQtGc:
        if (TSFRowItem* djCs = DjCsOf(destRow->QueryAggObj(fs.QtGc.Cs)))
            CollectBills(djCs, true, bills);
        break;
    default:
        break;
    }
    return bills;
}

// The multi-line numbered feature and work-content texts of a bill, as the ranking reads them.
struct TRankTexts {
    QString XmTz;
    QString GzNr;
};

TRankTexts RankTextsOf(const file_schema::TFields& fs, TSFRowItem* qd)
{
    return {XmTzText(fs, qd->QueryAggObj(fs.Qd.XmTz), true, false, true),
        GzNrText(fs, qd->QueryAggObj(fs.Qd.GzNr), true, false, true)};
}

// Sorts the found bills by closeness to the bill's texts, in this order: features, work
// contents, name, unit, division path, code. The two list texts take the place of the bills'
// stored texts through the comparer's text hook.
void RankBills(
    const file_schema::TFields& src, TSFRowItem* qdRow, const file_schema::TFields& dest, TSFRowItems& list)
{
    QHash<TSBaseRowItem*, TRankTexts> texts;
    for (int i = 0; i < list.Count(); ++i)
        texts.insert(list[i], RankTextsOf(dest, static_cast<TSFRowItem*>(list[i])));
    const TRankTexts target = RankTextsOf(src, qdRow);
    const TSFRowFieldArray fields
        = {dest.Qd.XmTzStr, dest.Qd.GzNrStr, dest.Qd.Mc, dest.Qd.Dw, dest.Qd.FbPath, dest.Qd.Bh};
    const TVariantArray values
        = {target.XmTz, target.GzNr, qdRow->GetPropAsString(src.Qd.Mc), qdRow->GetPropAsString(src.Qd.Dw),
            qdRow->GetPropAsString(src.Qd.FbPath), qdRow->GetPropAsString(src.Qd.Bh)};
    TSRowField* xmTzField = dest.Qd.XmTzStr;
    TSRowField* gzNrField = dest.Qd.GzNrStr;
    auto listText = [&texts, xmTzField, gzNrField](TSBaseRowItem* row, TSRowField* field, QString& text) {
        if (field != xmTzField && field != gzNrField)
            return;
        const auto found = texts.constFind(row);
        if (found != texts.constEnd())
            text = field == xmTzField ? found->XmTz : found->GzNr;
    };
    list.Sort(TSFRowItemComparer::Create(fields, values, listText));
}

} // namespace

void FindMatchedQdList(TdmlFileData& fd, TSFRowItem* qdRow, TSFRowItem* destRow, double matchPercent,
    bool ignoreBlankZj, TSFRowItems& list)
{
    list.Clear();
    std::optional<file_schema::TFields> srcStorage;
    std::optional<file_schema::TFields> destStorage;
    const file_schema::TFields* src = FieldsOfRow(fd, qdRow, srcStorage);
    const file_schema::TFields* dest = FieldsOfRow(fd, destRow, destStorage);
    if (!src || !dest || TdmlFileData::RowToFileType(qdRow) != fotQd)
        return;
    const QString origBh = qdRow->GetPropAsString(src->Qd.OrigBh);
    const QString likeText = matchPercent > 0 ? SimilarityText(*src, qdRow, true) : QString();
    for (TSFRowItem* bill : CandidateBills(*dest, destRow)) {
        if (bill == qdRow || bill->RowState().Has(rsBlank))
            continue;
        if (!IsSameQdBh(bill->GetPropAsString(dest->Qd.OrigBh), origBh))
            continue;
        if (ignoreBlankZj && !HasNonBlankChild(bill))
            continue;
        if (matchPercent > 0
            && TextSimilarity(likeText, SimilarityText(*dest, bill, true), false) < matchPercent)
            continue;
        list.Add(bill);
    }
    if (list.Count() > 1)
        RankBills(*src, qdRow, *dest, list);
}

TSFRowItem* FindMatchedQd(
    TdmlFileData& fd, TSFRowItem* qdRow, TSFRowItem* destRow, double matchPercent, bool ignoreBlankZj)
{
    TSFRowItems list;
    FindMatchedQdList(fd, qdRow, destRow, matchPercent, ignoreBlankZj, list);
    return static_cast<TSFRowItem*>(list.First());
}
