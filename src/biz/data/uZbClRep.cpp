// The tender-material register: codes, adding tender materials to a bill, responses and their
// undoing, the names of a summary row's sources, and the registration of the register.
#include "uZbClRep.h"

#include "uBizDataRegistry.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uIntf_SysService.h"
#include "uListHelpers.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet.h"
#include "uSVariant.h"
#include "uZbClAutoResper.h"

#include <functional>
#include <utility>
#include <vector>

using file_schema::ClassId;

namespace zbcl_rep {

// Turns lines below a bill into users of a tender material and turns them back. InsertAt puts a
// marked resource into the bill's summary. Resp gives a line the code, unit and kind of such a
// resource after storing the line's own in its Xyq fields, and RestoreFxGlj reads those fields to
// undo it. RespCode, CancelResp and CancelAllResp choose the affected lines and leave the change
// to these two. Lines are gathered before the first one is altered, because the changes touch the
// very fields by which they are chosen.
bool IsOfType(const TSFRowItem* row, TFileObjType type)
{
    return row && TdmlFileData::RowToFileType(row) == type;
}

using TValues = std::vector<std::pair<TSFRowField*, TSVariant>>;

// Writes the values in one edit of the row (inside a caller's edit, into that edit); a failed
// post cancels the edit and passes the failure on.
void PostValues(TSFRowItem* row, const TValues& values)
{
    TSFDataSet* ds = row->SFOwner();
    // A row without a data set takes the values directly, as there is no edit to post or cancel.
    if (!ds) {
        for (const auto& item : values)
            row->SetPropValue(item.first, item.second);
        return;
    }
    // When the caller is already editing this row, posting and cancelling stay with the caller;
    // ending the edit here would close it before the caller is done. A refused edit leaves the row
    // unchanged and raises nothing.
    const bool ownEdit = ds->EditingObj() != row;
    if (ownEdit && !ds->Edit(row))
        return;
    try {
        for (const auto& item : values)
            row->SetPropValue(item.first, item.second);
        if (ownEdit)
            ds->Post();
    } catch (...) {
        if (ownEdit)
            ds->CancelEdit();
        throw;
    }
}

// Depth first below the row (the row itself excluded).
void VisitBelow(TSFRowItem* row, const std::function<void(TSFRowItem*)>& visit)
{
    // The count is read afresh in each round and a child is visited before its own children, so a
    // visitor that adds or removes rows would shift the walk. The callers here only collect rows.
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        visit(child);
        VisitBelow(child, visit);
    }
}

// A number as the program writes it into an expression (shortest exact form, "1.2").
QString NumText(double value)
{
    // Fifteen significant digits drop binary rounding noise: the sum of 0.1 and 0.2 is written as
    // 0.3, not as 0.30000000000000004.
    return QString::number(value, 'g', 15);
}

// Makes unit texts comparable without regard to case or surrounding blanks: " m3" and "M3" give
// the same text.
QString NormDw(const QString& dw)
{
    return dw.trimmed().toUpper();
}

} // namespace zbcl_rep


TZbClRep::TZbClRep(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
}

// Falls back to 1 when there is no service, no converter or no conversion for the two units, so
// such a line is responded with its content unscaled. A result of 0 can therefore come only from
// the converter, and the callers then skip the line or the candidate.
double TZbClRep::DwFactor(TFileDataHandler& fd, const QString& lineDw, const QString& zbClDw)
{
    const ISysServicePtr& service = fd.SysService();
    std::shared_ptr<IUnitConverter> converter = service ? service->GetDwConverter() : nullptr;
    double factor = 1;
    if (!converter || !converter->GetFactor(zbcl_rep::NormDw(lineDw), zbcl_rep::NormDw(zbClDw), factor))
        return 1;
    return factor;
}

