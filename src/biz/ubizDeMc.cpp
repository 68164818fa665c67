// The norm-name rule.
#include "ubizDeMc.h"

#include "uFileData.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Bills.h"
#include "uFileDataHelper_Resources.h"
#include "uSysDataHandle.h"

using file_schema::ClassId;

namespace {

bool IsOfClass(TFileDataHandler* fd, TSFRowItem* row, ClassId id)
{
    return fd && row && row->SFClassDef() == fd->Class(id);
}

bool IsNorm(TSFRowItem* row)
{
    return TdmlFileData::RowToFileType(row) == fotDe;
}

// A missing row or field counts as no star, so lookup results can be passed in untested.
bool HasStar(TSFRowItem* row, TSFRowField* bj)
{
    return row && bj && row->GetPropAsString(bj).contains(u'*');
}

// Clears the flag and leaves the business state however the build ends.
class TUpdatingGuard {
public:
    // The project must not be null; DoUpdateMc tests it before making the guard.
    TUpdatingGuard(TbizDeMc& biz, TFileDataHandler* fd) : FBiz(biz), FFD(fd)
    {
        // While this state is on, CanApplyRow answers false, so the rule's own writes do not
        // qualify a row for it again.
        FFD->BeginBizState(bsBizRun);
        FBiz.FUpdating = true;
    }
    ~TUpdatingGuard()
    {
        FBiz.FUpdating = false;
        FFD->EndBizState(bsBizRun);
    }
    // A copy would end the business state a second time.
    TUpdatingGuard(const TUpdatingGuard&) = delete;
    TUpdatingGuard& operator=(const TUpdatingGuard&) = delete;

private:
    TbizDeMc& FBiz;
    TFileDataHandler* FFD;
};

// Passes the class-level questions on to the static functions of TbizDeMc, so a row can be tested
// without creating a rule.
class TbizDeMcClass final : public TBizClassDesc {
public:
    std::unique_ptr<TBizBase> Create(TFileDataHandler* fd) const override { return std::make_unique<TbizDeMc>(fd); }
    bool CanApply(TSFRowItem* row, TFileDataHandler* fd) const override { return TbizDeMc::CanApplyRow(row, fd); }
    bool CanApplyOfAfterReadData(TSFRowItem* row, TFileDataHandler* fd) const override
    {
        return TbizDeMc::CanApplyRowOfAfterReadData(row, fd);
    }
};

} // namespace

TbizDeMc::TbizDeMc(TFileDataHandler* fd) : TBizBase(fd, ClassDesc()) { }

TBizClass TbizDeMc::ClassDesc()
{
    // One descriptor, built on the first call, serves all rules, so its address can stand for the
    // class.
    static const TbizDeMcClass desc;
    return &desc;
}

bool TbizDeMc::Adjust(TSFRowItem* row)
{
    TSFRowItem* parent = row ? row->SFParent() : nullptr;
    if (!parent || parent->RuntimeStates().Has(rrtDeleting))
        return false;
    TFileDataHandler* fd = FileDataOfRow(row);
    TSFRowItem* de = fd ? GetBizDeRow(*fd, row) : nullptr;
    return de && IsBizRowEnabled(de) && UpdateMc(de);
}

bool TbizDeMc::UpdateMc(TSFRowItem* row)
{
    TFileDataHandler* fd = FileDataOfRow(row);
    if (!fd)
        throw EBizException(QStringLiteral("数据节点传入数据不正确"));
    // FUpdating belongs to one object and starts false here, so it stops nested calls on this
    // object and not those on another rule.
    TbizDeMc biz(fd);
    return biz.DoUpdateMc(row);
}

bool TbizDeMc::CanAdjust(TBizID id)
{
    return id == BizID_RevertHl || id == BizID_WqdCl;
}

bool TbizDeMc::CanApplyRow(TSFRowItem* row, TFileDataHandler* fd)
{
    if (!row || !fd || fd->BizStates().Contains(bsDataFill) || fd->BizStates().Contains(bsBizRun))
        return false;
    if (IsNorm(row))
        return true;
    // The parent must be its own master norm, which leaves out resources of nested norms. The
    // graded test comes last because it may have to search the project and the system library.
    return IsOfClass(fd, row, ClassId::FxGlj) && row->SFParent() && GetMasterDeRow(row->SFParent()) == row->SFParent()
        && IsJpClFxGlj(row, fd);
}

