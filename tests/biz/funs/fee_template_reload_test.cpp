// Fee templates with the engine's rules: reloading a project row's templates from a category
// (a bid file keeps the user's rates), a rate change that reuses an equal template, and a saved
// and reopened project whose templates, rates and rate tables come back unchanged.
#include "calc_engine_test_helpers.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder_FeeSettings.h"
#include "uPricingProjectBuilder_FeeTemplates.h"
#include "uPricingProjectBuilder_Fees.h"

using namespace Qt::Literals::StringLiterals;

namespace {

struct FeeTemplateReloadTest : CalcEngineTest {
    TSFRowItem* category = nullptr;

    // Builds the library that the reload reads and keeps its category row for the test. The codes
    // DWZ, DJ and FL tie the parts together: the category names them, and the templates and the
    // rate table are added under the same codes. A test that reloads calls this first, since
    // category is null until then.
    void Library()
    {
        TPricingLibraryBuilder lib(PathOf(u"qd13.lib"_s), jgk13Qd);
        category = lib.FybMbFl(1, 1, jgk13Qd, {}, u"沪2016"_s, u"房屋建筑与装饰工程"_s);
        SetCategoryCodes(lib, category, {{"ZhdjZFyb", u"DWZ"_s}, {"ZhdjFyb", u"DJ"_s}, {"Flb", u"FL"_s}});
        AddLibFeeTemplate(lib, u"DWZ"_s, u"单位工程汇总"_s, {{u"分部分项"_s, u"E1"_s}, {u"利润"_s, u"R1*F1"_s}});
        AddLibFeeTemplate(lib, u"DJ"_s, u"综合单价"_s, {{u"人工费"_s, u"E2"_s}, {u"管理费"_s, u"R1*F4"_s}});
        AddLibRateTable(lib, u"FL"_s, {{u"F1"_s, 5}, {u"F4"_s, 2}});
        host->SetLibrary(jgk13Qd, lib.Finish());
    }
    // Returns the first template of the unit whose SyFw equals the scope, or null when the unit
    // has no template list or no match.
    static TSFRowItem* OfScope(TFileDataHandler& fd, TSFRowItem* gc, const QString& scope)
    {
        TSFRowItem* list = gc->QueryAggObjByName(u"FyMb"_s);
        for (int i = 0; list && i < list->Count(); ++i)
            if (list->GetChildren(i)->GetPropAsString(fd.Fields().FyMbb.SyFw) == scope)
                return list->GetChildren(i);
        return nullptr;
    }
    static double Rate(TFileDataHandler& fd, TSFRowItem* tpl, const char* name)
    {
        TSFRowItem* flb = tpl->QueryAggObj(fd.Fields().FyMbb.Flb);
        // Rates are stored as fractions, so 3 percent reads as 0.03. The -1 marks a template
        // without a rate table and can't be mistaken for a rate of 0.
        return flb ? flb->GetPropAsFloat(flb->GetFieldByName(QString::fromLatin1(name))) : -1;
    }
};

} // namespace

