/*
 * Works out adjusted contents for the resource rows of one norm and an adjusted quantity for the
 * norm itself. The constructor takes a snapshot of the norm's coefficients and selected details,
 * so an object built before those change goes on using the old values. A resource row passes
 * through up to three steps that share one running content: the selected details, then the pipe
 * parameters, then the kind coefficient. The norm row takes a separate path that uses just the
 * quantity details. Both paths go through the same level-by-level sum, which relies on the
 * constructor having sorted the details by level.
 */
#include "uFxGljHlTz.h"

#include "uAllMark.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Bills.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDatahandle.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet.h"

#include <algorithm>
#include <cmath>

using file_schema::ClassId;

namespace {

// The coefficient letter of a resource kind: r labour, c material, j machine; none for others.
QChar HlTzKindLetter(int kind)
{
    switch (kind) {
    case 1:
        return u'r';
    case 2:
        return u'c';
    case 3:
        return u'j';
    default:
        return QChar();
    }
}

// An empty string on either side gives false, so a detail with an empty PcBj excludes no resource.
bool HlTzSharesChar(const QString& a, const QString& b)
{
    for (QChar ch : a)
        if (b.contains(ch))
            return true;
    return false;
}

// Writes the values in one edit; the edit is cancelled when anything raises.
void HlTzPost(TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
{
    TSFDataSet* ds = row->SFOwner();
    // Checked before the try block, so that CancelEdit runs only for an edit this call has opened.
    if (!ds || !ds->Edit(row))
        throw EFDImpException(QStringLiteral("数据节点传入数据不正确"));
    try {
        for (const auto& [field, value] : values)
            row->SetPropValue(field, value);
        ds->Post();
    } catch (...) {
        ds->CancelEdit();
        throw;
    }
}

} // namespace

TFxGljHlTz::TFxGljHlTz(TFileDataHandler& fileData, TSFRowItem* deRow)
    : TFileDataImpBase(fileData)
    , FDeRow(deRow)
{
    const file_schema::TFields& fs = FFileData.Fields();
    TSFClass* deClass = FFileData.Class(ClassId::De);
    // Climbs while the row is still a norm and stops at the first parent of another class. A norm
    // with 1.1 under a norm with 1.2 gives 1.1 * 1.2 = 1.32.
    for (TSFRowItem* de = deRow; de && de->SFClassDef() == deClass; de = de->SFParent()) {
        FRgXs *= de->GetPropAsFloat(fs.De.RgXs);
        FClXs *= de->GetPropAsFloat(fs.De.ClXs);
        FJxXs *= de->GetPropAsFloat(fs.De.JxXs);
    }
    FHsXsRootRow = deRow->QueryAggObj(fs.De.HsXs);
    TSFRowItems selected;
    if (FHsXsRootRow && GetSelectedDeTzMxRows(FFileData, deRow, selected)) {
        FHasHsMxList = true;
        TSFClass* mxClass = FFileData.Class(ClassId::XsTzMx);
        const auto& mx = fs.XsTzMx;
        auto add = [&](TSFRowItem* row) {
            FHsMxList.push_back({row->GetPropAsInteger(mx.JsCc), row->GetPropAsInteger(mx.TzLb),
                row->GetPropAsFloat(mx.Tzz), row->GetPropAsString(mx.MbDx).trimmed(),
                row->GetPropAsString(mx.PcBj)});
        };
        // A chosen option stands for its details.
        for (TSBaseRowItem* item : selected.ToArray()) {
            auto* row = static_cast<TSFRowItem*>(item);
            if (row->SFClassDef() == mxClass) {
                add(row);
                continue;
            }
            for (int i = 0; i < row->Count(); ++i)
                if (TSFRowItem* child = row->GetChildren(i); child->SFClassDef() == mxClass)
                    add(child);
        }
        // SumLevels notices a new level by comparing neighbours, so equal JsCc values must lie
        // together and in ascending order.
        std::stable_sort(FHsMxList.begin(), FHsMxList.end(), [](const TMx& a, const TMx& b) { return a.JsCc < b.JsCc; });
    }
    const QString bj = deRow->GetPropAsString(fs.De.Bj);
    FHasGdCs = bj.contains(u'c') || bj.contains(u'j');
    FDictRow = deRow->QueryAggObj(fs.De.NumDict);
    // The first entry with this key wins. Without one FJcRow stays null, which ApplyGdCs reads as
    // length 0.
    if (FDictRow)
        for (int i = 0; i < FDictRow->Count(); ++i)
            if (TSFRowItem* entry = FDictRow->GetChildren(i);
                entry->GetPropAsString(fs.NumDict.Key) == QStringLiteral("管道节长")) {
                FJcRow = entry;
                break;
            }
}

double TFxGljHlTz::KindXs(int kind) const
{
    switch (kind) {
    case 1:
        return FRgXs;
    case 2:
        return FClXs;
    case 3:
        return FJxXs;
    default:
        return 1;
    }
}

// Returns only the increase, not the new value. Details of one level all work on the same base,
// and the base grows by their sum when the next level starts. With base 10, factors 1.1 and 1.2 on
// level 1 add 1 and 2; a factor 1.1 on level 2 then works on 13 and adds 1.3, so the total is 4.3.
template <class Pred> double TFxGljHlTz::SumLevels(double base, bool otherIsBase, const Pred& applies) const
{
    if (FHsMxList.empty())
        return 0;
    int level = FHsMxList.front().JsCc;
    double levelSum = 0;
    double total = 0;
    for (const TMx& mx : FHsMxList) {
        if (!applies(mx))
            continue;
        if (mx.JsCc != level) {
            base += levelSum;
            level = mx.JsCc;
            levelSum = 0;
        }
        double increment = 0;
        if (mx.TzLb == 1)
            increment = base * (mx.Tzz - 1);
        else if (mx.TzLb == 2)
            increment = mx.Tzz;
        else if (otherIsBase)
            increment = base;
        levelSum += increment;
        total += increment;
    }
    return total;
}

// The increase is computed from the stored Hl and added to the caller's `hl`. The result is true
// even when no detail applies, so it means that details were considered, not that `hl` changed.
bool TFxGljHlTz::ApplyHsMx(TSFRowItem* fxGlj, double& hl) const
{
    const auto& f = FFileData.Fields().FxGlj;
    const QChar letter = HlTzKindLetter(fxGlj->GetPropAsInteger(f.Kind));
    const QString bj = fxGlj->GetPropAsString(f.Bj);
    const QString origBh = fxGlj->GetPropAsString(f.OrigBh);
    hl += SumLevels(fxGlj->GetPropAsFloat(f.Hl), false, [&](const TMx& mx) {
        if (HlTzSharesChar(mx.PcBj, bj))
            return false;
        const TMarkChars marks = MarksOfStr(mx.MbDx);
        // A target with marks is matched by kind letter alone; its text is then never compared
        // with the resource code.
        if (!marks.IsEmpty())
            return !letter.isNull() && marks.Contains(letter);
        // The target may be the whole code or, for codes longer than eight characters, the first
        // eight: "12345678" also matches "12345678-1". The empty check keeps a blank target from
        // matching a resource with a blank code.
        return !mx.MbDx.isEmpty()
            && (mx.MbDx == origBh || (origBh.size() > 8 && QStringView(origBh).left(8) == mx.MbDx));
    });
    return true;
}

bool TFxGljHlTz::ApplyGdCs(TSFRowItem* fxGlj, double& hl) const
{
    const auto& f = FFileData.Fields().FxGlj;
    if (IsZcSbFxGlj(FFileData, fxGlj)) {
        const double sysHl = fxGlj->GetPropAsFloat(f.SysHl);
        if (sysHl == 0)
            return false;
        // A content less than 20% away from SysHl snaps back to it: with SysHl 10, 11 becomes 10,
        // while 13 goes on to the next test. The zero check above protects this division.
        if (std::abs(hl - sysHl) / std::abs(sysHl) < 0.2) {
            const bool changed = hl != sysHl;
            hl = sysHl;
            return changed;
        }
        if (fxGlj->GetPropAsString(f.Bj).contains(u'P')) {
            // Only the part beyond SysHl is scaled: SysHl 10 and content 13 give 10 + 3 * 1.06 =
            // 13.18.
            hl = sysHl + (hl - sysHl) * 1.06;
            return true;
        }
        return false;
    }
    const double jc = FJcRow ? FJcRow->GetPropAsFloat(FFileData.Fields().NumDict.Value) : 0;
    if (hl == 0 || jc == 0)
        return false;
    // Scales inversely with the length from the dictionary: content 2 at length 4 becomes 2 * 5 /
    // 4 = 2.5.
    hl = hl * 5 / jc;
    return true;
}

bool TFxGljHlTz::ApplyKindXs(TSFRowItem* fxGlj, double& hl) const
{
    const auto& f = FFileData.Fields().FxGlj;
    const int kind = fxGlj->GetPropAsInteger(f.Kind);
    if (kind < 1 || kind > 3)
        return false;
    const double xs = KindXs(kind);
    // With a coefficient of 1 the result still reports true when the content differs from SysHl,
    // although the multiplication changes nothing.
    if (xs == 1 && fxGlj->GetPropAsFloat(f.SysHl) == hl)
        return false;
    hl *= xs;
    return true;
}

bool TFxGljHlTz::CalcTzHl(TSFRowItem* fxGlj, double& hl)
{
    if (!fxGlj || fxGlj->SFClassDef() != FFileData.Class(ClassId::FxGlj))
        return false;
    bool result = false;
    if (FHasHsMxList)
        result = ApplyHsMx(fxGlj, hl);
    // The call stands left of `||` here and below, so that an earlier true cannot short-circuit
    // the step and skip its change to `hl`.
    if (FHasGdCs)
        result = ApplyGdCs(fxGlj, hl) || result;
    return ApplyKindXs(fxGlj, hl) || result;
}

void TFxGljHlTz::ApplyGclXs(bool flag)
{
    const file_schema::TFields& fs = FFileData.Fields();
    const auto& f = fs.De;
    IDeDataImp& de = *FFileData.DeImp();
    auto isQuantity = [](const TMx& mx) { return MarksOfStr(mx.MbDx).Contains(u'g'); };
    // Without a quantity detail, or when the details add up to 0 further down, the quantity is
    // simply recomputed from its expression.
    if (std::none_of(FHsMxList.begin(), FHsMxList.end(), isQuantity)) {
        de.UpdateSlByExpr(FDeRow, false);
        return;
    }
    TSFRowItem* parent = FDeRow->SFParent();
    TSFRowItem* parentDe = parent && parent->SFClassDef() == FFileData.Class(ClassId::De) ? parent : nullptr;
    const double parentGcl = parentDe ? parentDe->GetPropAsFloat(f.Gcl) : 0;
    double q = 0;
    if (FDeRow->GetPropAsBoolean(f.IsSrSl) && parentDe) {
        if (!flag)
            return;
        q = de.GetSlExprValue(FDeRow);
        if (parentGcl != 0)
            q /= parentGcl;
    } else {
        q = de.GetSlExprValue(FDeRow);
    }
    // Here a detail that is neither factor nor addend adds the base once more. A quantity of 100
    // with a single factor 1.2 gives 20, so q becomes 120.
    const double total = SumLevels(q, true, isQuantity);
    if (total == 0) {
        de.UpdateSlByExpr(FDeRow, false);
        return;
    }
    q += total;
    TSFDataSet* ds = FDeRow->SFOwner();
    if (!ds || !ds->Edit(FDeRow))
        throw EFDImpException(QStringLiteral("数据节点传入数据不正确"));
    try {
        if (FDeRow->GetPropAsBoolean(f.IsSrSl))
            FDeRow->SetPropAsBoolean(f.IsSrSl, false);
        const bool underDivision = parent
            && (parent->SFClassDef() == FFileData.Class(ClassId::Fb) || parent->SFClassDef() == FFileData.Class(ClassId::FbFx)
                || parent->SFClassDef() == FFileData.Class(ClassId::Qd));
        if (underDivision && FDeRow->GetPropAsFloat(f.SlYz) == 0)
            FDeRow->SetPropAsFloat(f.SlYz, 1);
        // parentGcl is also 0 when the parent is not a norm; Sl then keeps its value and only TzSl
        // takes the result.
        if (parentGcl != 0)
            FDeRow->SetPropAsFloat(f.Sl, q / parentGcl);
        FDeRow->SetPropAsFloat(f.TzSl, q);
        ds->Post();
    } catch (...) {
        ds->CancelEdit();
        throw;
    }
}

bool TFxGljHlTz::ApplyTzHl(TSFRowItem* row, bool flag)
{
    if (!row)
        return false;
    const file_schema::TFields& fs = FFileData.Fields();
    if (row->SFClassDef() == FFileData.Class(ClassId::FxGlj)) {
        const auto& f = fs.FxGlj;
        if (row->GetPropAsBoolean(f.IsSrSl) || IsZcSbMark(row->GetPropAsString(f.Bj)))
            return false;
        double hl = row->GetPropAsFloat(f.Hl);
        const bool adjusted = CalcTzHl(row, hl);
        // Skips the edit when the stored value already matches, yet still passes on whether an
        // adjustment applied.
        if (row->GetPropAsFloat(f.TzHl) == hl)
            return adjusted;
        HlTzPost(row, {{f.TzHl, hl}});
        return true;
    }
    // Only the norm this object was built for is accepted; its coefficients would not fit another
    // one. UpdateSlYz runs after the quantity has been dealt with.
    if (row == FDeRow && FHasHsMxList) {
        ApplyGclXs(flag);
        FFileData.DeImp()->UpdateSlYz(FDeRow, true);
        return true;
    }
    return false;
}