bool TbizDeMc::CanApplyRowOfAfterReadData(TSFRowItem* row, TFileDataHandler*)
{
    return IsNorm(row);
}

bool TbizDeMc::IsJpClFxGlj(TSFRowItem* row, TFileDataHandler* fd)
{
    if (!IsOfClass(fd, row, ClassId::FxGlj))
        return false;
    const file_schema::TFields& fs = fd->Fields();
    if (HasStar(row, fs.FxGlj.Bj))
        return true;
    // Without a star of its own, the row can still count through the resource its XyqBh names, but
    // only with a file mark and a code to look up.
    const QString xyqBh = row->GetPropAsString(fs.FxGlj.XyqBh);
    if (!IsFxGljMarked(*fd, row) || xyqBh.isEmpty())
        return false;
    TSFRowItem* own = fd->sdFile().FindObject(xyqBh, true);
    // A resource found in the project decides alone; the system library is asked only when the
    // project has none of this class.
    if (IsOfClass(fd, own, ClassId::Glj))
        return HasStar(own, fs.Glj.Bj);
    TSFRowItem* sys = fd->FindSysGljRowOfBh(xyqBh);
    // A row that belongs to a project is turned away here. The class is compared by its name and
    // the field is fetched by name, not through the project's own definitions.
    if (!sys || FileDataOfRow(sys) || sys->SFClassDef()->DefName() != QStringLiteral("Glj"))
        return false;
    return HasStar(sys, sys->GetFieldByName(QStringLiteral("Bj")));
}

bool TbizDeMc::DoApply(TSFRowItem* row, void* extParams)
{
    FExtParams = extParams;
    if (!row)
        return false;
    const file_schema::TFields& fs = FFileData->Fields();
    if (IsNorm(row) && IsChangedField(fs.De.Mc)) {
        // When the code changed along with the name, the rule ends here and leaves both the name
        // and the stored YsMc as they are.
        if (IsChangedField(fs.De.Bh))
            return false;
        // The user renamed the norm: the new name is the one adjustments start from.
        SetRowVal(row->GetAggObj(fs.De.DeMcTz), fs.DeMcTz.YsMc, row->GetPropValue(fs.De.Mc), true);
        return DoUpdateMc(row);
    }
    // For other changes the name of the master norm is rebuilt; DoUpdateMc answers false if there
    // is none.
    return DoUpdateMc(GetMasterDeRow(row));
}

bool TbizDeMc::DoAfterReadData(TSFRowItem* row)
{
    if (!IsNorm(row))
        return false;
    const file_schema::TFields& fs = FFileData->Fields();
    TSFRowItem* mcTz = row->GetAggObj(fs.De.DeMcTz);
    // Only an empty YsMc is filled, so a name stored with the file survives reading.
    if (mcTz->GetPropAsString(fs.DeMcTz.YsMc).isEmpty())
        SetRowVal(mcTz, fs.DeMcTz.YsMc, row->GetPropValue(fs.De.Mc), true);
    return DoUpdateMc(row);
}

