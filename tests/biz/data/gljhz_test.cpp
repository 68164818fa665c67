// The resource summary over small projects: rows and categories per owner, the chain of levels
// built as rows are linked, the edit of a summary row carried to its resource (and the merge of
// two rows that become equal), removal, marks, the source codes and the attribution store.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataImpRegistry.h"
#include "uGljGsLbData.h"
#include "uGljHzDataImp.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Resources.h"
#include "uSFDataSet.h"
#include "ubizClasses.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using file_schema::ClassId;

namespace {

// Builds one project per test, a single project with a unit, a division, a bill and a norm, and
// drives its resource summary. Tests add a resource with Res, hang a line for it on the norm with
// Line, which links it upward, and read the resulting row at some owner with HzOf. Edits then go
// in at a summary row, and the checks look at the resource, the referring lines and the other
// levels. Members initialise in declaration order: the handler takes the registry's address, so
// the registry comes first, and the builder, the rows and imp all depend on the handler.
struct GljHzTest : PricingProjectTest {
    TFileDataImpRegistry registry = MakeRegistry();
    std::unique_ptr<TFileDataHandler> fd = NewProject(u"hz.kys"_s, {.JjGf = jgk16De, .WorkKind = fwkYs}, &registry);
    const file_schema::TFields& fs = fd->Fields();
    TPricingProjectBuilder b {*fd};
    TSFRowItem* dx = b.DxGc(u"单项"_s);
    TSFRowItem* dw = b.DwGc(dx, u"土建"_s, {.Kind = 1});
    TSFRowItem* fb = b.Fb(dw, u"101"_s);
    TSFRowItem* qd = b.Qd(fb, u"010101001001"_s, {.Sl = 2});
    TSFRowItem* de = b.De(qd, u"1-1"_s, {.Kind = 1});
    // A cast to a reference throws std::bad_cast if the registry supplied another class, so the
    // fixture fails at construction and no test runs on a wrong object.
    TGljHzDataImp& imp = dynamic_cast<TGljHzDataImp&>(*fd->GljHzImp());

    // Static, because it runs as the initialiser of the first member, before the rest of the
    // fixture exists.
    static TFileDataImpRegistry MakeRegistry()
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        return r;
    }
    TSFRowItem* Res(const QString& bh, TPricingRowValues values = {}) { return AddResource(b, bh, values); }
    // A line linked into the summary as the norm object links it.
    TSFRowItem* Line(TSFRowItem* parent, const QString& bh, int kind = 2)
    {
        // The resource of this code is expected to exist already; the tests call Res first.
        TSFRowItem* line = AddFxGljLine(b, parent, bh, kind);
        // EXPECT and not ASSERT, since the fatal form of gtest returns without a value and cannot
        // be used in a function that returns the row.
        EXPECT_TRUE(imp.AddToUpLevelHz(line));
        return line;
    }
    // The list is found by field name because the owners are of different classes (bill, division,
    // unit, single project, group). An owner without that field hands a null list to FindHzRow.
    TSFRowItem* HzOf(TSFRowItem* owner, const QString& bh)
    {
        TSFRowField* agg = owner->GetFieldByName(u"GljHz"_s);
        return imp.FindHzRow(agg ? owner->QueryAggObj(agg) : nullptr, bh);
    }
    QString Bh(TSFRowItem* row) const { return row->GetPropAsString(fs.GljHz.Bh); }
    TSFRowItem* Glj(const QString& bh) const
    {
        TSFRowItem* row = fd->sdFile().FindObject(bh, true);
        // The code is looked up among the objects of the file, so the class is compared before the
        // hit is accepted as a resource; a hit of another class counts as not found.
        return row && row->SFClassDef() == fd->Class(ClassId::Glj) ? row : nullptr;
    }
};

} // namespace

// ---- rows and levels

