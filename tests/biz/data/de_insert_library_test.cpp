// Norm insertion from the system libraries, from another open project, and the
// equipment-repair rule of library norms; composite-norm adjustments on inserted norms.
#include "biz/file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uDeDataImp.h"
#include "uFileDataImpRegistry.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"
#include "ubizClasses.h"

#include <gtest/gtest.h>

namespace {

using file_schema::ClassId;
// Inserts norms from two system libraries and from a second open project into a bill, then checks
// the rows this leaves in the receiving project. The fixture builds both libraries, hands them to
// the host and opens a project with one bill row. Each test finds a source row by its library key
// and passes it to `InsertAt`, which returns the new norm; its children are the resources or
// sub-norms that came with it. The last test also writes an adjustment item into the library and
// runs it forwards and back on an inserted composite norm. Most checks compare child codes in
// order.
constexpr int kLibTj = int(dgkTj);

// The registry is declared before `fd`, so it is destroyed after the project that was given its
// address. The fixture is rebuilt for each test, which lets a test write into `de16` without
// touching the others.
struct DeInsertLibrary : PricingProjectTest {
    std::shared_ptr<TSysDataHandler> de16;
    std::shared_ptr<TSysDataHandler> de2k;
    TFileDataImpRegistry registry;
    std::unique_ptr<TFileDataHandler> fd;
    TSFRowItem* qd = nullptr;

