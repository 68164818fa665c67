// The project group's fee templates reloaded from the library category that matches the group
// (what an imported tender file's specialty leads to): the template codes by the group's
// unit-price kind, the user's rates kept, and nothing changed when no category matches.
#include "calc_engine_test_helpers.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder_FeeSettings.h"
#include "uPricingProjectBuilder_FeeTemplates.h"

using namespace Qt::Literals::StringLiterals;

namespace group_fee_templates {

struct GroupFeeTemplatesTest : CalcEngineTest {
    std::shared_ptr<TCategoryReader> reader = std::make_shared<TCategoryReader>();
    TFileDataImpRegistry registry = MakeRegistry();
    TSFRowItem* building = nullptr; // 房屋建筑与装饰工程
    TSFRowItem* install = nullptr; // 安装工程
    TSFRowItem* unknown = nullptr; // names templates the library does not hold

    TFileDataImpRegistry MakeRegistry()
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        r.Register<TFileDataSlot::QdDataReader>([this](TFileDataHandler&) { return reader; });
        return r;
    }
    GroupFeeTemplatesTest()
    {
        TPricingLibraryBuilder lib(PathOf(u"qd13.lib"_s), jgk13Qd);
        building = lib.FybMbFl(1, 1, jgk13Qd, {}, u"沪2016"_s, u"房屋建筑与装饰工程"_s);
        SetCategoryCodes(lib, building,
            {{"ZtGcFyb", u"QZ"_s}, {"QfyZtGcFyb", u"QZ1"_s}, {"QfyNoSjZtGcFyb", u"QZ2"_s}, {"ZhdjFyb", u"DJ"_s},
                {"QfyDjFyb", u"DJ1"_s}, {"QfyNoSjDjFyb", u"DJ2"_s}, {"Flb", u"FL"_s}});
        install = lib.FybMbFl(1, 1, jgk13Qd, {}, u"沪2016"_s, u"安装工程"_s);
        SetCategoryCodes(lib, install, {{"ZtGcFyb", u"AZ"_s}, {"ZhdjFyb", u"DJ"_s}, {"Flb", u"FL"_s}});
        unknown = lib.FybMbFl(1, 1, jgk13Qd, {}, u"沪2016"_s, u"市政工程"_s);
        SetCategoryCodes(lib, unknown, {{"ZtGcFyb", u"NONE"_s}, {"ZhdjFyb", u"NONE2"_s}, {"Flb", u"FL"_s}});
        AddLibFeeTemplate(lib, u"QZ"_s, u"工程汇总"_s, {{u"分部分项"_s, u"E1"_s}, {u"利润"_s, u"R1*F1"_s}});
        AddLibFeeTemplate(lib, u"QZ1"_s, u"全费用汇总"_s, {{u"全费用合计"_s, u"E1"_s}});
        AddLibFeeTemplate(lib, u"QZ2"_s, u"不含税汇总"_s, {{u"不含税合计"_s, u"E1"_s}});
        AddLibFeeTemplate(lib, u"AZ"_s, u"安装汇总"_s, {{u"安装合计"_s, u"E1"_s}});
        AddLibFeeTemplate(lib, u"DJ"_s, u"综合单价"_s, {{u"人工费"_s, u"E2"_s}, {u"管理费"_s, u"R1*F4"_s}});
        AddLibFeeTemplate(lib, u"DJ1"_s, u"全费用单价"_s, {{u"全费用单价"_s, u"E2"_s}});
        AddLibFeeTemplate(lib, u"DJ2"_s, u"不含税单价"_s, {{u"不含税单价"_s, u"E2"_s}});
        AddLibRateTable(lib, u"FL"_s, {{u"F1"_s, 5}, {u"F4"_s, 2}});
        host->SetLibrary(jgk13Qd, lib.Finish());
    }
    std::unique_ptr<TFileDataHandler> Group(const QString& name, const QString& gcLx, int zhDjKind = 0)
    {
        auto p = NewProject(name, {.WorkKind = fwkZb}, &registry);
        TPricingProjectBuilder pb {*p};
        pb.Group({{p->Fields().QtGc.GcLx, gcLx}, {p->Fields().QtGc.ZhDjKind, zhDjKind}});
        return p;
    }
    static TSFRowItem* OfScope(TFileDataHandler& p, const QString& scope)
    {
        TSFRowItem* list = p.QtGc()->QueryAggObjByName(u"FyMb"_s);
        for (int i = 0; list && i < list->Count(); ++i)
            if (list->GetChildren(i)->GetPropAsString(p.Fields().FyMbb.SyFw) == scope)
                return list->GetChildren(i);
        return nullptr;
    }
    static QStringList Items(TFileDataHandler& p, TSFRowItem* tpl)
    {
        QStringList names;
        for (int i = 0; tpl && i < tpl->Count(); ++i)
            names << tpl->GetChildren(i)->GetPropAsString(p.Fields().FyXm.Mc);
        return names;
    }
    // Each template of the group: scope, class, document and items.
    static QStringList Templates(TFileDataHandler& p)
    {
        QStringList out;
        TSFRowItem* list = p.QtGc()->QueryAggObjByName(u"FyMb"_s);
        const auto& m = p.Fields().FyMbb;
        for (int i = 0; list && i < list->Count(); ++i) {
            TSFRowItem* tpl = list->GetChildren(i);
            out << QStringList {tpl->GetPropAsString(m.SyFw), tpl->GetPropAsString(m.GcLb), tpl->GetPropAsString(m.Wh),
                       Items(p, tpl).join(u',')}
                       .join(u'|');
        }
        return out;
    }
};