TEST_F(FeeTemplateReloadTest, ABidFileKeepsTheUserRatesOfAReloadedTemplate)
{
    Library();
    struct Case {
        TFileWorkKind kind;
        bool keepRates;
        double f4; // percent after the reload
    };
    // The user's F4 is 3 and the library's is 2. A file of kind fwkTb keeps the 3 without being
    // asked; one of kind fwkZb takes the 2 unless keepRates is set.
    const Case cases[] = {{fwkTb, false, 3}, {fwkZb, false, 2}, {fwkZb, true, 3}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        auto file = NewProject(u"reload%1.kys"_s.arg(n++), {.WorkKind = c.kind});
        TPricingProjectBuilder pb {*file};
        TSFRowItem* dw = pb.DwGc(pb.DxGc(u"单项"_s), u"土建"_s, {.QdKind = 8});
        TSFRowItem* def = AddClassedTemplate(pb, dw, u"旧"_s, u"default"_s, u"F4=3"_s);
        // The rate table is filled before the reload, so the user's rate is already in place when
        // the reload has to decide between it and the library's.
        file->FyMbbImp()->FillFlb(def);
        file->FybImp()->ReloadQdGcFyMb(dw, category, c.keepRates);
        TSFRowItem* reloaded = OfScope(*file, dw, u"default"_s);
        // The reload refills the existing row instead of replacing it, so references to the
        // template stay good and def can be read from here on.
        ASSERT_EQ(reloaded, def);
        EXPECT_DOUBLE_EQ(Rate(*file, def, "F4"), c.f4 / 100);
        EXPECT_EQ(def->GetPropAsString(file->Fields().FyMbb.GcLb), u"房屋建筑与装饰工程"_s);
        EXPECT_EQ(def->GetPropAsString(file->Fields().FyMbb.Wh), u"沪2016"_s);
        ASSERT_EQ(def->Count(), 2);
        // The rate is written into the derived text, so "R1*F4" becomes "R1*3%" or "R1*2%". This
        // shows that the items were derived again from the rate that won.
        EXPECT_EQ(def->GetChildren(1)->GetPropAsString(file->Fields().FyXm.Jss),
            u"R1*%1%"_s.arg(c.f4));
        // The test added no template of this scope, so finding one shows that the reload creates
        // what is lacking as well as refilling what is there.
        TSFRowItem* project = OfScope(*file, dw, u"-"_s);
        ASSERT_NE(project, nullptr);
        EXPECT_EQ(project->Count(), 2);
        EXPECT_EQ(dw->GetPropAsString(file->Fields().DwGc.GcLx), u"房屋建筑与装饰工程"_s);
    }
}

TEST_F(FeeTemplateReloadTest, ARateChangeReusesTheEqualSiblingAndReDerivesTheCopy)
{
    TSFRowItem* dw = b.DwGc(b.DxGc(u"单项"_s), u"土建"_s);
    TSFRowItem* a = AddClassedTemplate(b, dw, u"土建"_s, u"default"_s, u"F1=5"_s);
    TSFRowItem* same = AddClassedTemplate(b, dw, u"土建"_s, {}, u"F1=6"_s);
    for (TSFRowItem* tpl : {a, same}) {
        b.FyXm(tpl, u"直接费"_s, u"E1"_s);
        b.FyXm(tpl, u"管理费"_s, u"R1*F1"_s);
        fd->FyMbbImp()->LoadFromMbFl(tpl, nullptr, 0, 0); // no category: nothing
        // The rate goes to another value and back because an update to the rate already present
        // reports no change. The detour makes sure that the item texts are derived, and the
        // templates end at their initial 5 and 6.
        fd->FyXmImp()->UpdateFyXmFlz(tpl, u"F1"_s, tpl == a ? 5.5 : 6.5);
        fd->FyXmImp()->UpdateFyXmFlz(tpl, u"F1"_s, tpl == a ? 5 : 6);
    }
    EXPECT_EQ(same->GetChildren(1)->GetPropAsString(f.FyXm.Jss), u"R1*6%"_s);
    const int count = dw->QueryAggObjByName(u"FyMb"_s)->Count();
    // Asking for template a with F1 at 6 describes exactly what "same" already is, so that row is
    // returned and the list doesn't grow. At 7 nothing equal exists and a copy is made, while a
    // itself must keep its 5%.
    EXPECT_EQ(fd->FyMbbImp()->GetFyMbOfNewFlz(a, u"F1"_s, 6), same);
    EXPECT_EQ(dw->QueryAggObjByName(u"FyMb"_s)->Count(), count);
    TSFRowItem* fresh = fd->FyMbbImp()->GetFyMbOfNewFlz(a, u"F1"_s, 7);
    ASSERT_NE(fresh, same);
    EXPECT_EQ(fresh->GetChildren(1)->GetPropAsString(f.FyXm.Jss), u"R1*7%"_s);
    EXPECT_EQ(a->GetChildren(1)->GetPropAsString(f.FyXm.Jss), u"R1*5%"_s);
}

