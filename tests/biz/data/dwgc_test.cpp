// The unit-project object over small projects: its key and calculated totals, the fee elements
// of the calculators, the row questions, the tender materials of its bills, the formwork bills
// moved into the measures and the chapter-100 template binding.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uDwGcDataImp.h"
#include "uFileDataImpRegistry.h"
#include "uGljHzDataImp.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_FeeSettings.h"
#include "uPricingProjectBuilder_FeeTemplates.h"
#include "uPricingProjectBuilder_Resources.h"
#include "uSFDataSet.h"
#include "ubizClasses.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

#include <set>

using namespace Qt::Literals::StringLiterals;
using file_schema::ClassId;

namespace {

// The lookup is an exact match on the whole string, so the nine-digit 011702001 is found while a
// full bill number such as 011702001001 is not. The bills in the formwork tests carry both
// numbers, with the short one in OrigBh.
struct TTestFormworkCodes final : IFormworkCodes {
    std::set<QString> Codes;
    bool IsFormworkCode(const QString& code) override { return Codes.count(code) > 0; }
};

// Members are built in declaration order and the later ones need the earlier: the registry is
// passed to the project by address, fs and the builder refer to the project, and imp is taken from
// it.
struct DwGcTest : PricingProjectTest {
    TFileDataImpRegistry registry = MakeRegistry();
    std::unique_ptr<TFileDataHandler> fd
        = NewProject(u"dw.kys"_s, {.JjGf = jgk13Qd, .WorkKind = fwkZb}, &registry);
    const file_schema::TFields& fs = fd->Fields();
    TPricingProjectBuilder b {*fd};
    TSFRowItem* dx = b.DxGc(u"单项"_s);
    // Kind 1 and QdKind 4 differ from the 3 and 5 that the row-question test gives the group, so
    // an answer shows which row it came from.
    TSFRowItem* dw = b.DwGc(dx, u"道路"_s, {.Kind = 1, .QdKind = 4, .JfMs = 2});
    // The cast to a reference throws std::bad_cast when the project's object is not a
    // TDwGcDataImp, so a wrong registration stops each test at once.
    TDwGcDataImp& imp = dynamic_cast<TDwGcDataImp&>(*fd->DwGcImp());

    static TFileDataImpRegistry MakeRegistry()
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        return r;
    }
    double Num(TSFRowItem* row, TSFRowField* field) const { return row->GetPropAsFloat(field); }
    QString Text(TSFRowItem* row, TSFRowField* field) const { return row->GetPropAsString(field); }
    TSFRowItem* ChildOf(TSFRowItem* row, ClassId id) const
    {
        for (int i = 0; i < row->Count(); ++i)
            if (row->GetChildren(i)->SFClassDef() == fd->Class(id))
                return row->GetChildren(i);
        return nullptr;
    }
};

} // namespace

// The amounts let each sum be traced: CalcE110 gives 1000 - 7 - 3 = 990, CalcE111 gives 1000 - 50
// = 950 and CalcE112 adds the 200 of QtXmf to reach 1150. D200Z to D700Z hold powers of two, so
// leaving one out of the 63 would show which one it was.
TEST_F(DwGcTest, TheFeeElementsReadTheUnitsAmounts)
{
    const auto& f = fs.DwGc;
    b.Set(dw,
        {{f.FbFxFy, 1000.0}, {f.QtXmf, 200.0}, {f.D100Z, 50.0}, {f.Yqx, 7.0}, {f.Szx, 3.0}, {f.AqScf, 40.0},
            {f.D200Z, 1.0}, {f.D300Z, 2.0}, {f.D400Z, 4.0}, {f.D500Z, 8.0}, {f.D600Z, 16.0},
            {f.D700Z, 32.0}});
    EXPECT_DOUBLE_EQ(imp.CalcE79(dw), 50);
    EXPECT_DOUBLE_EQ(imp.CalcE110(dw), 990);
    EXPECT_DOUBLE_EQ(imp.CalcE111(dw), 950);
    EXPECT_DOUBLE_EQ(imp.CalcE112(dw), 1150);
    EXPECT_DOUBLE_EQ(imp.CalcE113(dw), 950);
    EXPECT_DOUBLE_EQ(imp.CalcE114(dw), 63);
    // A null row yields 0 from all six calculators instead of an error.
    for (auto calc : {&TDwGcDataImp::CalcE79, &TDwGcDataImp::CalcE110, &TDwGcDataImp::CalcE111,
             &TDwGcDataImp::CalcE112, &TDwGcDataImp::CalcE113, &TDwGcDataImp::CalcE114})
        EXPECT_DOUBLE_EQ((imp.*calc)(nullptr), 0);
}