TEST_F(GljHzTest, EquipmentLandsInTheMaterialCategoryAndASecondCallAnswersTheSameRow)
{
    TSFRowItem* sb = Res(u"S001"_s, {{fs.Glj.Kind, int(dgkSb)}, {fs.Glj.Mc, u"水泵"_s}});
    // Called directly, with no line linked, so the test sees only how the category is chosen and
    // the row is made.
    TSFRowItem* row = imp.AddHzRow(sb, qd, nullptr);
    ASSERT_NE(row, nullptr);
    TSFRowItem* lb = row->SFParent();
    ASSERT_EQ(lb->SFClassDef(), fd->Class(ClassId::GljLb));
    // The category's kind is that of its group, not the resource's own: an equipment resource sits
    // under kind 2.
    EXPECT_EQ(lb->GetPropAsInteger(fs.GljLb.Kind), 2);
    EXPECT_EQ(lb->GetPropAsString(fs.GljLb.Mc), u"材料"_s);
    EXPECT_EQ(Bh(row), u"S001"_s);
    EXPECT_EQ(row->GetKey(), BuildQdKey(*fd, row, u"S001"_s));
    EXPECT_TRUE(row->GetKey().endsWith(u".S001"_s));
    // The pointers are compared: adding the same resource to the same owner again must return the
    // existing row and not a second one with the same code.
    EXPECT_EQ(imp.AddHzRow(sb, qd, nullptr), row);
    EXPECT_EQ(HzOf(qd, u"S001"_s), row);
    EXPECT_EQ(HzOf(qd, u"S002"_s), nullptr);

    // Kinds 4 and 6 join the same category; labour keeps its own.
    TSFRowItem* zc = imp.AddHzRow(Res(u"Z001"_s, {{fs.Glj.Kind, int(dgkZc)}}), qd, nullptr);
    TSFRowItem* rg = imp.AddHzRow(Res(u"R001"_s, {{fs.Glj.Kind, int(dgkRg)}}), qd, nullptr);
    ASSERT_NE(zc, nullptr);
    ASSERT_NE(rg, nullptr);
    EXPECT_EQ(zc->SFParent(), lb);
    EXPECT_EQ(rg->SFParent()->GetPropAsString(fs.GljLb.Mc), u"人工"_s);
}

// A refusal is a null result or false, not an exception, so a caller has to test what it gets
// back. The cases go from null arguments to rows of the wrong class, first in the resource's place
// and then in the owner's.
TEST_F(GljHzTest, AddHzRowRefusesMissingOrWrongRows)
{
    TSFRowItem* c = Res(u"C001"_s, {{fs.Glj.Kind, 2}});
    EXPECT_EQ(imp.AddHzRow(nullptr, qd, nullptr), nullptr);
    EXPECT_EQ(imp.AddHzRow(c, nullptr, nullptr), nullptr);
    EXPECT_EQ(imp.AddHzRow(de, qd, nullptr), nullptr) << "not a resource";
    EXPECT_EQ(imp.AddHzRow(c, de, nullptr), nullptr) << "a norm has no summary";
    EXPECT_FALSE(imp.AddToUpLevelHz(nullptr));
}