    void SetUp() override
    {
        {
            // Each builder lives in its own block; what leaves it is the handler returned by
            // `Finish()`, so the library has to be complete by then.
            TPricingLibraryBuilder b(PathOf("de16.lib"), jgk16De);
            TSFRowItem* ml = b.Ml(b.Specialty(sdskDeRoot, kLibTj), QStringLiteral("01"), QStringLiteral("第一册"));
            b.Glj({QStringLiteral("R001"), QStringLiteral("综合工日"), {}, QStringLiteral("工日"), 120, 1});
            b.Glj({QStringLiteral("C001"), QStringLiteral("水泥"), {}, QStringLiteral("t"), 400, 2});
            b.Glj({QStringLiteral("J001"), QStringLiteral("维修费"), {}, QStringLiteral("%"), 1, 3});
            TSFRowItem* de = b.De(ml, kLibTj, QStringLiteral("16-1"), QStringLiteral("挖土方"), QStringLiteral("10m3"), 300);
            b.Fx(de, {QStringLiteral("R001"), 2.5, 1});
            b.Fx(de, {QStringLiteral("C001"), 0.4, 2});
            TSFRowItem* repair = b.De(ml, kLibTj, QStringLiteral("16-9"), QStringLiteral("设备维修"), QStringLiteral("台"), 10);
            b.Fx(repair, {QStringLiteral("J001"), 1, 3});
            // The mark is no argument of `b.De`, so it is written afterwards, between `Edit` and
            // `Post`. The "g" is what sets this norm apart for the equipment test.
            b.Library().sdSys().Edit(repair);
            repair->SetPropAsString(b.Fields().De.Bj, QStringLiteral("g"));
            b.Library().sdSys().Post();
            // A composite norm holding two sub-norms in library order.
            TSFRowItem* zh = b.De(ml, kLibTj, QStringLiteral("Z-1"), QStringLiteral("综合定额"), QStringLiteral("m3"), 0);
            // The order of these two lines is the library order that the revert test relies on:
            // 16-1 first, 16-9 second. Both norms are already defined above.
            b.Fx(zh, {QStringLiteral("16-1"), 2, kLibTj, QStringLiteral("土建"), 0, true});
            b.Fx(zh, {QStringLiteral("16-9"), 1, kLibTj, QStringLiteral("土建"), 0, true});
            de16 = b.Finish();
        }
        {
            TPricingLibraryBuilder b(PathOf("de2k.lib"), jgk2kDe);
            TSFRowItem* ml = b.Ml(b.Specialty(sdskDeRoot, kLibTj), QStringLiteral("01"), QStringLiteral("第一册"));
            b.Glj({QStringLiteral("C900"), QStringLiteral("旧材料"), {}, QStringLiteral("t"), 99, 2});
            TSFRowItem* old = b.De(ml, kLibTj, QStringLiteral("2k-1"), QStringLiteral("旧定额"), QStringLiteral("m2"), 10);
            b.Fx(old, {QStringLiteral("C900"), 3, 2});
            de2k = b.Finish();
        }
        host->SetLibrary(jgk16De, de16);
        host->SetLibrary(jgk2kDe, de2k);
        // The registry has to be filled before `NewProject` receives it, because the tests work
        // through the data imps it supplies, such as `DeImp()`.
        InstallBizDataImps(registry);
        fd = NewProject(QStringLiteral("p.kys"), {}, &registry);
        // The group names the 2016 library alone, yet the 2k norm must also be found when it is
        // inserted.
        SetPricingGroup(*fd, {.JjGf = jgk13Qd, .DeGf = int(jgk16De)});
        qd = Bill(*fd);
    }
    // Static and given the project, so that the copy test can build the same bill in a second
    // project.
    static TSFRowItem* Bill(TFileDataHandler& project)
    {
        TPricingProjectBuilder b(project);
        return b.Qd(b.Fb(b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("101")),
            QStringLiteral("010101001001"), {.Sl = 1});
    }
    // Reads the code by property name rather than by a field of one class, because the children
    // may be resources or, under a composite norm, sub-norms.
    QStringList Codes(TSFRowItem* row) const
    {
        QStringList codes;
        for (int i = 0; i < row->Count(); ++i)
            codes << row->GetChildren(i)->GetPropAsStringByName(QStringLiteral("Bh"));
        return codes;
    }
};

TEST_F(DeInsertLibrary, EachLibraryOfTheProbeOrderFindsTheNormOnlyItHolds)
{
    // The key is the specialty text followed by the norm code, while the project keeps the bare
    // code: "土建2k-1" is inserted as "2k-1".
    struct Case {
        std::shared_ptr<TSysDataHandler> library;
        const char* key;
        const char* bh;
        QStringList children;
    } cases[] = {
        {de2k, "土建2k-1", "2k-1", {QStringLiteral("C900")}},
        {de16, "土建16-1", "16-1", {QStringLiteral("R001"), QStringLiteral("C001")}},
    };
    for (const Case& c : cases) {
        TSFRowItem* source = c.library->FindRow(QString::fromUtf8(c.key));
        ASSERT_NE(source, nullptr) << c.key;
        TSFRowItem* de = fd->DeImp()->InsertAt(qd, source, false, -1, false);
        ASSERT_NE(de, nullptr) << c.key;
        EXPECT_EQ(de->GetPropAsString(fd->Fields().De.Bh), QString::fromUtf8(c.bh));
        EXPECT_EQ(Codes(de), c.children) << c.key;
    }
    // The fill state must not stay set once the inserts have returned.
    EXPECT_FALSE(fd->BizStates().Contains(bsDataFill));
}

TEST_F(DeInsertLibrary, AnEquipmentRepairNormGetsOneEquipmentResource)
{
    TSFRowItem* source = de16->FindRow(QStringLiteral("土建16-9"));
    ASSERT_NE(source, nullptr);
    TSFRowItem* de = fd->DeImp()->InsertAt(qd, source, false, -1, false);
    ASSERT_NE(de, nullptr);
    const auto& f = fd->Fields().FxGlj;
    int equipment = 0;
    for (int i = 0; i < de->Count(); ++i) {
        TSFRowItem* fx = de->GetChildren(i);
        // Rows are picked by kind, not by position, so the test does not depend on where among the
        // children the equipment line stands.
        if (fx->GetPropAsInteger(f.Kind) == int(dgkSb)) {
            ++equipment;
            EXPECT_DOUBLE_EQ(fx->GetPropAsFloat(f.Hl), 1);
            EXPECT_EQ(fx->GetPropAsString(f.HlExpr), QStringLiteral("1"));
        }
    }
    EXPECT_EQ(equipment, 1);
    // A second insert makes a second norm with its own single equipment line.
    TSFRowItem* again = fd->DeImp()->InsertAt(qd, source, false, -1, false);
    ASSERT_NE(again, nullptr);
    int second = 0;
    for (int i = 0; i < again->Count(); ++i)
        second += again->GetChildren(i)->GetPropAsInteger(f.Kind) == int(dgkSb) ? 1 : 0;
    // The bill already holds a norm with an equipment line at this point; the new norm must
    // neither go without one nor get two.
    EXPECT_EQ(second, equipment);
}

TEST_F(DeInsertLibrary, ANormCopiedFromAnotherProjectBringsItsResources)
{
    // `other` stays open to the end of the test because `source` is a row of that project and is
    // still read after the copy.
    auto other = NewProject(QStringLiteral("other.kys"), {}, &registry);
    SetPricingGroup(*other, {.JjGf = jgk13Qd, .DeGf = int(jgk16De)});
    TSFRowItem* otherQd = Bill(*other);
    TSFRowItem* source = other->DeImp()->InsertAt(otherQd, de16->FindRow(QStringLiteral("土建16-1")), false, -1, false);
    ASSERT_NE(source, nullptr);
    // Guards the checks below: with no children, the code comparison and the loop would pass
    // without testing anything.
    ASSERT_EQ(Codes(source).size(), 2);

    TSFRowItem* copy = fd->DeImp()->InsertAt(qd, source, false, -1, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Codes(copy), Codes(source));
    // The resources the copy names are rows of this project.
    TPricingProjectBuilder b(*fd);
    for (const QString& bh : Codes(copy))
        EXPECT_NE(b.FindGlj(bh), nullptr) << bh.toStdString();
    // The import flag must be down again after a copy between projects.
    EXPECT_FALSE(fd->Importting);
}

TEST_F(DeInsertLibrary, CompositeAdjustmentThatUsesUpASubNormRemovesItAndRevertRestoresItInLibraryOrder)
{
    TSFRowItem* source = de16->FindRow(QStringLiteral("土建Z-1"));
    ASSERT_NE(source, nullptr);
    TSFRowItem* zh = fd->DeImp()->InsertAt(qd, source, false, -1, false);
    ASSERT_NE(zh, nullptr);
    const QStringList original = Codes(zh);
    ASSERT_TRUE(original.contains(QStringLiteral("16-1"))) << original.join(u',').toStdString();
    TSFRowItem* sub = nullptr;
    for (int i = 0; i < zh->Count(); ++i)
        if (zh->GetChildren(i)->GetPropAsString(fd->Fields().De.Bh) == QStringLiteral("16-1"))
            sub = zh->GetChildren(i);
    ASSERT_NE(sub, nullptr);
    // Read from the inserted row instead of being hard-coded, and before the adjustment, since
    // `sub` points to a row that the adjustment removes. It must be above 0, or its negative would
    // use up nothing.
    const double sl = sub->GetPropAsFloat(fd->Fields().De.Sl);
    ASSERT_GT(sl, 0);

    // An adjustment item of the library: sub-norm 16-1 changed by minus its whole quantity.
    TSysDataHandler& lib = *de16;
    const sys_schema::TFields& ls = lib.Fields();
    TSFRowItem* item = lib.DataRoot()->Add(lib.Class(sys_schema::ClassId::ZhDeTz));
    lib.sdSys().Edit(item);
    item->SetPropAsString(ls.ZhDeTz.Mc, QStringLiteral("不含挖土"));
    lib.sdSys().Post();
    TSFRowItem* detail = item->Add(lib.Class(sys_schema::ClassId::ZhDeTzMx));
    lib.sdSys().Edit(detail);
    detail->SetPropAsInteger(ls.ZhDeTzMx.TzKind, 1);
    detail->SetPropAsString(ls.ZhDeTzMx.DestBh, QStringLiteral("16-1"));
    // The change cancels the quantity exactly: a sub-norm with 2 gets -2 and ends at 0, which is
    // the case that removes the row.
    detail->SetPropAsFloat(ls.ZhDeTzMx.DestHl, -sl);
    lib.sdSys().Post();

    // The last argument selects the direction: false applies the items, true takes them back.
    fd->DeImp()->ExecuteZhDeTz(zh, {item}, false);
    QStringList without = original;
    without.removeAll(QStringLiteral("16-1"));
    EXPECT_EQ(Codes(zh), without);

    fd->DeImp()->ExecuteZhDeTz(zh, {item}, true);
    // Compares order as well as content. A restored 16-1 appended at the end would give 16-9, 16-1
    // and fail.
    EXPECT_EQ(Codes(zh), original);
    EXPECT_FALSE(fd->BizStates().Contains(bsDataFill));

    // A detail naming a sub-norm the norm does not hold changes nothing.
    lib.sdSys().Edit(detail);
    // Reuses the same item with another target code. The norm is back in its original state, so an
    // unwanted change would show up in the list.
    detail->SetPropAsString(ls.ZhDeTzMx.DestBh, QStringLiteral("16-7"));
    lib.sdSys().Post();
    fd->DeImp()->ExecuteZhDeTz(zh, {item}, false);
    EXPECT_EQ(Codes(zh), original);
}

} // namespace
