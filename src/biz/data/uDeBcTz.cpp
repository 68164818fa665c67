/*
 * The gap between a norm's current and target price is split over its cost parts, and each share
 * becomes the quantity of a resource costing 1 元. The public calls run through Guarded into the Do
 * methods, which read the stored parts, compute the differences and hand them to AddBcDiff. That
 * method changes a fitting line below the norm or lets CreateBcFxRow build one, with its resource
 * when the project has none. Changes leave their undo steps in FUndo, which Guarded runs backwards
 * on an exception. The norm's own price fields are read here but not written.
 */
#include "uDeBcTz.h"

#include "uFileDataHelper.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"
#include "uIntf_FileDataImps.h"
#include "uNumberText.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"

#include <cmath>
#include <functional>

using file_schema::ClassId;

namespace {

// The mark of a resource priced by the percentage materials of its norm.
constexpr QChar BcPercentMark = u'0';

// Writes the values in one edit; the edit is cancelled when anything raises.
template <class F> void BcEditAndPost(TSFRowItem* row, const F& write)
{
    TSFDataSet* ds = row->SFOwner();
    // A refused edit raises instead of returning quietly, because inside Guarded the exception is
    // what starts the undo.
    if (!ds || !ds->Edit(row))
        throw EFDImpException(QStringLiteral("数据节点传入数据不正确"));
    try {
        write();
        ds->Post();
    } catch (...) {
        ds->CancelEdit();
        throw;
    }
}

} // namespace

TDeBcTz::TDeBcTz(TFileDataHandler& fileData, TSFRowItem* deRow)
    : TFileDataImpBase(fileData)
    , FDeRow(deRow)
{
}

void TDeBcTz::RemoveRow(TSFRowItem* row)
{
    TSFRowItem* parent = row ? row->SFParent() : nullptr;
    // An undo step may meet a row that is already gone from its parent or invalid; it is then left
    // alone.
    if (!parent || row->Invalid())
        return;
    for (int i = parent->Count() - 1; i >= 0; --i)
        if (parent->GetChildren(i) == row) {
            parent->DeleteItem(i);
            return;
        }
}

template <class F> void TDeBcTz::Guarded(const F& adjust)
{
    FUndo.clear();
    try {
        adjust();
    } catch (...) {
        TSFDataSet& ds = FFileData.sdFile();
        // The open edit is closed first, because the undo steps below open edits of their own.
        if (ds.EditingObj())
            ds.CancelEdit();
        // Newest first matters: the line below the norm must go before the resource it refers to,
        // since the resource's undo step removes it only when nothing refers to it any more.
        for (auto undo = FUndo.rbegin(); undo != FUndo.rend(); ++undo) {
            try {
                (*undo)();
            } catch (...) {
                // The remaining changes are still taken back.
                if (ds.EditingObj())
                    ds.CancelEdit();
            }
        }
        FUndo.clear();
        throw;
    }
    FUndo.clear();
}

QString TDeBcTz::BcCode(TDeGljKind kind)
{
    switch (kind) {
    case dgkRg:
        return QStringLiteral("R0069");
    case dgkJx:
        return QStringLiteral("J0021");
    default:
        return QStringLiteral("CB149");
    }
}

QString TDeBcTz::BcName(TDeGljKind kind)
{
    return QStringLiteral("%1费调整").arg(DeGljKindName(kind));
}

double TDeBcTz::CalcPartDiff(double part, double newTotal, double oldTotal)
{
    // The part's proportional share of the change, to 4 decimals. With a part of 30 and a total
    // going from 100 to 120 the result is 120 * 30 / 100 - 30 = 6. The old total must not be 0;
    // both callers return early in that case.
    return FloatRound(4, newTotal * part / oldTotal - part);
}

bool TDeBcTz::HasBfbCl()
{
    const auto& f = FFileData.Fields().FxGlj;
    TSFClass* fxClass = FFileData.Class(ClassId::FxGlj);
    for (int i = 0; i < FDeRow->Count(); ++i) {
        TSFRowItem* row = FDeRow->GetChildren(i);
        // One direct child with a non-zero content and a fitting mark is enough. The answer
        // decides whether the difference resources get BcPercentMark.
        if (row->SFClassDef() == fxClass && row->GetPropAsFloat(f.Hl) != 0 && IsZcSbMark(row->GetPropAsString(f.Bj)))
            return true;
    }
    return false;
}

