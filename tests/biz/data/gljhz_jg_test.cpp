// Owner supply (甲供) up and down a two-level project, its copy from another summary, and the
// settlement values with their price difference.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFDDataFileAdapter.h"
#include "uFileDataImpRegistry.h"
#include "uGljHzDataImp.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Resources.h"
#include "uSFDataSet.h"
#include "ubizClasses.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using file_schema::ClassId;

namespace {

// A settlement project (module 1) whose contract test the test decides.
class TSettleFileData : public TFileDataHandler {
public:
    using TFileDataHandler::TFileDataHandler;
    // Read by IsHtRow for whichever row is asked about. Flipping it recalculates nothing by
    // itself, so a test has to change a field afterwards to see the effect.
    bool HtRow = true;
    bool IsHtRow(TSFRowItem*) override { return HtRow; }
    void AfterCreate() override { sdFile().LoadModuleDefines(1); }
};

TFileDataImpRegistry MakeRegistry()
{
    TFileDataImpRegistry r;
    InstallBizDataImps(r);
    return r;
}

// Group ← single project ← two unit projects, each unit using C001 through one line; the
// quantities of the summary rows are set as the calculator would leave them.
struct GljHzJgTest : PricingProjectTest {
    // Declared before fd, which is given its address: members are built in this order and
    // destroyed in reverse, so the registry outlives the project that uses it.
    TFileDataImpRegistry registry = MakeRegistry();
    std::unique_ptr<TFileDataHandler> fd = NewProject(u"jg.kys"_s, {.JjGf = jgk16De, .WorkKind = fwkYs}, &registry);
    const file_schema::TFields& fs = fd->Fields();
    const file_schema::TGljHzFields& h = fs.GljHz;
    TPricingProjectBuilder b {*fd};
    // The tests call members of the concrete class. The cast is to a reference, so another
    // implementation in the registry throws std::bad_cast while the fixture is built.
    TGljHzDataImp& imp = dynamic_cast<TGljHzDataImp&>(*fd->GljHzImp());
    TSFRowItem* dx = b.DxGc(u"单项"_s);
    TSFRowItem* dw1 = b.DwGc(dx, u"土建"_s, {.Kind = 1});
    TSFRowItem* dw2 = b.DwGc(dx, u"安装"_s, {.Kind = 2});
    // The C001 summary rows of unit 1, unit 2, the single project and the group. They are looked
    // up in the constructor body because they exist only once a line has been linked.
    TSFRowItem* u1 = nullptr;
    TSFRowItem* u2 = nullptr;
    TSFRowItem* s = nullptr;
    TSFRowItem* g = nullptr;

    GljHzJgTest()
    {
        // The resource comes before the lines, because a line whose code has no resource is not
        // linked and would leave no summary rows to find.
        AddResource(b, u"C001"_s, {{fs.Glj.Kind, 2}, {fs.Glj.Mc, u"钢筋"_s}, {fs.Glj.JgKind, 9}});
        u1 = UnitRow(dw1, 10);
        u2 = UnitRow(dw2, 6);
        s = HzOf(dx);
        g = HzOf(b.QtGc());
        // Both upper rows get 10 + 6 = 16 by hand. Later changes to the units' use of the code
        // need these set again.
        b.Set(s, {{h.Sl, 16.0}});
        b.Set(g, {{h.Sl, 16.0}});
    }
    // Takes the field by name from the owner's own class, so one helper serves unit projects, the
    // single project and the group.
    TSFRowItem* HzOf(TSFRowItem* owner)
    {
        return imp.FindHzRow(owner->QueryAggObj(owner->GetFieldByName(u"GljHz"_s)), u"C001"_s);
    }
    // Builds section, bill, norm and line under the unit, links the line, and then sets the
    // quantity on the unit's summary row. The value return rules out ASSERT_NE, hence the soft
    // check and the null result.
    TSFRowItem* UnitRow(TSFRowItem* dw, double sl)
    {
        TSFRowItem* de = b.De(b.Qd(b.Fb(dw, u"101"_s), u"010101001001"_s, {.Sl = 1}), u"1-1"_s, {.Kind = 1});
        imp.AddToUpLevelHz(AddFxGljLine(b, de, u"C001"_s, 2));
        TSFRowItem* row = HzOf(dw);
        EXPECT_NE(row, nullptr);
        return row ? b.Set(row, {{h.Sl, sl}}) : nullptr;
    }
    struct TJg {
        int AllJg;
        double Jgl;
        double Jgl2;
    };
    TJg Jg(TSFRowItem* row) const
    {
        return {row->GetPropAsInteger(h.AllJg), row->GetPropAsFloat(h.Jgl), row->GetPropAsFloat(h.Jgl2)};
    }
    // Uses EXPECT checks so that a failure still reports the other two values; the trace text
    // tells which row of the chain was wrong.
    void ExpectJg(TSFRowItem* row, TJg want, const char* what) const
    {
        SCOPED_TRACE(what);
        const TJg got = Jg(row);
        EXPECT_EQ(got.AllJg, want.AllJg);
        EXPECT_DOUBLE_EQ(got.Jgl, want.Jgl);
        EXPECT_DOUBLE_EQ(got.Jgl2, want.Jgl2);
    }
};

} // namespace

