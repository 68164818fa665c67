/*
 * Builds the walk's priced project in a temporary folder, alters it through single-field edits and
 * reads it back for comparison. The fixture holds one host, which serves both the projects it
 * builds and those it opens from a file. The row finders return null when a step of the tree is
 * absent, and the code that uses them either asserts on that or falls back to an empty value. An
 * older project is imitated by rewriting a finished one in place, so it has to be built and
 * recalculated first.
 */
#include "acceptance_file_helpers.h"

#include "uPricingProjectImage.h"
#include "uSFDataSet.h"

#include <QStringList>
#include <algorithm>

using file_schema::ClassId;

namespace acceptance_file {

namespace {

// Each call is its own Edit and Post cycle. A failed ASSERT leaves only this function, so callers
// run on to their next step unless they check for fatal failures.
void Put(TSFRowItem* row, const char* name, const TSVariant& value)
{
    TSFDataSet* ds = row->SFOwner();
    ASSERT_TRUE(ds->Edit(row));
    row->SetPropValue(row->GetFieldByName(QString::fromLatin1(name)), value);
    ASSERT_EQ(ds->Post(), 0);
}

// A null parent gives null, so lookups can be nested without a check between them.
TSFRowItem* ChildOf(TFileDataHandler& fd, TSFRowItem* parent, ClassId id)
{
    for (int i = 0; parent && i < parent->Count(); ++i)
        if (parent->GetChildren(i)->SFClassDef() == fd.Class(id))
            return parent->GetChildren(i);
    return nullptr;
}

// The first item of the first category of the total-price measures of the `unit`-th unit project.
TSFRowItem* SafetyMeasure(TFileDataHandler& fd, int unit = 0)
{
    int n = 0;
    for (int i = 0; i < fd.QtGc()->Count(); ++i) {
        TSFRowItem* dxGc = fd.QtGc()->GetChildren(i);
        for (int j = 0; j < dxGc->Count(); ++j) {
            TSFRowItem* zjCs = ChildOf(fd, ChildOf(fd, dxGc->GetChildren(j), ClassId::Cs), ClassId::ZjCs);
            for (int k = 0; zjCs && k < zjCs->Count(); ++k)
                if (TSFRowItem* fl = zjCs->GetChildren(k); fl->Count() > 0 && n++ == unit)
                    return fl->GetChildren(0);
        }
    }
    return nullptr;
}

// Matches the stored Lb value, not the position among the categories.
TSFRowItem* Category(TFileDataHandler& fd, int lb)
{
    TSFRowItem* gcGk = fd.QtGc()->QueryAggObj(fd.Fields().QtGc.GcGk);
    for (int i = 0; gcGk && i < gcGk->Count(); ++i)
        if (gcGk->GetChildren(i)->GetPropAsInteger(fd.Fields().GcGkLb.Lb) == lb)
            return gcGk->GetChildren(i);
    return nullptr;
}

} // namespace

// ---- the host

TAcceptanceFileTest::TAcceptanceFileTest()
    : FHost(std::make_shared<acceptance::TAcceptanceHost>(FDir.path()))
{
    acceptance::InstallPricingLayer();
}

// Members are destroyed in reverse order of declaration: the fixture lets go of the host before
// FDir removes the folder.
TAcceptanceFileTest::~TAcceptanceFileTest() = default;

acceptance::TSmallProject TAcceptanceFileTest::BuildSmall(const QString& name)
{
    acceptance::TSmallProject p = acceptance::BuildSmallProject(FHost, PathOf(name));
    // Tasks left over drop the file, so callers test File before they use anything else in the
    // result.
    if (p.File && !RecalcProject(*p.File))
        p.File.reset();
    return p;
}

std::unique_ptr<TFileDataHandler> TAcceptanceFileTest::BuildPriced(const QString& name)
{
    return BuildSmall(name).File;
}

std::unique_ptr<TFileDataHandler> TAcceptanceFileTest::OpenProject(const QString& path)
{
    TFileDataHandlerParams params;
    params.FileName = path;
    params.SysService = FHost;
    return TFileDataHandler::Create(params);
}

// ---- project-wide operations

bool RecalcProject(TFileDataHandler& fd)
{
    return acceptance::RecalcAll(fd);
}

QString DumpWhole(TFileDataHandler& fd)
{
    return DumpRows(fd.Root());
}

QString DumpFigures(TFileDataHandler& fd)
{
    return DumpRows(fd.DataRoot());
}

// Tasks stay disabled on this handler afterwards; close it and open the file anew to see the
// upgrade.
void MakeOld(TFileDataHandler& fd, const QString& version)
{
    TSFDataSet& ds = fd.sdFile();
    ds.Tasks().SetDisableTask(true); // the file as it was written, with nothing to recalculate
    TSFRowItem* root = fd.Root();
    Put(root, "LastEditVersion", version);
    Put(root, "CreateVersion", version);
    TSFRowItem* history = root->GetAggObj(fd.Fields().Root.HisVersions);
    history->ClearItems();
    TSFRowItem* first = history->Add(fd.Class(ClassId::Version));
    Put(first, "NewValue", version);
    Put(root, "VersionSubId", 300);
    TSFRowItem* safety = SafetyMeasure(fd);
    ASSERT_NE(safety, nullptr);
    // Only the first unit is rewritten: bases E1, E10, E10 become E10, E10, E10 in the file, and
    // the open has to turn just the first one back.
    ASSERT_EQ(safety->GetPropAsString(fd.Fields().ZjCsXm.JsJc), u"#GC.E1"_s) << "the walk's base";
    Put(safety, "JsJc", u"#GC.E10"_s);
    // That version read the base as the direct cost and printed it so.
    Put(safety, "JsJcDys", u"直接费合计"_s);
    // SaveFile would stamp the running program's version over the old one.
    ASSERT_EQ(ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
}

// Neither recalculates nor saves; the caller does both. Units count from 0.
void SetSafetyBase(TFileDataHandler& fd, const QString& base, int unit)
{
    TSFRowItem* safety = SafetyMeasure(fd, unit);
    ASSERT_NE(safety, nullptr);
    Put(safety, "JsJc", base);
}

TOldMarks ReadOldMarks(TFileDataHandler& fd)
{
    TOldMarks marks;
    const file_schema::TFields& f = fd.Fields();
    marks.GcMb = fd.QtGc()->GetPropAsString(f.QtGc.GcMb);
    TSFRowItem* gcGk = fd.QtGc()->QueryAggObj(f.QtGc.GcGk);
    for (int i = 0; gcGk && i < gcGk->Count(); ++i)
        marks.CategoryLbs << gcGk->GetChildren(i)->GetPropAsInteger(f.GcGkLb.Lb);
    // A missing category counts as 0, the same as an empty one.
    marks.TenderItems = Category(fd, 2) ? Category(fd, 2)->Count() : 0;
    marks.PriceLimitItems = Category(fd, 3) ? Category(fd, 3)->Count() : 0;
    TSFRowItem* safety = SafetyMeasure(fd);
    marks.SafetyBase = safety ? safety->GetPropAsString(f.ZjCsXm.JsJc) : QString();
    marks.VersionSubId = fd.Root()->GetPropAsInteger(f.Root.VersionSubId);
    return marks;
}

} // namespace acceptance_file