bool TDeBcTz::HasE5FeeRow()
{
    TSFRowItem* fyb = FDeRow->QueryAggObj(FFileData.Fields().De.Fyb);
    if (!fyb)
        return false;
    TSFClass* fyhClass = FFileData.Class(ClassId::Fyh);
    TSFRowField* jss = FFileData.Fields().Fyh.Jss;
    // Fee rows can be nested, so the search goes down through the whole fee table and stops at the
    // first hit.
    std::function<bool(TSFRowItem*)> search = [&](TSFRowItem* parent) {
        for (int i = 0; i < parent->Count(); ++i) {
            TSFRowItem* row = parent->GetChildren(i);
            if (row->SFClassDef() == fyhClass && row->GetPropAsString(jss).contains(QStringLiteral("E5")))
                return true;
            if (search(row))
                return true;
        }
        return false;
    };
    return search(fyb);
}

TSFRowItem* TDeBcTz::FindBcFxRow(TDeGljKind kind)
{
    const auto& f = FFileData.Fields().FxGlj;
    TSFClass* fxClass = FFileData.Class(ClassId::FxGlj);
    const QString name = BcName(kind);
    TSFRowItem* best = nullptr;
    // Starting at -1 lets a row with an unrelated name (score 0) still be taken when nothing
    // better exists. An exact name scores 2, a name containing the other 1, and on a tie the
    // earlier row stays.
    int bestScore = -1;
    for (int i = 0; i < FDeRow->Count(); ++i) {
        TSFRowItem* row = FDeRow->GetChildren(i);
        if (row->SFClassDef() != fxClass || row->GetPropAsInteger(f.Kind) != int(kind))
            continue;
        const QString bj = row->GetPropAsString(f.Bj);
        // A difference line must cost exactly 1 per 元, otherwise its content would not equal the
        // amount of money added. Lines with braces in their mark are passed over.
        if (row->GetPropAsFloat(f.Dj) != 1 || row->GetPropAsString(f.Dw) != QStringLiteral("元") || bj.contains(u'{')
            || bj.contains(u'}'))
            continue;
        const QString mc = row->GetPropAsString(f.Mc).trimmed();
        const int score = mc == name ? 2 : (mc.contains(name) || (!mc.isEmpty() && name.contains(mc))) ? 1 : 0;
        if (score > bestScore) {
            best = row;
            bestScore = score;
        }
    }
    return best;
}

void TDeBcTz::AddPercentMark(TSFRowItem* glj)
{
    TSFRowField* bj = FFileData.Fields().Glj.Bj;
    if (!glj || glj->GetPropAsString(bj).contains(BcPercentMark))
        return;
    const QString old = glj->GetPropAsString(bj);
    BcEditAndPost(glj, [&] { glj->SetPropAsString(bj, old + BcPercentMark); });
    FUndo.push_back([glj, bj, old] { BcEditAndPost(glj, [&] { glj->SetPropAsString(bj, old); }); });
}

TSFRowItem* TDeBcTz::ProjectGljOf(const QString& code, TDeGljKind kind)
{
    const auto& f = FFileData.Fields().Glj;
    TSFClass* gljClass = FFileData.Class(ClassId::Glj);
    auto fits = [&](TSFRowItem* row) {
        return row && row->SFClassDef() == gljClass && !row->RowState().Has(rsBlank)
            && row->GetPropAsString(f.Bh) == code && row->GetPropAsInteger(f.Kind) == int(kind);
    };
    // The lookup by code is tried first, but its hit may be of another class, kind or a blank row,
    // so it has to pass the same test as the rows of the tree search.
    TSFRowItem* row = FFileData.sdFile().FindObject(code, true);
    if (fits(row))
        return row;
    std::function<TSFRowItem*(TSFRowItem*)> search = [&](TSFRowItem* parent) -> TSFRowItem* {
        for (int i = 0; parent && i < parent->Count(); ++i) {
            TSFRowItem* child = parent->GetChildren(i);
            if (fits(child))
                return child;
            // Resource rows are not descended into; the search goes on through the grouping rows
            // around them.
            if (child->SFClassDef() != gljClass)
                if (TSFRowItem* found = search(child))
                    return found;
        }
        return nullptr;
    };
    return search(FFileData.GljRoot());
}