// Linking one line under a norm creates rows at five owners: bill, division, unit, single project
// and group. The same chain is then read in both directions, downward by referrers and upward by
// UpRowOf.
TEST_F(GljHzTest, ALinkedLineBuildsTheSummaryChainUpToTheGroup)
{
    Res(u"C001"_s, {{fs.Glj.Kind, 2}, {fs.Glj.Mc, u"水泥"_s}});
    TSFRowItem* line = Line(de, u"C001"_s);
    TSFRowItem* atQd = HzOf(qd, u"C001"_s);
    TSFRowItem* atFb = HzOf(fb, u"C001"_s);
    TSFRowItem* atDw = HzOf(dw, u"C001"_s);
    TSFRowItem* atDx = HzOf(dx, u"C001"_s);
    TSFRowItem* atQt = HzOf(b.QtGc(), u"C001"_s);
    // The fatal check stops the test here, before the pointers are handed to the chain queries
    // below.
    for (TSFRowItem* row : {atQd, atFb, atDw, atDx, atQt})
        ASSERT_NE(row, nullptr);
    // Each row is referred to by the one below it; the line refers to the bill's row.
    EXPECT_EQ(imp.ReferrersOf(atQd), std::vector<TSFRowItem*> {line});
    EXPECT_EQ(imp.HzReferrersOf(atFb), std::vector<TSFRowItem*> {atQd});
    EXPECT_EQ(imp.HzReferrersOf(atDw), std::vector<TSFRowItem*> {atFb});
    EXPECT_EQ(imp.HzReferrersOf(atDx), std::vector<TSFRowItem*> {atDw});
    EXPECT_EQ(imp.HzReferrersOf(atQt), std::vector<TSFRowItem*> {atDx});
    // UpRowOf is not the plain inverse of HzReferrersOf: the bill's row is a referrer of the
    // division's row, yet it has no up row. Code that climbs from a bill cannot rely on it.
    EXPECT_EQ(imp.UpRowOf(atDw), atDx);
    EXPECT_EQ(imp.UpRowOf(atDx), atQt);
    EXPECT_EQ(imp.UpRowOf(atQd), nullptr) << "owner supply climbs from the unit projects only";
    EXPECT_EQ(atDx->GetPropAsString(fs.GljHz.Mc), u"水泥"_s);

    // The line gone, the chain follows (nothing marked).
    ASSERT_TRUE(DeleteRowFromParent(line));
    EXPECT_EQ(HzOf(qd, u"C001"_s), nullptr);
    EXPECT_EQ(HzOf(dw, u"C001"_s), nullptr);
    EXPECT_EQ(HzOf(b.QtGc(), u"C001"_s), nullptr);
}

TEST_F(GljHzTest, AMarkedBillRowOutlivesItsLastReferrerAndRemoveNoReferedItemsClearsIt)
{
    // The two resources differ in code and mark only, so the different fate of their rows after
    // the lines are deleted comes from the mark.
    Res(u"C001"_s, {{fs.Glj.Kind, 2}, {fs.Glj.GljMark, 1}});
    Res(u"C002"_s, {{fs.Glj.Kind, 2}});
    TSFRowItem* marked = Line(de, u"C001"_s);
    TSFRowItem* plain = Line(de, u"C002"_s);
    ASSERT_TRUE(DeleteRowFromParent(marked));
    ASSERT_TRUE(DeleteRowFromParent(plain));
    EXPECT_NE(HzOf(qd, u"C001"_s), nullptr) << "a tender material stays in the bill's summary";
    EXPECT_EQ(HzOf(qd, u"C002"_s), nullptr);
    // A null list must be tolerated; the second call, with the bill's own list, does the removal.
    // There the mark no longer protects a row without referrers.
    imp.RemoveNoReferedItems(nullptr);
    imp.RemoveNoReferedItems(qd->QueryAggObj(fs.Qd.GljHz));
    EXPECT_EQ(HzOf(qd, u"C001"_s), nullptr);
}

// ---- the edit of a summary row