bool TbizDeMc::DoUpdateMc(TSFRowItem* row)
{
    // The nested-call test must come before the guard, whose destructor would otherwise clear the
    // flag of the outer call.
    if (FUpdating || !row || !IsNorm(row) || !FFileData)
        return false;
    TUpdatingGuard updating(*this, FFileData);
    const file_schema::TFields& fs = FFileData->Fields();
    TSFRowItem* mcTz = row->GetAggObj(fs.De.DeMcTz);

    // Whatever a step finds starts the name with the library name; empty parts are skipped.
    QStringList parts;
    bool started = false;
    // The first call puts OrigMc in front, even when its own text is empty. With OrigMc "A", the
    // calls append("B") and append("") give "A B". A separate flag is needed because OrigMc may be
    // empty and leave parts empty after the first call.
    auto append = [&](const QString& text) {
        if (!started) {
            started = true;
            if (QString origMc = row->GetPropAsString(fs.De.OrigMc); !origMc.isEmpty())
                parts << origMc;
        }
        if (!text.isEmpty())
            parts << text;
    };

    // The analysed resource whose name extends the norm name.
    const QString kzBh = mcTz->GetPropAsString(fs.DeMcTz.FxKzMcBh);
    // An empty code must not get through, since it would match any resource that has one of the
    // three codes empty.
    if (row->GetPropAsInteger(fs.De.Kind) != int(dgkYl) && !kzBh.isEmpty()) {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            if (!IsOfClass(FFileData, child, ClassId::FxGlj))
                continue;
            if (child->GetPropAsString(fs.FxGlj.WqdClBh) == kzBh || child->GetPropAsString(fs.FxGlj.XyqBh) == kzBh
                || child->GetPropAsString(fs.FxGlj.OrigBh) == kzBh) {
                append(child->GetPropAsString(fs.FxGlj.Mc));
                append(child->GetPropAsString(fs.FxGlj.Gg));
                // The first matching direct child wins; later ones are not looked at.
                break;
            }
        }
    }

    // The graded material with the largest content.
    TSFRowItem* graded = nullptr;
    // Starting at 0 with a strict comparison leaves out contents of zero or less and keeps the
    // first of equals. Of graded rows with 0.2, 0.5 and 0.5, the second is chosen. The content is
    // compared first, which saves the lookups of IsJpClFxGlj for smaller rows.
    double gradedHl = 0;
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* child = row->GetChildren(i);
        if (!IsOfClass(FFileData, child, ClassId::FxGlj))
            continue;
        const double hl = child->GetPropAsFloat(fs.FxGlj.TzHl);
        if (hl > gradedHl && IsJpClFxGlj(child, FFileData)) {
            graded = child;
            gradedHl = hl;
        }
    }
    if (graded) {
        // The empty text starts the name with the library name even when the project setting hides
        // the material itself.
        append(QString());
        TSFRowItem* qtGc = FindQtGc(*FFileData);
        if (qtGc && qtGc->GetPropAsBoolean(fs.QtGc.JpClShowAtDeMc)) {
            append(graded->GetPropAsString(fs.FxGlj.Mc));
            append(graded->GetPropAsString(fs.FxGlj.Gg));
        }
    }

    // The adjusted mix ratio.
    if (TSFRowItem* phbList = row->QueryAggObj(fs.De.HhlPhb); phbList && phbList->Count() > 0) {
        QStringList ratios;
        bool changed = false;
        for (int i = 0; i < phbList->Count(); ++i) {
            TSFRowItem* phb = phbList->GetChildren(i);
            ratios << phb->GetPropAsString(fs.HhlPhb.TzPhb);
            // The values are compared as numbers, not as text. One difference is enough to list
            // all ratios: adjusted 1, 2.5, 3 against original 1, 2, 3 gives "1:2.5:3" in the text
            // below.
            changed = changed || phb->GetPropAsFloat(fs.HhlPhb.TzPhb) != phb->GetPropAsFloat(fs.HhlPhb.YsPhb);
        }
        if (changed)
            append(QStringLiteral("【调整配合比为 %1】").arg(ratios.join(u':')));
    }

    // The mark dmMcTz tells that the present name was built here and that YsMc holds the one it
    // replaced.
    const bool adjusted = ReadDeMarks(row).Contains(dmMcTz);
    const QString name = parts.join(u' ');
    if (name.isEmpty()) {
        if (adjusted) {
            SetMarksOfDe(row, {}, {dmMcTz});
            SetRowVal(row, fs.De.Mc, mcTz->GetPropValue(fs.DeMcTz.YsMc), true);
        }
        // The answer is false even when the old name was just put back.
        return false;
    }
    // The name is saved only on the change from unmarked to marked, and before it is overwritten
    // below. Saving on each run would store a built name as the original: with Mc "A", YsMc keeps
    // "A" while Mc becomes "A B", and later runs can still return to "A".
    if (!adjusted) {
        SetRowVal(mcTz, fs.DeMcTz.YsMc, row->GetPropValue(fs.De.Mc), true);
        SetMarksOfDe(row, {dmMcTz}, {});
    }
    SetRowVal(row, fs.De.Mc, TSVariant(name), true);
    return true;
}
