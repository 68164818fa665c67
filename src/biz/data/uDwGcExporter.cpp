// The unit-project exporter.
#include "uDwGcExporter.h"

#include "uBizDataRegistry.h"
#include "uDxGcDataImp.h"
#include "uFeeTableRules.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet.h"
#include "ubizClasses.h"

using file_schema::ClassId;
using namespace gc_levels;

namespace dwgc_export {

// Replaces the templates of `row` by clones of the source row's templates (when it has any) and
// binds the row's fee tables to them.
void CloneTemplates(TFileDataHandler& fd, TSFRowItem* row, TSFRowItem* srcRow)
{
    // Both the source's list and a FyMb field on `row` are needed; without either, the row keeps
    // the templates it has.
    TSFRowItem* srcMb = srcRow ? srcRow->QueryAggObjByName(QStringLiteral("FyMb")) : nullptr;
    TSFRowField* agg = row->GetFieldByName(QStringLiteral("FyMb"));
    if (!srcMb || !agg)
        return;
    // The list is asked for again after the clear, and the clones go into that one. RelinkGcMb
    // follows the cloning, since it has to find the new templates in place.
    row->ClearAggObj(row->GetAggObj(agg));
    row->GetAggObj(agg)->CloneAllChildrenFrom(srcMb, true, {ckChildren, ckAggFields});
    if (const std::shared_ptr<IFeeTableRules> rules = FeeTableRules())
        rules->RelinkGcMb(row, nullptr);
    (void)fd;
}

// Restores the destination's conversion flag and leaves the fill state, also on an exception.
class TConvertScope {
public:
    // The old flag is read in the initializer list, before the body overwrites it, so a scope
    // opened inside another conversion hands back true.
    explicit TConvertScope(TFileDataHandler& fd)
        : Fd(fd)
        , Converting(fd.InConverting)
    {
        Fd.InConverting = true;
        Fd.BeginBizState(bsDataFill);
    }
    ~TConvertScope()
    {
        Fd.EndBizState(bsDataFill);
        Fd.InConverting = Converting;
    }
    TConvertScope(const TConvertScope&) = delete;
    TConvertScope& operator=(const TConvertScope&) = delete;

private:
    TFileDataHandler& Fd;
    bool Converting;
};

} // namespace dwgc_export

using namespace dwgc_export;

TDwGcExporter::TDwGcExporter(TFileDataHandler& fileData, TFileDataHandler& destFileData, TSFRowItem* dwGcRow)
    : TFileDataImpBase(fileData)
    , FDestFD(destFileData)
    , FDwGcRow(dwGcRow)
{
}

void TDwGcExporter::Execute()
{
    // The two projects change places here: the importer works on the destination as its own
    // project and sees the exporter's project as the source.
    TDestImportter importer(FDestFD, FFileData, FDwGcRow);
    importer.Execute();
}

TDestImportter::TDestImportter(TFileDataHandler& fileData, TFileDataHandler& srcFileData, TSFRowItem* srcDwGcRow)
    : TFileDataImpBase(fileData)
    , FSrcFD(srcFileData)
    , FSrcDwGcRow(srcDwGcRow)
{
}

bool TDestImportter::Execute()
{
    TFileDataHandler& d = FFileData;
    TSFRowItem* group = d.QtGc();
    TSFRowItem* q = FSrcFD.QtGc();
    TSFRowItem* srcDx = FSrcDwGcRow ? FSrcDwGcRow->SFParent() : nullptr;
    // Every condition is tested before the first write, so a false result leaves the destination
    // as it was. The source row must be a live DwGc directly below a DxGc.
    if (!group || !q || &d == &FSrcFD || !FSrcFD.sdFile().Active() || !FSrcDwGcRow
        || FSrcDwGcRow->SFClassDef() != FSrcFD.Class(ClassId::DwGc) || FSrcFD.HasRemoved(FSrcDwGcRow) || !srcDx
        || srcDx->SFClassDef() != FSrcFD.Class(ClassId::DxGc))
        return false;
    const auto& f = d.Fields().QtGc;
    TSFRowItemHelper::AssignFields(group, q, false, false);
    // Set after AssignFields, which would otherwise bring the source group's value over it.
    SetGcFields(group, {{f.OnlyDwGc, TSVariant(true)}});
    if (d.IsQdMode()) {
        SetGcFields(group, {{f.WorkKind, TSVariant(int(fwkZb))}});
        CloneTemplates(d, group, q);
    } else
        SetGcFields(group, {{f.ZtDx_Visible, TSVariant(false)}});
    TSFRowItem* n = group->Add(d.Class(ClassId::DxGc));
    if (d.sdFile().Edit(n))
        d.sdFile().Post();
    TSFRowItemHelper::AssignFields(n, srcDx, false, false);
    if (d.IsQdMode())
        CloneTemplates(d, n, srcDx);
    SetGcFields(n, {{d.Fields().DxGc.Fys, TSVariant(1)}});
    {
        // The flag and the fill state cover the copy of the unit project alone; both are back to
        // normal before EnsureBizExtData runs.
        TConvertScope converting(d);
        d.DwGcImp()->CopyAt(n, FSrcDwGcRow, -1);
    }
    EnsureBizExtData(&d);
    SetGcFields(group, {{f.OnlyDwGc, TSVariant(true)}});
    TSFRowItem* srcGk = q->QueryAggObj(FSrcFD.Fields().QtGc.GcGk);
    // With a source list the destination's GcGk is replaced by its copy; without one, a list the
    // destination already has is emptied, so nothing of its own survives beside the copied
    // project.
    if (srcGk) {
        TSFRowItem* gk = group->GetAggObj(f.GcGk);
        group->ClearAggObj(gk);
        TSFRowItemHelper::CopyChildrenFrom(group->GetAggObj(f.GcGk), srcGk, true, false);
    } else if (TSFRowItem* gk = group->QueryAggObj(f.GcGk))
        group->ClearAggObj(gk);
    return true;
}

void biz_data::RegisterDwGcExporter(TFileDataImpRegistry& registry, bool install)
{
    if (!install) {
        registry.DwGcExporterCreator = nullptr;
        return;
    }
    registry.DwGcExporterCreator = [](TFileDataHandler& fd, TFileDataHandler& dest, TSFRowItem* dwGc) {
        return std::make_shared<TDwGcExporter>(fd, dest, dwGc);
    };
}