TSFRowItem* TDeBcTz::CreateBcFxRow(TDeGljKind kind, bool mark, double amount, const QString& code)
{
    TSFRowItem* glj = ProjectGljOf(code, kind);
    if (glj) {
        if (mark)
            AddPercentMark(glj);
    } else {
        IGljBuilder& builder = *FFileData.GljBuilder();
        IGljKeyInfoPtr key;
        TSFRowItem* libRow = nullptr;
        if (const ISysServicePtr& service = FFileData.SysService())
            if (std::shared_ptr<TSysDataHandler> de2k = service->GetDe2KData())
                if (TSFRowItem* row = de2k->FindRow(code); row && de2k->IsClass(row, sys_schema::ClassId::Glj))
                    libRow = row;
        if (libRow) {
            // A library row with this code supplies the key data; without one the key is filled by
            // hand with code, kind and name. The kind asked for wins over the library's just
            // below.
            builder.BuildKeyInfoWith(FDeRow, libRow, key);
        } else {
            builder.BuildKeyInfo(key);
            key->SetOrigBh(code);
            key->SetKind(kind);
            key->SetMc(BcName(kind));
        }
        if (key->Kind() != kind)
            key->SetKind(kind);
        // The mark goes onto the key before Find, so the search and a newly built resource both
        // use the marked key.
        if (mark && !key->Bj().contains(BcPercentMark))
            key->SetBj(key->Bj() + BcPercentMark);
        // As FindAndBuild(key, False, False), knowing whether the resource is new.
        glj = builder.Find(*key);
        if (!glj) {
            glj = builder.Build(*key);
            if (!glj)
                return nullptr;
            FUndo.push_back([this, glj] {
                // Another row may have come to use the new resource, so it is removed only while
                // nothing refers to it.
                if (!FFileData.sdFile().HaveRefer(glj))
                    RemoveRow(glj);
            });
        }
        TSFRowField* sbKind = FFileData.Fields().Glj.SbKind;
        if (kind == dgkSb && glj->GetPropAsInteger(sbKind) == 0) {
            BcEditAndPost(glj, [&] { glj->SetPropAsInteger(sbKind, 1); });
            FUndo.push_back([glj, sbKind] { BcEditAndPost(glj, [&] { glj->SetPropAsInteger(sbKind, 0); }); });
        }
    }

    const auto& f = FFileData.Fields().FxGlj;
    TSFRowItem* row = FDeRow->Add(FFileData.Class(ClassId::FxGlj));
    if (!row)
        return nullptr;
    FUndo.push_back([row] { RemoveRow(row); });
    TSFDataSet& ds = FFileData.sdFile();
    try {
        if (!ds.Edit(row))
            throw EFDImpException(QStringLiteral("数据节点传入数据不正确"));
        row->SetPropAsString(f.Bh, glj->GetPropAsString(FFileData.Fields().Glj.Bh));
        row->SetPropAsInteger(f.Kind, int(kind));
        // Expression and content are written together, because TDeDataImp::UpdateSlByExpr
        // recomputes the content from the expression and would otherwise replace the amount.
        row->SetPropAsString(f.HlExpr, platform::FloatToText(amount));
        row->SetPropAsFloat(f.Hl, amount);
        ds.Post();
    } catch (...) {
        // No half-made line stays below the norm.
        if (ds.EditingObj() == row)
            ds.CancelEdit();
        throw;
    }
    // The new line still lacks the quantity factor of its norm; passing false sets it on the line
    // itself as well as on rows below it.
    FFileData.DeImp()->UpdateSlYz(row, false);
    return row;
}

void TDeBcTz::AddBcDiff(TDeGljKind kind, bool mark, double amount, const QString& code)
{
    if (amount == 0)
        return;
    TSFRowItem* row = FindBcFxRow(kind);
    if (!row) {
        CreateBcFxRow(kind, mark, amount, code);
        return;
    }
    const auto& f = FFileData.Fields().FxGlj;
    // The amount is added to the adjusted content TzHl, so repeated adjustments build up on one
    // line: 5 already there and 3 more give 8.
    const double hl = amount + row->GetPropAsFloat(f.TzHl);
    const QString oldExpr = row->GetPropAsString(f.HlExpr);
    const double oldHl = row->GetPropAsFloat(f.Hl);
    const double oldTzHl = row->GetPropAsFloat(f.TzHl);
    // The old values are captured before the edit. TzHl is put back after Hl, so its own old value
    // is the last one written.
    FUndo.push_back([row, fields = &f, oldExpr, oldHl, oldTzHl] {
        BcEditAndPost(row, [&] {
            row->SetPropAsString(fields->HlExpr, oldExpr);
            row->SetPropAsFloat(fields->Hl, oldHl);
            row->SetPropAsFloat(fields->TzHl, oldTzHl);
        });
    });
    BcEditAndPost(row, [&] {
        row->SetPropAsString(f.HlExpr, platform::FloatToText(hl));
        row->SetPropAsFloat(f.Hl, hl);
    });
    if (mark)
        AddPercentMark(GetGljOfRow(FFileData, row));
}

