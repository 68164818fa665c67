// Measures: the default structure, the calculation tags, lump-sum item rules and print forms,
// the category lookups, the management fee of unit-price measures, norm-mode items and the
// copies of measures between projects (bill, bid and norm-mode files).
#include "csqt_test_fixture.h"
#include "uCsDataImp.h"

#include <gtest/gtest.h>

namespace {

// Builds small projects, runs the fill, calculation and copy rules of measures on them, and checks
// the rows, field texts or merger calls that result. Most tests open a project, add a unit with
// Unit and call InitZjCsFl, because lump-sum items need the categories it adds as their parents.
// FilledCs makes the source tree of the copy tests. A copy is judged from two sides: Dump compares
// the trees, and mergeCalls tells whether the rows were handed to the merger instead of being
// cloned.
struct CsTest : CsQtTest {
    // A unit project of a project, with its measures as the builder makes them.
    TSFRowItem* Unit(TFileDataHandler& fd, TPricingProjectBuilder& b)
    {
        (void)fd;
        // The first test's dump shows what its measures row holds before the categories come: the
        // unit-price part first, the lump-sum part second.
        return b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.QdKind = 1, .JfMs = 2});
    }
    // A measures row with both parts filled: categories with nested lump-sum items and a
    // division with a bill below the unit-price part.
    TSFRowItem* FilledCs(TFileDataHandler& fd, TPricingProjectBuilder& b)
    {
        const auto& fs = fd.Fields();
        TSFRowItem* dw = Unit(fd, b);
        TSFRowItem* cs = b.Cs(dw);
        // Must run before the ChildOf lookups below, which find the categories by position: 0 is
        // the safety category, 1 the other measures. Without it both lookups return null and the
        // items have no parent.
        fd.ZjCsXmImp()->InitZjCsFl(cs);
        TSFRowItem* aqWm = ChildOf(fd, b.ZjCs(dw), ClassId::ZjCsFl, 0);
        // The base is written while the item has no child. Written after a child exists, it would
        // read back as the item's total.
        TSFRowItem* item = b.Add(aqWm, ClassId::ZjCsXm,
            {{fs.ZjCsXm.Mc, QStringLiteral("安全文明施工")}, {fs.ZjCsXm.JsJc, QStringLiteral("#GC.E1")}, {fs.ZjCsXm.Fl, 3.5}});
        b.Add(item, ClassId::ZjCsXm, {{fs.ZjCsXm.Mc, QStringLiteral("环境保护")}, {fs.ZjCsXm.Hj, 200.0}});
        b.Add(ChildOf(fd, b.ZjCs(dw), ClassId::ZjCsFl, 1), ClassId::ZjCsXm,
            {{fs.ZjCsXm.Mc, QStringLiteral("夜间施工")}, {fs.ZjCsXm.JsJc, QStringLiteral("#GC.E10")}, {fs.ZjCsXm.Fl, 1.0}});
        // Gives the unit-price part two levels of its own, so a copy that stops at the part or at
        // the division shows up in the dump.
        TSFRowItem* fb = b.Fb(b.DjCs(dw), QStringLiteral("0117"), QStringLiteral("脚手架"));
        b.Qd(fb, QStringLiteral("011701001001"), {.Mc = QStringLiteral("综合脚手架"), .Dw = QStringLiteral("m2"), .Sl = 120});
        return cs;
    }
};