// Proposes a code for a new tender material. The starting point is read from the summary of the
// QtGc row, or is the first code when that gives none; it is then checked against the objects of
// the whole data set, not only against the summary.
QString TZbClRep::NextCode(bool machine)
{
    TFileDataHandler& fd = FFileData;
    const QString first = machine ? QStringLiteral("_ZBJX001") : QStringLiteral("_ZBCL001");
    const QString bare = machine ? QStringLiteral("_ZBJX") : QStringLiteral("_ZBCL");
    const TGljMark mark = machine ? gmZbJx : gmZbCl;
    const int lbKind = machine ? 3 : 2;
    QString candidate;
    TSFRowItem* qtGc = fd.QtGc();
    TSFRowField* aggField = qtGc ? qtGc->GetFieldByName(QStringLiteral("GljHz")) : nullptr;
    TSFRowItem* root = aggField ? qtGc->QueryAggObj(aggField) : nullptr;
    if (root) {
        const auto& lb = fd.Fields().GljLb;
        const auto& h = fd.Fields().GljHz;
        for (int i = 0; i < root->Count() && candidate.isEmpty(); ++i) {
            TSFRowItem* category = root->GetChildren(i);
            if (!zbcl_rep::IsOfType(category, fotGljLb) || category->GetPropAsInteger(lb.Kind) != lbKind)
                continue;
            // Searched from the end, so that the numbering goes on from the last marked row rather
            // than from the first.
            for (int j = category->Count() - 1; j >= 0; --j) {
                TSFRowItem* row = category->GetChildren(j);
                if (zbcl_rep::IsOfType(row, fotGljHz) && GetGljMarksOf(fd, row).Contains(mark)) {
                    candidate = row->GetPropAsString(h.Bh);
                    break;
                }
            }
            // Only the first category of the wanted kind is looked at, even when it holds no
            // marked row.
            break;
        }
    }
    // A bare prefix has no number to count on from, so it is replaced by the first code just like
    // a missing one.
    if (candidate.isEmpty() || candidate == bare)
        candidate = first;
    TSFDataSet& ds = fd.sdFile();
    auto taken = [&ds](const QString& code) { return ds.FindObject(code, true) != nullptr; };
    return taken(candidate) ? GetNextSerialText(candidate, taken, 0, 1) : candidate;
}

// A blank expression counts as failed even when the evaluator reports no error, so the value may
// be used only after a true result.
bool TZbClRep::EvalHl(TSFRowItem* fxGlj, const QString& expr, double& value)
{
    QString error;
    value = 0;
    FFileData.DeImp()->CalcSlExpr(fxGlj, expr, error, false, value);
    return error.isEmpty() && !expr.trimmed().isEmpty();
}

// Tells whether the bill's summary already has a marked row with this code; InsertAt relies on it
// to avoid listing one code twice. An empty code, a null bill or a bill without a summary gives
// false.
bool TZbClRep::HasMarkedHzRow(TSFRowItem* qdRow, const QString& bh)
{
    if (!qdRow || bh.isEmpty())
        return false;
    TSFRowField* aggField = qdRow->GetFieldByName(QStringLiteral("GljHz"));
    TSFRowItem* root = aggField ? qdRow->QueryAggObj(aggField) : nullptr;
    if (!root)
        return false;
    const auto& h = FFileData.Fields().GljHz;
    for (int i = 0; i < root->Count(); ++i) {
        TSFRowItem* category = root->GetChildren(i);
        for (int j = 0; j < category->Count(); ++j) {
            TSFRowItem* row = category->GetChildren(j);
            if (zbcl_rep::IsOfType(row, fotGljHz) && row->GetPropAsString(h.Bh) == bh && IsGljHzMarked(FFileData, row))
                return true;
        }
    }
    return false;
}