void TDeBcTz::AdjustZhDj(double newZhDj)
{
    Guarded([&] { DoAdjustZhDj(newZhDj); });
}

void TDeBcTz::DoAdjustZhDj(double newZhDj)
{
    const auto& f = FFileData.Fields().De;
    const double zhDj = FDeRow->GetPropAsFloat(f.ZhDj);
    // Without a current price there is no proportion to split by, so the norm stays unchanged.
    if (zhDj == 0)
        return;
    const bool mark = HasBfbCl();
    auto add = [&](TDeGljKind kind, double part) {
        const double diff = CalcPartDiff(part, newZhDj, zhDj);
        if (std::abs(diff) >= MinDiff)
            AddBcDiff(kind, mark, diff, BcCode(kind));
    };
    // The parts are read before any difference line changes them.
    const double rgf = FDeRow->GetPropAsFloat(f.Rgf);
    double clf = FDeRow->GetPropAsFloat(f.Clf);
    const double zcf = FDeRow->GetPropAsFloat(f.Zcf);
    const double jxf = FDeRow->GetPropAsFloat(f.Jxf);
    // Main material gets a line of its own only when the fee table has an E5 row. With 50 of
    // material including 20 of main material and a price going from 100 to 110, the lines get 2
    // and 3 instead of a single 5. Taking zcf out of clf keeps it from being counted twice.
    const bool zcApart = clf != 0 && zcf != 0 && HasE5FeeRow();
    if (rgf != 0)
        add(dgkRg, rgf);
    if (clf != 0) {
        if (zcApart) {
            add(dgkZc, zcf);
            clf -= zcf;
        }
        add(dgkCl, clf);
    }
    if (jxf != 0)
        add(dgkJx, jxf);
}

void TDeBcTz::AdjustZjf(double newZjf, double newRgf, double newClf, double newJxf)
{
    Guarded([&] { DoAdjustZjf(newZjf, newRgf, newClf, newJxf); });
}

void TDeBcTz::DoAdjustZjf(double newZjf, double newRgf, double newClf, double newJxf)
{
    const auto& f = FFileData.Fields().De;
    const double rgf = FDeRow->GetPropAsFloat(f.Rgf);
    const double allClf = FDeRow->GetPropAsFloat(f.AllClf);
    const double clf = FDeRow->GetPropAsFloat(f.Clf);
    const double jxf = FDeRow->GetPropAsFloat(f.Jxf);
    const double total = rgf + allClf + jxf;
    if (total == 0)
        return;
    const bool mark = HasBfbCl();
    double sum = 0;
    // A given new value sets the difference directly, while a 0 means the part follows the total.
    // Going from 30 + 50 + 20 to 110 with labour given as 35 adds 5 for labour, 110 * 50 / 100 -
    // 50 = 5 for material and 2 for machine.
    auto part = [&](TDeGljKind kind, double oldValue, double newValue) {
        double diff = 0;
        if (newValue != 0)
            diff = SameValue(newValue, oldValue) ? 0 : FloatRound(4, newValue - oldValue);
        else if (oldValue != 0)
            diff = CalcPartDiff(oldValue, newZjf, total);
        if (std::abs(diff) >= MinDiff) {
            AddBcDiff(kind, mark, diff, BcCode(kind));
            // Differences below MinDiff are not counted in the sum, so they end up in the rest.
            sum += diff;
        }
    };
    part(dgkRg, rgf, newRgf);
    part(dgkCl, allClf, newClf);
    part(dgkJx, jxf, newJxf);
    // What the parts leave open, positive or negative. In the example above it is 110 - 100 - 12 =
    // -2, which goes to the material line.
    const double rest = FloatRound(4, newZjf - total - sum);
    if (std::abs(rest) < MinDiff)
        return;
    const TDeGljKind kind = clf != 0 ? dgkCl : jxf != 0 ? dgkJx : rgf != 0 ? dgkRg : dgkUnknown;
    if (kind != dgkUnknown)
        AddBcDiff(kind, mark, rest, BcCode(kind));
}

void TDeBcTz::AdjustKindDiff(TDeGljKind kind, double diff)
{
    // MinDiff is not applied here: any difference other than 0 is added, and without the
    // percentage mark.
    Guarded([&] { AddBcDiff(kind, false, diff, BcCode(kind)); });
}