// Only the parts are set; the totals are worked out when read. Zgj is 5 + 6 = 11, and QdHj_NoZgj
// takes that 11 off the 1000 of FbFxFy to give 989.
TEST_F(DwGcTest, TheTotalsAddTheMeasuresAndTheProvisionalSums)
{
    const auto& f = fs.DwGc;
    b.Set(dw,
        {{f.Rgf, 100.0}, {f.CsRgf, 10.0}, {f.Clf, 200.0}, {f.CsClf, 20.0}, {f.Jxf, 300.0}, {f.CsJxf, 30.0},
            {f.ClZgj, 5.0}, {f.ZyGcZgj, 6.0}, {f.FbFxFy, 1000.0}, {f.GfFy, 77.0}});
    EXPECT_DOUBLE_EQ(Num(dw, f.GcRgf), 110);
    EXPECT_DOUBLE_EQ(Num(dw, f.GcClf), 220);
    EXPECT_DOUBLE_EQ(Num(dw, f.GcJxf), 330);
    EXPECT_DOUBLE_EQ(Num(dw, f.Zgj), 11);
    EXPECT_DOUBLE_EQ(Num(dw, f.QdHj_NoZgj), 989);
    // No template names statutory fees: the stored amount.
    EXPECT_DOUBLE_EQ(Num(dw, f.GfFy_), 77);
    // Management fee and profit: the division items' (bill mode adds measures and other items).
    EXPECT_DOUBLE_EQ(Num(dw, f.GlfLr), Num(b.FbFx(dw), fs.FbFx.GlfLr) + Num(b.Cs(dw), fs.Cs.GlfLr));
    // A new unit project is keyed.
    EXPECT_FALSE(Text(dw, f.Key).isEmpty());
}

TEST_F(DwGcTest, RowQuestionsTakeTheNearestUnitElseTheGroup)
{
    b.Group({{fs.QtGc.Kind, 3}, {fs.QtGc.QdKind, 5}});
    TSFRowItem* qd = b.Qd(b.Fb(dw, u"01"_s), u"040101001001"_s);
    // The bill lies below dw through a division, so the answer is found by going up to the unit.
    EXPECT_EQ(imp.GetRowJfMs(qd), 2);
    EXPECT_EQ(int(imp.GetRowGcKind(qd)), 1);
    EXPECT_EQ(int(imp.GetRowQdKind(dw)), 4);
    // A single project lies above the units, so none answers for it: JfMs comes back as 0, while
    // the kind falls back to the group's 3. A null row falls back to the group in the same way.
    EXPECT_EQ(imp.GetRowJfMs(dx), 0);
    EXPECT_EQ(int(imp.GetRowGcKind(dx)), 3);
    EXPECT_EQ(int(imp.GetRowQdKind(nullptr)), 5);
    // The result tells whether the value changed: the first call stores 6, the second finds it
    // there and returns false.
    EXPECT_TRUE(imp.UpdateZtbKind(dw, 6));
    EXPECT_FALSE(imp.UpdateZtbKind(dw, 6));
}