TEST_F(CsTest, DefaultStructureIsAddedOnceAndOnlyWhereMissing)
{
    auto fd = Project(QStringLiteral("cs.kys"));
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = Unit(*fd, b);
    TSFRowItem* cs = b.Cs(dw);
    fd->ZjCsXmImp()->InitZjCsFl(cs);
    const QStringList once = Dump(cs);
    // The safety category shows no Lb because Dump leaves out empty and 0 values; the other
    // category shows Lb=1.
    EXPECT_EQ(once,
        (QStringList {QStringLiteral("DjCs Mc=单价措施"), QStringLiteral("ZjCs Mc=总价措施"),
            QStringLiteral("  ZjCsFl Mc=安全防护、文明施工费"), QStringLiteral("  ZjCsFl Lb=1 Mc=其他措施项目")}));
    fd->ZjCsXmImp()->InitZjCsFl(cs);
    EXPECT_EQ(Dump(cs), once);

    // An empty measures row gets the lump-sum part first, then the unit-price part.
    TSFRowItem* bare = b.Add(b.DwGc(b.DxGc(QStringLiteral("单项2")), QStringLiteral("安装")), ClassId::Cs);
    fd->ZjCsXmImp()->InitZjCsFl(bare);
    // The parts stand in the reverse order of those in the builder's unit, so a part must be
    // looked up by class and not by index.
    EXPECT_EQ(Dump(bare),
        (QStringList {QStringLiteral("ZjCs Mc=总价措施"), QStringLiteral("  ZjCsFl Mc=安全防护、文明施工费"),
            QStringLiteral("  ZjCsFl Lb=1 Mc=其他措施项目"), QStringLiteral("DjCs Mc=单价措施")}));

    // A lump-sum part named otherwise is not the default one: a second part is added.
    TSFRowItem* renamed = b.Add(b.DwGc(b.DxGc(QStringLiteral("单项3")), QStringLiteral("市政")), ClassId::Cs);
    b.Add(renamed, ClassId::ZjCs, {{fd->Fields().ZjCs.Mc, QStringLiteral("措施费")}});
    fd->ZjCsXmImp()->InitZjCsFl(renamed);
    // The renamed part plus two added rows, as many as a bare row gets. The renamed part stays at
    // index 0 and receives no categories; the default part follows it at index 1.
    ASSERT_EQ(renamed->Count(), 3);
    EXPECT_EQ(Text(renamed->GetChildren(1), "Mc"), QStringLiteral("总价措施"));
    EXPECT_EQ(renamed->GetChildren(0)->Count(), 0);

    // Rows of other classes are left alone.
    fd->ZjCsXmImp()->InitZjCsFl(dw);
    fd->ZjCsXmImp()->InitZjCsFl(nullptr);
    // ChildOf looks at direct children only, so the lump-sum part inside the unit's measures is
    // not found. A hit would mean that a part was put straight below the unit.
    EXPECT_EQ(ChildOf(*fd, dw, ClassId::ZjCs), nullptr);
}

TEST_F(CsTest, UnitPriceAndLumpSumPartsReportTheirCalculationTags)
{
    auto fd = Project(QStringLiteral("cs.kys"));
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = Unit(*fd, b);
    struct Case {
        TSFRowItem* Row;
        uint8_t Tag;
    };
    for (const Case& c : {Case {b.DjCs(dw), 7}, Case {b.ZjCs(dw), 8}}) {
        // Starts at a value that neither case expects, so a handler that leaves the tag untouched
        // fails the check.
        uint8_t tag = 0;
        TSFClass* cls = c.Row->SFClassDef();
        ASSERT_TRUE(cls->OnGetCalcTag);
        cls->OnGetCalcTag(b.Cs(dw), c.Row, tag);
        EXPECT_EQ(tag, c.Tag) << cls->DefName().toStdString();
    }
}