TEST_F(GljHzTest, UpdateFieldValueRefusesRowsOfAnotherProjectOrClass)
{
    Res(u"C001"_s, {{fs.Glj.Kind, 2}, {fs.Glj.Mc, u"水泥"_s}});
    Line(de, u"C001"_s);
    // The second project holds a resource and a summary row with the same code and name, so only
    // the project they belong to tells the foreign row from an acceptable one.
    auto other = NewProject(u"other.kys"_s, {.JjGf = jgk16De, .WorkKind = fwkYs}, &registry);
    TPricingProjectBuilder ob(*other);
    TSFRowItem* otherDe = ob.De(ob.Qd(ob.Fb(ob.DwGc(ob.DxGc(u"单项"_s), u"土建"_s), u"101"_s), u"0101"_s), u"1-1"_s);
    AddResource(ob, u"C001"_s, {{other->Fields().Glj.Kind, 2}, {other->Fields().Glj.Mc, u"水泥"_s}});
    // The foreign line is linked through the implementation of its own project, as imp works on
    // the fixture's project.
    other->GljHzImp()->AddToUpLevelHz(AddFxGljLine(ob, otherDe, u"C001"_s, 2));
    TSFRowItem* foreign = other->GljHzImp()->FindHzRow(
        otherDe->SFParent()->QueryAggObj(other->Fields().Qd.GljHz), u"C001"_s);
    ASSERT_NE(foreign, nullptr);

    for (TSFRowItem* row : {foreign, de, static_cast<TSFRowItem*>(nullptr)}) {
        // The message is compared as well as the type, hence the explicit try. If nothing is
        // thrown, ADD_FAILURE reports it.
        try {
            imp.UpdateFieldValue(row, {u"Mc"_s}, {u"砂"_s}, false);
            ADD_FAILURE() << "the row was accepted";
        } catch (const EBizException& e) {
            EXPECT_EQ(e.Message(), u"更新工料机汇总必须传入当前文件的工料机汇总行"_s);
        }
    }
    // Refusal has to come before any write: after three rejected edits the name is unchanged in
    // both projects.
    EXPECT_EQ(Glj(u"C001"_s)->GetPropAsString(fs.Glj.Mc), u"水泥"_s);
    EXPECT_EQ(foreign->GetPropAsString(other->Fields().GljHz.Mc), u"水泥"_s);
}

TEST_F(GljHzTest, AnEditOfAnUnsharedRowChangesItsResourceInPlace)
{
    Res(u"C001"_s, {{fs.Glj.Kind, 2}, {fs.Glj.Mc, u"水泥"_s}});
    Line(de, u"C001"_s);
    TSFRowItem* row = HzOf(qd, u"C001"_s);
    ASSERT_NE(row, nullptr);
    // The field is named MC here although the schema member is Mc, so the name must be matched
    // without regard to case. With no other line using C001 the edit needs no new code, and the
    // row passed in is also the row returned.
    TSFRowItem* result = imp.UpdateFieldValue(row, {u"MC"_s}, {u"白水泥"_s}, false);
    EXPECT_EQ(result, row);
    EXPECT_EQ(Glj(u"C001"_s)->GetPropAsString(fs.Glj.Mc), u"白水泥"_s);
    EXPECT_EQ(row->GetPropAsString(fs.GljHz.Mc), u"白水泥"_s);
}

TEST_F(GljHzTest, APriceEditThatMakesTwoRowsEqualMergesThemAndPassesTheCodeDown)
{
    // Kind and name agree, so the price alone keeps the two apart: 10 for C001 and 12 for C001.1.
    // Setting 12 to 10 removes the last difference.
    TSFRowItem* base = Res(u"C001"_s, {{fs.Glj.Kind, 2}, {fs.Glj.Mc, u"水泥"_s}, {fs.Glj.SrDj, 10.0}});
    AddResourceVariant(b, base, u"C001.1"_s, {{fs.Glj.Kind, 2}, {fs.Glj.Mc, u"水泥"_s}, {fs.Glj.SrDj, 12.0}});
    TSFRowItem* first = Line(de, u"C001"_s);
    TSFRowItem* second = Line(b.De(qd, u"1-2"_s, {.Kind = 1}), u"C001.1"_s);
    TSFRowItem* kept = HzOf(qd, u"C001"_s);
    TSFRowItem* edited = HzOf(qd, u"C001.1"_s);
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(edited, nullptr);

    // The result is the surviving row, not the one passed in. After a merge the edited row has
    // left the bill's list, so a caller must go on with the returned pointer.
    TSFRowItem* result = imp.UpdateFieldValue(edited, {u"SrDj"_s}, {10.0}, false);
    EXPECT_EQ(result, kept);
    EXPECT_EQ(second->GetPropAsString(fs.FxGlj.Bh), u"C001"_s) << "the referrer follows the code";
    EXPECT_EQ(first->GetPropAsString(fs.FxGlj.Bh), u"C001"_s);
    EXPECT_EQ(HzOf(qd, u"C001.1"_s), nullptr) << "the edited row is merged away";
    EXPECT_EQ(Glj(u"C001.1"_s), nullptr) << "the unused variant is removed";
    // One line referred to each row before; the kept row has now taken over the second line too.
    EXPECT_EQ(imp.ReferrersOf(kept).size(), 2u);
    // The levels above merged too: one row of the code per owner.
    EXPECT_EQ(HzOf(dw, u"C001.1"_s), nullptr);
    ASSERT_NE(HzOf(dw, u"C001"_s), nullptr);
}