TEST_F(DwGcTest, TenderMaterialsOfTheTopDivisionsBillsAreCountedAndAnswered)
{
    auto& hz = dynamic_cast<TGljHzDataImp&>(*fd->GljHzImp());
    // The three resources vary two properties: C001 has the mark and a name, C002 has no mark and
    // C003 has no name.
    AddResource(
        b, u"C001"_s, {{fs.Glj.Kind, 2}, {fs.Glj.Mc, u"水泥"_s}, {fs.Glj.Dw, u"t"_s}, {fs.Glj.GljMark, 1}});
    AddResource(b, u"C002"_s, {{fs.Glj.Kind, 2}, {fs.Glj.Mc, u"砂"_s}, {fs.Glj.Dw, u"t"_s}});
    AddResource(b, u"C003"_s, {{fs.Glj.Kind, 2}, {fs.Glj.GljMark, 1}}); // marked, without a name
    TSFRowItem* top = b.Fb(dw, u"01"_s, u"道路"_s);
    TSFRowItem* qd = b.Qd(top, u"040101001001"_s, {.Dw = u"t"_s, .Sl = 2});
    TSFRowItem* de = b.De(qd, u"1-1"_s, {.Kind = 1});
    // ASSERT_TRUE ends the test if a line is not accepted, since the later counts would then say
    // nothing about the walk.
    for (const QString& bh : {u"C001"_s, u"C002"_s, u"C003"_s})
        ASSERT_TRUE(hz.AddToUpLevelHz(AddFxGljLine(b, de, bh, 2)));
    // A nested division two levels down is no bill: it is passed over, not an error.
    TSFRowItem* nested = b.Fb(top, u"0101"_s, u"嵌套"_s);
    // This bill gets C001, the marked and named resource, so a walk that entered the nested
    // division would have something to find.
    TSFRowItem* deep = b.Qd(nested, u"040101002001"_s);
    ASSERT_TRUE(hz.AddToUpLevelHz(AddFxGljLine(b, b.De(deep, u"1-2"_s, {.Kind = 1}), u"C001"_s, 2)));
    // A bill directly below the division items is not visited either.
    TSFRowItem* loose = b.Qd(b.FbFx(dw), u"040101003001"_s);
    ASSERT_TRUE(hz.AddToUpLevelHz(AddFxGljLine(b, b.De(loose, u"1-3"_s, {.Kind = 1}), u"C001"_s, 2)));

    // The walk passes the nested division over instead of failing on it.
    const int open = imp.CalcNoRespedZbGlj(dw);
    EXPECT_GE(open, 0);
    // The bill already holds its norm row, so the count is taken first. Answers are inserted as
    // direct children of the bill, and the increase must equal the returned number.
    const int before = qd->Count();
    const int inserted = imp.RespAllZbGlj(dw);
    EXPECT_LE(inserted, open);
    EXPECT_EQ(qd->Count(), before + inserted);
    // Both rows still have just the child they were built with, the bill and the norm 1-2. An
    // insertion at either level would raise a count to 2.
    EXPECT_EQ(nested->Count(), 1);
    EXPECT_EQ(deep->Count(), 1);
}

TEST_F(DwGcTest, TheTenderMaterialWalkNeedsAUnitWithDivisionItems)
{
    EXPECT_THROW(imp.CalcNoRespedZbGlj(dx), Exception);
    EXPECT_THROW(imp.RespAllZbGlj(nullptr), Exception);
    // Add creates the unit row alone, whereas the dw made by DwGc comes with division items and
    // passes the last check below.
    TSFRowItem* bare = b.Add(dx, ClassId::DwGc, {{fs.DwGc.Mc, u"空"_s}});
    // A try block is used instead of EXPECT_THROW because the message is checked as well. FAIL
    // leaves the test if nothing is thrown.
    try {
        imp.RespAllZbGlj(bare);
        FAIL() << "no assertion";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(u"Assertion failure"_s));
        EXPECT_TRUE(e.Message().contains(u"uDwGcDataImp"_s));
    }
    // Division items without bills are valid input and count as 0.
    EXPECT_EQ(imp.CalcNoRespedZbGlj(dw), 0);
}

