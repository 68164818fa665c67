// The project-group object: totals over single projects counted by their copies, defaults from
// the single projects, library defaults, precisions, the mix-proportion flag, the
// whole-single-project mode and copies of a group from another project.
#include "fb_test_fixture.h"
#include "uDxGcDataImp.h"
#include "uQtGcDataImp.h"

#include "uPricingProjectBuilder_Templates.h"

#include <gtest/gtest.h>

namespace {

// Builds small projects, calls the group object behind QtGcImp, and compares the group's fields
// with those of the single projects below it. Values run upwards in the totals, where the copy
// count of a single project weighs its share, and sideways when settings or whole single projects
// are taken over from elsewhere. The fixture's project fd serves most tests; a test that needs
// another standard, work kind or a clean group opens its own project and must then use that
// project's builder and field set.
struct QtGcTest : FbTest {
    // Unit projects are made from the project templates, as the program does.
    std::shared_ptr<TBuilderGcTemplates> templates = std::make_shared<TBuilderGcTemplates>();
    // Member initialisers run before this body, so fd is already open when the templates are
    // installed. That is early enough, because the tests create their unit projects later.
    QtGcTest() { host->Templates = templates; }
    std::unique_ptr<TFileDataHandler> fd = Project(QStringLiteral("qt.kys"));
    TPricingProjectBuilder b {*fd};
    const file_schema::TFields& f = fd->Fields();

