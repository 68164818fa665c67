// The bill object's quantity operations (a quantity expression into Qd.Sl, the project-wide
// re-evaluation), the system bill library lookups, tender control, the five dynamic
// quantity-detail columns and the check of fee-base expressions.
#include "uQdDataImp.h"

#include "uAllMark.h"
#include "uBizCalcorSource.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Bills.h"
#include "uFloatRound.h"
#include "uLocaleNumber.h"
#include "uNumberText.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"

#include <array>
#include <cmath>
#include <functional>
#include <utility>

using file_schema::ClassId;

namespace qd_sl {

const QString IllegalCharsText = QStringLiteral("含非法字符");

bool IsRowOf(TFileDataHandler& fd, const TSFRowItem* row, ClassId id)
{
    return row && row->SFClassDef() == fd.Class(id);
}

TSFRowItem* FirstChildOf(TFileDataHandler& fd, TSFRowItem* parent, ClassId id)
{
    // A null parent is accepted and gives null, so calls can be nested without checking the inner
    // result.
    for (int i = 0; parent && i < parent->Count(); ++i)
        if (TSFRowItem* child = parent->GetChildren(i); IsRowOf(fd, child, id))
            return child;
    return nullptr;
}

// Posts the values in one edit when any of them differs; whether the row was written.
bool PostChanged(TFileDataHandler& fd, TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
{
    // The comparison comes first so that an unchanged row is never put into edit mode. False can
    // mean that nothing differed or that the edit was refused.
    bool differs = false;
    for (const auto& value : values)
        if (!(row->GetPropValue(value.first) == value.second)) {
            differs = true;
            break;
        }
    if (!differs)
        return false;
    TSFDataSet& ds = fd.sdFile();
    if (!ds.Edit(row))
        return false;
    for (const auto& value : values)
        row->SetPropValue(value.first, value.second);
    ds.Post();
    return true;
}

// Whether the evaluator accepts the text's grammar for the row (identifiers count as 1).
bool IsValidExprText(TSFRowItem* row, const QString& text)
{
    // Since each identifier counts as 1, an unknown name does not make the text fail. CalcSl uses
    // this to tell a true 0 from a text that was refused.
    double value = 0;
    return row->CalcExpr(
        text, value, [](TSFRowItem*, const QString&, double& item, void*) { item = 1; return true; }, nullptr);
}

// The captions a fee-base expression of a fee bill shows for the project-level identifiers;
// searched in this order, the first exact match wins.
const std::array<std::pair<const char16_t*, const char16_t*>, 12> FyJsCaptions = {{
    {u"#QTGC.E114", u"(所有工程)200章至700章清单合计(公路)"},
    {u"#GC.E114", u"200章至700章清单合计(公路)"},
    {u"#QTGC.E113", u"(所有工程)100章以外清单合计(公路)"},
    {u"#GC.E113", u"100章以外清单合计(公路)"},
    {u"#QTGC.E110", u"(所有工程)清单合计(不含一切险、三者险)"},
    {u"#GC.E110", u"清单合计(不含一切险、三者险)"},
    {u"#QTGC.E111", u"(所有工程)清单合计(不含一切险、三者险、安全生产费)"},
    {u"#GC.E111", u"清单合计(不含一切险、三者险、安全生产费)"},
    {u"#QTGC.E112", u"(所有工程)100章以外总报价(公路)"},
    {u"#GC.E112", u"100章以外总报价(公路)"},
    {u"#QTGC.E1", u"(所有工程)直接费合计"},
    {u"#GC.E1", u"直接费合计"},
}};

// The bills the project-wide re-evaluation reaches: the direct non-blank bills of each direct
// child of the given rows.
class TRecalcQdSlWalker {
public:
    explicit TRecalcQdSlWalker(TFileDataHandler& fd)
        : FD(fd)
        , F(fd.Fields())
        , FSlZtb(IsSlQdZtb(fd))
    {
    }

    // Results gather in a member that is not cleared, so a walker is meant for a single call.
    QList<TSFRowItem*> Bills()
    {
        TSFRowItem* qtGc = FD.QtGc();
        if (!qtGc)
            return {};
        Level(qtGc);
        return FBills;
    }

private:
    void Level(TSFRowItem* gc)
    {
        // A DwGc row ends the descent. Its measures and other items are child rows, whereas the
        // DxGc and QtGc rows below keep theirs as aggregate objects.
        if (IsRowOf(FD, gc, ClassId::DwGc)) {
            BillsOfChildren(FirstChildOf(FD, gc, ClassId::FbFx));
            BillsOfChildren(FirstChildOf(FD, FirstChildOf(FD, gc, ClassId::Cs), ClassId::DjCs));
            if (FSlZtb)
                OtherItems(FirstChildOf(FD, gc, ClassId::QtXm));
            return;
        }
        if (IsRowOf(FD, gc, ClassId::DxGc)) {
            BillsOfChildren(FirstChildOf(FD, gc->QueryAggObj(F.DxGc.Cs), ClassId::DjCs));
            if (FSlZtb)
                OtherItems(gc->QueryAggObj(F.DxGc.QtXm));
        } else if (IsRowOf(FD, gc, ClassId::QtGc)) {
            BillsOfChildren(FirstChildOf(FD, gc->QueryAggObj(F.QtGc.Cs), ClassId::DjCs));
            if (FSlZtb)
                OtherItems(gc->QueryAggObj(F.QtGc.QtXm));
        } else {
            // A row of another class stops this branch, so nothing below it is visited.
            return;
        }
        for (int i = 0; i < gc->Count(); ++i)
            Level(gc->GetChildren(i));
    }

    void BillsOfChildren(TSFRowItem* root)
    {
        for (int i = 0; root && i < root->Count(); ++i)
            DirectBills(root->GetChildren(i));
    }

    void DirectBills(TSFRowItem* parent)
    {
        for (int i = 0; parent && i < parent->Count(); ++i)
            if (TSFRowItem* row = parent->GetChildren(i);
                IsRowOf(FD, row, ClassId::Qd) && !row->RowState().Has(rsBlank))
                FBills << row;
    }

    // The bills of the division that opens the first other-items category of class 4.
    void OtherItems(TSFRowItem* qtXm)
    {
        // The search ends at the first category of class 4, even when that one does not open with
        // a division. A second category of the same class is not looked at.
        for (int i = 0; qtXm && i < qtXm->Count(); ++i) {
            TSFRowItem* fl = qtXm->GetChildren(i);
            if (!IsRowOf(FD, fl, ClassId::QtXmFl) || fl->GetPropAsInteger(F.QtXmFl.Lb) != 4)
                continue;
            if (fl->Count() > 0 && IsRowOf(FD, fl->GetChildren(0), ClassId::Fb))
                DirectBills(fl->GetChildren(0));
            return;
        }
    }

    TFileDataHandler& FD;
    const file_schema::TFields& F;
    bool FSlZtb;
    QList<TSFRowItem*> FBills;
};

// Pre-order over a library tree: the first bill row whose Key is `key`.
TSFRowItem* FindLibQdByKey(TSysDataHandler& lib, TSFRowItem* row, const QString& key)
{
    if (!row)
        return nullptr;
    if (lib.HasSchema() && lib.IsClass(row, sys_schema::ClassId::Qd)
        && row->GetPropAsString(lib.Fields().Qd.Key) == key)
        return row;
    for (int i = 0; i < row->Count(); ++i)
        if (TSFRowItem* found = FindLibQdByKey(lib, row->GetChildren(i), key))
            return found;
    return nullptr;
}

// A bill row of the library by its key; null for a row of another class.
TSFRowItem* LibQdOfKey(TSysDataHandler& lib, const QString& key)
{
    // Without a schema the class cannot be checked, and the row found is returned as it is.
    TSFRowItem* row = lib.FindRow(key);
    if (row && lib.HasSchema() && !lib.IsClass(row, sys_schema::ClassId::Qd))
        return nullptr;
    return row;
}

} // namespace qd_sl

using namespace qd_sl;

// ---- quantities

void TQdDataImp::RoundQdSl(TSFRowItem* row, double& value)
{
    // A precision found for the row takes priority over the file's own formatting. With a
    // precision of 2, 12.3456 becomes 12.35. A precision outside 0 to 15 leaves the value
    // unrounded, and the file's formatting is skipped then too.
    int prec = 0;
    if (GetQdGclJd(FFileData, row, prec)) {
        if (prec >= 0 && prec <= 15)
            value = FloatRound(uint16_t(prec), value);
        return;
    }
    if (!IsGlQdFile(FFileData) || IsQtHy(FFileData))
        value = FFileData.Ztb_FormatSl(value);
    else
        value = FFileData.Ztb_FormatGlQdSl(value);
}

// Returns an error text, or an empty one on success, and puts the quantity into value. An empty
// expression is no error and gives 0, and a failure leaves value at 0 as well.
QString TQdDataImp::CalcSl(TSFRowItem* qdRow, const QString& expr, double& value, bool ignoreDwl)
{
    value = 0;
    QString text = expr.trimmed();
    if (text.isEmpty() || !qdRow)
        return {};
    double result = 0;
    // A plain number skips the evaluator. Other text first has the Chinese full stop replaced by a
    // decimal point, so "3。5*2" is evaluated as "3.5*2".
    if (!TryStrToFloatLocale(text, result)) {
        text.replace(QChar(u'。'), QChar(u'.'));
        const QString error = FFileData.DeSlExpr() ? FFileData.DeSlExpr()->Calc(qdRow, text, result, false)
                                                   : IllegalCharsText;
        // The evaluator may also refuse a text without a message and answer 0.
        if (!error.isEmpty() || !std::isfinite(result) || (result == 0 && !IsValidExprText(qdRow, text)))
            return IllegalCharsText;
    }
    // The check above covers evaluated texts, so this one is needed for a plain number that parses
    // to an infinite or undefined value.
    if (!std::isfinite(result))
        return IllegalCharsText;
    value = result;
    if (value == 0)
        return {};
    // The expression gives the full amount and the bill stores it per unit amount. A result of
    // 1250 with a Dwl of 100 becomes 12.5 and is rounded after the division, not before.
    const int dwl = qdRow->GetPropAsInteger(FFileData.Fields().Qd.Dwl);
    if (dwl != 0 && !ignoreDwl)
        value /= dwl;
    RoundQdSl(qdRow, value);
    return {};
}

void TQdDataImp::RecalcSl(TSFRowItem* qdRow)
{
    if (!IsQd(qdRow))
        return;
    const file_schema::TQdFields& q = FFileData.Fields().Qd;
    double value = 0;
    const QString error = FFileData.QdImp()->CalcSl(qdRow, qdRow->GetPropAsString(q.SlExpr), value, false);
    // An expression that fails leaves the stored quantity as it was, and an equal result causes no
    // edit.
    if (!error.isEmpty() || value == qdRow->GetPropAsFloat(q.Sl))
        return;
    PostChanged(FFileData, qdRow, {{q.Sl, value}});
}

void TQdDataImp::RecalcAllQdSl()
{
    const file_schema::TQdFields& q = FFileData.Fields().Qd;
    IQdDataImp* imp = FFileData.QdImp().get();
    // The bills are collected into a list of their own before the first one is written, so the
    // edits do not disturb the walk.
    for (TSFRowItem* qd : TRecalcQdSlWalker(FFileData).Bills()) {
        // The custom precision flag is cleared before the recalculation, so that the rounding
        // already sees the row without it.
        if (qd->GetPropAsBoolean(q.IsGclJdCustomed))
            PostChanged(FFileData, qd, {{q.IsGclJdCustomed, false}});
        (imp ? imp : this)->RecalcSl(qd);
    }
}

// ---- the system bill library

TSFRowItem* TQdDataImp::FindSysQdRowByBh(const QString& qdBh)
{
    std::shared_ptr<TSysDataHandler> lib = FFileData.SysQdData();
    if (!lib || qdBh.isEmpty())
        return nullptr;
    // The full code is tried first. If "010101001002" is not found, the last 3 characters are cut
    // off and "010101001" is tried; a code of 9 characters or fewer gets no second attempt.
    if (TSFRowItem* row = LibQdOfKey(*lib, qdBh))
        return row;
    // A code with its sequence number: the library code before it.
    if (qdBh.size() > 9)
        return LibQdOfKey(*lib, qdBh.left(qdBh.size() - 3));
    return nullptr;
}

TSFRowItem* TQdDataImp::FindSysQdRow(TSFRowItem* fileRow)
{
    TSFRowItem* qd = fileRow;
    // The climb passes through norms and resources only. Starting from another kind of row, such
    // as a division, gives null.
    while (qd && !IsQd(qd)) {
        if (!IsRowOf(FFileData, qd, ClassId::De) && !IsRowOf(FFileData, qd, ClassId::FxGlj))
            return nullptr;
        qd = qd->SFParent();
    }
    if (!qd)
        return nullptr;
    const file_schema::TFields& f = FFileData.Fields();
    if (!IsGlQdFile(FFileData))
        return FindSysQdRowByBh(qd->GetPropAsString(f.Qd.Bh));
    const int kind = qd->GetPropAsInteger(f.Qd.Kind);
    QString s = qd->GetPropAsString(f.Qd.OrigBh);
    // In a road-works file a kind other than 0 and dgkGl is looked up in a separate library by its
    // OrigBh, without building a full code.
    if (kind != 0 && kind != int(dgkGl)) {
        std::shared_ptr<TSysDataHandler> lib13 = FFileData.GetSysDB(jgk13Qd);
        return lib13 ? LibQdOfKey(*lib13, s) : nullptr;
    }
    if (s.isEmpty() || s.startsWith(u'-'))
        s = qd->GetPropAsString(f.Qd.Bh);
    if (s.startsWith(u'-')) {
        // The full code: the relative codes of the enclosing divisions, then the code of the
        // first row above that is not such a division.
        TSFRowItem* row = qd->SFParent();
        // A bill "-a" below division "-1" below division "203" grows from "-a" to "-1-a" in the
        // loop and to "203-1-a" after it. A division code that already occurs in the text is not
        // added again.
        while (row && IsRowOf(FFileData, row, ClassId::Fb) && row->GetPropAsString(f.Fb.ShowBh).startsWith(u'-')) {
            const QString showBh = row->GetPropAsString(f.Fb.ShowBh);
            if (!s.contains(showBh))
                s.prepend(showBh);
            row = row->SFParent();
        }
        if (row && IsRowOf(FFileData, row, ClassId::Fb))
            s.prepend(row->GetPropAsString(f.Fb.ShowBh));
    }
    // The assembled code is compared with the Key field across the library tree, and the first
    // match in tree order is returned.
    std::shared_ptr<TSysDataHandler> lib = FFileData.SysQdData();
    return lib ? FindLibQdByKey(*lib, lib->DataRoot(), s) : nullptr;
}

QString TQdDataImp::GetQdSysDw(TSFRowItem* qdRow)
{
    if (!IsQd(qdRow))
        return {};
    const file_schema::TQdFields& q = FFileData.Fields().Qd;
    // FillAsTemp gives temporary bills this kind, and for them the library is not asked.
    if (qdRow->GetPropAsInteger(q.Kind) == int(dgkLs))
        return {};
    std::shared_ptr<TSysDataHandler> lib = FFileData.SysQdData();
    TSFRowItem* libQd = lib ? LibQdOfKey(*lib, qdRow->GetPropAsString(q.SysKey)) : nullptr;
    return libQd && lib->HasSchema() ? libQd->GetPropAsString(lib->Fields().Qd.Dw) : QString();
}

// ---- tender control

bool TQdDataImp::IsControlledQd(TSFRowItem* qdRow)
{
    if (!IsQd(qdRow))
        return false;
    const file_schema::TFields& f = FFileData.Fields();
    const TQdMarks marks = TQdMarks::FromBits(uint64_t(qdRow->GetPropAsInteger(f.Qd.Mark)));
    // The bill's own mark settles the question. A bill marked qmCgZmParent counts as controlled
    // when at least one of its direct norms is controlled and has a quantity above 0.
    if (marks.Contains(qmControled))
        return true;
    if (!marks.Contains(qmCgZmParent))
        return false;
    for (int i = 0; i < qdRow->Count(); ++i)
        if (TSFRowItem* child = qdRow->GetChildren(i); IsRowOf(FFileData, child, ClassId::De)
            && child->GetPropAsFloat(f.De.Gcl) > 0 && IsControlledDe(child))
            return true;
    return false;
}

bool TQdDataImp::HasControlledQd(TSFRowItem* parentRow)
{
    // Looks at the direct children alone, so a controlled bill inside a nested division is not
    // found from here.
    for (int i = 0; parentRow && i < parentRow->Count(); ++i)
        if (TSFRowItem* child = parentRow->GetChildren(i); IsQd(child) && IsControlledQd(child))
            return true;
    return false;
}

void TQdDataImp::ClearZBClMarks(TSFRowItem* qdRow)
{
    // The tender-material marks live in the bill's resource summary; its object clears them.
    if (!IsQd(qdRow) || !qdRow->QueryAggObj(FFileData.Fields().Qd.GljHz))
        return;
}

// ---- the five dynamic quantity-detail columns

void TQdDataImp::CreateGclMxFields()
{
    TSFClass* qd = FFileData.Class(ClassId::Qd);
    const file_schema::TFields& f = FFileData.Fields();
    const file_schema::TGclMxFields& gclMx = f.GclMx;
    TSFRowField* listField = f.Qd.GclMx;
    for (int i = 1; i <= GclMxFieldCount; ++i) {
        TSFRowField* field = TSFRowField::CreateNew(qd, sftFloat, rfoCalc, GclMxFieldPrefix() + QString::number(i));
        // The column finds its detail line by caption each time it is calculated, so
        // UpdateGclMxFields can change what it shows just by renaming it. When two lines share a
        // name the first one supplies the value, and without a match the column shows 0.
        field->OnCalcField = [gclMx, listField](TSFRowItem* row, TSFRowField* column) {
            TSFRowItem* list = row->QueryAggObj(listField);
            const QString& caption = column->Caption();
            for (int j = 0; list && j < list->Count(); ++j)
                if (TSFRowItem* line = list->GetChildren(j); line->GetPropAsString(gclMx.Mc) == caption)
                    return TSVariant(line->GetPropAsFloat(gclMx.Jsz));
            return TSVariant(0.0);
        };
        FGclMxFields.append(field);
    }
}

void TQdDataImp::UpdateGclMxFields()
{
    // With three names the remaining columns get an empty caption. Names beyond the number of
    // columns stay in the caption list but have no column.
    FGclMxCaptions = FFileData.FindAllGclMxItems();
    for (int i = 0; i < FGclMxFields.size(); ++i)
        FGclMxFields[i]->SetCaption(i < FGclMxCaptions.size() ? FGclMxCaptions[i] : QString());
}

TSFRowField* TQdDataImp::GetGclMxField(const QString& caption)
{
    for (TSFRowField* field : std::as_const(FGclMxFields))
        if (field->Caption() == caption)
            return field;
    return nullptr;
}

bool TQdDataImp::IsDynGclMxField(const TSFRowField* field)
{
    return field && FGclMxFields.contains(const_cast<TSFRowField*>(field));
}

void TQdDataImp::SetGclMxItems(TSFRowItem* qdRow, const QStringList& items)
{
    if (!IsQd(qdRow))
        return;
    const file_schema::TFields& f = FFileData.Fields();
    TSFRowItem* list = qdRow->GetAggObj(f.Qd.GclMx);
    if (!list)
        return;
    // The order matters: the items are set first, then the list is marked valid, and the total is
    // read last so that it reflects the new items.
    FFileData.GclMxImp()->SetGclMxItems(list, items);
    PostChanged(FFileData, list, {{f.GclMxHj.IsValid, true}});
    const double total = list->GetPropAsFloat(f.GclMxHj.Jsz);
    // Expression and quantity take the same total, which replaces the expression the bill had
    // before.
    PostChanged(FFileData, qdRow, {{f.Qd.SlExpr, platform::FloatToText(total)}, {f.Qd.Sl, total}});
}

// ---- fee bases of fee bills

bool TQdDataImp::VerifyFyJs(TSFRowItem* sender, const QString& expr, QString& dyBds)
{
    // The output is cleared first, so a caller does not see an old text when no verifier is
    // available.
    dyBds.clear();
    TSFClass* qd = FFileData.Class(ClassId::Qd);
    auto* verifier = dynamic_cast<IFeeExprVerifier*>(qd ? qd->Calcor.get() : nullptr);
    if (!verifier)
        return false;
    const TGetRetExprFunc captions = [](TSFRowItem*, const QString& item, int) {
        // The whole identifier must match, so "#GC.E1" is not mistaken for "#GC.E114". An
        // identifier outside the table is shown unchanged.
        for (const auto& [id, caption] : FyJsCaptions)
            if (item == QStringView(id))
                return QString::fromUtf16(caption);
        return item;
    };
    return verifier->VerifyFyExpr(sender, expr, captions, dyBds);
}