TEST_F(DwGcTest, FormworkBillsMoveIntoTheMeasuresSection)
{
    // The move asks the host which codes are formwork, so the service must be in place before the
    // call.
    auto codes = std::make_shared<TTestFormworkCodes>();
    codes->Codes = {u"011702001"_s, u"011702002"_s};
    host->FormworkCodes = codes;
    TSFRowItem* top = b.Fb(dw, u"0105"_s, u"混凝土"_s);
    TSFRowItem* plain = b.Qd(top, u"010501001001"_s, {.Mc = u"垫层"_s, .OrigBh = u"010501001"_s});
    TSFRowItem* form = b.Qd(top, u"011702001001"_s, {.Mc = u"基础模板"_s, .OrigBh = u"011702001"_s});
    TSFRowItem* nested = b.Fb(top, u"010502"_s, u"柱"_s);
    b.Qd(nested, u"011702002001"_s, {.Mc = u"柱模板"_s, .OrigBh = u"011702002"_s});
    // Directly below the division items: not examined.
    TSFRowItem* loose = b.Qd(b.FbFx(dw), u"011702001002"_s, {.Mc = u"散"_s, .OrigBh = u"011702001"_s});
    (void)form;

    // The two are the bill directly under top and the one in the nested division. This walk does
    // go down into nested divisions, unlike the tender-material walk above.
    EXPECT_EQ(imp.MoveTemplateQdToCs(dw), 2);
    TSFRowItem* djCs = b.DjCs(dw);
    ASSERT_EQ(djCs->Count(), 1);
    // The moved bills are gathered in a single section of the unit-price measures, in the order
    // they stood in the division items.
    TSFRowItem* section = djCs->GetChildren(0);
    EXPECT_EQ(Text(section, fs.Fb.Mc), u"混凝土模板及支架(撑)"_s);
    ASSERT_EQ(section->Count(), 2);
    EXPECT_EQ(Text(section->GetChildren(0), fs.Qd.Bh), u"011702001001"_s);
    EXPECT_EQ(Text(section->GetChildren(1), fs.Qd.Bh), u"011702002001"_s);
    EXPECT_EQ(top->Count(), 2); // the plain bill and the nested division stay
    EXPECT_EQ(top->GetChildren(0), plain);
    EXPECT_EQ(nested->Count(), 0);
    EXPECT_EQ(loose->SFParent(), b.FbFx(dw));
    // Nothing left to move: 0, and the section is reused next time.
    EXPECT_EQ(imp.MoveTemplateQdToCs(dw), 0);
}

// Each step adds the row whose absence decided the step before: division items, a formwork bill,
// then the measures. The measures are required only once a formwork bill is found, so a unit with
// none gives 0 even without a Cs row.
TEST_F(DwGcTest, FormworkBillsNeedTheMeasuresOnlyWhenThereAreAny)
{
    auto codes = std::make_shared<TTestFormworkCodes>();
    codes->Codes = {u"011702001"_s};
    host->FormworkCodes = codes;
    TSFRowItem* bare = b.Add(dx, ClassId::DwGc, {{fs.DwGc.Mc, u"无措施"_s}});
    EXPECT_EQ(imp.MoveTemplateQdToCs(bare), 0); // no division items
    TSFRowItem* fbFx = b.Add(bare, ClassId::FbFx);
    TSFRowItem* top = b.Fb(fbFx, u"01"_s);
    b.Qd(top, u"010501001001"_s, {.OrigBh = u"010501001"_s});
    EXPECT_EQ(imp.MoveTemplateQdToCs(bare), 0); // no formwork bill, no measures needed
    TSFRowItem* form = b.Qd(top, u"011702001001"_s, {.OrigBh = u"011702001"_s});
    try {
        imp.MoveTemplateQdToCs(bare);
        FAIL() << "no measures";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"no cs row"_s);
    }
    b.Add(bare, ClassId::Cs);
    try {
        imp.MoveTemplateQdToCs(bare);
        FAIL() << "no unit-price measures";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"no djcs row"_s);
    }
    // The bill still hangs under top after both exceptions, which means the target is checked
    // before a bill is taken from its place.
    EXPECT_EQ(form->SFParent(), top) << "nothing moved before the refusal";
}