// ---- marks

TEST_F(GljHzTest, ClearZBClMarksDropsTheTenderAndMainMaterialBitsOnly)
{
    struct TCase {
        const char* bh;
        int mark;
        int expected;
    };
    // Read the marks as bits: 13 is 8+4+1 and becomes 8, 5 is 4+1 and becomes 0, while a lone 4
    // stays 4. Bit 4 is therefore dropped only together with bit 1, and bit 8 is left alone.
    const TCase cases[] = {{"C001", 13, 8}, {"C002", 5, 0}, {"C003", 4, 4}, {"C004", 8, 8}};
    for (const TCase& c : cases) {
        // The code doubles as the name to keep the resources distinct. C001 and C004 both end at
        // mark 8, and with equal names they would differ in nothing but their code.
        Res(QString::fromUtf8(c.bh), {{fs.Glj.Kind, 2}, {fs.Glj.GljMark, c.mark}, {fs.Glj.Mc, QString::fromUtf8(c.bh)}});
        Line(de, QString::fromUtf8(c.bh));
    }
    imp.ClearZBClMarks(qd->QueryAggObj(fs.Qd.GljHz));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.bh);
        TSFRowItem* row = HzOf(qd, QString::fromUtf8(c.bh));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetPropAsInteger(fs.GljHz.GljMark), c.expected);
    }
}

TEST_F(GljHzTest, ClearQdZgXmMarksWalksDownToTheBills)
{
    Res(u"C001"_s, {{fs.Glj.Kind, 2}});
    Line(de, u"C001"_s);
    // The flag sits on the bill while the call below starts at the unit's row, so it has to pass
    // through the division's row to reach it.
    b.Set(qd, {{fs.Qd.ZgXm, true}});
    imp.ClearQdZgXmMarks(HzOf(dw, u"C001"_s));
    EXPECT_FALSE(qd->GetPropAsBoolean(fs.Qd.ZgXm));
}