TEST_F(GljHzJgTest, TheChainLinksUnitsToTheSingleProjectAndTheGroup)
{
    ASSERT_NE(u1, nullptr);
    ASSERT_NE(u2, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(imp.UpRowOf(u1), s);
    EXPECT_EQ(imp.UpRowOf(u2), s);
    EXPECT_EQ(imp.UpRowOf(s), g);
    // Compared as a vector, so the order counts too: u1 was linked before u2. DispachJgl is
    // expected to fill the units in the same order.
    EXPECT_EQ(imp.HzReferrersOf(s), (std::vector<TSFRowItem*> {u1, u2}));
}

TEST_F(GljHzJgTest, OwnerSupplyOfAUnitClimbsToTheGroup)
{
    // AllJg 0 is no supply (the specialty does not match), 1 the whole quantity, 2 exactly Jgl.
    ExpectJg(u1, {0, 0, 0}, "nothing supplied yet");

    // The unit has 10 and supplies 10, so its state is 1. The upper rows hold 16 and receive the
    // same 10, which leaves them in state 2.
    imp.SetAsAllJg(u1);
    ExpectJg(u1, {1, 10, 10}, "unit: all of it");
    ExpectJg(s, {2, 10, 10}, "single project: a second unit uses the code, so part");
    ExpectJg(g, {2, 10, 10}, "group");

    // The unit goes from 10 to 4, a difference of -6, and each level above goes from 10 to 4 with
    // it.
    imp.HandleAsPartJgl(u1, 4);
    ExpectJg(u1, {2, 4, 4}, "unit: part");
    ExpectJg(s, {2, 4, 4}, "single project follows by the difference");
    ExpectJg(g, {2, 4, 4}, "group");

    // The second unit had nothing, so the difference is 1.5 and the upper rows go from 4 to 5.5.
    // The first unit's 4 must stay counted.
    imp.HandleAsPartJgl(u2, 1.5);
    ExpectJg(s, {2, 5.5, 5.5}, "both units add up");
    ExpectJg(g, {2, 5.5, 5.5}, "group");
}

TEST_F(GljHzJgTest, TheOnlyUnitWhollySuppliedMakesItsSingleProjectWhollySupplied)
{
    // Remove the second unit's use of the code: its summary chain goes with the line.
    ASSERT_TRUE(DeleteRowFromParent(dw2));
    // The deleted unit's row must be gone from the referrers, or the single project would still
    // count as having a second user of the code.
    ASSERT_EQ(imp.HzReferrersOf(s), std::vector<TSFRowItem*> {u1});
    b.Set(s, {{h.Sl, 10.0}});
    b.Set(g, {{h.Sl, 10.0}});
    imp.SetAsAllJg(u1);
    ExpectJg(u1, {1, 10, 10}, "unit");
    ExpectJg(s, {1, 10, 10}, "single project");
    ExpectJg(g, {1, 10, 10}, "group");
}

TEST_F(GljHzJgTest, AWhollySuppliedUpperRowSuppliesEveryRowBelow)
{
    // Going down, a row takes its own whole quantity and not a share of the upper one: 16 at the
    // two upper levels, then 10 and 6.
    imp.SetAsAllJg(g);
    ExpectJg(g, {1, 16, 16}, "group");
    ExpectJg(s, {1, 16, 16}, "single project");
    ExpectJg(u1, {1, 10, 10}, "unit 1");
    ExpectJg(u2, {1, 6, 6}, "unit 2");
}

TEST_F(GljHzJgTest, DispachJglFillsTheUnitsInOrder)
{
    struct TCase {
        double value;
        TJg first, second;
    };
    // The cases run one after another on the same rows, so each must overwrite the last: after 20
    // has left 10 and 6, a value of 3 has to give 3 and 0. State 1 is expected only where the
    // value equals the first row's quantity exactly; a unit that gets nothing is in state 2 with
    // zero, not in state 0.
    const TCase cases[] = {
        {12, {2, 10, 10}, {2, 2, 2}}, // the first whole, the rest to the second
        {10, {1, 10, 10}, {2, 0, 0}}, // exactly the first: all of it, nothing left
        {20, {2, 10, 10}, {2, 6, 6}}, // more than all: every row whole, the excess dropped
        {3, {2, 3, 3}, {2, 0, 0}},
        {0, {2, 0, 0}, {2, 0, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.value);
        imp.DispachJgl(s, c.value);
        ExpectJg(u1, c.first, "unit 1");
        ExpectJg(u2, c.second, "unit 2");
    }
    // A unit's row distributes nothing.
    const TJg before = Jg(u1);
    // The last case left this row at zero, so any part of the 99 landing on it would show.
    imp.DispachJgl(u1, 99);
    ExpectJg(u1, before, "unchanged");
}

TEST_F(GljHzJgTest, CopyGljJglTakesMatchingRowsOfAnotherProjectAndResetsTheLevelsAbove)
{
    // A separate project with its own rows and another bill code, so a match cannot rest on shared
    // records or on the bill.
    auto other = NewProject(u"src.kys"_s, {.JjGf = jgk16De, .WorkKind = fwkYs}, &registry);
    TPricingProjectBuilder ob(*other);
    const auto& of = other->Fields();
    AddResource(ob, u"C001"_s, {{of.Glj.Kind, 2}, {of.Glj.Mc, u"钢筋"_s}, {of.Glj.JgKind, 9}});
    TSFRowItem* odw = ob.DwGc(ob.DxGc(u"单项"_s), u"土建"_s, {.Kind = 1});
    other->GljHzImp()->AddToUpLevelHz(
        AddFxGljLine(ob, ob.De(ob.Qd(ob.Fb(odw, u"101"_s), u"0101"_s), u"1-1"_s), u"C001"_s, 2));
    TSFRowItem* srcRoot = odw->QueryAggObj(of.DwGc.GljHz);
    TSFRowItem* src = other->GljHzImp()->FindHzRow(srcRoot, u"C001"_s);
    ASSERT_NE(src, nullptr);
    // Only the state and Jgl are set here, yet the target is expected to show 3 in Jgl2 as well.
    ob.Set(src, {{of.GljHz.AllJg, 2}, {of.GljHz.Jgl, 3.0}});

    imp.CopyGljJgl(dw1->QueryAggObj(fs.DwGc.GljHz), nullptr);
    ExpectJg(u1, {0, 0, 0}, "no source");
    // The target is the first unit's summary alone. The second unit supplies nothing, so the
    // levels above come to 3 + 0 = 3.
    imp.CopyGljJgl(dw1->QueryAggObj(fs.DwGc.GljHz), srcRoot);
    ExpectJg(u1, {2, 3, 3}, "copied");
    ExpectJg(s, {2, 3, 3}, "single project recomputed");
    ExpectJg(g, {2, 3, 3}, "group recomputed");

    // A row whose key differs (another name) is not matched.
    ob.Set(other->sdFile().FindObject(u"C001"_s, true), {{of.Glj.Mc, u"钢丝"_s}});
    // The code is still C001 on both sides; the changed name alone must keep this 5 from reaching
    // the second unit.
    ob.Set(src, {{of.GljHz.Jgl, 5.0}});
    imp.CopyGljJgl(dw2->QueryAggObj(fs.DwGc.GljHz), srcRoot);
    ExpectJg(u2, {0, 0, 0}, "no match");
}

TEST_F(GljHzJgTest, JglKeyJoinsThirteenFields)
{
    const QString key = TGljHzDataImp::JglKeyOf(*fd, u1);
    // Thirteen joined fields have twelve separators. The count holds because no field value here
    // contains an underscore itself; one that did would raise it.
    EXPECT_EQ(key.count(u'_'), 12);
    EXPECT_TRUE(key.contains(u"钢筋"_s));
}

// ---- settlement

namespace {

struct GljHzSettleTest : PricingProjectTest {
    TFileDataImpRegistry registry = MakeRegistry();
    // Make runs while the members are still being initialised, so it may use the base class and
    // registry, but none of the members declared below.
    std::unique_ptr<TSettleFileData> fd = Make();
    const file_schema::TFields& fs = fd->Fields();
    TPricingProjectBuilder b {*fd};
    TGljHzDataImp& imp = dynamic_cast<TGljHzDataImp&>(*fd->GljHzImp());
    TSFClass* cls = fd->Class(ClassId::GljHz);

    std::unique_ptr<TSettleFileData> Make()
    {
        TFileDataHandlerParams params;
        params.FileName = PathOf(u"js.kys"_s);
        params.SysService = host;
        params.Registry = &registry;
        // Created as the test's own class, so that its IsHtRow answers for the rows of this
        // project.
        auto handler = TFileDataHandler::InnCreate<TSettleFileData>(params);
        handler->DataFileIntf()->IncludeModulesID(1);
        SetPricingGroup(*handler, {.JjGf = jgk16De, .WorkKind = fwkYs});
        return handler;
    }
    TSFRowField* F(const char16_t* name) const { return cls->GetFieldByName(QString::fromUtf16(name)); }
};

} // namespace

TEST_F(GljHzSettleTest, ThePriceDifferenceIsWhatLiesOutsideTheRiskBand)
{
    ASSERT_TRUE(fd->IsJsMode());
    // Stops the test here if the module's fields are not in the class, before the null field would
    // be passed to Set.
    ASSERT_NE(F(u"IsTc"), nullptr);
    TSFRowItem* dw = b.DwGc(b.DxGc(u"单项"_s), u"土建"_s, {.Kind = 1});
    AddResource(b, u"C001"_s, {{fs.Glj.Kind, 2}});
    imp.AddToUpLevelHz(AddFxGljLine(b, b.De(b.Qd(b.Fb(dw, u"101"_s), u"0101"_s), u"1-1"_s), u"C001"_s, 2));
    TSFRowItem* row = imp.FindHzRow(dw->QueryAggObj(fs.DwGc.GljHz), u"C001"_s);
    ASSERT_NE(row, nullptr);
    b.Set(fd->QtGc(), {{fs.QtGc.TruncGljDj, false}});

    struct TCase {
        double price;
        double expected;
    };
    // Bid price 100, risk 5 %: the band is 95 to 105.
    const TCase cases[] = {{103, 0}, {0, 0}, {110, 5}, {90, -5}, {105, 0}, {105.001, 0.001}};
    // Outside conversion in review state 0 the settlement price is "Hz_Ss_Jsj".
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.price);
        // The risk is put back to 0 first so that setting 5 below is a real change in every round.
        // Otherwise it would already be 5 from the second case on, and that write would change
        // nothing.
        b.Set(row, {{F(u"IsTc"), true}, {F(u"Hz_Zbj0"), 100.0}, {F(u"Hz_Ss_Jsj"), c.price}, {F(u"Hz_FxXs"), 0.0}});
        b.Set(row, {{F(u"Hz_FxXs"), 5.0}});
        // 105.001 has no exact binary form, so the difference is compared with a tolerance.
        EXPECT_NEAR(row->GetPropAsFloat(fs.GljHz.JsJc), c.expected, 1e-9);
    }

    // Not a contract row: a change of the fields clears the difference.
    b.Set(row, {{F(u"Hz_Ss_Jsj"), 110.0}, {F(u"Hz_FxXs"), 4.0}});
    // With a risk of 4 the band ends at 104, so 110 lies outside it. The difference must be
    // nonzero here, or the clearing below would prove nothing.
    ASSERT_NE(row->GetPropAsFloat(fs.GljHz.JsJc), 0);
    fd->HtRow = false;
    // The risk moves from 4 to 5 so that the write is a change and the row is calculated again
    // with the new contract answer.
    b.Set(row, {{F(u"Hz_FxXs"), 5.0}});
    EXPECT_EQ(row->GetPropAsFloat(fs.GljHz.JsJc), 0);
}