TEST_F(FeeTemplateReloadTest, ASavedProjectReopensWithTheSameTemplatesAndRates)
{
    Library();
    // Turns each template into one line of text: scope, category, rate list, the two rates, then
    // the derived text of its items. Plain strings can be compared after the project is closed,
    // when the rows they came from can no longer be used.
    const auto snapshot = [](TFileDataHandler& fd, TSFRowItem* unit) {
        std::vector<std::string> out;
        TSFRowItem* list = unit->QueryAggObjByName(u"FyMb"_s);
        for (int i = 0; list && i < list->Count(); ++i) {
            TSFRowItem* tpl = list->GetChildren(i);
            const file_schema::TFyMbbFields& fs = fd.Fields().FyMbb;
            QString line = tpl->GetPropAsString(fs.SyFw) + u'|' + tpl->GetPropAsString(fs.GcLb) + u'|'
                + tpl->GetPropAsString(fs.FlList) + u'|' + QString::number(Rate(fd, tpl, "F1")) + u'|'
                + QString::number(Rate(fd, tpl, "F4"));
            for (int j = 0; j < tpl->Count(); ++j)
                line += u'|' + tpl->GetChildren(j)->GetPropAsString(fd.Fields().FyXm.Jss);
            out.push_back(line.toStdString());
        }
        return out;
    };
    auto file = NewProject(u"golden.kys"_s, {.WorkKind = fwkTb});
    std::vector<std::string> before;
    {
        TPricingProjectBuilder pb {*file};
        TSFRowItem* dw = pb.DwGc(pb.DxGc(u"单项"_s), u"土建"_s, {.QdKind = 8});
        file->FybImp()->ReloadQdGcFyMb(dw, category, false);
        TSFRowItem* def = OfScope(*file, dw, u"default"_s);
        ASSERT_NE(def, nullptr);
        // A custom rate of one bill goes to its own copy of the shared template.
        TSFRowItem* fb = pb.Fb(dw, u"01"_s);
        TSFRowItem* qd = pb.Qd(fb, u"010101001001"_s);
        UseFeeTemplate(pb, qd, def);
        // A second bill uses the same template, so changing it in place would alter that bill's
        // fees too. This is what forces a copy for the first bill.
        UseFeeTemplate(pb, pb.Qd(fb, u"010101001002"_s), def);
        TSFRowItem* own = def;
        // As a norm's rate change does: the template's rate, then its items.
        file->FyMbbImp()->AdjustFlz(own, qd, u"F4"_s, 2.75);
        EXPECT_NE(own, def);
        EXPECT_TRUE(file->FyXmImp()->UpdateFyXmFlz(own, u"F4"_s, 2.75));
        EXPECT_FALSE(file->FyXmImp()->UpdateFyXmFlz(own, u"F4"_s, 2.75));
        before = snapshot(*file, dw);
    }
    // The three are the two templates made by the reload and the copy, which was added last and so
    // stands at index 2.
    ASSERT_EQ(before.size(), 3u);
    EXPECT_NE(before[2].find("F4=2.75"), std::string::npos) << before[2];
    const QString path = SaveAndClose(file);
    auto reopened = Open(path);
    TSFRowItem* dw2 = nullptr;
    // The top row can hold children of other types, so the search takes the first single project
    // and then its first unit, the only one that the test built.
    for (int i = 0; !dw2 && i < reopened->QtGc()->Count(); ++i)
        if (TdmlFileData::RowToFileType(reopened->QtGc()->GetChildren(i)) == fotDxGc)
            dw2 = reopened->QtGc()->GetChildren(i)->GetChildren(0);
    ASSERT_NE(dw2, nullptr);
    EXPECT_EQ(snapshot(*reopened, dw2), before);
    // Re-deriving every template changes nothing.
    reopened->FileDataImp()->ReloadAllGcFyMb();
    EXPECT_EQ(snapshot(*reopened, dw2), before);
}
