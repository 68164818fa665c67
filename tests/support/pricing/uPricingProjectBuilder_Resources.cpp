/*
 * Makes resource rows, the lines that name them by code, and their summary rows. Resources and
 * variants are plain rows below the resource root or a base resource, whereas a summary row is
 * obtained from the file's own summary object. Optional values are posted after the defaults and
 * so win over them.
 */
#include "uPricingProjectBuilder_Resources.h"

#include "uFileDataHelper_Codes.h"
#include "uFileDatahandle.h"
#include "uIntf_FileDataImps.h"
#include "uSFDataSet.h"

#include <functional>

using file_schema::ClassId;

TSFRowItem* AddResource(TPricingProjectBuilder& b, const QString& bh, TPricingRowValues values)
{
    const auto& f = b.F().Glj;
    // The origin code is the text before the first dot: "C01.2" gives "C01", and a code without a
    // dot is kept whole.
    TSFRowItem* row
        = b.Add(b.GljRoot(), ClassId::Glj, {{f.Bh, bh}, {f.OrigBh, bh.section(u'.', 0, 0)}, {f.TxZlXs, 1.0}});
    return values.size() ? b.Set(row, values) : row;
}

TSFRowItem* AddResourceVariant(
    TPricingProjectBuilder& b, TSFRowItem* base, const QString& bh, TPricingRowValues values)
{
    const auto& f = b.F().Glj;
    // The origin code is copied from the base, not cut from `bh`, so a variant's own code may have
    // any form.
    TSFRowItem* row = b.Add(
        base, ClassId::Glj, {{f.Bh, bh}, {f.OrigBh, base->GetPropAsString(f.OrigBh)}, {f.TxZlXs, 1.0}});
    return values.size() ? b.Set(row, values) : row;
}

void KeySummaryRowsUnderOwner(TdmlFileData& fd)
{
    TdmlFileData* handler = &fd;
    // The hook keeps a pointer to `fd`, not a copy, so `fd` must stay alive as long as keys can be
    // built through this class.
    fd.Class(ClassId::GljHz)->OnBuildKey
        = [handler](TSFRowItem* row, const QString& key) { return BuildQdKey(*handler, row, key); };
}

TSFRowItem* AddFxGljLine(TPricingProjectBuilder& b, TSFRowItem* parent, const QString& bh, int kind)
{
    const auto& f = b.F().FxGlj;
    return b.Add(parent, ClassId::FxGlj, {{f.Bh, bh}, {f.Kind, kind}});
}

TSFRowItem* AddGljHzRow(
    TPricingProjectBuilder& b, TSFRowItem* owner, const QString& bh, TPricingRowValues values)
{
    TFileDataHandler* fd = owner ? TFileDataHandler::FileDataOfRow(owner) : nullptr;
    IGljHzDataImp* summary = fd ? fd->GljHzImp().get() : nullptr;
    // Each lookup step passes null on: without an owner, its file data or a summary object there
    // is no row, and the values are then skipped.
    TSFRowItem* row = summary ? summary->AddHzRow(fd->sdFile().FindObject(bh, true), owner, nullptr) : nullptr;
    return row && values.size() ? b.Set(row, values) : row;
}

int CountResources(TPricingProjectBuilder& b)
{
    TdmlFileData& fd = b.FileData();
    int count = 0;
    // The walk goes below every child, whatever its class, so nested variants count too: one
    // resource with two variants gives 3. The root itself is not counted. A std::function lets the
    // lambda call itself.
    std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            count += child->SFClassDef() == fd.Class(ClassId::Glj) ? 1 : 0;
            walk(child);
        }
    };
    walk(b.GljRoot());
    return count;
}