TEST_F(GljHzSettleTest, SettlementValuesPassDownFromTheSingleProject)
{
    TSFRowItem* dx = b.DxGc(u"单项"_s);
    TSFRowItem* dw = b.DwGc(dx, u"土建"_s, {.Kind = 1});
    AddResource(b, u"C001"_s, {{fs.Glj.Kind, 2}});
    imp.AddToUpLevelHz(AddFxGljLine(b, b.De(b.Qd(b.Fb(dw, u"101"_s), u"0101"_s), u"1-1"_s), u"C001"_s, 2));
    TSFRowItem* unit = imp.FindHzRow(dw->QueryAggObj(fs.DwGc.GljHz), u"C001"_s);
    TSFRowItem* single = imp.FindHzRow(dx->QueryAggObj(fs.DxGc.GljHz), u"C001"_s);
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(single, nullptr);
    b.Set(unit, {{F(u"IsTc"), true}});
    // Names and values pair up by position. The unit receives bid price 100, risk 5 and price 110,
    // and its difference then follows as 110 - 105 = 5.
    imp.DispachJcVal(single, {u"Hz_Zbj0"_s, u"Hz_FxXs"_s, u"Hz_Ss_Jsj"_s}, {100.0, 5.0, 110.0});
    EXPECT_DOUBLE_EQ(unit->GetPropAsFloat(F(u"Hz_Zbj0")), 100);
    EXPECT_DOUBLE_EQ(unit->GetPropAsFloat(fs.GljHz.JsJc), 5);
    // From a unit nothing passes down.
    imp.DispachJcVal(unit, {u"Hz_Zbj0"_s}, {50.0});
    // Still 100, so the call did not write the 50 to the unit's own row either.
    EXPECT_DOUBLE_EQ(unit->GetPropAsFloat(F(u"Hz_Zbj0")), 100);
}

