// The automatic tender-material responder.
#include "uZbClAutoResper.h"

#include "uAllMark.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDatahandle.h"
#include "uSFDataSet.h"
#include "uZbClRep.h"

namespace zbcl_auto {

// Responds analysed lines to the tender materials of the bill they stand under. The three Execute
// entry points find that bill by climbing the parents, load its marked summary rows into a
// dictionary keyed by name followed by model, and pass lines on to RespLine, which filters them
// and hands the first match with a nonzero unit factor to the register's Resp. The dictionary and
// FZbClQd belong together: they describe the bill loaded last, and a line of another bill forces a
// reload.
bool IsOfType(const TSFRowItem* row, TFileObjType type)
{
    return row && TdmlFileData::RowToFileType(row) == type;
}

bool IsBlank(const TSFRowItem* row)
{
    return row->RowState().Has(rsBlank);
}

} // namespace zbcl_auto


TZbClAutoResper::TZbClAutoResper(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
}

TSFRowItem* TZbClAutoResper::QdOf(TSFRowItem* row) const
{
    for (TSFRowItem* p = row; p; p = p->SFParent())
        if (zbcl_auto::IsOfType(p, fotQd))
            return p;
    return nullptr;
}

void TZbClAutoResper::LoadQd(TSFRowItem* qdRow)
{
    FZbClDict.clear();
    FZbGljHzRows.clear();
    // The bill is remembered even when it has no summary, so its later lines meet an empty
    // dictionary instead of loading again.
    FZbClQd = qdRow;
    TSFRowField* aggField = qdRow->GetFieldByName(QStringLiteral("GljHz"));
    TSFRowItem* root = aggField ? qdRow->QueryAggObj(aggField) : nullptr;
    if (!root)
        return;
    const auto& h = FFileData.Fields().GljHz;
    // One mask for both tender marks: a summary row counts as soon as it carries either of them.
    constexpr unsigned tenderBits = (1u << unsigned(gmZbCl)) | (1u << unsigned(gmZbJx));
    for (int i = 0; i < root->Count(); ++i) {
        TSFRowItem* category = root->GetChildren(i);
        for (int j = 0; j < category->Count(); ++j) {
            TSFRowItem* row = category->GetChildren(j);
            if (!zbcl_auto::IsOfType(row, fotGljHz) || (GetGljMarksOf(FFileData, row).ToBits() & tenderBits) == 0)
                continue;
            FZbGljHzRows.push_back(row);
            QList<TSFRowItem*>& list
                = FZbClDict[row->GetPropAsString(h.Mc) + row->GetPropAsString(h.Gg)];
            if (!list.contains(row))
                list.push_back(row);
        }
    }
}

bool TZbClAutoResper::Qualifies(TSFRowItem* fxGlj)
{
    const auto& fx = FFileData.Fields().FxGlj;
    const QString bj = fxGlj->GetPropAsString(fx.Bj);
    if (IsStMark(bj) || IsZcSbMark(bj) || bj.contains(u'A'))
        return false;
    const int kind = fxGlj->GetPropAsInteger(fx.Kind);
    if (kind != 2 && kind != 4 && kind != 5 && kind != 6)
        return false;
    return !HasGljMarkOf(FFileData, GetGljMarksOf(FFileData, fxGlj));
}

void TZbClAutoResper::RespLine(TSFRowItem* fxGlj)
{
    // Lines with children of their own are passed over, and so are lines already marked, whose
    // stored original values a second response would overwrite.
    if (zbcl_auto::IsBlank(fxGlj) || fxGlj->Count() > 0 || !Qualifies(fxGlj) || IsFxGljMarked(FFileData, fxGlj))
        return;
    const auto& fx = FFileData.Fields().FxGlj;
    const auto it = FZbClDict.constFind(fxGlj->GetPropAsString(fx.Mc) + fxGlj->GetPropAsString(fx.Gg));
    if (it == FZbClDict.constEnd())
        return;
    const auto& h = FFileData.Fields().GljHz;
    const QString lineDw = fxGlj->GetPropAsString(fx.Dw);
    for (TSFRowItem* hz : *it) {
        const double factor = TZbClRep::DwFactor(FFileData, lineDw, hz->GetPropAsString(h.Dw));
        // A factor of 0 rejects this candidate and the next row of the same name and model is
        // tried. The first accepted row ends the search, so a line is responded to one material at
        // most.
        if (factor != 0) {
            FFileData.ZbClImp()->Resp(hz, fxGlj, factor);
            return;
        }
    }
}

void TZbClAutoResper::ExecuteFxGlj(TSFRowItem* fxGljRow)
{
    if (!zbcl_auto::IsOfType(fxGljRow, fotFxGlj))
        return;
    TSFRowItem* qd = QdOf(fxGljRow);
    if (!qd)
        return;
    // Consecutive lines of one bill share the loaded rows; only ExecuteQd reloads when the bill is
    // the same.
    if (qd != FZbClQd)
        LoadQd(qd);
    RespLine(fxGljRow);
}

void TZbClAutoResper::ExecuteDe(TSFRowItem* deRow)
{
    if (!zbcl_auto::IsOfType(deRow, fotDe))
        return;
    TSFRowItem* qd = QdOf(deRow);
    if (!qd)
        return;
    if (qd != FZbClQd)
        LoadQd(qd);
    // Direct children of other types need no test here, since ExecuteFxGlj turns them away itself.
    for (int i = 0; i < deRow->Count(); ++i)
        ExecuteFxGlj(deRow->GetChildren(i));
}

void TZbClAutoResper::ExecuteQd(TSFRowItem* qdRow)
{
    if (!zbcl_auto::IsOfType(qdRow, fotQd))
        return;
    // Always reloaded: the bill's tender materials may have changed since an earlier call.
    LoadQd(qdRow);
    for (int i = 0; i < qdRow->Count(); ++i) {
        TSFRowItem* child = qdRow->GetChildren(i);
        if (zbcl_auto::IsBlank(child))
            continue;
        if (zbcl_auto::IsOfType(child, fotFxGlj))
            ExecuteFxGlj(child);
        else if (zbcl_auto::IsOfType(child, fotDe))
            ExecuteDe(child);
    }
}