// Looks for a fitting resource with the full key, then with the code left out of the comparison,
// and builds a new one only when both searches fail; the bill then gets a summary row for it.
// Without a source row the key starts with blank texts and defKind. The requested position has no
// effect. Null comes back when the builder is absent or a key or resource cannot be made.
TSFRowItem* TZbClRep::InsertAt(TSFRowItem* qdRow, TSFRowItem* srcDataRow, TDeGljKind defKind, int insertIndex)
{
    (void)insertIndex;
    TFileDataHandler& fd = FFileData;
    IGljBuilder* builder = fd.GljBuilder().get();
    if (!qdRow || !builder)
        return nullptr;
    IGljKeyInfoPtr key;
    if (!builder->BuildKeyInfo(key) || !key)
        return nullptr;
    TSFRowItem* jxFx = nullptr;
    if (srcDataRow) {
        if (!builder->BuildKeyInfoWith(qdRow, srcDataRow, key) || !key)
            return nullptr;
        if (key->ZbClKind() != TZbClKind(0) && !IsSlOrQtHyTb(fd))
            key->SetZbClKind(TZbClKind(0));
        // Kept for later: the source's JxFx content is copied only into a newly built resource, so
        // a resource that was found keeps its own.
        if (IsSlQdZtb(fd) && key->Kind() == dgkJx)
            jxFx = GetJxFxOfRow(fd, srcDataRow, false);
        const int kind = int(key->Kind());
        // Kinds outside 2 to 5 are entered as dgkCl: a source of kind 6 becomes dgkCl, while one
        // of kind 4 stays as it is.
        if (kind < 2 || kind > 5)
            key->SetKind(dgkCl);
        if (!IsGlQdFile(fd))
            key->SetOrigBh(QString());
    } else {
        key->SetKind(defKind);
        key->SetMc(QString());
        key->SetGg(QString());
        key->SetDw(QString());
    }
    TGljMarks marks = key->Mark();
    // Tested only after the kind has been settled above, because the kind decides which marks the
    // new material carries.
    if (key->Kind() == dgkJx) {
        marks.Include(gmZbJx);
        key->SetZbClKind(TZbClKind(2));
    } else {
        marks.Include(gmZbCl);
        marks.Include(gmZyCl);
    }
    key->SetMark(marks);

    // A resource that was found is usable only while the bill does not yet list its code as
    // marked; otherwise the search goes on towards a resource with another code.
    auto counts = [&](TSFRowItem* glj) {
        return glj && !HasMarkedHzRow(qdRow, glj->GetPropAsString(fd.Fields().Glj.Bh));
    };
    TSFRowItem* glj = builder->Find(*key);
    if (!counts(glj)) {
        glj = nullptr;
        TGljKeyInfoCompares compares = key->Changeds();
        // The second search is possible only if the code took part in the first. It is left out
        // when the source's own code is already marked in this bill; an empty source code does not
        // prevent it.
        if (compares.Contains(gkicBh)) {
            QString srcBh;
            if (srcDataRow) {
                TSFRowField* bhField = srcDataRow->GetFieldByName(QStringLiteral("Bh"));
                srcBh = bhField ? srcDataRow->GetPropAsString(bhField) : QString();
            }
            if (!HasMarkedHzRow(qdRow, srcBh)) {
                compares.Exclude(gkicBh);
                key->SetChangeds(compares);
                glj = builder->Find(*key);
                if (!counts(glj))
                    glj = nullptr;
            }
        }
    }
    if (!glj) {
        glj = builder->Build(*key);
        if (!glj)
            return nullptr;
        if (jxFx && jxFx->Count() > 0) {
            if (TSFRowItem* target = GetJxFxOfRow(fd, glj, true)) {
                // Existing children are removed first so that the copy does not add to them; going
                // backwards keeps the remaining indexes valid.
                for (int i = target->Count() - 1; i >= 0; --i)
                    target->DeleteItem(i);
                TSFRowItemHelper::AssignFields(target, jxFx, false, false);
                TSFRowItemHelper::CopyChildrenFrom(target, jxFx, true, true);
            }
        }
    }
    return fd.GljHzImp()->AddHzRow(glj, qdRow, nullptr);
}

