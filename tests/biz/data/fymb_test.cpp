// Fee templates: keys that follow the row, the rate list and the rate table, renaming, reusing
// an equal template after a rate change, cloning, merging and resetting bindings.
#include "biz/file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uFyMbbDataImp.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_FeeTemplates.h"
#include "uPricingProjectBuilder_Fees.h"

using namespace Qt::Literals::StringLiterals;

namespace {

TFileDataImpRegistry FeeRegistry()
{
    TFileDataImpRegistry r;
    InstallBizDataImps(r);
    return r;
}

struct FyMbTest : PricingProjectTest {
    TFileDataImpRegistry registry = FeeRegistry();
    std::unique_ptr<TFileDataHandler> fd = NewProject(u"fymb.kys"_s, {}, &registry);
    const file_schema::TFields& f = fd->Fields();
    TPricingProjectBuilder b {*fd};
    TSFRowItem* dx = b.DxGc(u"单项"_s);
    TSFRowItem* dw = b.DwGc(dx, u"土建"_s);
    IFyMbbDataImp& imp = *fd->FyMbbImp();

    TSFRowItem* Tpl(const QString& gcLb, const QString& scope = {}, const QString& flList = {})
    {
        return AddClassedTemplate(b, dw, gcLb, scope, flList);
    }
    double Rate(TSFRowItem* tpl, const QString& name)
    {
        TSFRowItem* flb = tpl->QueryAggObj(f.FyMbb.Flb);
        return flb ? flb->GetPropAsFloat(flb->GetFieldByName(name)) : -1;
    }
    QString Text(TSFRowItem* row, TSFRowField* field) { return row->GetPropAsString(field); }
    TSFRowItem* List() { return dw->QueryAggObjByName(u"FyMb"_s); }
};

} // namespace

TEST_F(FyMbTest, TheKeyFollowsTheRow)
{
    TSFRowItem* tpl = Tpl(u"土建"_s);
    const QString expected = u"#FyMb"_s + tpl->HexId();
    EXPECT_EQ(Text(tpl, f.FyMbb.Bh), expected);
    b.Set(tpl, {{f.FyMbb.Bh, u"MINE"_s}});
    EXPECT_EQ(Text(tpl, f.FyMbb.Bh), expected);
    EXPECT_EQ(tpl->GetKey(), expected);
    // A fee table bound by the key finds the template.
    UseFeeTemplate(b, b.Fb(dw, u"01"_s), tpl);
    EXPECT_TRUE(fd->sdFile().HaveRefer(tpl));
}