TEST_F(DwGcTest, ChapterOneHundredBindsToTheGeneralChapterTemplate)
{
    TSFRowItem* general = b.Set(b.FyMbb(dw, u"Z"_s, u"总则"_s), {{fs.FyMbb.GcLb, u"总则"_s}});
    TSFRowItem* road = b.Set(b.FyMbb(dw, u"R"_s, u"道路"_s), {{fs.FyMbb.GcLb, u"道路"_s}});
    TSFRowItem* ch100 = b.Fb(dw, u"100"_s, u"总则"_s);
    TSFRowItem* qd = b.Qd(ch100, u"101001"_s);
    // The bill and the section both start on the road template's key, so the rewrite to the
    // general template can be seen on each.
    b.Set(b.Fyb(qd), {{fs.Fyb.MbKey, road->GetKey()}});
    b.Set(b.Fyb(ch100), {{fs.Fyb.MbKey, road->GetKey()}});

    EXPECT_TRUE(imp.AdjustFb100GcLx(dw));
    EXPECT_EQ(Text(b.Fyb(qd), fs.Fyb.MbKey), general->GetKey());
    EXPECT_EQ(Text(b.Fyb(ch100), fs.Fyb.MbKey), general->GetKey());
    EXPECT_FALSE(imp.AdjustFb100GcLx(dw)) << "already bound";

    // A filled-in norm under chapter 100 leaves it alone.
    b.Set(b.Fyb(qd), {{fs.Fyb.MbKey, road->GetKey()}});
    // The bill was put back on the road template first. Left on the general one, an unwanted
    // rewrite would not show.
    b.De(qd, u"1-1"_s, {.Kind = 1});
    EXPECT_FALSE(imp.AdjustFb100GcLx(dw));
    EXPECT_EQ(Text(b.Fyb(qd), fs.Fyb.MbKey), road->GetKey());
}

TEST_F(DwGcTest, ChapterOneHundredNeedsItsTemplateAndItsSection)
{
    // Section 101 stays for the whole test. Once the template is added, the second refusal can
    // only come from the section number.
    TSFRowItem* ch101 = b.Fb(dw, u"101"_s);
    b.Qd(ch101, u"101001"_s);
    EXPECT_FALSE(imp.AdjustFb100GcLx(dw)) << "no general-chapter template";
    b.Set(b.FyMbb(dw, u"Z"_s, u"总则"_s), {{fs.FyMbb.GcLb, u"总则"_s}});
    EXPECT_FALSE(imp.AdjustFb100GcLx(dw)) << "the first section is 101";
    EXPECT_FALSE(imp.AdjustFb100GcLx(nullptr));
    // With a general-chapter template the library is not asked again.
    EXPECT_FALSE(imp.LoadGlZzFyMb(dw));
}

namespace {

// A specialty rule that records the rows it is applied to, under the id it was created for.
struct TRecordingSpecialtyRule final : TBizClassDesc {
    struct TRule final : TBizBase {
        TRule(TFileDataHandler* fd, const TRecordingSpecialtyRule* cls) : TBizBase(fd, cls), Owner(cls) {}
        bool DoApply(TSFRowItem* row, void*) override
        {
            Owner->Applied.emplace_back(FBizID, row);
            return false;
        }
        const TRecordingSpecialtyRule* Owner;
    };
    // The rules hold the descriptor as const, so the list has to be mutable for them to append to
    // it.
    mutable std::vector<std::pair<TBizID, TSFRowItem*>> Applied;
    std::unique_ptr<TBizBase> Create(TFileDataHandler* fd) const override { return std::make_unique<TRule>(fd, this); }
};

} // namespace

