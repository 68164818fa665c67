// The bill-of-quantities data module beyond reading and writing: its calculator, the bill-list
// row it keeps, and the template database it writes.
#include "exchange_test_helpers.h"
#include "uPathService.h"
#include "uZtbData.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace exchange;
using namespace exchange_test;

namespace {

using C = TZtbClass;

// A bill list with one bill and its analysis rows, plus measures with a nested lump-sum item.
struct Rows {
    explicit Rows(TdmlZtb& ztb)
    {
        auto add = [&](TSFRowItem* parent, C cls) { return parent->Add(ztb.Class(cls)); };
        ztb.Init();
        TSFRowItem* text = add(add(ztb.RootRow(), C::DataRoot), C::Zw);
        list = add(text, C::GclQd);
        TSFRowItem* unit = add(add(list, C::DxGc), C::DwGc);
        bill = add(add(add(unit, C::FbFx), C::ZyQd), C::QdxZm);
        TSFRowItem* analysis = add(bill, C::ZhDjFxMx);
        composition = add(analysis, C::ZhDjZc);
        resources = add(analysis, C::RcjMx);
        resource = add(resources, C::ZyRcjMx);
        TSFRowItem* lumpSum = add(add(unit, C::CsXm), C::ZjCsXm);
        nestedItem = add(add(lumpSum, C::ZjCsZm), C::ZjCsZm);
    }
    TSFRowItem* list;
    TSFRowItem* bill;
    TSFRowItem* composition;
    TSFRowItem* resources;
    TSFRowItem* resource;
    TSFRowItem* nestedItem;
};

// A calculation computes nothing and carries the request up, one parent at a time, to the
// bill-list row; resource lists and rows of unbound classes pass nothing on.
TEST(ZtbCalc, CarriesRecalculationRequestsUpToTheBillList)
{
    auto ztb = CreateZtbDataModule(zpkTb, TZtbWording::General);
    Rows rows(*ztb);
    struct Case {
        const char* what;
        TSFRowItem* start;
        int64_t calculations; // the row itself and every ancestor up to the bill list
        TSFRowItem* last;
    };
    const Case cases[] = {
        {"bill", rows.bill, 6, rows.list},
        {"composition", rows.composition, 8, rows.list},
        {"nested lump-sum item", rows.nestedItem, 7, rows.list},
        {"bill list", rows.list, 1, rows.list},
        {"resource list", rows.resources, 1, rows.resources},
        {"resource detail (no calculator)", rows.resource, 0, nullptr},
    };
    TSFTaskRunner& tasks = ztb->sd.Tasks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t before = tasks.CalcedCount();
        tasks.PostCalc(c.start, ctcDefault, 0, false);
        EXPECT_TRUE(ztb->sd.ProcessTasks());
        EXPECT_FALSE(ztb->sd.HaveUnFinishedTask());
        EXPECT_EQ(tasks.CalcedCount() - before, c.calculations);
        if (c.last) {
            EXPECT_EQ(ztb->Calc()->Record().Dest, c.last);
        }
    }
    EXPECT_EQ(TZtbCalc::CalcClasses().size(), 28u);
    for (C cls : TZtbCalc::CalcClasses())
        EXPECT_EQ(ztb->Class(cls)->Calcor, ztb->Calc());
}

// The module knows its bill-list row while it is in the tree: added, read, removed, emptied.
TEST(ZtbCalc, KeepsTheBillListRowOfTheContent)
{
    auto ztb = CreateZtbDataModule(zpkTb, TZtbWording::General);
    Rows rows(*ztb);
    EXPECT_EQ(ztb->GclQdRow(), rows.list);
    ztb->Init();
    EXPECT_EQ(ztb->GclQdRow(), nullptr);
    ReadInto(*ztb, FixturePath(QStringLiteral("general_zbqd_2023.zbqd")));
    ASSERT_NE(ztb->GclQdRow(), nullptr);
    TSFRowItem* list = ztb->GclQdRow();
    EXPECT_EQ(list->ClassDef(), ztb->Class(C::GclQd));
    list->SFParent()->RemoveItem(list);
    EXPECT_EQ(ztb->GclQdRow(), nullptr);
}

// The template is an empty database of the module's schema in the configuration folder,
// replaced when written again.
TEST(ZtbTemplateFile, IsAnEmptyDatabaseInTheConfigurationFolder)
{
    QTemporaryDir program;
    TPathService::SetProgramFolder(program.path());
    struct Restore {
        ~Restore() { TPathService::SetProgramFolder({}); }
    } restore;
    TPathService paths(QStringLiteral("exchange-test"));
    const QString name = TdmlZtb::GetTemplateFileName(paths);
    EXPECT_EQ(name, QDir(program.path()).filePath(QStringLiteral("Config/ZtbTemplateFile.ztbtf")));

    auto ztb = CreateZtbDataModule(zpkZb, TZtbWording::Water2024);
    ASSERT_TRUE(ztb->CreateTemplateFile(paths));
    const QByteArray first = FileBytes(name);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(ztb->CreateTemplateFile(paths));
    EXPECT_TRUE(QFileInfo::exists(name));

    TSFDataSet stored(QStringLiteral("sdZtb"));
    stored.DatabaseName = name;
    ASSERT_TRUE(stored.LoadDefinitions());
    stored.Open();
    ASSERT_TRUE(stored.Active());
    ASSERT_NE(stored.SFRoot(), nullptr);
    EXPECT_EQ(stored.SFRoot()->Count(), 0);
    EXPECT_EQ(stored.Classes().Count(), ztb->sd.Classes().Count());
    EXPECT_NE(stored.GetSClassByName(QStringLiteral("QdxZm")), nullptr);
    stored.Close();
}

} // namespace

namespace {

// A project's special tender version chooses the wording; only water-works versions change it.
TEST(ZtbDataModule, ProjectVersionChoosesTheWording)
{
    struct Case {
        int version;
        bool sl2024;
        TZtbWording wording;
    };
    const Case cases[] = {
        {0, true, TZtbWording::General},
        {8, false, TZtbWording::General},
        {1, true, TZtbWording::Water2024},
        {2, false, TZtbWording::Water2018},
        {3, true, TZtbWording::Water2024},
        {15, false, TZtbWording::Water2018},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(ZtbWordingOf(c.version, c.sl2024), c.wording);
        EXPECT_EQ(CreateZtbDataModule(c.version, zpkTb, c.sl2024)->Wording(), c.wording);
    }
    EXPECT_EQ(CreateZtbDataModule(3, zpkZb, true)->Field(TZtbField::RcjMx_FZyClf), nullptr);
    EXPECT_NE(CreateZtbDataModule(3, zpkTb, true)->Field(TZtbField::RcjMx_FZyClf), nullptr);
}

} // namespace