// ---- round trip

TEST_F(GljHzJgTest, OwnerSupplyMarksAndLinksSurviveSaveAndReopen)
{
    // The mark is set on the resource, while the snapshot reads it from the summary rows.
    b.Set(fd->sdFile().FindObject(u"C001"_s, true), {{fs.Glj.GljMark, 1}});
    imp.HandleAsPartJgl(u1, 4);
    imp.SetAsAllJg(u2);
    // Turns the summary rows into text in tree order, with code, supply, mark and number of
    // referrers, so that a lost, doubled or moved row or a lost link changes the list.
    auto snapshot = [](TFileDataHandler& project) {
        project.QtGc()->LoadStubs(true);
        auto& hzImp = dynamic_cast<TGljHzDataImp&>(*project.GljHzImp());
        QStringList values;
        const auto& hf = project.Fields().GljHz;
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
            // Aggregated objects, such as the summaries, are not among the ordinary children, so
            // they are walked separately; without this loop no summary row would be found.
            for (int a = 0; a < row->ClassDef()->AggFieldCount(); ++a)
                if (TSBaseRowItem* sub = row->GetExtChildren(a))
                    walk(static_cast<TSFRowItem*>(sub));
            for (int i = 0; i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                if (child->SFClassDef() == project.Class(ClassId::GljHz))
                    values << u"%1 %2 %3 %4 %5"_s.arg(child->GetPropAsString(hf.Bh))
                                  .arg(child->GetPropAsInteger(hf.AllJg))
                                  .arg(child->GetPropAsFloat(hf.Jgl))
                                  .arg(child->GetPropAsInteger(hf.GljMark))
                                  .arg(hzImp.ReferrersOf(child).size());
                walk(child);
            }
        };
        walk(project.QtGc());
        return values;
    };
    const QStringList before = snapshot(*fd);
    // One row each for the group and the single project, and three for each of the two units: its
    // own row and two below it.
    ASSERT_EQ(before.size(), 8) << before.join(u';').toStdString();
    const QString path = fd->sdFile().DatabaseName;
    ASSERT_TRUE(fd->SaveFile());
    auto reopened = Open(path, &registry);
    ASSERT_NE(reopened, nullptr);
    // Linking every line again, before anything else is loaded, finds every row in place.
    auto& reImp = dynamic_cast<TGljHzDataImp&>(*reopened->GljHzImp());
    std::function<void(TSFRowItem*)> relink = [&](TSFRowItem* row) {
        // Loads one level at a time and follows ordinary children only, so the walk itself does
        // not load the summaries and linking has to find their rows unaided.
        row->LoadChildrenStubs(false);
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            if (child->SFClassDef() == reopened->Class(ClassId::FxGlj))
                EXPECT_TRUE(reImp.AddToUpLevelHz(child));
            else
                relink(child);
        }
    };
    relink(reopened->QtGc());
    // A row missed while linking would be made a second time, and a repeated reference would raise
    // a count; either shows up here.
    EXPECT_EQ(snapshot(*reopened), before);
}