TEST_F(DwGcTest, SpecialtyRulesRunOnlyOutsideConversion)
{
    TRecordingSpecialtyRule rule;
    for (TBizID id : {BizID_CgSz, BizID_CzXs, BizID_FxLx, BizID_ZzCl})
        RegisterBiz({.ID = id, .ObjClass = &rule});
    // The registry holds the address of the local rule. The guard is declared after the rule and
    // so runs before the rule is destroyed, also when the test ends early.
    const auto unregister = qScopeGuard([] { ClearBizRegistry(); });
    EnsureBizExtData(fd.get());
    using TApplied = std::vector<std::pair<TBizID, TSFRowItem*>>;
    struct Case {
        const char* name;
        int kind;
        int deGf; // the group's norm standard; 0 counts as the 2000 standard
        bool converting;
        TApplied expected;
    };
    // The norm standard matters for kind 8, where jgk16De turns the rule off, but kind 12 keeps
    // both its rules under it. Whole vectors are compared, so BizID_FxLx must be applied before
    // BizID_ZzCl.
    const Case cases[] = {
        {"civil, 2000 norms", 8, 0, false, {{BizID_CgSz, dw}}},
        {"civil, 2016 norms", 8, int(jgk16De), false, {}},
        {"installation", 9, 0, false, {{BizID_CzXs, dw}}},
        {"highway", 35, 0, false, {{BizID_CzXs, dw}}},
        {"demolition", 11, 0, false, {{BizID_FxLx, dw}, {BizID_ZzCl, dw}}},
        {"renovation", 12, int(jgk16De), false, {{BizID_FxLx, dw}, {BizID_ZzCl, dw}}},
        {"road", 1, 0, false, {}},
        {"installation while converting", 9, 0, true, {}},
        {"demolition while converting", 11, 0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetPricingGroup(*fd, {.JjGf = jgk13Qd, .WorkKind = fwkZb, .DeGf = c.deGf});
        b.Set(dw, {{fs.DwGc.Kind, c.kind}});
        // The cases share one project. Clearing after the group and kind are set drops what an
        // earlier case or the setup itself may have recorded.
        rule.Applied.clear();
        fd->InConverting = c.converting;
        imp.ExecuteBiz(dw);
        // The flag goes back before the next case writes to the group and the unit, so only
        // ExecuteBiz runs under it.
        fd->InConverting = false;
        EXPECT_EQ(rule.Applied, c.expected);
    }
    // Only a unit project takes the rules.
    rule.Applied.clear();
    imp.ExecuteBiz(dx);
    imp.ExecuteBiz(nullptr);
    EXPECT_TRUE(rule.Applied.empty());
}

// ---- fee templates of the library's categories

namespace {

// The tests control the candidate categories through reader, which the registry's factory hands to
// the project, while lib collects the library rows until Serve finishes it.
struct DwGcLibraryTest : PricingProjectTest {
    std::shared_ptr<TCategoryReader> reader = std::make_shared<TCategoryReader>();
    TFileDataImpRegistry registry = MakeRegistry();
    std::unique_ptr<TFileDataHandler> fd = NewProject(u"lib.kys"_s, {}, &registry);
    const file_schema::TFields& fs = fd->Fields();
    TPricingProjectBuilder b {*fd};
    TSFRowItem* dw = b.DwGc(b.DxGc(u"单项"_s), u"道路"_s, {.Kind = 1, .QdKind = 8});
    std::unique_ptr<TPricingLibraryBuilder> lib
        = std::make_unique<TPricingLibraryBuilder>(PathOf(u"qd.lib"_s), jgk13Qd);

    TFileDataImpRegistry MakeRegistry()
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        // The factory reads the member when it is called and hands out the shared object, so a
        // test can change Categories between two loads.
        r.Register<TFileDataSlot::QdDataReader>([this](TFileDataHandler&) { return reader; });
        return r;
    }
    TDwGcDataImp& imp() const { return dynamic_cast<TDwGcDataImp&>(*fd->DwGcImp()); }
    // A non-empty flb is stored as the category's Flb code and names a rate table; without it the
    // category brings no rates. Categories are made before Serve, which finishes the library.
    TSFRowItem* Category(const QString& jfYj, const QString& gcLx, const QString& flb = {})
    {
        TSFRowItem* row = lib->FybMbFl(1, 1, jgk13Qd, {}, jfYj, gcLx);
        if (!flb.isEmpty())
            SetCategoryCodes(*lib, row, {{"Flb", flb}});
        return row;
    }
    // The library goes in under the standard it was built with. Candidates come from the reader's
    // list alone, so Serve({}) offers none even when the library holds rows.
    void Serve(std::initializer_list<TSFRowItem*> rows)
    {
        host->SetLibrary(jgk13Qd, lib->Finish());
        reader->Categories = QList<TSFRowItem*>(rows);
    }
    // A unit without a template list gives an empty result, because the null list ends the loop
    // before its first step.
    QStringList Templates(const char* field) const
    {
        QStringList out;
        TSFRowItem* list = dw->QueryAggObj(fs.DwGc.FyMb);
        for (int i = 0; list && i < list->Count(); ++i)
            out << list->GetChildren(i)->GetPropAsString(
                list->GetChildren(i)->GetFieldByName(QString::fromLatin1(field)));
        return out;
    }
    QStringList BatchRates() const
    {
        QStringList out;
        TSFRowItem* batch = fd->QtGc()->QueryAggObj(fs.QtGc.FlBatchSet);
        for (int i = 0; batch && i < batch->Count(); ++i)
            out << batch->GetChildren(i)->GetPropAsString(fs.FlSet.FlName) + u'='
                    + batch->GetChildren(i)->GetPropAsString(fs.FlSet.Value);
        return out;
    }
};

} // namespace

