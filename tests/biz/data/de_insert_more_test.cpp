// Norms from the user library: with a system counterpart they take its resources and then the
// user's conversions (increase/decrease rows of "z" norms, chosen coefficient groups of "x"
// norms); marked as the user's own they become temporary norms. The user's resources and norm
// contents become analysed resources of the file's resources.
#include "biz/file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uDeDataImp.h"
#include "uFileDataImpRegistry.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"
#include "uUserDataHandle.h"
#include "ubizClasses.h"

#include <gtest/gtest.h>

namespace de_insert_more {

using file_schema::ClassId;
using UserId = user_schema::ClassId;
// Takes rows of a user library into a project and checks what is kept from the user and what comes
// from the system library. The fixture builds a 2016 library with a marked and an unmarked norm,
// an empty user library with one folder, and a project with one bill. `UserNorm` gives each user
// norm the same conversions, so differences in the result come from its marks and its system
// counterpart. `InsertAt` does the insertion, while `FormatMMDeMc` and `FillZjHs` are then called
// directly on norms of the project. Conversions sit in aggregate objects of the norm, not among
// its children, and are read through `AggTexts`.
constexpr int kUserLibTj = int(dgkTj);

// Both libraries are members because the tests take source rows from them throughout. `ml` is the
// user library folder that receives the user's norms and resources.
struct DeInsertUser : PricingProjectTest {
    std::shared_ptr<TSysDataHandler> de16;
    std::shared_ptr<TUserDataHandler> user;
    TFileDataImpRegistry registry;
    std::unique_ptr<TFileDataHandler> fd;
    TSFRowItem* qd = nullptr;
    TSFRowItem* ml = nullptr;