TEST_F(GljHzTest, ClearAllQdZBClMarksReachesTheBillsBelowTheLevelOnly)
{
    // Tender material C001 (marks 13: tender material, tender machine, main material) in two bills
    // of this unit and in one of a second unit of the same single project.
    Res(u"C001"_s, {{fs.Glj.Kind, 2}, {fs.Glj.GljMark, 13}, {fs.Glj.Mc, u"钢材"_s}});
    Line(de, u"C001"_s);
    TSFRowItem* second = b.Qd(fb, u"010101002001"_s, {.Sl = 1});
    Line(b.De(second, u"1-2"_s, {.Kind = 1}), u"C001"_s);
    TSFRowItem* otherDw = b.DwGc(dx, u"安装"_s, {.Kind = 1});
    TSFRowItem* other = b.Qd(b.Fb(otherDw, u"101"_s), u"030101001001"_s, {.Sl = 1});
    Line(b.De(other, u"1-3"_s, {.Kind = 1}), u"C001"_s);
    // A bill's one summary row (its code changes when the shared resource's marks do).
    const auto mark = [&](TSFRowItem* bill) {
        // Answers -1 unless the bill has exactly one category with exactly one row, so a leftover
        // second row fails the comparison just as a wrong mark does.
        TSFRowItem* list = bill->QueryAggObj(fs.Qd.GljHz);
        TSFRowItem* lb = list && list->Count() == 1 ? list->GetChildren(0) : nullptr;
        return lb && lb->Count() == 1 ? lb->GetChildren(0)->GetPropAsInteger(fs.GljHz.GljMark) : -1;
    };
    ASSERT_EQ(mark(qd), 13);
    ASSERT_EQ(mark(other), 13);
    // Started at the division, the call covers the first two bills. The third uses the same
    // resource but lies in another unit and must keep 13, so the new mark cannot simply be written
    // to the resource all three share.
    imp.ClearAllQdZBClMarks(HzOf(fb, u"C001"_s));
    EXPECT_EQ(mark(qd), 8);
    EXPECT_EQ(mark(second), 8);
    EXPECT_EQ(mark(other), 13);
    // From the single project both units are below, and the C001 row found there still leads to
    // the bill left out before.
    imp.ClearAllQdZBClMarks(HzOf(dx, u"C001"_s));
    EXPECT_EQ(mark(other), 8);
}

// ---- calculated fields

TEST_F(GljHzTest, SourceCodesListEachShownCodeOnceInReferrerOrder)
{
    Res(u"_ZBCL001"_s, {{fs.Glj.Kind, 2}, {fs.Glj.GljMark, 1}});
    // Three lines of one resource under one norm, with origins A, B, A: the repeated A is dropped
    // and the first occurrences give the order, hence "A,B".
    for (const QString& origin : {u"A"_s, u"B"_s, u"A"_s})
        b.Set(Line(de, u"_ZBCL001"_s), {{fs.FxGlj.XyqBh, origin}});
    TSFRowItem* row = HzOf(qd, u"_ZBCL001"_s);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetPropAsString(fs.GljHz.LyBh), u"A,B"_s);
    EXPECT_TRUE(HzOf(dw, u"_ZBCL001"_s)->GetPropAsString(fs.GljHz.LyBh).isEmpty()) << "only under a bill";
}

TEST_F(GljHzTest, ShareAndLossRateAreZeroWithoutABase)
{
    Res(u"C001"_s, {{fs.Glj.Kind, 2}, {fs.Glj.Mc, u"水泥"_s}, {fs.Glj.Gg, u"P.O 42.5"_s}});
    Line(de, u"C001"_s);
    TSFRowItem* row = HzOf(qd, u"C001"_s);
    // The row gets an amount of 50 while its category totals 0. Dividing would give infinity, so
    // the share has to be answered as 0 in that case.
    b.Set(row, {{fs.GljHz.Hj, 50.0}});
    EXPECT_DOUBLE_EQ(row->GetPropAsFloat(fs.GljHz.HjZb), 0) << "the category total is 0";
    EXPECT_DOUBLE_EQ(row->GetPropAsFloat(fs.GljHz.Shl), 0);
    // Name and specification are joined by one blank.
    EXPECT_EQ(row->GetPropAsString(fs.GljHz.McGg), u"水泥 P.O 42.5"_s);
}

// ---- attribution store