// The category of the group's project type is chosen among those the library offers, and its
// templates are read by the group's unit-price kind: the project template from the group's total
// code, the default template from the unit-price code.
TEST_F(GroupFeeTemplatesTest, TheGroupTakesTheTemplatesOfItsProjectTypeByItsUnitPriceKind)
{
    struct Case {
        int zhDjKind;
        QString total, unitPrice; // the items of the project and default templates
    };
    const Case cases[] = {
        {0, u"分部分项,利润"_s, u"人工费,管理费"_s},
        {1, u"全费用合计"_s, u"全费用单价"_s},
        {2, u"不含税合计"_s, u"不含税单价"_s},
    };
    reader->Categories = {install, building};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zhDjKind);
        auto p = Group(u"kind%1.kys"_s.arg(c.zhDjKind), u"房屋建筑与装饰工程"_s, c.zhDjKind);

        p->QtGcImp()->LoadFyMbData();

        EXPECT_EQ(Templates(*p), (QStringList {u"-|房屋建筑与装饰工程|沪2016|"_s + c.total,
                                     u"default|房屋建筑与装饰工程|沪2016|"_s + c.unitPrice}));
        EXPECT_EQ(p->QtGc()->GetPropAsString(p->Fields().QtGc.GcLx), u"房屋建筑与装饰工程"_s);
    }
    // With one category on offer it is taken without comparing, and the group takes its type.
    reader->Categories = {install};
    auto p = Group(u"one.kys"_s, u"房屋建筑与装饰工程"_s);
    p->QtGcImp()->LoadFyMbData();
    EXPECT_EQ(Templates(*p), (QStringList {u"-|安装工程|沪2016|安装合计"_s, u"default|安装工程|沪2016|人工费,管理费"_s}));
    EXPECT_EQ(p->QtGc()->GetPropAsString(p->Fields().QtGc.GcLx), u"安装工程"_s);
}

// A template the group has already is reloaded in place and keeps the rates the user set (also
// in a tender file); the new project template takes the category's rates.
TEST_F(GroupFeeTemplatesTest, AReloadedTemplateKeepsTheUsersRates)
{
    reader->Categories = {building};
    auto p = Group(u"rates.kys"_s, u"房屋建筑与装饰工程"_s);
    TPricingProjectBuilder pb {*p};
    TSFRowItem* def = AddClassedTemplate(pb, p->QtGc(), u"旧"_s, u"default"_s, u"F4=3"_s);
    pb.FyXm(def, u"旧项"_s, u"E9"_s);
    p->FyMbbImp()->FillFlb(def);

    p->QtGcImp()->LoadFyMbData();

    ASSERT_EQ(OfScope(*p, u"default"_s), def);
    EXPECT_EQ(Items(*p, def), (QStringList {u"人工费"_s, u"管理费"_s}));
    EXPECT_EQ(def->GetChildren(1)->GetPropAsString(p->Fields().FyXm.Jss), u"R1*3%"_s);
    TSFRowItem* flb = def->QueryAggObj(p->Fields().FyMbb.Flb);
    ASSERT_NE(flb, nullptr);
    EXPECT_DOUBLE_EQ(flb->GetPropAsFloat(flb->GetFieldByName(u"F4"_s)), 0.03);
    ASSERT_NE(OfScope(*p, u"-"_s), nullptr);
    EXPECT_EQ(OfScope(*p, u"-"_s)->GetChildren(1)->GetPropAsString(p->Fields().FyXm.Jss), u"R1*5%"_s);
}

// Nothing to load: no category on offer leaves the group as it was; a category naming
// templates the library does not hold loads no items, and a template the group has keeps its own.
TEST_F(GroupFeeTemplatesTest, WithoutACategoryOrItsTemplatesTheGroupKeepsWhatItHas)
{
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered);
        reader->Categories = offered ? QList<TSFRowItem*> {unknown} : QList<TSFRowItem*> {};
        auto p = Group(offered ? u"unknown.kys"_s : u"none.kys"_s, u"房屋建筑与装饰工程"_s);
        TPricingProjectBuilder pb {*p};
        TSFRowItem* def = AddClassedTemplate(pb, p->QtGc(), u"旧"_s, u"default"_s, u"F4=3"_s);
        pb.FyXm(def, u"旧项"_s, u"E9"_s);
        const QStringList before = Templates(*p);

        p->QtGcImp()->LoadFyMbData();

        if (!offered) {
            EXPECT_EQ(Templates(*p), before);
            EXPECT_EQ(p->QtGc()->GetPropAsString(p->Fields().QtGc.GcLx), u"房屋建筑与装饰工程"_s);
            continue;
        }
        EXPECT_EQ(Templates(*p), (QStringList {u"default|市政工程|沪2016|旧项"_s, u"-|市政工程|沪2016|"_s}));
    }
}

} // namespace group_fee_templates