// Takes the tender material either as a resource or as a summary row; other row types are ignored.
// The line's old code, kind, unit and expression are collected together with the new values and
// written in one go at the end.
void TZbClRep::Resp(TSFRowItem* zbClRow, TSFRowItem* fxGlj, double factor)
{
    TFileDataHandler& fd = FFileData;
    if (!zbClRow || !zbcl_rep::IsOfType(fxGlj, fotFxGlj))
        return;
    const auto& fx = fd.Fields().FxGlj;
    if (fxGlj->GetPropAsBoolean(fx.IsFxed))
        return;
    QString bh, dw;
    int kind = 0;
    if (zbcl_rep::IsOfType(zbClRow, fotGlj)) {
        const auto& g = fd.Fields().Glj;
        bh = zbClRow->GetPropAsString(g.Bh);
        kind = zbClRow->GetPropAsInteger(g.Kind);
        dw = zbClRow->GetPropAsString(g.Dw);
    } else if (zbcl_rep::IsOfType(zbClRow, fotGljHz)) {
        const auto& h = fd.Fields().GljHz;
        bh = zbClRow->GetPropAsString(h.Bh);
        kind = zbClRow->GetPropAsInteger(h.Kind);
        dw = zbClRow->GetPropAsString(h.Dw);
    } else {
        return;
    }
    const QString oldExpr = fxGlj->GetPropAsString(fx.HlExpr);
    const int oldKind = fxGlj->GetPropAsInteger(fx.Kind);
    const bool isSrSl = fxGlj->GetPropAsBoolean(fx.IsSrSl);
    zbcl_rep::TValues values {{fx.XyqBh, TSVariant(fxGlj->GetPropAsString(fx.Bh))}, {fx.XyqKind, TSVariant(oldKind)},
        {fx.XyqDw, TSVariant(fxGlj->GetPropAsString(fx.Dw))}, {fx.XyqHlExpr, TSVariant(oldExpr)}};
    // With a factor of 1 content and expression stay untouched. Otherwise a line without an
    // expression that shows 2.5 gets, for a factor of 1000, the expression "2.5*1000" and the
    // value 2500.
    if (factor != 1) {
        // A line without an expression scales the content it shows.
        const QString base = oldExpr.trimmed().isEmpty()
            ? zbcl_rep::NumText(fxGlj->GetPropAsFloat(isSrSl ? fx.SrSl : fx.Hl))
            : oldExpr;
        const QString expr = base + QStringLiteral("*") + zbcl_rep::NumText(factor);
        double value = 0;
        // Nothing has been written up to here, so an expression that cannot be evaluated leaves
        // the line exactly as it was.
        if (!EvalHl(fxGlj, expr, value))
            return;
        values.push_back({isSrSl ? fx.SrSl : fx.Hl, TSVariant(value)});
        // When IsSrSl is set, SrSl and Hl both receive the value, so that the two do not drift
        // apart.
        if (isSrSl)
            values.push_back({fx.Hl, TSVariant(value)});
        values.push_back({fx.HlExpr, TSVariant(expr)});
    }
    values.push_back({fx.Bh, TSVariant(bh)});
    values.push_back({fx.Dw, TSVariant(dw)});
    // A line of kind dgkZc keeps its kind whatever the tender material is; other lines take over
    // the material's kind.
    if (oldKind != kind && oldKind != int(dgkZc))
        values.push_back({fx.Kind, TSVariant(kind)});
    zbcl_rep::PostValues(fxGlj, values);
}