TEST_F(FyMbTest, TheRateTableReadsTheWellFormedEntriesOfTheRateList)
{
    struct Case {
        QString flList;
        std::vector<std::pair<QString, double>> rates; // expected rate-table fields
    };
    const Case cases[] = {
        {u"F3=2.5,F10=0.8,X1=3,F=1"_s, {{u"F3"_s, 0.025}, {u"F10"_s, 0.008}, {u"F1"_s, 0}}},
        {u"F1=abc,=5,,,F2=1"_s, {{u"F1"_s, 0}, {u"F2"_s, 0.01}}},
        {u"F4=1,F4=3"_s, {{u"F4"_s, 0.03}}}, // duplicates: the last wins
        {u"F51=7,F0=7,F2147483647=7,F-1=7,F50=7"_s, {{u"F50"_s, 0.07}, {u"F1"_s, 0}}},
        {u"F5=1e400,F6=nan,F7= 2"_s, {{u"F5"_s, 0}, {u"F6"_s, 0}, {u"F7"_s, 0.02}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flList.toStdString());
        TSFRowItem* tpl = Tpl(u"土建"_s, {}, c.flList);
        imp.FillFlb(tpl);
        EXPECT_EQ(Text(tpl, f.FyMbb.FlList), c.flList); // no item adds a rate
        for (const auto& [name, value] : c.rates)
            EXPECT_DOUBLE_EQ(Rate(tpl, name), value) << name.toStdString();
    }
    // 300 entries: the list keeps what its field holds; the entries read fill their fields.
    QStringList many;
    for (int n = 1; n <= 300; ++n)
        many << u"F%1=%2"_s.arg(n).arg(n);
    TSFRowItem* big = Tpl(u"安装"_s, {}, many.join(u','));
    EXPECT_NO_THROW(imp.FillFlb(big));
    EXPECT_LE(Text(big, f.FyMbb.FlList).size(), 256);
    EXPECT_DOUBLE_EQ(Rate(big, u"F10"_s), 0.1);
    // Not a template: nothing happens.
    EXPECT_NO_THROW(imp.FillFlb(dw));
    EXPECT_NO_THROW(imp.FillFlb(nullptr));
}

TEST_F(FyMbTest, SettingARateWritesTheListAndTheTable)
{
    TSFRowItem* tpl = Tpl(u"土建"_s, {}, u"F1=5"_s);
    ASSERT_EQ(tpl->QueryAggObj(f.FyMbb.Flb), nullptr);
    auto& own = dynamic_cast<TFyMbbDataImp&>(imp);
    // Without a rate table: the entry is appended, the table built, and the answer is false.
    EXPECT_FALSE(own.SetFyMbFlz(tpl, u"F7"_s, 1.5));
    EXPECT_EQ(Text(tpl, f.FyMbb.FlList), u"F1=5,F7=1.5"_s);
    EXPECT_DOUBLE_EQ(Rate(tpl, u"F7"_s), 0.015);
    EXPECT_DOUBLE_EQ(Rate(tpl, u"F1"_s), 0.05);
    // With it: the entry is replaced and the answer tells whether the table changed.
    EXPECT_TRUE(own.SetFyMbFlz(tpl, u"F1"_s, 6));
    EXPECT_EQ(Text(tpl, f.FyMbb.FlList), u"F1=6,F7=1.5"_s);
    EXPECT_FALSE(own.SetFyMbFlz(tpl, u"F1"_s, 6));
    EXPECT_FALSE(own.SetFyMbFlz(tpl, u"X9"_s, 2)); // kept as text, no such field
    EXPECT_TRUE(Text(tpl, f.FyMbb.FlList).endsWith(u"X9=2"_s));
    EXPECT_FALSE(own.SetFyMbFlz(tpl, u"F2"_s, std::numeric_limits<double>::infinity()));
}

TEST_F(FyMbTest, RenamingPicksTheFirstFreeNumberedClass)
{
    Tpl(u"土建"_s);
    Tpl(u"土建-1"_s);
    Tpl(u"工程"_s, u"-"_s); // the project template's class does not count
    TSFRowItem* tpl = Tpl(u"土建"_s);
    imp.RenameFyMb(tpl);
    EXPECT_EQ(Text(tpl, f.FyMbb.GcLb), u"土建-2"_s);
    // A free base is taken as it is; a numbered text falls back to its base when that is free.
    TSFRowItem* other = Tpl(u"安装-3"_s);
    imp.RenameFyMb(other);
    EXPECT_EQ(Text(other, f.FyMbb.GcLb), u"安装"_s);
    TSFRowItem* project = Tpl(u"工程"_s, u"-"_s);
    imp.RenameFyMb(project);
    EXPECT_EQ(Text(project, f.FyMbb.GcLb), u"工程"_s);
}

TEST_F(FyMbTest, ARateChangeReusesAnEqualSiblingOrKeepsANewCopy)
{
    TSFRowItem* a = Tpl(u"土建"_s, u"default"_s, u"F1=5"_s);
    b.FyXm(a, u"管理费"_s, u"RGF*F1"_s);
    TSFRowItem* same = Tpl(u"土建"_s, {}, u"F1=6"_s);
    b.FyXm(same, u"管理费"_s, u"RGF*F1"_s);
    for (TSFRowItem* tpl : {a, same})
        imp.FillFlb(tpl);
    const int before = List()->Count();
    EXPECT_EQ(imp.GetFyMbOfNewFlz(a, u"F1"_s, 6), same);
    EXPECT_EQ(List()->Count(), before);
    // A value no sibling has: the new copy stays, renamed, with the rate.
    TSFRowItem* fresh = imp.GetFyMbOfNewFlz(a, u"F1"_s, 7);
    ASSERT_NE(fresh, a);
    ASSERT_NE(fresh, same);
    EXPECT_EQ(List()->Count(), before + 1);
    EXPECT_EQ(Text(fresh, f.FyMbb.GcLb), u"土建-1"_s);
    EXPECT_EQ(Text(fresh, f.FyMbb.SyFw), QString());
    EXPECT_DOUBLE_EQ(Rate(fresh, u"F1"_s), 0.07);
    EXPECT_EQ(fresh->Count(), 1);
    EXPECT_DOUBLE_EQ(Rate(a, u"F1"_s), 0.05); // the source keeps its rate
}

TEST_F(FyMbTest, CloningCopiesRatesAndItemsWithoutScope)
{
    TSFRowItem* src = Tpl(u"土建"_s, u"default"_s, u"F2=3"_s);
    imp.FillFlb(src);
    b.FyXm(b.FyXm(src, u"直接费"_s, u"RGF"_s), u"人工费"_s, u"RGF"_s);
    Tpl(u"安装"_s);
    TSFRowItem* clone = imp.CloneFyMb(src, 0);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(List()->IndexOf(clone), 0);
    EXPECT_EQ(Text(clone, f.FyMbb.SyFw), QString());
    EXPECT_NE(clone->GetKey(), src->GetKey());
    EXPECT_DOUBLE_EQ(Rate(clone, u"F2"_s), 0.03);
    ASSERT_EQ(clone->Count(), 1);
    EXPECT_EQ(clone->GetChildren(0)->Count(), 1);
    TSFRowItem* appended = imp.CloneFyMb(src, 99); // out of range: appended
    ASSERT_NE(appended, nullptr);
    EXPECT_EQ(List()->IndexOf(appended), List()->Count() - 1);
    EXPECT_EQ(imp.CloneFyMb(dw, 0), nullptr);
}

TEST_F(FyMbTest, MergingRefusesTheDefaultAndRebindsTheTablesOfACopy)
{
    // The comparison leaves scopes aside: the first equal sibling is taken.
    TSFRowItem* twin = Tpl(u"土建"_s, {}, u"F1=5"_s);
    TSFRowItem* def = Tpl(u"土建"_s, u"default"_s, u"F1=5"_s);
    TSFRowItem* copy = Tpl(u"土建"_s, {}, u"F1=5"_s);
    for (TSFRowItem* tpl : {def, twin, copy})
        imp.FillFlb(tpl);
    TSFRowItem* probe = def;
    EXPECT_FALSE(imp.ReplaceBySamedFyMb(probe));
    EXPECT_EQ(probe, def);
    TSFRowItem* fyb = UseFeeTemplate(b, b.Fb(dw, u"01"_s), copy);
    probe = copy;
    ASSERT_TRUE(imp.ReplaceBySamedFyMb(probe));
    EXPECT_EQ(probe, twin);
    EXPECT_EQ(Text(fyb, f.Fyb.MbKey), twin->GetKey());
    EXPECT_EQ(List()->Count(), 2);
    EXPECT_FALSE(imp.MergeOrRenameFyMb(twin));
}

TEST_F(FyMbTest, ResettingKeepsOnlyTheNumberedCopies)
{
    TSFRowItem* def = Tpl(u"土建"_s, u"default"_s);
    struct Case {
        QString gcLb;
        bool kept;
    };
    const Case cases[] = {{u"市政-2"_s, true}, {u"市政"_s, false}, {u"A-2"_s, false}, {u"市政-0"_s, false},
        {u"市政-x"_s, false}};
    std::vector<std::pair<TSFRowItem*, const Case*>> tables;
    TSFRowItem* fb = b.Fb(dw, u"01"_s);
    for (const Case& c : cases) {
        TSFRowItem* qd = b.Qd(fb, u"0101010010%1"_s.arg(tables.size() + 1));
        tables.emplace_back(UseFeeTemplate(b, qd, Tpl(c.gcLb)), &c);
    }
    TSFRowItem* lost = b.Set(b.Fyb(b.Qd(fb, u"010101001099"_s)), {{f.Fyb.MbKey, u"GONE"_s}});
    // A measure below the unit-price measures is reset as well.
    TSFRowItem* measure = UseFeeTemplate(b, b.Qd(b.DjCs(dw), u"011701001001"_s), Tpl(u"措施"_s));
    imp.ClearCustomedDefFyMb(dw, def->GetKey());
    for (const auto& [fyb, c] : tables)
        EXPECT_EQ(Text(fyb, f.Fyb.MbKey) == def->GetKey(), !c->kept) << c->gcLb.toStdString();
    EXPECT_EQ(Text(lost, f.Fyb.MbKey), def->GetKey());
    EXPECT_EQ(Text(measure, f.Fyb.MbKey), def->GetKey());
    EXPECT_NO_THROW(imp.ClearCustomedDefFyMb(fb, def->GetKey())); // not a project row
}

TEST_F(FyMbTest, CopyingABindingReusesOrAddsATemplateOfTheTargetSet)
{
    TSFRowItem* dw2 = b.DwGc(dx, u"安装"_s);
    AddClassedTemplate(b, dw2, u"安装"_s, u"default"_s, u"F1=1"_s);
    TSFRowItem* src = Tpl(u"土建"_s, {}, u"F1=5"_s);
    imp.FillFlb(src);
    b.FyXm(src, u"管理费"_s, u"RGF*F1"_s);
    TSFRowItem* qd = b.Qd(b.Fb(dw2, u"01"_s), u"010101001001"_s);
    imp.CopyFyMbData(qd, src);
    TSFRowItem* list2 = dw2->QueryAggObjByName(u"FyMb"_s);
    ASSERT_NE(list2, nullptr);
    ASSERT_EQ(list2->Count(), 2);
    TSFRowItem* added = list2->GetChildren(1);
    EXPECT_EQ(Text(b.Fyb(qd), f.Fyb.MbKey), added->GetKey());
    EXPECT_EQ(added->Count(), 1);
    // A second copy of the same source reuses it.
    TSFRowItem* qd2 = b.Qd(b.Fb(dw2, u"02"_s), u"010101001002"_s);
    imp.CopyFyMbData(qd2, src);
    EXPECT_EQ(list2->Count(), 2);
    EXPECT_EQ(Text(b.Fyb(qd2), f.Fyb.MbKey), added->GetKey());
    // Within its own set the source itself is bound.
    TSFRowItem* own = b.Qd(b.Fb(dw, u"01"_s), u"010101001003"_s);
    imp.CopyFyMbData(own, src);
    EXPECT_EQ(Text(b.Fyb(own), f.Fyb.MbKey), src->GetKey());
    EXPECT_NO_THROW(imp.CopyFyMbData(own, nullptr));
}

TEST_F(FyMbTest, ProvisionalSumTemplatesClearTheRatedItems)
{
    TSFRowItem* def = Tpl(u"土建"_s, u"default"_s, u"F1=5"_s);
    b.FyXm(def, u"直接费"_s, u"RGF"_s);
    b.FyXm(def, u"管理费"_s, u"RGF*F1"_s);
    b.FyXm(def, u"税金"_s, u"R1*F9"_s);
    TSFRowItem* zgj = imp.GetGlQdZyGcZgjFyMb(dw);
    ASSERT_NE(zgj, nullptr);
    EXPECT_EQ(Text(zgj, f.FyMbb.Mc), u"暂估价"_s);
    EXPECT_EQ(Text(zgj, f.FyMbb.GcLb), u"暂估价"_s);
    EXPECT_EQ(Text(zgj, f.FyMbb.SyFw), QString());
    ASSERT_EQ(zgj->Count(), 3);
    EXPECT_EQ(Text(zgj->GetChildren(0), f.FyXm.Bds), u"RGF"_s);
    EXPECT_EQ(Text(zgj->GetChildren(1), f.FyXm.Bds), QString());
    EXPECT_EQ(Text(zgj->GetChildren(2), f.FyXm.Bds), QString());
    TSFRowItem* cl = imp.GetGlQdZbClFyMb(dw);
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(Text(cl->GetChildren(2), f.FyXm.Bds), u"R1*F9"_s); // the tax keeps its expression
    // Asking again merges into the one already there.
    const int count = List()->Count();
    EXPECT_EQ(imp.GetGlQdZyGcZgjFyMb(dw), zgj);
    EXPECT_EQ(List()->Count(), count);
    EXPECT_EQ(imp.GetGlQdZyGcZgjFyMb(dx), nullptr);
}

TEST_F(FyMbTest, UnusedNumberedCopiesAreRemoved)
{
    Tpl(u"土建"_s, u"default"_s);
    TSFRowItem* unused = Tpl(u"土建-1"_s);
    TSFRowItem* used = Tpl(u"土建-2"_s);
    TSFRowItem* plain = Tpl(u"安装"_s);
    UseFeeTemplate(b, b.Fb(dw, u"01"_s), used);
    const QString usedKey = used->GetKey();
    const QString plainKey = plain->GetKey();
    imp.RemoveNoUsedFyMb({unused->GetKey(), usedKey, plainKey, u"nothing"_s});
    EXPECT_EQ(List()->Count(), 3);
    EXPECT_EQ(fd->sdFile().FindObject(usedKey, true), used);
    EXPECT_EQ(fd->sdFile().FindObject(plainKey, true), plain);
}

TEST_F(FyMbTest, ACategoryWithoutACodeForTheLevelGivesNoLibraryTemplate)
{
    // Norm mode, no project row, whole-project charging: no template code is read at all.
    auto normFile = NewProject(u"norm.kys"_s, {.JjGf = jgk16De, .WorkKind = fwkYs}, &registry);
    TPricingProjectBuilder nb {*normFile};
    TSFRowItem* category = nb.DxGc(u"不是分类"_s);
    EXPECT_EQ(normFile->FyMbbImp()->FindSysFyMb(nullptr, category, 0, 0), nullptr);
    EXPECT_EQ(imp.FindSysFyMb(dw, nullptr, 0, 0), nullptr);
}