TEST_F(CsTest, AnItemWithChildrenTakesItsTotalAsItsBase)
{
    auto fd = Project(QStringLiteral("cs.kys"));
    const auto& f = fd->Fields().ZjCsXm;
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = Unit(*fd, b);
    fd->ZjCsXmImp()->InitZjCsFl(b.Cs(dw));
    TSFRowItem* fl = ChildOf(*fd, b.ZjCs(dw), ClassId::ZjCsFl);
    TSFRowItem* parent = b.Add(fl, ClassId::ZjCsXm, {{f.Mc, QStringLiteral("安全文明施工")}});
    TSFRowItem* leaf = b.Add(parent, ClassId::ZjCsXm, {{f.Mc, QStringLiteral("环境保护")}});

    struct Case {
        TSFRowItem* Row;
        double Hj;
        const char* JsJc;
        const char* Expected;
    };
    // The double 0.1 + 0.2 is slightly above 0.3, so the third case shows that the total is
    // rounded when it becomes text. The childless row has the same amount as the first case but
    // keeps its typed base.
    for (const Case& c : {Case {parent, 1200, "#GC.E1", "1200"}, Case {parent, 1234.5, "1234.5", "1234.5"},
             Case {parent, 0.1 + 0.2, "#GC.E1", "0.3"}, Case {leaf, 1200, "#GC.E1", "#GC.E1"}}) {
        // The amount stands before the base so that the new total is there when the base is
        // replaced. In the second case the row still holds 1200 from the first, and the expected
        // text is the new 1234.5.
        b.Set(c.Row, {{f.Hj, c.Hj}, {f.JsJc, QString::fromLatin1(c.JsJc)}});
        EXPECT_EQ(Text(c.Row, "JsJc"), QString::fromLatin1(c.Expected)) << c.JsJc << " at " << c.Hj;
    }
}

TEST_F(CsTest, ThePrintFormOfABaseShowsTheCaptionsOfTheTwoTotals)
{
    auto fd = Project(QStringLiteral("cs.kys"));
    const auto& f = fd->Fields().ZjCsXm;
    // The verifier splits a base at its operators and asks a callback for the text of each
    // identifier, which is where the captions come in. It is set before any base is written.
    fd->Class(ClassId::ZjCsXm)->Calcor = std::make_shared<TSumVerifier>();
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = Unit(*fd, b);
    fd->ZjCsXmImp()->InitZjCsFl(b.Cs(dw));
    TSFRowItem* item = TQdCsXmDataImp(*fd).AddOfZjXm(ChildOf(*fd, b.ZjCs(dw), ClassId::ZjCsFl), QStringLiteral("夜间施工"));
    ASSERT_NE(item, nullptr);

    struct Case {
        const char* JsJc;
        bool Valid;
        const char* Dys;
    };
    // In the second case #GC.E10 becomes its caption, 0.5 is copied and #GC.E2, which has no
    // caption, stays as typed. Identifiers match whole and in either letter case: #GC.E100 is not
    // taken for #GC.E10 with a 0 behind it. E1+ fails because E1 lacks the leading #.
    for (const Case& c : {Case {"#GC.E1", true, "直接费合计"}, Case {"#GC.E10*0.5+#GC.E2", true, "分部分项费合计*0.5+#GC.E2"},
             Case {"#gc.e10", true, "分部分项费合计"}, Case {"#GC.E100", true, "#GC.E100"}, Case {"E1+", false, ""}}) {
        // The old text proves that a base that fails clears the output instead of leaving it as it
        // was.
        QString dys = QStringLiteral("old");
        EXPECT_EQ(fd->ZjCsXmImp()->GetJsJcDys(item, QString::fromUtf8(c.JsJc), dys), c.Valid) << c.JsJc;
        EXPECT_EQ(dys, QString::fromUtf8(c.Dys)) << c.JsJc;
        // Editing the base keeps its print form in step; a base that does not verify has none.
        b.Set(item, {{f.JsJc, QString::fromUtf8(c.JsJc)}});
        EXPECT_EQ(Text(item, "JsJcDys"), QString::fromUtf8(c.Dys)) << c.JsJc;
    }
    QString dys;
    // The same base verifies for an item above; here it is refused because the row is a lump-sum
    // part.
    EXPECT_FALSE(fd->ZjCsXmImp()->GetJsJcDys(b.ZjCs(dw), QStringLiteral("#GC.E1"), dys));
    EXPECT_TRUE(dys.isEmpty());
}