void TZbClRep::RespCode(TSFRowItem* qdRow, TSFRowItem* zbClRow, const QString& clBh)
{
    if (!qdRow || !(zbcl_rep::IsOfType(zbClRow, fotGljHz) || zbcl_rep::IsOfType(zbClRow, fotGlj)))
        return;
    TFileDataHandler& fd = FFileData;
    const auto& fx = fd.Fields().FxGlj;
    TSFRowField* dwField = zbClRow->GetFieldByName(QStringLiteral("Dw"));
    const QString zbDw = dwField ? zbClRow->GetPropAsString(dwField) : QString();
    std::vector<TSFRowItem*> lines;
    zbcl_rep::VisitBelow(qdRow, [&](TSFRowItem* row) {
        if (zbcl_rep::IsOfType(row, fotFxGlj) && row->GetPropAsString(fx.Bh) == clBh)
            lines.push_back(row);
    });
    for (TSFRowItem* line : lines) {
        // Worked out for each line, because lines with the same code may carry different units.
        const double factor = DwFactor(fd, line->GetPropAsString(fx.Dw), zbDw);
        if (factor != 0)
            Resp(zbClRow, line, factor);
    }
}

// Finds the resource to which a responded line goes back, by its stored code or else by SysGljBh.
// An existing resource without gmZbCl is returned as it is. Otherwise a key with reduced marks is
// made, from that resource or, when there is none, from the line itself, and the builder finds or
// builds the match. Null means there is nothing to go back to.
TSFRowItem* TZbClRep::FindXyqGljRow(TSFRowItem* fxGljRow)
{
    TFileDataHandler& fd = FFileData;
    IGljBuilder* builder = fd.GljBuilder().get();
    if (!zbcl_rep::IsOfType(fxGljRow, fotFxGlj) || !builder)
        return nullptr;
    const auto& fx = fd.Fields().FxGlj;
    QString code = fxGljRow->GetPropAsString(fx.XyqBh);
    if (code.isEmpty())
        code = fxGljRow->GetPropAsString(fx.SysGljBh);
    if (code.isEmpty())
        return nullptr;
    TSFRowItem* existing = fd.sdFile().FindObject(code, true);
    // An object of another type that happens to own the code is treated as if the code had not
    // been found.
    if (existing && !zbcl_rep::IsOfType(existing, fotGlj))
        existing = nullptr;
    IGljKeyInfoPtr key;
    if (existing) {
        if (!GetGljMarksOf(fd, existing).Contains(gmZbCl))
            return existing;
        if (!builder->BuildKeyInfoWith(fxGljRow->SFParent(), existing, key) || !key)
            return existing;
    } else {
        if (!builder->BuildKeyInfoWith(fxGljRow->SFParent(), fxGljRow, key) || !key)
            return nullptr;
        key->SetKind(TDeGljKind(fxGljRow->GetPropAsInteger(fx.Kind)));
        key->SetOrigBh(code);
    }
    // The mask keeps bits 1, 4, 5, 6 and 7 of the marks and clears the others: marks of 15, bits 0
    // to 3, come out as 2.
    key->SetMark(TGljMarks::FromBits(key->Mark().ToBits() & 242));
    return builder->FindAndBuild(*key, false, false);
}

void TZbClRep::RestoreFxGlj(TSFRowItem* fxGljRow)
{
    TSFRowItem* glj = FindXyqGljRow(fxGljRow);
    // Without a resource to go back to, the line stays responded and keeps its stored values, so
    // it can still be restored later.
    if (!glj)
        return;
    TFileDataHandler& fd = FFileData;
    const auto& fx = fd.Fields().FxGlj;
    zbcl_rep::TValues values {{fx.Bh, TSVariant(glj->GetPropAsString(fd.Fields().Glj.Bh))}};
    const int xyqKind = fxGljRow->GetPropAsInteger(fx.XyqKind);
    // A stored kind of 0 means that none was saved; the line then keeps its present kind.
    if (xyqKind != 0)
        values.push_back({fx.Kind, TSVariant(xyqKind)});
    values.push_back({fx.XyqBh, TSVariant(QString())});
    values.push_back({fx.XyqKind, TSVariant(0)});
    const QString xyqDw = fxGljRow->GetPropAsString(fx.XyqDw);
    bool evaluate = false;
    // The stored unit also tells whether unit and expression were saved. When it is empty, both
    // stay as they are now and nothing is evaluated.
    if (!xyqDw.isEmpty()) {
        values.push_back({fx.Dw, TSVariant(xyqDw)});
        values.push_back({fx.HlExpr, TSVariant(fxGljRow->GetPropAsString(fx.XyqHlExpr))});
        values.push_back({fx.XyqDw, TSVariant(QString())});
        values.push_back({fx.XyqHlExpr, TSVariant(QString())});
        evaluate = true;
    }
    zbcl_rep::PostValues(fxGljRow, values);
    // Has to follow the post, so that the evaluation works on the restored expression and unit.
    if (evaluate)
        fd.DeImp()->UpdateSlByExpr(fxGljRow, false);
}