TEST_F(GljHzTest, AttributionsAreStoredPerResourceAndBillCode)
{
    auto store = std::make_shared<TdmGljGsLbData>();
    // The store is put on the host after the project was opened, so it has to be picked up when
    // saving and not when the implementation is created.
    host->GljGsLb = store;
    int saves = 0;
    store->OnSave = [&saves] { ++saves; };
    // The original code of the bill, without its running number, is the second half of the key
    // under which the store is read below.
    b.Set(qd, {{fs.Qd.OrigBh, u"010101001"_s}, {fs.Qd.Mc, u"挖土方"_s}, {fs.Qd.Dw, u"m3"_s}});
    Res(u"C001"_s, {{fs.Glj.Kind, 2}, {fs.Glj.Mc, u"水泥"_s}, {fs.Glj.Dw, u"t"_s}});
    Line(de, u"C001"_s);
    TSFRowItem* atDw = HzOf(dw, u"C001"_s);

    // The resource has no attribution yet, so nothing is counted and the store is not saved
    // either.
    EXPECT_EQ(imp.SaveToSysGljGsLbData({atDw}), 0) << "no attribution class";
    EXPECT_EQ(saves, 0);

    // The resource names its class by Guid. The summary row resolves G1 to the class's name, and
    // that name, not the Guid, is what ends up in the store.
    b.AddTo(b.QtGc(), fs.QtGc.GljGsLb, ClassId::GljGsLb, {{fs.GljGsLb.Guid, u"G1"_s}, {fs.GljGsLb.Mc, u"钢材类"_s}});
    b.Set(Glj(u"C001"_s), {{fs.Glj.GsLbGuid, u"G1"_s}});
    ASSERT_EQ(atDw->GetPropAsString(fs.GljHz.GsLbMc), u"钢材类"_s);
    EXPECT_EQ(imp.SaveToSysGljGsLbData({atDw}), 1) << "saved at the bill below the unit project";
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(store->GetGljGsLb(u"C001"_s, u"010101001"_s), u"钢材类"_s);
    // The same value is already stored under this resource and bill code, so the count is 0 and
    // OnSave is not called a second time.
    EXPECT_EQ(imp.SaveToSysGljGsLbData({atDw}), 0) << "nothing changed";
    EXPECT_EQ(saves, 1);
}

// ---- tender-material copy

TEST_F(GljHzTest, TenderMaterialRowsOfAnotherProjectAreCopiedWithTheirResources)
{
    auto other = NewProject(u"zb.kys"_s, {.JjGf = jgk16De, .WorkKind = fwkYs}, &registry);
    TPricingProjectBuilder ob(*other);
    const auto& of = other->Fields();
    TSFRowItem* otherQd = ob.Qd(ob.Fb(ob.DwGc(ob.DxGc(u"单项"_s), u"土建"_s), u"101"_s), u"0101"_s);
    TSFRowItem* otherDe = ob.De(otherQd, u"1-1"_s);
    // Only C001 carries mark 1; C002 is an ordinary material and serves as the counter-example.
    AddResource(ob, u"C001"_s, {{of.Glj.Kind, 2}, {of.Glj.Mc, u"钢筋"_s}, {of.Glj.GljMark, 1}});
    AddResource(ob, u"C002"_s, {{of.Glj.Kind, 2}, {of.Glj.Mc, u"砂"_s}});
    for (const QString& bh : {u"C001"_s, u"C002"_s})
        other->GljHzImp()->AddToUpLevelHz(AddFxGljLine(ob, otherDe, bh, 2));

    // The target project has neither resource at this point, so the copy must create the resource
    // along with the summary row.
    imp.CopyZbClHzRows(qd, otherQd->QueryAggObj(of.Qd.GljHz));
    TSFRowItem* copied = HzOf(qd, u"C001"_s);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetPropAsString(fs.GljHz.Mc), u"钢筋"_s);
    EXPECT_EQ(HzOf(qd, u"C002"_s), nullptr) << "only tender materials";
    EXPECT_NE(Glj(u"C001"_s), nullptr);
    // A second copy finds the row it made.
    imp.CopyZbClHzRows(qd, otherQd->QueryAggObj(of.Qd.GljHz));
    // Same pointer as after the first copy: repeating the call neither replaces nor duplicates the
    // row.
    EXPECT_EQ(HzOf(qd, u"C001"_s), copied);
}