TEST_F(CsTest, LumpSumCategoriesAreFoundByTypeAndTakeNewItems)
{
    auto fd = Project(QStringLiteral("cs.kys"));
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = Unit(*fd, b);
    fd->ZjCsXmImp()->InitZjCsFl(b.Cs(dw));
    TQdCsXmDataImp imp(*fd);
    TSFRowItem* zjCs = b.ZjCs(dw);

    EXPECT_EQ(Text(imp.FindOfLb(dw, zclQt), "Mc"), QStringLiteral("其他措施项目"));
    EXPECT_EQ(Text(imp.FindOfLb(zjCs, zclAqWm), "Mc"), QStringLiteral("安全防护、文明施工费"));
    // The search starts from a unit or a lump-sum part. The measures row between the two is not
    // accepted, although the category lies below it.
    EXPECT_EQ(imp.FindOfLb(b.Cs(dw), zclQt), nullptr);
    EXPECT_EQ(imp.FindOfLb(nullptr, zclQt), nullptr);

    TSFRowItem* fl = imp.FindOfLb(dw, zclQt);
    TSFRowItem* item = imp.AddOfZjXm(fl, QStringLiteral("冬雨季施工"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->SFParent(), fl);
    EXPECT_EQ(Text(item, "Mc"), QStringLiteral("冬雨季施工"));
    EXPECT_EQ(Text(item, "Dw"), QStringLiteral("项"));
    // An item can be the parent as well as a category, which is how nested items are made.
    TSFRowItem* sub = imp.AddOfZjXm(item, QStringLiteral("雨季"));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->SFParent(), item);
    const int before = zjCs->Count();
    EXPECT_EQ(imp.AddOfZjXm(zjCs, QStringLiteral("x")), nullptr);
    EXPECT_EQ(imp.AddOfZjXm(nullptr, QStringLiteral("x")), nullptr);
    // The refused call must not leave a half-made row below the part.
    EXPECT_EQ(zjCs->Count(), before);
}

TEST_F(CsTest, ManagementFeeOfMeasuresIsThatOfTheUnitPriceDivisions)
{
    auto fd = Project(QStringLiteral("cs.kys"));
    const auto& fs = fd->Fields();
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = Unit(*fd, b);
    // Each pass adds a division with the same code, and the two must still count apart: 30 and
    // 12.5 give 42.5 on the part and on the measures row.
    for (double value : {30.0, 12.5}) {
        TSFRowItem* fb = b.Fb(b.DjCs(dw), QStringLiteral("0117"), QStringLiteral("脚手架"));
        b.Set(b.Qd(fb, QStringLiteral("011701001001")), {{fs.Qd.GlfLr, value}});
        EXPECT_DOUBLE_EQ(fb->GetPropAsFloat(fs.Fb.GlfLrHj), value);
    }
    EXPECT_DOUBLE_EQ(b.DjCs(dw)->GetPropAsFloat(fs.DjCs.GlfLr), 42.5);
    EXPECT_DOUBLE_EQ(b.Cs(dw)->GetPropAsFloat(fs.Cs.GlfLr), 42.5);
    // This measures row has no unit-price part at all, and its fee must read as 0.
    TSFRowItem* empty = b.Add(b.DwGc(b.DxGc(QStringLiteral("单项2")), QStringLiteral("安装")), ClassId::Cs);
    EXPECT_DOUBLE_EQ(empty->GetPropAsFloat(fs.Cs.GlfLr), 0.0);
}