// Restores the marked lines below the row that pass the test; the row itself is not examined, and
// a null row does nothing.
void TZbClRep::RestoreBelow(TSFRowItem* row, const std::function<bool(TSFRowItem*)>& test)
{
    if (!row)
        return;
    TFileDataHandler& fd = FFileData;
    std::vector<TSFRowItem*> lines;
    zbcl_rep::VisitBelow(row, [&](TSFRowItem* r) {
        if (IsFxGljMarked(fd, r) && test(r))
            lines.push_back(r);
    });
    // Begin and end of the state must stay paired, so a failure ends it as well before being
    // passed on. Lines restored before the failure stay restored.
    fd.BeginBizState(TBizState::bsDataFill);
    try {
        for (TSFRowItem* line : lines)
            RestoreFxGlj(line);
    } catch (...) {
        fd.EndBizState(TBizState::bsDataFill);
        throw;
    }
    fd.EndBizState(TBizState::bsDataFill);
}

void TZbClRep::CancelResp(TSFRowItem* qdRow, const QString& origClBh)
{
    TSFRowField* xyqBh = FFileData.Fields().FxGlj.XyqBh;
    // Compares the stored original code, so lines that came from that resource go back whichever
    // tender material they use now.
    RestoreBelow(qdRow, [&](TSFRowItem* line) { return line->GetPropAsString(xyqBh) == origClBh; });
}

void TZbClRep::CancelAllResp(TSFRowItem* parentRow, const QString& zbClBh)
{
    TSFRowField* bh = FFileData.Fields().FxGlj.Bh;
    // Compares the present code instead, which is that of the tender material; an empty zbClBh
    // takes every marked line below the row.
    RestoreBelow(parentRow, [&](TSFRowItem* line) { return zbClBh.isEmpty() || line->GetPropAsString(bh) == zbClBh; });
}

QString TZbClRep::GetXyGljListStr(TSFRowItem* zbGljRow)
{
    if (!zbcl_rep::IsOfType(zbGljRow, fotGljHz))
        return {};
    // LyBh holds codes separated by commas, and empty entries are dropped: "A,,B" asks for the
    // names of A and B only.
    const QStringList codes = zbGljRow->GetPropAsString(FFileData.Fields().GljHz.LyBh).split(u',', Qt::SkipEmptyParts);
    QString text = FFileData.GljImp()->GetGljMcListStr(codes);
    text.remove(u'"');
    text.remove(u'\'');
    return text;
}

// Each call gives a new responder with no bill loaded, so callers do not share one another's
// loaded rows.
std::shared_ptr<IZbClAutoResper> TZbClRep::BuildAutoResper()
{
    return std::make_shared<TZbClAutoResper>(FFileData);
}

void biz_data::RegisterZbClImps(TFileDataImpRegistry& registry, bool install)
{
    if (!install) {
        registry.UnRegister(TFileDataSlot::ZbCl);
        return;
    }
    // A factory is registered rather than an object, so each register it makes is bound to the
    // file handler passed in.
    registry.Register<TFileDataSlot::ZbCl>(
        [](TFileDataHandler& fd) -> std::shared_ptr<IZbClImp> { return std::make_shared<TZbClRep>(fd); });
}
