// Bill merge: the key, the dictionaries per bill kind, combining and placing rows, scaling.
#include "uQdMerger.h"

#include "uFileDataHelper.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDatahandle.h"
#include "uLocaleNumber.h"
#include "uSCommand.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet.h"

#include <QMap>
#include <utility>
#include <vector>

namespace qd_merger {

bool IsBlank(const TSFRowItem* row)
{
    return row->RowState().Has(rsBlank);
}

// Fifteen significant digits keep binary rounding noise out of the stored text: 0.1 + 0.2 gives
// "0.3", not "0.30000000000000004".
QString NumText(double value)
{
    return QString::number(value, 'g', 15);
}

// Writes the values in one edit of the row; a failed post cancels the edit and passes on.
void PostValues(TSFRowItem* row, const std::vector<std::pair<TSFRowField*, TSVariant>>& values)
{
    TSFDataSet* ds = row->SFOwner();
    // A row that is already being edited takes the values into that open edit. Posting or
    // cancelling is then left to whoever opened it.
    const bool ownEdit = ds && ds->EditingObj() != row;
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

// A snapshot of the children. Callers remove rows from the parent while they loop, which would
// shift the indices of a live walk.
QList<TSFRowItem*> ChildrenOf(TSFRowItem* row)
{
    QList<TSFRowItem*> list;
    for (int i = 0; i < row->Count(); ++i)
        list.push_back(row->GetChildren(i));
    return list;
}

} // namespace qd_merger


TQdMerger::TQdMerger(ISysServicePtr sysService, const QList<TSFRowItem*>& gcRows, TQdMergeRules rules,
    TFileDataHandler& fileData)
    : FSysService(std::move(sysService))
    , FFD(fileData)
    , FQdMergeRules(rules)
    , FGcRows(gcRows)
{
}

// A null row is of no type, so callers can pass on a lookup that found nothing.
bool TQdMerger::Is(const TSFRowItem* row, TFileObjType type)
{
    return row && TdmlFileData::RowToFileType(row) == type;
}

// Gives the first child of the type in row order. A null parent gives null, so lookups can be
// chained, as DjCsOf does.
TSFRowItem* TQdMerger::ChildOf(TSFRowItem* parent, TFileObjType type)
{
    if (!parent)
        return nullptr;
    for (int i = 0; i < parent->Count(); ++i)
        if (Is(parent->GetChildren(i), type))
            return parent->GetChildren(i);
    return nullptr;
}

// Looks for the fotCs row among the children first and then behind the aggregate field "Cs". Null
// comes back when any step of the way finds nothing, and MergeContainer takes a null source as
// nothing to do.
TSFRowItem* TQdMerger::DjCsOf(TSFRowItem* gc) const
{
    if (!gc)
        return nullptr;
    TSFRowItem* cs = ChildOf(gc, fotCs);
    if (!cs) {
        TSFRowField* agg = gc->GetFieldByName(QStringLiteral("Cs"));
        cs = agg ? gc->QueryAggObj(agg) : nullptr;
    }
    return ChildOf(cs, fotDjCs);
}

// Projects without a "QdKind" field all count as kind 0 and are therefore merged with each other.
int TQdMerger::QdKindOf(TSFRowItem* gc) const
{
    TSFRowField* field = gc->GetFieldByName(QStringLiteral("QdKind"));
    return field ? gc->GetPropAsInteger(field) : 0;
}

// The factor for quantities taken from below this row. A parent that is no single project gives 1,
// so its quantities go over unchanged.
int TQdMerger::FysOf(TSFRowItem* dxGc) const
{
    return Is(dxGc, fotDxGc) ? dxGc->GetPropAsInteger(FFD.Fields().DxGc.Fys) : 1;
}

// Code and unit are part of the key under every rule set; a part whose rule is off stays empty but
// keeps its underscore. With only qmrMc set, code "010101001", name "A" and unit "m3" give
// "010101001_A____m3". The texts go in through one arg call, so a "%2" inside a name is not taken
// for a placeholder.
QString TQdMerger::KeyOf(TSFRowItem* qd)
{
    const auto& q = FFD.Fields().Qd;
    QString feeText;
    if (FQdMergeRules.Contains(qmrZjDj))
        if (TSFRowItem* fyMb = FindFyMb(FFD, qd))
            feeText = GetFyMbStr(FFD, fyMb);
    return QStringLiteral("%1_%2_%3_%4_%5_%6")
        .arg(qd->GetPropAsString(q.OrigBh),
            FQdMergeRules.Contains(qmrMc) ? qd->GetPropAsString(q.Mc) : QString(),
            FQdMergeRules.Contains(qmrXmTz) ? GetQdXmTzStr(FFD, qd, false, false, false) : QString(),
            FQdMergeRules.Contains(qmrZjDj) ? qd->GetPropAsString(q.ZhDj) : QString(), feeText,
            qd->GetPropAsString(q.Dw));
}

// Quantities are compared exactly and before any scaling: 2 and 2.0000001 are two different
// divisions. Deeper levels are not searched here; Place reaches them by calling itself on the
// matched division.
TSFRowItem* TQdMerger::FindMatchedFbRow(TSFRowItem* container, TSFRowItem* row)
{
    const auto& f = FFD.Fields().Fb;
    const QString mc = row->GetPropAsString(f.Mc);
    const double sl = row->GetPropAsFloat(f.Sl);
    for (int i = 0; i < container->Count(); ++i) {
        TSFRowItem* child = container->GetChildren(i);
        if (Is(child, fotFb) && child->GetPropAsString(f.Mc) == mc && child->GetPropAsFloat(f.Sl) == sl)
            return child;
    }
    return nullptr;
}

void TQdMerger::Execute()
{
    TSFDataSet& ds = FFD.sdFile();
    // A failure takes back what was merged so far: the project is left as it was.
    TSUndoTransaction trans(ds.GetCmdMgr(), QStringLiteral("清单合并"));
    try {
        Run();
    } catch (...) {
        // An edit still open when the exception arrives is closed first, before the transaction
        // goes out of scope and takes the changes back.
        if (ds.EditingObj())
            ds.CancelEdit();
        throw;
    }
    trans.Commit();
}

void TQdMerger::Run()
{
    QList<TSFRowItem*> dwGcs, dxGcs;
    // Other row types in the list are ignored. The order of the list matters: the first project of
    // a kind becomes the one the others are merged into.
    for (TSFRowItem* row : FGcRows) {
        if (Is(row, fotDwGc))
            dwGcs.push_back(row);
        else if (Is(row, fotDxGc))
            dxGcs.push_back(row);
    }
    // A single project of each kind has nothing to be merged with.
    if (dwGcs.size() < 2 && dxGcs.size() < 2)
        return;
    // Unit projects go first because merging removes rows from their single projects. MergeDxGcs
    // then finds the single projects that were emptied this way and can remove them.
    MergeDwGcs(dwGcs);
    MergeDxGcs(dxGcs);
}

void TQdMerger::MergeDwGcs(const QList<TSFRowItem*>& rows)
{
    // Sections and measures have a dictionary each, so a bill under the sections is not combined
    // with an equal one under the measures.
    struct TTarget {
        TSFRowItem* Row = nullptr;
        TDict Sections, Measures;
    };
    QMap<int, TTarget> targets;
    for (TSFRowItem* u : rows) {
        // The factor belongs to the single project the source sits in, so it is read while the
        // unit project still has its parent.
        const int a = FysOf(u->SFParent());
        const int kind = QdKindOf(u);
        auto it = targets.find(kind);
        if (it == targets.end()) {
            TTarget& t = targets[kind];
            t.Row = u;
            // The first project of a kind is passed without a target: its bills fill the
            // dictionaries and stay where they are, and equal bills inside it are already
            // combined.
            MergeContainer(ChildOf(u, fotFbFx), nullptr, a, t.Sections);
            MergeContainer(DjCsOf(u), nullptr, a, t.Measures);
            continue;
        }
        TTarget& t = *it;
        MergeContainer(ChildOf(u, fotFbFx), ChildOf(t.Row, fotFbFx), a, t.Sections);
        MergeContainer(DjCsOf(u), DjCsOf(t.Row), a, t.Measures);
        // Only now, since both calls above still read from the unit project and Place copies rows
        // out of it.
        TSFRowItemHelper::RemoveFromParent(u);
    }
}

// Only the measures held by the single project itself are merged here; its unit projects were
// dealt with in MergeDwGcs.
void TQdMerger::MergeDxGcs(const QList<TSFRowItem*>& rows)
{
    QMap<int, std::pair<TSFRowItem*, TDict>> targets;
    for (TSFRowItem* d : rows) {
        const int a = FysOf(d);
        const int kind = QdKindOf(d);
        auto it = targets.find(kind);
        if (it == targets.end()) {
            auto& t = targets[kind];
            t.first = d;
            MergeContainer(DjCsOf(d), nullptr, a, t.second);
            continue;
        }
        MergeContainer(DjCsOf(d), DjCsOf(it->first), a, it->second);
        // A single project that still has children, such as a unit project of a kind that was
        // kept, must stay.
        if (d->Count() == 0)
            TSFRowItemHelper::RemoveFromParent(d);
    }
}

// Works in two passes. First, bills whose key is in the dictionary are added to their counterpart
// and leave the source; then whatever is left in the source is copied into the target.
void TQdMerger::MergeContainer(TSFRowItem* source, TSFRowItem* target, int factor, TDict& dict)
{
    if (!source || source->Count() == 0)
        return;
    // New keys are recorded only when there is no target, so the dictionary then points at bills
    // that stay in place.
    const bool addNew = target == nullptr;
    for (TSFRowItem* x : qd_merger::ChildrenOf(source)) {
        const bool combined
            = Is(x, fotQd) ? CombineDirectBill(x, dict, factor, addNew) : CombineBills(x, dict, factor, addNew);
        if (combined)
            TSFRowItemHelper::RemoveFromParent(x);
    }
    if (target)
        Place(qd_merger::ChildrenOf(source), target, factor);
}

// True means the bill was added to another one and the caller removes it. A blank or unmatched
// bill gives false and stays in the container.
bool TQdMerger::CombineDirectBill(TSFRowItem* qd, TDict& dict, int factor, bool addNew)
{
    if (qd_merger::IsBlank(qd))
        return false;
    const QString key = KeyOf(qd);
    TSFRowItem* into = dict.value(key);
    if (into && into != qd) {
        AddInto(qd, into, factor);
        return true;
    }
    if (addNew && !into)
        dict.insert(key, qd);
    return false;
}

// Combines the bills below a row one by one and tells whether the row can go. With bills A, B and
// C of which A and B are matched, those two are added and removed, C stays and the result is
// false, so Place later sees the row with C alone. A row without children, or with only blank
// bills left, gives true.
bool TQdMerger::CombineBills(TSFRowItem* row, TDict& dict, int factor, bool addNew)
{
    if (row->Count() == 0)
        return true;
    bool all = true;
    const TSFRowItemArray bills = TSFRowItemHelper::GetChildRows(row, FFD.Class(file_schema::ClassId::Qd), true);
    for (TSBaseRowItem* item : bills) {
        auto* b = static_cast<TSFRowItem*>(item);
        if (qd_merger::IsBlank(b))
            continue;
        const QString key = KeyOf(b);
        // The second test keeps a bill from being added to itself and then removed.
        if (TSFRowItem* into = dict.value(key); into && into != b) {
            AddInto(b, into, factor);
            TSFRowItemHelper::RemoveFromParent(b);
            continue;
        }
        all = false;
        if (addNew && !dict.contains(key))
            dict.insert(key, b);
    }
    return all;
}

// Adds the scaled quantity of one bill to another. A target of 5 and a source of 2 with factor 3
// give 5 + 2 * 3 = 11.
void TQdMerger::AddInto(TSFRowItem* source, TSFRowItem* target, int factor)
{
    const auto& q = FFD.Fields().Qd;
    const double add = source->GetPropAsFloat(q.Sl) * factor;
    if (add == 0)
        return;
    const double sl = target->GetPropAsFloat(q.Sl);
    if (sl != 0) {
        const double n = sl + add;
        // Called while the target still holds its old quantity; the new one is posted afterwards.
        FFD.QdImp()->AdjustChildrenGcl(target, n);
        // The expression is overwritten with the sum as plain text, so that expression and
        // quantity agree. A formula that stood there is replaced.
        qd_merger::PostValues(target, {{q.SlExpr, TSVariant(qd_merger::NumText(n))}, {q.Sl, TSVariant(n)}});
        return;
    }
    qd_merger::PostValues(target, {{q.SlExpr, TSVariant(source->GetPropAsString(q.SlExpr))}, {q.Sl, TSVariant(source->GetPropAsFloat(q.Sl))}});
    // Runs from the end so that a removal does not shift the indices still to be visited.
    for (int i = target->Count() - 1; i >= 0; --i)
        TSFRowItemHelper::RemoveFromParent(target->GetChildren(i));
    TSFRowItemHelper::CopyChildrenFrom(target, source, false, true);
    for (TSFRowItem* child : qd_merger::ChildrenOf(target))
        Scale(child, factor);
}

// Copies rows into the container and leaves the originals alone. A division that matches one
// already there is not copied; its sub-divisions and bills are placed inside the match instead,
// level by level.
void TQdMerger::Place(const QList<TSFRowItem*>& rows, TSFRowItem* container, int factor)
{
    const auto& q = FFD.Fields().Qd;
    const auto& f = FFD.Fields().Fb;
    // The fields that are looked at when searching the container for an empty row to insert at.
    const TSFRowFieldArray qdEmpty {q.Bh, q.Mc, q.Sl, q.Dj};
    const TSFRowFieldArray fbEmpty {f.Mc, f.Sl, f.Zj};
    for (TSFRowItem* x : rows) {
        if (x->Invalid())
            continue;
        if (Is(x, fotQd)) {
            // A bill the container holds itself goes over whole, with or without norms.
            if (qd_merger::IsBlank(x))
                continue;
            const int pos = TSFRowItemHelper::IndexOfEmptyChild(container, qdEmpty, 0);
            TSFRowItem* copy = FFD.QdImp()->InsertAt(container, x, true, pos, false, false);
            // With a factor of 1 the copy stays exactly as inserted. Scaling it would still
            // rewrite its expressions, turning a formula into one with "*1" at its end.
            if (copy && factor > 1)
                Scale(copy, factor);
            continue;
        }
        // Divisions with nothing but blank rows would only add empty lines to the target.
        if (!TSFRowItemHelper::FirstNonBlankChild(x))
            continue;
        TSFRowItem* match = Is(x, fotFb) ? FindMatchedFbRow(container, x) : nullptr;
        if (!match) {
            const int pos = TSFRowItemHelper::IndexOfEmptyChild(container, fbEmpty, 0);
            TSFRowItem* copy = FFD.FbImp()->InsertAt(container, x, true, pos, false, false);
            if (copy && factor > 1)
                Scale(copy, factor);
            continue;
        }
        // The children are split because each kind goes its own way: divisions may match again
        // further down, bills are inserted directly. Blank bills are dropped.
        QList<TSFRowItem*> divisions, bills;
        for (TSFRowItem* child : qd_merger::ChildrenOf(x)) {
            if (Is(child, fotFb))
                divisions.push_back(child);
            else if (Is(child, fotQd) && !qd_merger::IsBlank(child))
                bills.push_back(child);
        }
        Place(divisions, match, factor);
        for (TSFRowItem* bill : bills) {
            const int pos = TSFRowItemHelper::IndexOfEmptyChild(match, qdEmpty, 0);
            TSFRowItem* copy = FFD.QdImp()->InsertAt(match, bill, true, pos, false, false);
            if (copy && factor > 1)
                Scale(copy, factor);
        }
    }
}

void TQdMerger::ScaleExpr(TSFRowItem* row, TSFRowField* exprField, TSFRowField* valueField, TSFRowField* mirror,
    int factor, bool isQd)
{
    const QString expr = row->GetPropAsString(exprField).trimmed();
    // Rows without an expression keep their value too. Below the bill level an expression that is
    // just "Q" or "q" also stays as it is.
    if (expr.isEmpty() || (!isQd && expr.compare(QStringLiteral("Q"), Qt::CaseInsensitive) == 0))
        return;
    double number = 0;
    // A plain number is multiplied directly and both fields are written in one edit: "12.5" with
    // factor 2 becomes "25" and 25.
    if (TryStrToFloatLocale(expr, number)) {
        const double value = number * factor;
        std::vector<std::pair<TSFRowField*, TSVariant>> values {{exprField, TSVariant(qd_merger::NumText(value))},
            {valueField, TSVariant(value)}};
        // The mirror is the second field that has to carry the same value. It is skipped when it
        // is the value field itself, and bills pass none.
        if (mirror && mirror != valueField)
            values.push_back({mirror, TSVariant(value)});
        qd_merger::PostValues(row, values);
        return;
    }
    qd_merger::PostValues(row, {{exprField, TSVariant(QStringLiteral("%1*%2").arg(expr).arg(factor))}});
    if (isQd)
        FFD.QdImp()->RecalcSl(row);
    else
        FFD.DeImp()->UpdateSlByExpr(row, false);
}

// Scales a row according to its type and then goes down to its children. Rows of other types are
// left untouched, and so is everything below them.
void TQdMerger::Scale(TSFRowItem* row, int factor)
{
    const auto& fs = FFD.Fields();
    if (Is(row, fotFb)) {
        TSFRowItemHelper::SetFloatValue(row, fs.Fb.Sl, true, row->GetPropAsFloat(fs.Fb.Sl) * factor);
        for (TSFRowItem* child : qd_merger::ChildrenOf(row))
            Scale(child, factor);
    } else if (Is(row, fotQd)) {
        ScaleExpr(row, fs.Qd.SlExpr, fs.Qd.Sl, nullptr, factor, true);
        for (TSFRowItem* child : qd_merger::ChildrenOf(row))
            Scale(child, factor);
    } else if (Is(row, fotDe)) {
        const bool isSrSl = row->GetPropAsBoolean(fs.De.IsSrSl);
        ScaleExpr(row, fs.De.SlExpr, isSrSl ? fs.De.SrSl : fs.De.Sl, fs.De.Sl, factor, false);
        // Of the fotFxGlj rows below a norm only those with IsSrSl set are scaled; the others keep
        // their content while the quantity of the norm changes.
        for (TSFRowItem* child : qd_merger::ChildrenOf(row))
            if (Is(child, fotDe) || (Is(child, fotFxGlj) && child->GetPropAsBoolean(fs.FxGlj.IsSrSl)))
                Scale(child, factor);
    } else if (Is(row, fotFxGlj)) {
        // The content expression and the content it gives are scaled together.
        const bool isSrSl = row->GetPropAsBoolean(fs.FxGlj.IsSrSl);
        ScaleExpr(row, fs.FxGlj.HlExpr, isSrSl ? fs.FxGlj.SrSl : fs.FxGlj.Hl, fs.FxGlj.Hl, factor, false);
    }
}