    IQtGcDataImp& Imp() { return *fd->QtGcImp(); }
    static int Int(TSFRowItem* row, TSFRowField* field) { return row->GetPropAsInteger(field); }
    // Gives the template key that the row's fee table names. A row without a fee table and a fee
    // table without a key both give an empty string.
    static QString GcMbKey(TSFRowItem* gc)
    {
        TSFRowItem* fyb = gc->QueryAggObjByName(QStringLiteral("Fyb"));
        return fyb ? fyb->GetPropAsString(fyb->GetFieldByName(QStringLiteral("MbKey"))) : QString();
    }
};

TEST_F(QtGcTest, GroupTotalsCountEachSingleProjectByItsCopies)
{
    // Fys 0 and -1 count once, 3 three times.
    const std::pair<const char*, int> singles[] = {{"零", 0}, {"负", -1}, {"三", 3}};
    for (const auto& [mc, fys] : singles) {
        TSFRowItem* dx = b.DxGc(QString::fromUtf8(mc));
        b.Set(dx, {{f.DxGc.Fys, fys}, {f.DxGc.Rgf, 10.0}, {f.DxGc.CsRgf, 1.0}, {f.DxGc.Clf, 5.0},
                      {f.DxGc.CsClf, 2.0}, {f.DxGc.Jxf, 3.0}, {f.DxGc.YlBxf, 0.5}});
        TSFRowItem* dw = b.DwGc(dx, QStringLiteral("土建"));
        b.Set(dw, {{f.DwGc.YlBxf, 1.5}, {f.DwGc.QtXmf, 4.0}});
        // The copy count is checked alone first, so a wrong group total below can be told from a
        // wrong count.
        EXPECT_DOUBLE_EQ(TQtGcDataImp::CopiesOf(*fd, dx), fys == 3 ? 3 : 1) << mc;
    }
    TSFRowItem* dx = fd->QtGc()->GetChildren(0);
    // A single project: its measure labour enters the labour total, its measure materials do
    // not enter the material total.
    EXPECT_DOUBLE_EQ(Num(dx, f.DxGc.RgfHj), 11);
    EXPECT_DOUBLE_EQ(Num(dx, f.DxGc.ClfHj), 5);
    EXPECT_DOUBLE_EQ(Num(dx, f.DxGc.JxfHj), 3);
    // The single project's own 0.5 plus 1.5 from its unit project. The 4 of the next total comes
    // from the unit project alone.
    EXPECT_DOUBLE_EQ(Num(dx, f.DxGc.YlBxfHj), 2);
    EXPECT_DOUBLE_EQ(Num(dx, f.DxGc.QtXmfHj), 4);

    b.Group({{f.QtGc.Rgf, 100.0}, {f.QtGc.Clf, 50.0}});
    TSFRowItem* qt = fd->QtGc();
    // The copies add up to 1 + 1 + 3 = 5, so labour is 100 + 11 * 5 = 155. The group's own amount
    // is added once and not multiplied.
    EXPECT_DOUBLE_EQ(Num(qt, f.QtGc.RgfHj), 100 + 11 * 5);
    EXPECT_DOUBLE_EQ(Num(qt, f.QtGc.ClfHj), 50 + 5 * 5);
    // The group has no machine amount of its own in this test, so only the single projects' 3 * 5
    // = 15 remains.
    EXPECT_DOUBLE_EQ(Num(qt, f.QtGc.JxfHj), 3 * 5);
    EXPECT_DOUBLE_EQ(Num(qt, f.QtGc.YlBxfHj), 2 * 5);
}

TEST_F(QtGcTest, TheStatutoryFeeTotalFallsBackToTheStoredValue)
{
    TSFRowItem* dx = b.DxGc(QStringLiteral("单项"));
    b.Set(dx, {{f.DxGc.GfFyHj, 7.0}, {f.DxGc.Fys, 2}});
    b.Group({{f.QtGc.GfFyHj, 40.0}});
    // No applied template with a "规费" item: the stored value of each level.
    EXPECT_DOUBLE_EQ(Num(dx, f.DxGc.GfFyHj_), 7);
    // The stored 40 stands alone: the single project's 7 * 2 is not added to it when the group
    // falls back.
    EXPECT_DOUBLE_EQ(Num(fd->QtGc(), f.QtGc.GfFyHj_), 40);

    // In a road-works bill file the children's sum alone, copies counted.
    auto gl = NewProject(QStringLiteral("gl.kys"), {.JjGf = jgk18GlQd}, &registry);
    TPricingProjectBuilder g(*gl);
    TSFRowItem* gdx = g.DxGc(QStringLiteral("路"));
    // The same amounts and copies as above, so the different result comes from the standard of the
    // file.
    g.Set(gdx, {{gl->Fields().DxGc.GfFyHj, 7.0}, {gl->Fields().DxGc.Fys, 2}});
    g.Group({{gl->Fields().QtGc.GfFyHj, 40.0}});
    // There is no unit project below to sum, hence 0; the stored 7 is not used as a substitute.
    EXPECT_DOUBLE_EQ(Num(gdx, gl->Fields().DxGc.GfFyHj_), 0);
    EXPECT_DOUBLE_EQ(Num(gl->QtGc(), gl->Fields().QtGc.GfFyHj_), 0);
}

TEST_F(QtGcTest, ThePostFillsAnEmptyKeyAndTheSpecialtyChangesOnce)
{
    // The key is emptied together with a change of name, and the post has to put the key back.
    b.Group({{f.QtGc.Key, QString()}, {f.QtGc.Mc, QStringLiteral("改名")}});
    EXPECT_EQ(Text(fd->QtGc(), f.QtGc.Key), QStringLiteral("#GC"));
    TSFRowItem* dx = b.DxGc(QStringLiteral("单项"));
    EXPECT_EQ(Text(dx, f.DxGc.Key), QStringLiteral("#GC"));
    EXPECT_TRUE(Imp().UpdateZtbKind(fd->QtGc(), 4));
    // The return value reports a change, so setting the same kind a second time gives false while
    // the stored 4 stays.
    EXPECT_FALSE(Imp().UpdateZtbKind(fd->QtGc(), 4));
    EXPECT_EQ(Int(fd->QtGc(), f.QtGc.ZtbKind), 4);
    EXPECT_TRUE(fd->DxGcImp()->UpdateZtbKind(dx, 2));
    // A null row is answered with false and not with an exception.
    EXPECT_FALSE(fd->DxGcImp()->UpdateZtbKind(nullptr, 2));
}

TEST_F(QtGcTest, TheGroupTakesEmptySettingsFromTheMatchingSingleProject)
{
    struct Case {
        const char* name;
        int groupZtb, groupQd;
        std::vector<std::array<int, 3>> singles; // ZtbKind, QdKind, Kind
        int expectedKind;
    };
    // The bill kind is tried first, then the tender kind, then the first single project. With
    // tender kind 3 and bill kind 7, {3, 5, 11} fits only the tender kind and {1, 7, 12} the bill
    // kind, so 12 is taken. When several fit, the first one counts: 12 and not 13 in the first
    // case.
    const Case cases[] = {
        {"ztb 3 matches the second", 3, 0, {{1, 5, 11}, {3, 6, 12}, {3, 7, 13}}, 12},
        {"ztb 3 unmatched takes the first", 3, 0, {{1, 5, 11}, {2, 6, 12}}, 11},
        {"qd kind wins over ztb", 3, 7, {{3, 5, 11}, {1, 7, 12}}, 12},
        {"no qd match falls back to ztb", 3, 9, {{1, 5, 11}, {3, 6, 12}}, 12},
        {"one single project taken without matching", 3, 0, {{1, 5, 11}}, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a project of its own, because a group that has been filled once would no
        // longer have empty settings.
        auto p = Project(QStringLiteral("reset.kys"));
        TPricingProjectBuilder pb(*p);
        const auto& pf = p->Fields();
        // Kind and GcLx are the empty settings to be filled; the two other kinds are what the
        // single projects are matched by.
        pb.Group({{pf.QtGc.ZtbKind, c.groupZtb}, {pf.QtGc.QdKind, c.groupQd}, {pf.QtGc.Kind, 0},
            {pf.QtGc.GcLx, QString()}});
        for (const auto& s : c.singles) {
            TSFRowItem* dx = pb.DxGc(QStringLiteral("单项"), {.Kind = s[2], .QdKind = s[1], .ZtbKind = s[0]});
            // The text carries the same number as Kind, as in 类型12, so the checks show that both
            // settings came from the same single project.
            pb.Set(dx, {{pf.DxGc.GcLx, QStringLiteral("类型") + QString::number(s[2])}});
        }
        p->QtGcImp()->ResetGcDataByDxGc(false);
        EXPECT_EQ(Int(p->QtGc(), pf.QtGc.Kind), c.expectedKind);
        EXPECT_EQ(Text(p->QtGc(), pf.QtGc.GcLx), QStringLiteral("类型") + QString::number(c.expectedKind));
        // Settings the group already has are kept.
        EXPECT_EQ(Int(p->QtGc(), pf.QtGc.ZtbKind), c.groupZtb);
    }
    // Without single projects nothing happens.
    EXPECT_NO_THROW(Imp().ResetGcDataByDxGc(true));
}

TEST_F(QtGcTest, LibraryDefaultsFollowTheStandardAndTheTenderVersion)
{
    EXPECT_EQ(Imp().GetDefDeFl(), QStringLiteral("上海2000预算定额"));
    auto gl = NewProject(QStringLiteral("gl.kys"), {.JjGf = jgk18GlQd}, &registry);
    EXPECT_EQ(gl->QtGcImp()->GetDefDeFl(), QStringLiteral("2018全国公路清单"));
    auto ys = NewProject(QStringLiteral("ys.kys"), {.JjGf = jgk16De, .WorkKind = fwkYs}, &registry);
    TPricingProjectBuilder yb(*ys);
    yb.Group({{ys->Fields().QtGc.MbFl, QStringLiteral("上海2020概算定额")}});
    // The template group set on the project group comes back as its default norm library.
    EXPECT_EQ(ys->QtGcImp()->GetDefDeFl(), QStringLiteral("上海2020概算定额"));
    EXPECT_TRUE(ys->QtGcImp()->IsDefGsDeFl());
    EXPECT_FALSE(Imp().IsDefGsDeFl());

    // Water-works tender versions 1, 2, 3 and 15 take the water-works template group.
    for (int qdGf : {0, 1, 2, 3, 4, 8, 13, 15, 17}) {
        // All versions run on the same project, so each call must replace the template group left
        // by the one before: version 3 sets the water-works group and version 4 has to set the
        // bill group again.
        Imp().InitQdGf(qdGf);
        EXPECT_EQ(Int(fd->QtGc(), f.QtGc.QdGf), qdGf);
        const bool water = qdGf == 1 || qdGf == 2 || qdGf == 3 || qdGf == 15;
        EXPECT_EQ(Text(fd->QtGc(), f.QtGc.MbFl), water ? QStringLiteral("水务招标") : QStringLiteral("上海2013清单"))
            << qdGf;
    }
}

TEST_F(QtGcTest, PrecisionsAreCappedAndTheMixFlagClearsTheResources)
{
    TSFRowItem* list = fd->QtGc()->GetAggObj(f.QtGc.QdGclJd);
    // The rows are read back by position below, so row i must hold precision i; this relies on the
    // list being empty beforehand.
    for (int jdz = 0; jdz <= 4; ++jdz)
        b.Add(list, file_schema::ClassId::GclDwJd, {{f.GclDwJd.Dw, QString::number(jdz)}, {f.GclDwJd.Jdz, jdz}});
    Imp().ResetQdGclJdz(2);
    EXPECT_TRUE(list->GetPropAsBoolean(f.GclDwJd.IsUsed));
    // The list row itself keeps the cap, next to the flag that switches it on.
    EXPECT_EQ(Int(list, f.GclDwJd.Jdz), 2);
    for (int i = 0; i <= 4; ++i)
        EXPECT_EQ(Int(list->GetChildren(i), f.GclDwJd.Jdz), std::min(i, 2));

    TSFRowItem* glj = b.Glj(QStringLiteral("C001"), QStringLiteral("混凝土"), 2);
    b.Set(glj, {{f.Glj.JpFx, 1}});
    Imp().SetGljJpFx(true);
    // Although true is passed, the resource's own flag goes back to 0; the setting is kept on the
    // group.
    EXPECT_EQ(Int(glj, f.Glj.JpFx), 0);
    EXPECT_TRUE(fd->QtGc()->GetPropAsBoolean(f.QtGc.JpFx));
}

TEST_F(QtGcTest, TheWholeSingleProjectModeKeepsNamedTemplates)
{
    // The mode belongs to norm projects.
    auto ys = NewProject(QStringLiteral("ys.kys"), {.JjGf = jgk16De, .WorkKind = fwkYs}, &registry);
    TPricingProjectBuilder yb(*ys);
    const auto& yf = ys->Fields();
    TSFRowItem* dx = yb.DxGc(QStringLiteral("单项"));
    // Group and single project each get a named template before the mode is opened, so there is
    // something that opening could wrongly replace.
    TSFRowItem* tpl = yb.FyMbb(ys->QtGc(), QStringLiteral("GMB"), QStringLiteral("群体"));
    yb.FyXm(tpl, QStringLiteral("直接费"), QStringLiteral("E1"));
    TSFRowItem* dxTpl = yb.FyMbb(dx, QStringLiteral("DMB"), QStringLiteral("单项"));
    yb.FyXm(dxTpl, QStringLiteral("直接费"), QStringLiteral("E1"));
    // A recognisable rate list; it has to come through the opening unchanged.
    yb.Set(tpl, {{yf.FyMbb.FlList, QStringLiteral("F5=9")}});
    ys->QtGcImp()->OpenZtDxData();
    TSFRowItem* qt = ys->QtGc();
    EXPECT_TRUE(qt->GetPropAsBoolean(yf.QtGc.ZtDx_Visible));
    for (TSFRowItem* row : {qt, dx}) {
        // Stops the test when the object is missing, since the next line dereferences it.
        ASSERT_NE(row->QueryAggObjByName(QStringLiteral("SqBc")), nullptr);
        EXPECT_EQ(row->QueryAggObjByName(QStringLiteral("SqBc"))->Count(), 1);
        EXPECT_EQ(row->QueryAggObjByName(QStringLiteral("ShBc"))->Count(), 1);
        EXPECT_EQ(row->QueryAggObjByName(QStringLiteral("Cs"))->Count(), 1);
    }
    // The named templates stay, the tax rate is not touched, the fee tables name them.
    EXPECT_EQ(qt->QueryAggObjByName(QStringLiteral("FyMb"))->GetChildren(0), tpl);
    EXPECT_EQ(Text(tpl, yf.FyMbb.FlList), QStringLiteral("F5=9"));
    EXPECT_EQ(GcMbKey(qt), Text(tpl, yf.FyMbb.Bh));
    EXPECT_EQ(GcMbKey(dx), Text(dxTpl, yf.FyMbb.Bh));
    // GcMbKey gives an empty string for a missing fee table too, so this keeps the two comparisons
    // above from holding between empty strings.
    EXPECT_FALSE(GcMbKey(qt).isEmpty());

    ys->QtGcImp()->CloseZtDxData();
    EXPECT_FALSE(qt->GetPropAsBoolean(yf.QtGc.ZtDx_Visible));
    // Closing clears the template keys on both levels, not only the visibility flag of the group.
    EXPECT_EQ(GcMbKey(qt), QString());
    EXPECT_EQ(GcMbKey(dx), QString());
}

TEST_F(QtGcTest, AGroupCopyAppendsTheSingleProjectsOfATenderFile)
{
    auto src = Project(QStringLiteral("src.kys"));
    TPricingProjectBuilder sb(*src);
    sb.Group({{src->Fields().QtGc.GcLx, QStringLiteral("房屋建筑")}});
    for (const char* mc : {"办公楼", "住宅楼"}) {
        TSFRowItem* dx = sb.DxGc(QString::fromUtf8(mc));
        sb.Set(dx, {{src->Fields().DxGc.Fys, 2}});
        sb.Qd(sb.DwGc(dx, QStringLiteral("土建")), QStringLiteral("010101001001"), {.Mc = QStringLiteral("挖土")});
    }
    // The target already has a single project of this name, so the copied one must be renamed.
    b.DxGc(QStringLiteral("办公楼"));
    Imp().CopyDataFrom(src->QtGc(), false);
    TSFRowItem* qt = fd->QtGc();
    EXPECT_EQ(Text(qt, f.QtGc.GcLx), QStringLiteral("房屋建筑"));
    // One existing single project plus two copied ones. The copies follow the existing one in
    // source order, and only the clashing name gets a number: 办公楼1, while 住宅楼 stays.
    ASSERT_EQ(qt->Count(), 3);
    EXPECT_EQ(Text(qt->GetChildren(1), f.DxGc.Mc), QStringLiteral("办公楼1"));
    EXPECT_EQ(Text(qt->GetChildren(2), f.DxGc.Mc), QStringLiteral("住宅楼"));
    EXPECT_EQ(Int(qt->GetChildren(2), f.DxGc.Fys), 2);
    // The unit project came along with its bills.
    TSFRowItem* dw = qt->GetChildren(2)->GetChildren(0);
    EXPECT_EQ(Text(dw, f.DwGc.Mc), QStringLiteral("土建"));
    // Both state counters must be back at 0 after the copy, or the project would stay in a filling
    // or copying state.
    EXPECT_EQ(fd->BizStateCount(bsDataFill), 0);
    EXPECT_EQ(fd->BizStateCount(bsDataIsCopy), 0);

    // Rows of another class are refused before anything is copied.
    EXPECT_THROW(Imp().CopyDataFrom(qt->GetChildren(0), false), EFDImpException);
    EXPECT_THROW(Imp().CopyDataFrom(nullptr, false), EFDImpException);
    EXPECT_EQ(qt->Count(), 3);
}

TEST_F(QtGcTest, ABidFileCopyMatchesSingleProjectsByTheMostSimilarName)
{
    auto src = Project(QStringLiteral("src.kys"));
    TPricingProjectBuilder sb(*src);
    const char* names[] = {"办公楼", "一号住宅楼", "地下车库"};
    // GcLx holds the position of the source, which later tells which single project was matched.
    for (int i = 0; i < 3; ++i)
        sb.Set(sb.DxGc(QString::fromUtf8(names[i])), {{src->Fields().DxGc.GcLx, QString::number(i)}});
    auto bid = Project(QStringLiteral("bid.kys"), fwkTb);
    TPricingProjectBuilder bb(*bid);
    TSFRowItem* a = bb.DxGc(QStringLiteral("住宅楼一号"));
    TSFRowItem* c = bb.DxGc(QStringLiteral("车库"));
    bid->QtGcImp()->CopyDataFrom(src->QtGc(), false);
    // In a bid file the copy fills the single projects that are there and appends none, so 办公楼,
    // which resembles neither name, is left out.
    EXPECT_EQ(bid->QtGc()->Count(), 2);
    EXPECT_EQ(bid->WorkKind(), fwkTb);
    // 住宅楼一号 has the same characters as 一号住宅楼 in another order, and 车库 is part of 地下车库. Equal names
    // are therefore not required, and neither is the same position: the first target takes source
    // 1.
    EXPECT_EQ(Text(a, bid->Fields().DxGc.GcLx), QStringLiteral("1"));
    EXPECT_EQ(Text(c, bid->Fields().DxGc.GcLx), QStringLiteral("2"));
}

} // namespace

namespace qtgc_rates {

// Taking the settings of a single project also takes its templates' kinds, categories and rates
// into the group's templates, in a 2013 bill file and when asked.
TEST_F(QtGcTest, TheGroupTakesTheTemplateSettingsOfTheSingleProjectWhenAsked)
{
    struct Case {
        const char* name;
        TJjGfKind jjGf;
        bool resetFyb;
        bool taken;
    };
    // Each of the last two cases drops one of the two conditions, so neither the request nor the
    // 2013 standard is enough alone.
    const Case cases[] = {
        {"2013 bills, asked", jgk13Qd, true, true},
        {"2013 bills, not asked", jgk13Qd, false, false},
        {"road works, asked", jgk18GlQd, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = NewProject(QStringLiteral("rates.kys"), {.JjGf = c.jjGf}, &registry);
        TPricingProjectBuilder pb(*p);
        const auto& pf = p->Fields();
        // The group's template differs from the single project's in code and name, so the settings
        // pass without either being equal.
        TSFRowItem* groupMb = pb.FyMbb(p->QtGc(), QStringLiteral("G1"), QStringLiteral("群体"));
        TSFRowItem* dx = pb.DxGc(QStringLiteral("单项"), {.Kind = 1, .QdKind = 1, .ZtbKind = 1});
        TSFRowItem* own = pb.FyMbb(dx, QStringLiteral("D1"), QStringLiteral("单项"));
        pb.Set(own, {{pf.FyMbb.Kind, 5}, {pf.FyMbb.GcLb, QStringLiteral("建筑工程")}});
        p->QtGcImp()->ResetGcDataByDxGc(c.resetFyb);
        // When nothing is taken, the group's template keeps its initial kind 0 and empty category.
        EXPECT_EQ(Int(groupMb, pf.FyMbb.Kind), c.taken ? 5 : 0);
        EXPECT_EQ(Text(groupMb, pf.FyMbb.GcLb), c.taken ? QStringLiteral("建筑工程") : QString());
    }
}


// With a "规费" item in the group's applied template the statutory-fee total is that item's
// value in the group's fee table plus the single projects' totals, copies counted.
TEST_F(QtGcTest, TheStatutoryFeeTotalIsTheGroupsFeeItemPlusTheSingleProjects)
{
    TSFRowItem* dx = b.DxGc(QStringLiteral("单项"));
    b.Set(dx, {{f.DxGc.GfFyHj, 7.0}, {f.DxGc.Fys, 2}});
    b.Group({{f.QtGc.GfFyHj, 40.0}});
    // The single project applies a template of its own without such an item: its stored value.
    TSFRowItem* own = b.FyMbb(dx, QStringLiteral("D1"), QStringLiteral("单项费用表"));
    b.FyXm(own, QStringLiteral("分部分项"), QStringLiteral("E10"));
    // A template counts as applied once the fee table names its key; creating it is not enough.
    b.Set(b.Fyb(dx), {{f.Fyb.MbKey, own->GetKey()}});
    TSFRowItem* mb = b.FyMbb(fd->QtGc(), QStringLiteral("Q1"), QStringLiteral("群体费用表"));
    b.FyXm(mb, QStringLiteral("分部分项"), QStringLiteral("E10"));
    // The item's name merely contains 规费, which is enough for it to be recognised.
    b.FyXm(mb, QStringLiteral("社会保险费(规费)"), QStringLiteral("R1*0.03"));
    TSFRowItem* fyb = b.Fyb(fd->QtGc());
    b.Set(fyb, {{f.Fyb.MbKey, mb->GetKey()}});
    b.Fyh(fyb, QStringLiteral("1"), QStringLiteral("分部分项"));
    // The fee line bears the same name as the template item, and its 30 is the value the total has
    // to pick up.
    b.Set(b.Fyh(fyb, QStringLiteral("2"), QStringLiteral("社会保险费(规费)")), {{f.Fyh.Jsz, 30.0}});
    // 30 + 7 * 2 = 44. The group's stored 40 is ignored now that its template has the item, while
    // the single project still falls back to its stored 7, counted for two copies.
    EXPECT_DOUBLE_EQ(Num(fd->QtGc(), f.QtGc.GfFyHj_), 30 + 7 * 2);
}

} // namespace qtgc_rates