TEST_F(CsTest, NormModeItemsTakeTheirAmountFromPriceAndQuantity)
{
    auto fd = Project(QStringLiteral("de.kys"), {.JjGf = jgk2kDe, .WorkKind = fwkYs});
    const auto& f = fd->Fields().DeCsXm;
    TDeCsXmDataImp imp(*fd);
    TPricingProjectBuilder b(*fd);
    TSFRowItem* cs = b.Add(b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建")), ClassId::Cs);
    // The amount is not given here: 12.5 x 4 must come out as 50 from the field rules alone.
    TSFRowItem* item = b.Add(cs, ClassId::DeCsXm, {{f.CsMc, QStringLiteral("脚手架")}, {f.Dj, 12.5}, {f.Sl, 4.0}});
    EXPECT_DOUBLE_EQ(item->GetPropAsFloat(f.Hj), 50.0);
    // A quantity of 0 is a real value and must bring the amount down to 0, not leave the former
    // 50.
    b.Set(item, {{f.Sl, 0.0}});
    EXPECT_DOUBLE_EQ(item->GetPropAsFloat(f.Hj), 0.0);
}

TEST_F(CsTest, MeasuresOfABillFileAreCopiedWhole)
{
    auto src = Project(QStringLiteral("src.kys"));
    auto dst = Project(QStringLiteral("dst.kys"));
    TPricingProjectBuilder sb(*src);
    TPricingProjectBuilder db(*dst);
    TSFRowItem* from = FilledCs(*src, sb);
    TSFRowItem* dw = Unit(*dst, db);
    TSFRowItem* to = db.Cs(dw);
    // The target's own items go.
    dst->ZjCsXmImp()->InitZjCsFl(to);
    db.Add(ChildOf(*dst, db.ZjCs(dw), ClassId::ZjCsFl), ClassId::ZjCsXm, {{dst->Fields().ZjCsXm.Mc, QStringLiteral("旧项")}});

    dst->CsImp()->CopyData(to, from);

    // Dump skips Guid, Xh and StoreAddr, so equal dumps do not say that these agree.
    EXPECT_EQ(Dump(to), Dump(from));
    EXPECT_TRUE(mergeCalls.empty());
    // Any fill or copy state the copy enters must be left again by its end, so both counts are
    // back at 0.
    EXPECT_EQ(dst->BizStateCount(bsDataFill), 0);
    EXPECT_EQ(dst->BizStateCount(bsDataIsCopy), 0);
    // The cloned rows must belong to the target's file, not to the one they were read from.
    EXPECT_EQ(TFileDataHandler::FileDataOfRow(db.ZjCs(dw)->GetChildren(0)), dst.get());
}

TEST_F(CsTest, MeasuresOfABidFileAreMergedPartByPart)
{
    auto src = Project(QStringLiteral("src.kys"));
    // The work kind is the only setting that differs from the bill-file test, and it turns the
    // copy from cloning into merging.
    auto dst = Project(QStringLiteral("bid.kys"), {.WorkKind = fwkTb});
    TPricingProjectBuilder sb(*src);
    TPricingProjectBuilder db(*dst);
    TSFRowItem* from = FilledCs(*src, sb);
    TSFRowItem* dw = Unit(*dst, db);
    TSFRowItem* to = db.Cs(dw);
    dst->ZjCsXmImp()->InitZjCsFl(to);
    const QStringList before = Dump(to);

    dst->CsImp()->CopyData(to, from);

    // The merger pairs the rows and carries the prices; nothing is removed or cloned here.
    ASSERT_EQ(mergeCalls.size(), 2u);
    EXPECT_EQ(mergeCalls[0].Op, QStringLiteral("Merge"));
    EXPECT_EQ(mergeCalls[0].Dest, db.ZjCs(dw));
    EXPECT_EQ(mergeCalls[0].Source, ChildOf(*src, from, ClassId::ZjCs));
    EXPECT_EQ(mergeCalls[1].Op, QStringLiteral("MergeQdZj"));
    EXPECT_EQ(mergeCalls[1].Dest, db.DjCs(dw));
    EXPECT_EQ(mergeCalls[1].Source, ChildOf(*src, from, ClassId::DjCs));
    EXPECT_EQ(mergeCalls[1].MatchPercent, 100);
    EXPECT_EQ(Dump(to), before);

    // A part missing on one side is passed as none: nothing is merged for it.
    mergeCalls.clear();
    TSFRowItem* bare = db.Add(db.DwGc(db.DxGc(QStringLiteral("单项2")), QStringLiteral("安装")), ClassId::Cs);
    dst->CsImp()->CopyData(bare, from);
    // The recorder logs Merge only for paired rows but MergeQdZj at each call, so an empty log
    // also means that MergeQdZj was not called.
    EXPECT_TRUE(mergeCalls.empty());
    EXPECT_EQ(bare->Count(), 0);
}

TEST_F(CsTest, MeasuresOfANormModeFileReplaceTheTargetsChildren)
{
    auto src = Project(QStringLiteral("src.kys"), {.JjGf = jgk2kDe, .WorkKind = fwkYs});
    auto dst = Project(QStringLiteral("dst.kys"), {.JjGf = jgk2kDe, .WorkKind = fwkYs});
    const auto& f = src->Fields().DeCsXm;
    TPricingProjectBuilder sb(*src);
    TPricingProjectBuilder db(*dst);
    TSFRowItem* from = sb.Add(sb.DwGc(sb.DxGc(QStringLiteral("单项")), QStringLiteral("土建")), ClassId::Cs);
    // The amounts fit price times quantity, 12.5 x 4 = 50 and 800 x 1 = 800, so recalculating them
    // in the target cannot change the dump.
    sb.Add(from, ClassId::DeCsXm, {{f.CsMc, QStringLiteral("脚手架")}, {f.Dj, 12.5}, {f.Sl, 4.0}, {f.Hj, 50.0}});
    sb.Add(from, ClassId::DeCsXm, {{f.CsMc, QStringLiteral("大型机械进出场")}, {f.Dj, 800.0}, {f.Sl, 1.0}, {f.Hj, 800.0}});
    // The target has both bill-mode parts: they are removed first.
    TSFRowItem* to = db.Cs(db.DwGc(db.DxGc(QStringLiteral("单项")), QStringLiteral("土建")));
    ASSERT_EQ(to->Count(), 2);

    dst->CsImp()->CopyData(to, from);

    EXPECT_EQ(Dump(to), Dump(from));
    EXPECT_TRUE(mergeCalls.empty());
}

TEST_F(CsTest, CopiesBetweenRowsOfTheWrongClassDoNothing)
{
    auto src = Project(QStringLiteral("src.kys"));
    auto dst = Project(QStringLiteral("dst.kys"));
    TPricingProjectBuilder sb(*src);
    TPricingProjectBuilder db(*dst);
    TSFRowItem* from = FilledCs(*src, sb);
    TSFRowItem* dw = Unit(*dst, db);
    TSFRowItem* to = db.Cs(dw);
    // The target holds its two parts without categories, so even a partly done copy would change
    // this dump.
    const QStringList before = Dump(to);

    dst->CsImp()->CopyData(to, nullptr);
    dst->CsImp()->CopyData(nullptr, from);
    dst->CsImp()->CopyData(db.DjCs(dw), from); // a unit-price part given as measures
    dst->CsImp()->CopyData(to, ChildOf(*src, from, ClassId::DjCs));
    // The parts' own copiers are given the opposite part as source, and below the lump-sum copier
    // also gets two whole measures rows.
    dst->DjCsImp()->CopyData(db.DjCs(dw), ChildOf(*src, from, ClassId::ZjCs));
    dst->ZjCsImp()->CopyData(db.ZjCs(dw), ChildOf(*src, from, ClassId::DjCs));
    dst->ZjCsImp()->CopyData(to, from);

    EXPECT_EQ(Dump(to), before);
    EXPECT_TRUE(mergeCalls.empty());
    EXPECT_EQ(dst->BizStateCount(bsDataFill), 0);
}

} // namespace