    void SetUp() override
    {
        TPricingLibraryBuilder b(PathOf("de16.lib"), jgk16De);
        TSFRowItem* libMl = b.Ml(b.Specialty(sdskDeRoot, kUserLibTj), QStringLiteral("01"), QStringLiteral("第一册"));
        b.Glj({QStringLiteral("R001"), QStringLiteral("综合工日"), {}, QStringLiteral("工日"), 120, 1});
        // The two norms differ in their mark: 16-1 carries "zx" and so accepts both sorts of
        // conversion, 16-2 carries none and is the counter-example.
        for (const auto& [bh, bj] : {std::pair {QStringLiteral("16-1"), QStringLiteral("zx")},
                 std::pair {QStringLiteral("16-2"), QString()}}) {
            TSFRowItem* de = b.De(libMl, kUserLibTj, bh, QStringLiteral("挖土方"), QStringLiteral("m3"), 300);
            b.Fx(de, {QStringLiteral("R001"), 2.5, 1});
            b.Library().sdSys().Edit(de);
            de->SetPropAsString(b.Fields().De.Bj, bj);
            b.Library().sdSys().Post();
        }
        // Configured for 16-1 alone, with amounts 5 and 10. `FillZjHs` must bring these rows in
        // this order and must find nothing for 16-2.
        b.ZjHs(kUserLibTj, QStringLiteral("16-1"), QStringLiteral("16-3"), 5, 1);
        b.ZjHs(kUserLibTj, QStringLiteral("16-1"), QStringLiteral("16-4"), 10, 1);
        de16 = b.Finish();
        host->SetLibrary(jgk16De, de16);
        // `user` has to be set before the first call of `Add`, which takes both the row class and
        // the dataset from it.
        user = TUserDataHandler::Create(PathOf("u.usr"), false, nullptr);
        host->UserLib = user;
        ml = Add(user->ForceRoot(), UserId::Ml, {{user->Fields().Ml.Mc, QStringLiteral("常用")}});
        InstallBizDataImps(registry);
        fd = NewProject(QStringLiteral("p.kys"), {}, &registry);
        SetPricingGroup(*fd, {.JjGf = jgk13Qd, .DeGf = int(jgk16De)});
        TPricingProjectBuilder pb(*fd);
        qd = pb.Qd(pb.Fb(pb.DwGc(pb.DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("101")),
            QStringLiteral("010101001001"), {.Sl = 1});
    }

    // Adds one row of the user library and posts its values in a single edit. The parent must
    // belong to the same library, since class and dataset come from `user`. Each call makes a new
    // row, even for a code already present.
    TSFRowItem* Add(TSFRowItem* parent, UserId id, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
    {
        TSFRowItem* row = parent->Add(user->Class(id));
        user->sdUser().Edit(row);
        for (const auto& [field, value] : values)
            row->SetPropValue(field, value);
        user->sdUser().Post();
        return row;
    }

    // A user norm of the 2016 library's code `bh` with one increase/decrease row and one
    // coefficient group of one detail.
    TSFRowItem* UserNorm(const QString& bh, TDeMarks marks)
    {
        const user_schema::TFields& u = user->Fields();
        // The name ends in "换", unlike the library's "挖土方", and the quantity is the expression
        // "3", so a test can tell whether the user's values or the library's reached the project.
        TSFRowItem* de = Add(ml, UserId::De,
            {{u.De.DeGf, int(jgk16De)}, {u.De.Bh, bh}, {u.De.Mc, QStringLiteral("挖土方 换")}, {u.De.Dw, QStringLiteral("m3")},
                {u.De.Kind, kUserLibTj}, {u.De.Mark, int64_t(marks.ToBits())}, {u.De.SlExpr, QStringLiteral("3")}});
        // These rows are added whatever the marks say. A norm that ends up without them has
        // therefore lost them during insertion, not here.
        TSFRowItem* zj = de->GetAggObj(u.De.ZjHs);
        Add(zj, UserId::ZjHs, {{u.ZjHs.Bh, QStringLiteral("ZJ1")}, {u.ZjHs.Mc, QStringLiteral("每增5cm")}, {u.ZjHs.Tzz, 2.0}});
        TSFRowItem* hs = de->GetAggObj(u.De.HsXs);
        // The group is marked as selected, since chosen groups are the ones carried over.
        TSFRowItem* group = Add(hs, UserId::XsTz, {{u.XsTz.Mc, QStringLiteral("坡度")}, {u.XsTz.Selected, 1}});
        Add(group, UserId::XsTzMx, {{u.XsTzMx.MbDx, QStringLiteral("rc")}, {u.XsTzMx.Tzz, 1.15}});
        return de;
    }

    // An absent aggregate object gives the same empty list as one without rows, so callers can
    // compare sizes without checking for null.
    QStringList AggTexts(TSFRowItem* de, TSFRowField* aggField, const QString& fieldName)
    {
        QStringList out;
        TSFRowItem* agg = de->QueryAggObj(aggField);
        for (int i = 0; agg && i < agg->Count(); ++i)
            out << agg->GetChildren(i)->GetPropAsStringByName(fieldName);
        return out;
    }
};

TEST_F(DeInsertUser, ASystemCounterpartTakesTheUsersConversions)
{
    const file_schema::TFields& fs = fd->Fields();
    // The test host finds a system norm by its library key.
    TSFRowItem* source = UserNorm(QStringLiteral("土建16-1"), TDeMarks {dmZmXs});
    TSFRowItem* de = fd->DeImp()->InsertAt(qd, source, false, -1, false);
    ASSERT_NE(de, nullptr);
    // The lookup key "土建16-1" has become the bare code of the system norm, whereas name and
    // quantity expression below are the user's.
    EXPECT_EQ(de->GetPropAsString(fs.De.Bh), QStringLiteral("16-1"));
    EXPECT_EQ(de->GetPropAsString(fs.De.Mc), QStringLiteral("挖土方 换"));
    EXPECT_EQ(de->GetPropAsString(fs.De.SlExpr), QStringLiteral("3"));
    EXPECT_NE(de->GetPropAsInteger(fs.De.Kind), int(dgkLs));
    // Asserted rather than expected, because the next line reads child 0.
    ASSERT_EQ(AggTexts(de, fs.De.ZjHs, QStringLiteral("Bh")), QStringList {QStringLiteral("ZJ1")});
    EXPECT_DOUBLE_EQ(de->QueryAggObj(fs.De.ZjHs)->GetChildren(0)->GetPropAsFloat(fs.ZjHs.Tzz), 2.0);
    ASSERT_EQ(AggTexts(de, fs.De.HsXs, QStringLiteral("Mc")), QStringList {QStringLiteral("坡度")});
    TSFRowItem* group = de->QueryAggObj(fs.De.HsXs)->GetChildren(0);
    ASSERT_EQ(group->Count(), 1);
    EXPECT_EQ(group->GetChildren(0)->GetPropAsString(fs.XsTzMx.MbDx), QStringLiteral("rc"));
    EXPECT_DOUBLE_EQ(group->GetChildren(0)->GetPropAsFloat(fs.XsTzMx.Tzz), 1.15);
    EXPECT_FALSE(fd->BizStates().Contains(bsDataFill));
}

// One user norm and what its insertion must give. `Bh` and `ProjectBh` differ when a system
// counterpart supplies the code and are equal when the norm becomes temporary.
struct TUserCase {
    const char* Name;
    QString Bh; // the user row's code (the test host's library key for a counterpart)
    QString ProjectBh;
    TDeMarks Marks;
    bool Temporary;
    int ZjHsRows;
    int HsXsRows;
};

TEST_F(DeInsertUser, ConversionsFollowTheMarksAndOwnNormsBecomeTemporary)
{
    const file_schema::TFields& fs = fd->Fields();
    // Without `dmZmXs` the increase/decrease row still comes but the coefficient group does not.
    // With it, 16-2 still gets neither, because its library mark is empty. `dmCustom` makes the
    // norm temporary although 土建16-1 exists in the library, and 99-9 becomes temporary without
    // that mark because no counterpart is found.
    const std::vector<TUserCase> cases = {
        {"coefficients not chosen by the user", QStringLiteral("土建16-1"), QStringLiteral("16-1"), {}, false, 1, 0},
        {"library norm without conversions", QStringLiteral("土建16-2"), QStringLiteral("16-2"), TDeMarks {dmZmXs}, false,
            0, 0},
        {"the user's own norm", QStringLiteral("土建16-1"), QStringLiteral("土建16-1"), TDeMarks {dmCustom, dmZmXs}, true,
            0, 0},
        {"no counterpart in the library", QStringLiteral("99-9"), QStringLiteral("99-9"), TDeMarks {dmZmXs}, true, 0, 0},
    };
    for (const TUserCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSFRowItem* de = fd->DeImp()->InsertAt(qd, UserNorm(c.Bh, c.Marks), false, -1, false);
        ASSERT_NE(de, nullptr);
        // Compares two truth values, so a norm wrongly made temporary fails just like one wrongly
        // left as a library norm.
        EXPECT_EQ(de->GetPropAsInteger(fs.De.Kind) == int(dgkLs), c.Temporary);
        EXPECT_EQ(de->GetPropAsString(fs.De.Bh), c.ProjectBh);
        // A temporary norm takes over no resources, hence no children, and its conversions are
        // dropped too, as the zero row counts of these cases show.
        if (c.Temporary) {
            EXPECT_EQ(de->GetPropAsString(fs.De.Lb), QStringLiteral("临时"));
            EXPECT_EQ(de->Count(), 0);
        }
        EXPECT_EQ(AggTexts(de, fs.De.ZjHs, QStringLiteral("Bh")).size(), c.ZjHsRows);
        EXPECT_EQ(AggTexts(de, fs.De.HsXs, QStringLiteral("Mc")).size(), c.HsXsRows);
    }
}

// `Changed` is the expected answer of the first call; where it is false, `NormMc` is the name the
// norm started with.
struct TSeedlingCase {
    const char* Name;
    QString Format;
    int Kind;
    QString Mc;
    QString Gg;
    bool Changed;
    QString NormMc; // the norm's name afterwards
};

// A seedling norm is named from its first resource through the name format of its adjustment.
TEST_F(DeInsertUser, SeedlingNamesFollowTheFormat)
{
    const file_schema::TFields& fs = fd->Fields();
    TPricingProjectBuilder pb(*fd);
    // In the first case "种植%s" with 香樟 and size 胸径10cm gives "种植香樟 胸径10cm", joined by a blank. In
    // the second the resource name already begins with 种植, so the text is not doubled, and the
    // empty size leaves no trailing blank. The last two keep the old name: one format has no %s,
    // the other norm's first resource is of kind `dgkCl`.
    const std::vector<TSeedlingCase> cases = {
        {"name and size formatted", QStringLiteral("种植%s"), int(dgkMm), QStringLiteral("香樟"), QStringLiteral("胸径10cm"),
            true, QStringLiteral("种植香樟 胸径10cm")},
        {"the fixed text already there", QStringLiteral("种植%s"), int(dgkMm), QStringLiteral("种植乔木"), QString(), true,
            QStringLiteral("种植乔木")},
        {"a format without a place for the name", QStringLiteral("种植"), int(dgkMm), QStringLiteral("香樟"), QString(),
            false, QStringLiteral("苗木定额")},
        {"a first resource that is no seedling", QStringLiteral("种植%s"), int(dgkCl), QStringLiteral("香樟"), QString(),
            false, QStringLiteral("苗木定额")},
    };
    int n = 0;
    for (const TSeedlingCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSFRowItem* de = pb.De(qd, QStringLiteral("16-5"), {.Kind = kUserLibTj, .Mc = QStringLiteral("苗木定额")});
        // A resource of its own per case: an analysed resource shows its file resource's name.
        const QString bh = QStringLiteral("M10%1").arg(++n);
        pb.FxGlj(de, bh, {.Kind = c.Kind, .Mc = c.Mc, .Hl = 1});
        // The size is set on the file's resource, as the line added above is given only kind, name
        // and content.
        pb.Set(pb.FindGlj(bh), {{fs.Glj.Mc, c.Mc}, {fs.Glj.Gg, c.Gg}});
        pb.Set(de->GetAggObj(fs.De.DeMcTz), {{fs.DeMcTz.KzGsMc, c.Format}});
        EXPECT_EQ(fd->DeImp()->FormatMMDeMc(de), c.Changed);
        EXPECT_EQ(de->GetPropAsString(fs.De.Mc), c.NormMc);
        // The adjustment records the name it produced. This is checked only where a name was
        // formed.
        if (c.Changed) {
            EXPECT_EQ(de->QueryAggObj(fs.De.DeMcTz)->GetPropAsString(fs.DeMcTz.YsMc), c.NormMc);
        }
        // The answer means "the name was changed", not "the format is valid": a repeated call on
        // 种植香樟 must not put the fixed text in front again.
        EXPECT_FALSE(fd->DeImp()->FormatMMDeMc(de)); // nothing changes a second time
    }
}

// Increase/decrease conversions come from the library's configuration of the norm, once.
TEST_F(DeInsertUser, IncreaseDecreaseRowsFromTheLibrary)
{
    const file_schema::TFields& fs = fd->Fields();
    // Inserted straight from the system library, so the norm brings no conversion rows of a user
    // that could hide what `FillZjHs` adds.
    TSFRowItem* de = fd->DeImp()->InsertAt(qd, de16->FindRow(QStringLiteral("土建16-1")), false, -1, false);
    ASSERT_NE(de, nullptr);
    ASSERT_TRUE(fd->DeImp()->FillZjHs(de, nullptr));
    // Rows from the library are recognised by `ZjBh`, the code of the norm they add, in the order
    // in which they were configured.
    EXPECT_EQ(AggTexts(de, fs.De.ZjHs, QStringLiteral("ZjBh")), (QStringList {QStringLiteral("16-3"), QStringLiteral("16-4")}));
    TSFRowItem* agg = de->QueryAggObj(fs.De.ZjHs);
    EXPECT_DOUBLE_EQ(agg->GetChildren(1)->GetPropAsFloat(fs.ZjHs.Tzz), 10); // the base amount
    // Filled rows stay as they are; a norm without configuration answers false.
    TPricingProjectBuilder pb(*fd);
    // Replaces the configured 5 by a value of the user's own. A second fill that overwrote rows
    // would bring back 5, and one that appended would give four rows.
    pb.Set(agg->GetChildren(0), {{fs.ZjHs.Tzz, 7.5}});
    // True here means that the norm has its conversions, even though this call adds nothing.
    EXPECT_TRUE(fd->DeImp()->FillZjHs(de, nullptr));
    EXPECT_EQ(agg->Count(), 2);
    EXPECT_DOUBLE_EQ(agg->GetChildren(0)->GetPropAsFloat(fs.ZjHs.Tzz), 7.5);
    TSFRowItem* other = fd->DeImp()->InsertAt(qd, de16->FindRow(QStringLiteral("土建16-2")), false, -1, false);
    EXPECT_FALSE(fd->DeImp()->FillZjHs(other, nullptr));
    // Either outcome is accepted: no aggregate object at all, or one without rows.
    EXPECT_EQ(other->QueryAggObj(fs.De.ZjHs) ? other->QueryAggObj(fs.De.ZjHs)->Count() : 0, 0);
}

TEST_F(DeInsertUser, UserResourcesAndNormContentsBecomeAnalysedResourcesOfTheFilesResource)
{
    const file_schema::TFields& fs = fd->Fields();
    const user_schema::TFields& u = user->Fields();
    // The receiving norm already holds R001 from the library, which is why the loop below compares
    // counts relative to the state before each insert.
    TSFRowItem* de = fd->DeImp()->InsertAt(qd, de16->FindRow(QStringLiteral("土建16-2")), false, -1, false);
    ASSERT_NE(de, nullptr);
    TSFRowItem* glj = Add(ml, UserId::Glj,
        {{u.Glj.DeGf, int(jgk16De)}, {u.Glj.Bh, QStringLiteral("C901")}, {u.Glj.Mc, QStringLiteral("自备砂")},
            {u.Glj.Dw, QStringLiteral("t")}, {u.Glj.Kind, 2}, {u.Glj.Dj, 80.0}});
    TSFRowItem* userDe = UserNorm(QStringLiteral("土建16-2"), {});
    // Each call adds another content row with the same code C902, differing only in its content.
    // The second one thus meets a code that the file has already taken in.
    const auto content = [&](double hl) {
        return Add(userDe, UserId::DeFx,
            {{u.DeFx.Bh, QStringLiteral("C902")}, {u.DeFx.Mc, QStringLiteral("自备石")}, {u.DeFx.Dw, QStringLiteral("t")},
                {u.DeFx.Kind, 2}, {u.DeFx.Dj, 60.0}, {u.DeFx.Hl, hl}});
    };
    struct Case {
        const char* name;
        TSFRowItem* source;
        QString mc;
        QString hlExpr; // a norm content brings its content as the expression
        double hl;
    };
    // A plain resource has no content to bring, so it starts at 0 with an empty expression. A
    // content of 0.35 arrives both as number and as text "0.35", while a content of 0 leaves the
    // expression empty instead of writing "0".
    const Case cases[] = {
        {"user resource", glj, QStringLiteral("自备砂"), QString(), 0},
        {"norm content", content(0.35), QStringLiteral("自备石"), QStringLiteral("0.35"), 0.35},
        {"norm content of 0", content(0), QStringLiteral("自备石"), QString(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int count = de->Count();
        TSFRowItem* row = fd->DeImp()->InsertAt(de, c.source, false, -1, false);
        ASSERT_NE(row, nullptr);
        // Holds for the repeated C902 as well: the norm gets a further line and is not merged with
        // the earlier one.
        EXPECT_EQ(de->Count(), count + 1);
        // The new row has the project's own class for analysed resources, whichever of the two
        // user classes the source had.
        EXPECT_EQ(row->SFClassDef(), fd->Class(ClassId::FxGlj));
        // Bound to a resource of the file made from the user's row.
        TSFRowItem* resource = fd->sdFile().FindObject(row->GetPropAsString(fs.FxGlj.Bh), true);
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(resource->SFClassDef(), fd->Class(ClassId::Glj));
        EXPECT_EQ(resource->GetPropAsString(fs.Glj.Mc), c.mc);
        EXPECT_EQ(row->GetPropAsInteger(fs.FxGlj.Kind), 2);
        EXPECT_EQ(row->GetPropAsString(fs.FxGlj.HlExpr), c.hlExpr);
        EXPECT_DOUBLE_EQ(row->GetPropAsFloat(fs.FxGlj.Hl), c.hl);
    }
}

} // namespace de_insert_more