TEST_F(DwGcLibraryTest, AllCategoriesOfTheChargingBasisAddTheirTemplatesAndBatchRates)
{
    // F1 is an ordinary rate, F2 is 0 and F3 meets a setting the group already has. Only F1 is
    // added, behind the group's own F3, which stays 9 and does not become 2.
    AddLibRateTable(*lib, u"FL1"_s, {{u"F1"_s, 5.5}, {u"F2"_s, 0}, {u"F3"_s, 2}});
    TSFRowItem* old = Category(u"沪2016"_s, u"房屋建筑"_s);
    TSFRowItem* road = Category(u"沪2020"_s, u"市政道路"_s, u"FL1"_s);
    TSFRowItem* bridge = Category(u"沪2020"_s, u"市政桥梁"_s);
    Serve({old, road, bridge});
    // A setting the group already has stays as it is.
    b.AddTo(fd->QtGc(), fs.QtGc.FlBatchSet, ClassId::FlSet,
        {{fs.FlSet.FlName, u"F3"_s}, {fs.FlSet.Value, u"9"_s}});

    // Two of the three candidates have this charging basis. Each adds one template, with its
    // project type in Mc and GcLb and the basis in Wh.
    imp().LoadAllFyMb(dw, u"沪2020"_s);
    EXPECT_EQ(Templates("Mc"), (QStringList {u"市政道路"_s, u"市政桥梁"_s}));
    EXPECT_EQ(Templates("GcLb"), (QStringList {u"市政道路"_s, u"市政桥梁"_s}));
    EXPECT_EQ(Templates("Wh"), (QStringList {u"沪2020"_s, u"沪2020"_s}));
    EXPECT_EQ(BatchRates(), (QStringList {u"F3=9"_s, u"F1=5.5"_s})) << "a rate of 0 is no setting";

    // No candidate of that basis: every candidate.
    TSFRowItem* other = b.DwGc(dw->SFParent(), u"其他"_s, {.QdKind = 8});
    imp().LoadAllFyMb(other, u"沪2099"_s);
    EXPECT_EQ(other->QueryAggObj(fs.DwGc.FyMb)->Count(), 3);
}

TEST_F(DwGcLibraryTest, TheGeneralChapterTemplateIsAddedOnce)
{
    // The two candidates are alike, yet one call adds a single template. The next call finds it in
    // the unit and returns false, so repeated loading does not pile up copies.
    TSFRowItem* first = Category(u"公路2018"_s, u"总则"_s);
    TSFRowItem* second = Category(u"公路2018"_s, u"总则"_s);
    Serve({});
    EXPECT_FALSE(imp().LoadGlZzFyMb(dw)) << "no candidate";
    reader->Categories = {first, second};
    EXPECT_TRUE(imp().LoadGlZzFyMb(dw));
    EXPECT_EQ(Templates("GcLb"), QStringList {u"总则"_s});
    EXPECT_FALSE(imp().LoadGlZzFyMb(dw));
    EXPECT_EQ(Templates("GcLb"), QStringList {u"总则"_s});
    // Without a library category the default template loads nothing.
    EXPECT_NO_THROW(imp().LoadDefaultGcFyMb(dw, u"公路2018"_s));
    EXPECT_EQ(Templates("GcLb"), QStringList {u"总则"_s});
}
