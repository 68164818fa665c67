// The fee-table business object: template codes of a category row, library templates and rate
// tables, rates applied to a template, scopes and the divisions they bind, deleting templates,
// charging modes, the settings dialog and relinking a cloned unit project.
#include "calc_engine_test_helpers.h"
#include "uFeeServices.h"
#include "uPricingProjectBuilder_FeeSettings.h"
#include "uPricingProjectBuilder_Fees.h"
#include "ubizFyb.h"

namespace {

QString Text(TSFRowItem* row, const char* name)
{
    return calcrow::TextOf(row, QString::fromLatin1(name));
}

// Reads a rate from the template's Flb row, which holds fractions, whereas FlList and TRateList
// hold percentages: F1=10 in the list is 0.10 here.
double Rate(TSFRowItem* mb, const char* name)
{
    return calcrow::FloatOf(calcrow::QueryAgg(mb, QStringLiteral("Flb")), QString::fromLatin1(name));
}

// The names and formulas of a template's items, depth first ("Mc:Jss", children indented).
void Describe(TSFRowItem* parent, const QString& indent, QStringList& out)
{
    for (int i = 0; i < parent->Count(); ++i) {
        TSFRowItem* item = parent->GetChildren(i);
        out << indent + Text(item, "Mc") + u':' + Text(item, "Jss");
        Describe(item, indent + u' ', out);
    }
}

// Flattens the item tree so that one comparison checks order, nesting, names and formulas
// together. A child one level down gets one leading space, as in " 人工费:E1", so a wrong level fails
// the test just as a wrong formula does.
QStringList Items(TSFRowItem* mb)
{
    QStringList out;
    Describe(mb, {}, out);
    return out;
}

struct FybSettingsTest : CalcEngineTest {
    TbizFyb biz {fd.get()};
    // Members are initialised in declaration order, and dw is created under dx, so dx must stay
    // declared before it.
    TSFRowItem* dx = b.DxGc(QStringLiteral("单项"));
    TSFRowItem* dw = b.DwGc(dx, QStringLiteral("土建"), {.JfMs = 2});

    // The template a row's own fee table names; null.
    TSFRowItem* TemplateOf(TSFRowItem* row)
    {
        // Follows the MbKey stored in the row's own fee table, not the scope text of the
        // templates. Tests therefore check both sides of a binding separately: TemplateOf for the
        // division, SyFw for the template.
        TSFRowItem* fyb = calcrow::QueryAgg(row, QStringLiteral("Fyb"));
        const QString key = Text(fyb, "MbKey");
        return key.isEmpty() ? nullptr : fd->sdFile().FindObject(key, true);
    }
    QString Id(TSFRowItem* row) { return QString::number(row->GetId()); }

    // A library of the file's bill standard built by `fill`.
    template <class F> void Library(F fill, TJjGfKind jjGf = jgk13Qd, const char* name = "qd13.lib")
    {
        // The kind given here is also the one the library is registered under below, so a test may
        // install several libraries side by side if it gives each its own kind and file name.
        TPricingLibraryBuilder lib(PathOf(QString::fromLatin1(name)), jjGf);
        fill(lib);
        // Finish comes after fill because it yields what the host serves; rows added to the
        // builder must be in place by then.
        host->SetLibrary(jjGf, lib.Finish());
    }
};

} // namespace

TEST_F(FybSettingsTest, TemplateCodesFollowChargingModeAndUnitPriceKind)
{
    // Declared outside the lambda because the row is created while the library is being built but
    // is passed to GetMbCfgKeys afterwards.
    TSFRowItem* category = nullptr;
    Library([&](TPricingLibraryBuilder& lib) {
        category = lib.FybMbFl(1, 1, jgk13Qd, {}, {}, {});
        // Each column gets a code that differs from its neighbours, so a lookup in the wrong
        // column shows up as a wrong key instead of passing by chance.
        SetCategoryCodes(lib, category,
            {{"DwGcFyb", "DwGc"}, {"DxGcFyb", "DxGc"}, {"ZtGcFyb", "ZtGc"}, {"FbjfZFyb", "FbjfZ"}, {"FbFyb", "Fb"},
                {"ZhdjZFyb", "ZhdjZ"}, {"ZhdjFyb", "Zhdj"}, {"QfyDjZFyb", "QfyDjZ"}, {"QfyDjFyb", "QfyDj"},
                {"QfyDxGcFyb", "QfyDxGc"}, {"QfyZtGcFyb", "QfyZtGc"}, {"QfyNoSjDjZFyb", "NoSjDjZ"},
                {"QfyNoSjDjFyb", "NoSjDj"}, {"QfyNoSjDxGcFyb", "NoSjDxGc"}, {"QfyNoSjZtGcFyb", "NoSjZtGc"}});
    });
    struct Case {
        TSFRowItem* row;
        int zhDjKind;
        int jfMs;
        TMbCfgKeys keys;
    };
    TSFRowItem* group = fd->QtGc();
    // Mast depends on the kind of row as well as on the unit-price kind and the mode, while in
    // mode 2 Detail depends on the unit-price kind alone: kind 1 gives QfyDj for the unit, the
    // single project and the group. In mode 0 a null row counts as a unit project, and a single
    // project gets nothing although DxGcFyb is filled. Mode 3 has no codes.
    const Case cases[] = {
        {nullptr, 0, 0, {"DwGc", ""}},
        {dw, 0, 0, {"DwGc", ""}},
        {dx, 0, 0, {"", ""}},
        {group, 0, 1, {"FbjfZ", "Fb"}},
        {dw, 1, 2, {"QfyDjZ", "QfyDj"}},
        {dx, 1, 2, {"QfyDxGc", "QfyDj"}},
        {group, 1, 2, {"QfyZtGc", "QfyDj"}},
        {dw, 2, 2, {"NoSjDjZ", "NoSjDj"}},
        {dx, 2, 2, {"NoSjDxGc", "NoSjDj"}},
        {group, 2, 2, {"NoSjZtGc", "NoSjDj"}},
        {dw, 0, 2, {"ZhdjZ", "Zhdj"}},
        {dx, 0, 2, {"DxGc", "Zhdj"}},
        {group, 0, 2, {"ZtGc", "Zhdj"}},
        {dw, 0, 3, {"", ""}},
    };
    for (const Case& c : cases) {
        const TMbCfgKeys keys = TbizFyb::GetMbCfgKeys(fd.get(), c.row, category, c.zhDjKind, c.jfMs);
        EXPECT_EQ(keys.Mast, c.keys.Mast) << c.zhDjKind << "/" << c.jfMs;
        EXPECT_EQ(keys.Detail, c.keys.Detail) << c.zhDjKind << "/" << c.jfMs;
    }
    // Without a category row there is nothing to read, and the result is a default-constructed
    // pair of keys.
    EXPECT_EQ(TbizFyb::GetMbCfgKeys(fd.get(), dw, nullptr, 0, 0), TMbCfgKeys());
}

TEST_F(FybSettingsTest, LibraryTemplatesLoadWholeOrOnlyTheirScopeTexts)
{
    Library([](TPricingLibraryBuilder& lib) {
        // This plain template shares the key stem MB with the next one. Its single item X must not
        // turn up below, which shows that the second argument ZB leads to MB_ZB.
        AddLibFeeTemplate(lib, QStringLiteral("MB"), QStringLiteral("普通"), {{QStringLiteral("X"), QStringLiteral("E1")}});
        AddLibFeeTemplate(lib, QStringLiteral("MB_ZB"), QStringLiteral("招标用"),
            {{QStringLiteral("直接费"), QStringLiteral("RZ"), QStringLiteral("范围一"), QStringLiteral("1")},
                {QStringLiteral("人工费"), QStringLiteral("E1"), {}, QStringLiteral("1.1"), 1},
                {QStringLiteral("利润"), QStringLiteral("R1*F1"), QStringLiteral("范围二"), QStringLiteral("2")}});
    });
    TSFRowItem* mb = AddFeeTemplate(b, dw, QStringLiteral("1"), {}, QStringLiteral("default"));
    // The template's own rate has to survive the load: the library formula R1*F1 ends up as R1*7%.
    // The old item added next must be gone, since a full load replaces the items.
    b.Set(mb, {{f.FyMbb.FlList, QStringLiteral("F1=7")}});
    b.FyXm(mb, QStringLiteral("旧项目"));

    biz.LoadTemplate(mb, QStringLiteral("MB"), QStringLiteral("ZB"), false);
    EXPECT_EQ(Items(mb), QStringList({QStringLiteral("直接费:RZ"), QStringLiteral(" 人工费:E1"), QStringLiteral("利润:R1*7%")}));
    EXPECT_EQ(Text(mb, "Mc"), QStringLiteral("招标用")); // taken when empty
    EXPECT_EQ(Text(mb->GetChildren(1), "SmFw"), QStringLiteral("范围二"));
    EXPECT_EQ(Text(mb->GetChildren(0)->GetChildren(0), "Bh"), QStringLiteral("1.1"));

    // Only the scope texts: items of the same name take the library's, the others keep theirs.
    b.Set(mb->GetChildren(0), {{f.FyXm.SmFw, QStringLiteral("手改")}});
    // The first item keeps its library name and is matched again. This one is renamed, so no
    // library item fits it and its edited scope text must stay.
    b.Set(mb->GetChildren(1), {{f.FyXm.SmFw, QStringLiteral("手改")}, {f.FyXm.Mc, QStringLiteral("改名")}});
    biz.LoadTemplate(mb, QStringLiteral("MB"), QStringLiteral("ZB"), true);
    EXPECT_EQ(Text(mb->GetChildren(0), "SmFw"), QStringLiteral("范围一"));
    EXPECT_EQ(Text(mb->GetChildren(1), "SmFw"), QStringLiteral("手改"));

    // No key, or a key the library lacks: nothing.
    const QStringList before = Items(mb);
    biz.LoadTemplate(mb, {}, QStringLiteral("ZB"), false);
    // MB itself exists in the library, so unchanged items also show that an unknown suffix does
    // not fall back to the plain key.
    biz.LoadTemplate(mb, QStringLiteral("MB"), QStringLiteral("XX"), false);
    EXPECT_EQ(Items(mb), before);
    // The business state is a counter. It must be back at zero after loads that worked and loads
    // that found nothing, or the file would stay marked as busy.
    EXPECT_EQ(fd->BizStateCount(bsBizRun), 0);
}

TEST_F(FybSettingsTest, MaintenanceBudgetsLookInTheOtherNormLibrary)
{
    // Each key exists in just one of the two libraries, so a project of one kind can load the
    // other's template only by looking across.
    Library([](TPricingLibraryBuilder& lib) { AddLibFeeTemplate(lib, QStringLiteral("YH"), {}, {{QStringLiteral("A"), QStringLiteral("E1")}}); },
        jgk16De, "de16.lib");
    Library([](TPricingLibraryBuilder& lib) { AddLibFeeTemplate(lib, QStringLiteral("YH2K"), {}, {{QStringLiteral("B"), QStringLiteral("E1")}}); },
        jgk2kDe, "de2k.lib");
    struct Case {
        TJjGfKind jjGf;
        TFileWorkKind work;
        const char* mbFl;
        const char* key;
        bool loads;
    };
    // The other library is consulted when the work kind is fwkYs or fwkGs and the group's MbFl
    // names the maintenance norm. Changing either condition alone makes the load fail, and so does
    // a key that neither library has.
    const Case cases[] = {
        {jgk2kDe, fwkYs, "上海养护定额", "YH", true},
        {jgk2kDe, fwkGs, "上海养护定额", "YH", true},
        {jgk16De, fwkYs, "上海养护定额", "YH2K", true},
        {jgk2kDe, fwkZb, "上海养护定额", "YH", false},
        {jgk2kDe, fwkYs, "上海市政定额", "YH", false},
        {jgk16De, fwkYs, "上海养护定额", "NONE", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Norm kind and work kind are fixed when the project is created, so each case needs its
        // own file. The counter keeps the file names apart and identifies the failing case.
        auto project = NewProject(QStringLiteral("m%1.kys").arg(++n), {.JjGf = c.jjGf, .WorkKind = c.work});
        TPricingProjectBuilder pb(*project);
        pb.Group({{project->Fields().QtGc.MbFl, QString::fromUtf8(c.mbFl)}});
        TSFRowItem* mb = pb.FyMbb(pb.DwGc(pb.DxGc(QStringLiteral("单项")), QStringLiteral("养护")), QStringLiteral("1"));
        TbizFyb(project.get()).LoadTemplate(mb, QString::fromLatin1(c.key), {}, false);
        // Both library templates hold a single item and the new template starts empty, so a count
        // of one means loaded.
        EXPECT_EQ(mb->Count() == 1, c.loads) << n;
    }
}

TEST_F(FybSettingsTest, RatesReachEveryItemAndTheRateList)
{
    TSFRowItem* mb = AddFeeTemplate(b, dw, QStringLiteral("1"), QStringLiteral("费用"), QStringLiteral("default"));
    b.Set(mb, {{f.FyMbb.FlList, QStringLiteral("F1=15")}});
    TSFRowItem* a = b.FyXm(mb, QStringLiteral("管理费"), QStringLiteral("E1*F1"));
    // F12 begins with the characters of F1. It has to be read as one code: replacing F1 inside it
    // would give 10%2 instead of the expected 0%.
    b.FyXm(a, QStringLiteral("子项"), QStringLiteral("E2*F12"));
    b.FyXm(mb, QStringLiteral("利润"), QStringLiteral("R1*F3"));

    TRateList rates;
    rates.SetValues(QStringLiteral("F1=10,F3=(-2)"));
    rates.Add(QStringLiteral("F3"), -2);
    // The rates passed in win over the template's own F1=15. A code used in a formula but absent
    // from the list, here F12, counts as zero and is added to FlList. A negative rate is put in
    // brackets, so that R1*F3 becomes R1*(-2%).
    biz.LoadRates(mb, &rates);
    EXPECT_EQ(Items(mb), QStringList({QStringLiteral("管理费:E1*10%"), QStringLiteral(" 子项:E2*0%"),
                             QStringLiteral("利润:R1*(-2%)")}));
    EXPECT_EQ(Text(mb, "FlList"), QStringLiteral("F1=10,F12=0.00,F3=-2.00"));
    EXPECT_DOUBLE_EQ(Rate(mb, "F1"), 0.10);
    EXPECT_DOUBLE_EQ(Rate(mb, "F3"), -0.02);
    EXPECT_EQ(fd->BizStateCount(bsBizRun), 0);

    // Without rates the template's own are used; the list is rebuilt into the rate table.
    b.Set(mb, {{f.FyMbb.FlList, QStringLiteral("F1=20,F3=4")}});
    // The formulas already show 10% from the first load. Reaching 20% now requires that the rate
    // code behind the shown percentage was kept.
    biz.LoadRates(mb, nullptr);
    EXPECT_EQ(Items(mb).first(), QStringLiteral("管理费:E1*20%"));
    EXPECT_DOUBLE_EQ(Rate(mb, "F1"), 0.20);

    // Garbage in the list and rates beyond the rate table: defined results, nothing raised.
    b.Set(mb, {{f.FyMbb.FlList, QStringLiteral("x,=,F=abc,F2,F7=1e999")}});
    b.FyXm(mb, QStringLiteral("远"), QStringLiteral("E1*F60"));
    TRateList far;
    far.Add(QStringLiteral("F60"), 3);
    EXPECT_NO_THROW(biz.LoadRates(mb, &far));
    // Only the tail is compared, because the text left by the malformed entries is not part of
    // what this test fixes.
    EXPECT_TRUE(Text(mb, "FlList").endsWith(QStringLiteral("F60=3.00"))) << Text(mb, "FlList").toStdString();
    EXPECT_EQ(Items(mb).last(), QStringLiteral("远:E1*3%"));
    // Neither call has a result to compare; the test passes here if they return without throwing.
    biz.LoadRates(nullptr, &far);
    biz.LoadRates(a, &far); // not a template
    // A 64 KB expression is refused by the checks, never raised.
    QString huge = QStringLiteral("E1");
    // Grows from 2 characters in steps of 6 and stops at the first length not below 65536, which
    // is 65540.
    while (huge.size() < 64 * 1024)
        huge += QStringLiteral("+E1*F2");
    b.FyXm(mb, QStringLiteral("长"), huge);
    EXPECT_NO_THROW(biz.LoadRates(mb, &far));
}

TEST_F(FybSettingsTest, SystemRateTablesApplyByKey)
{
    Library([](TPricingLibraryBuilder& lib) {
        AddLibRateTable(lib, QStringLiteral("FL01"), {{QStringLiteral("F1"), 12}, {QStringLiteral("F2"), 3.5}});
    });
    TSFRowItem* mb = AddFeeTemplate(b, dw, QStringLiteral("1"), {}, QStringLiteral("default"));
    // Both rates differ from those in FL01, so the values checked after the load can only come
    // from the library table.
    b.Set(mb, {{f.FyMbb.FlList, QStringLiteral("F1=5,F2=1")}});
    b.FyXm(mb, QStringLiteral("A"), QStringLiteral("E1*F1+E2*F2"));
    biz.LoadSysRates(mb, QStringLiteral("FL01"));
    EXPECT_EQ(Items(mb), QStringList({QStringLiteral("A:E1*12%+E2*3.5%")}));
    EXPECT_EQ(Text(mb, "FlList"), QStringLiteral("F1=12,F2=3.5"));
    EXPECT_DOUBLE_EQ(Rate(mb, "F2"), 0.035);
    // An unknown key and an empty one leave the rates of the previous load in place; they do not
    // clear them.
    biz.LoadSysRates(mb, QStringLiteral("NONE"));
    biz.LoadSysRates(mb, {});
    EXPECT_EQ(Text(mb, "FlList"), QStringLiteral("F1=12,F2=3.5"));

    // The caller owns the returned list. Its values are percentages as in FlList, hence 3.5 where
    // the rate table has 0.035. For a null template the result is an empty list and not a null
    // pointer, so it can be used without a check.
    const std::unique_ptr<TRateList> list = TbizFyb::CreateRateList(fd.get(), mb);
    EXPECT_DOUBLE_EQ(list->GetValue(QStringLiteral("F2")), 3.5);
    EXPECT_EQ(TbizFyb::CreateRateList(fd.get(), nullptr)->Count(), 0);
}

TEST_F(FybSettingsTest, IdListsExcludeAndUnlink)
{
    struct Case {
        const char* ids;
        const char* exclude;
        const char* result;
        bool same;
    };
    // The result is true when the exclusion removed the last id, not merely when the list is
    // empty: an empty list stays empty and gives false. The order of the excluded ids does not
    // matter, so 4,5,6 without 6,4 leaves 5.
    const Case cases[] = {
        {"1,2,3", "2", "1,3", false},
        {"1,2", "1,2", "", true},
        {"1,2", "", "1,2", false},
        {"", "1", "", false},
        {"4,5,6", "6,4", "5", false},
    };
    for (const Case& c : cases) {
        // The list is changed in place, so each case needs a variable of its own.
        QString ids = QString::fromLatin1(c.ids);
        EXPECT_EQ(TbizFyb::ExcludeSameID(ids, QString::fromLatin1(c.exclude)), c.same) << c.ids;
        EXPECT_EQ(ids, QString::fromLatin1(c.result)) << c.ids;
    }

    TSFRowItem* settings = TbizFyb::GetSettings(dw);
    TSFRowItem* p = AddFeeTemplate(b, dw, QStringLiteral("1"), {}, QStringLiteral("-"));
    // 37 contains the digit 7. Ids must be compared whole, so that unlinking 7 leaves 3,37.
    TSFRowItem* s = AddFeeTemplate(b, dw, QStringLiteral("2"), {}, QStringLiteral("3,7,37"));
    biz.DeleteLinkID(settings, QStringLiteral("7"));
    EXPECT_EQ(Text(s, "SyFw"), QStringLiteral("3,37"));
    EXPECT_EQ(Text(p, "SyFw"), QStringLiteral("-"));
}

TEST_F(FybSettingsTest, TemplatesOfAProjectRowByScope)
{
    EXPECT_EQ(TbizFyb::GetSettings(nullptr), nullptr);
    TSFRowItem* settings = TbizFyb::GetSettings(dw);
    ASSERT_NE(settings, nullptr);
    // A second call must find the same row and not add another, because the templates are children
    // of it.
    EXPECT_EQ(TbizFyb::GetSettings(dw), settings);
    EXPECT_EQ(biz.GetFirstFbFybMb(dw), nullptr);
    // The three forms of scope: "-" for the project row itself, a list of ids for named divisions,
    // and "default" for divisions that no other template claims.
    TSFRowItem* p = AddFeeTemplate(b, dw, QStringLiteral("1"), {}, QStringLiteral("-"));
    TSFRowItem* s = AddFeeTemplate(b, dw, QStringLiteral("2"), {}, QStringLiteral("5"));
    TSFRowItem* d = AddFeeTemplate(b, dw, QStringLiteral("3"), {}, QStringLiteral("default"));
    EXPECT_EQ(biz.GetGcFybMb(dw), p);
    EXPECT_EQ(biz.GetDefFybMb(dw), d);
    EXPECT_EQ(biz.GetDefFybMbOf(settings), d);
    // The project's own template stands first in the list but does not serve divisions, so it is
    // skipped.
    EXPECT_EQ(biz.GetFirstFbFybMb(dw), s);

    // A new default template takes the scope from the old one and a code of its own.
    TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"));
    UseFeeTemplate(b, fb, d);
    // Adding a second default has to do three things together: clear the old one's scope, give the
    // new row an unused code, and move divisions bound to the old default. The last argument
    // decides whether the template starts with one item or none.
    TSFRowItem* added = biz.AddEmptyFybMb(settings, QStringLiteral("新模板"), QStringLiteral("default"),
        QStringLiteral("沪建"), QStringLiteral("建筑"), true);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Count(), 1);
    EXPECT_FALSE(Text(added, "Bh").isEmpty());
    EXPECT_NE(Text(added, "Bh"), Text(d, "Bh"));
    EXPECT_EQ(Text(added, "GcLb"), QStringLiteral("建筑"));
    EXPECT_EQ(Text(d, "SyFw"), QString());
    EXPECT_EQ(biz.GetDefFybMb(dw), added);
    EXPECT_EQ(TemplateOf(fb), added);
    EXPECT_EQ(biz.AddEmptyFybMb(settings, {}, {}, {}, {}, false)->Count(), 0);
    EXPECT_EQ(fd->BizStateCount(bsBizRun), 0);
}

TEST_F(FybSettingsTest, ChargingModeComesFromTheNearestRowWithOne)
{
    // The modes differ along the parent chain: 1 on the group, 2 on the unit project and 0 on the
    // fee table. Each answer below thus tells which row it came from.
    b.Group({{f.QtGc.JfMs, 1}});
    TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"));
    TSFRowItem* fyb = b.Set(b.Fyb(fb), {{f.Fyb.JfMs, 0}});
    TSFRowItem* libRow = nullptr;
    Library([&](TPricingLibraryBuilder& lib) { libRow = AddLibFeeTemplate(lib, QStringLiteral("X"), {}, {}); });
    EXPECT_EQ(TbizFyb::GetJfMs(dw), 2);
    EXPECT_EQ(TbizFyb::GetJfMs(fb), 2);
    // Zero is a real mode here, not a sign that the field is unset, so the search must stop at
    // this row.
    EXPECT_EQ(TbizFyb::GetJfMs(fyb), 0); // its own field
    EXPECT_EQ(TbizFyb::GetJfMs(dx), 1); // the group's
    // A library row has no project above it to take a mode from; like a null row it yields 2.
    EXPECT_EQ(TbizFyb::GetJfMs(host->LibraryRow(jgk13Qd, QStringLiteral("X"))), 2);
    EXPECT_EQ(TbizFyb::GetJfMs(nullptr), 2);
    (void)libRow;
}

TEST_F(FybSettingsTest, ScopesBindTheDivisionsTheyName)
{
    TSFRowItem* p = AddFeeTemplate(b, dw, QStringLiteral("1"), {}, QStringLiteral("-"));
    TSFRowItem* d = AddFeeTemplate(b, dw, QStringLiteral("2"), {}, QStringLiteral("default"));
    TSFRowItem* s = AddFeeTemplate(b, dw, QStringLiteral("3"), {}, {});
    std::vector<TSFRowItem*> fbs;
    for (const char* bh : {"1", "2", "3", "4"})
        fbs.push_back(UseFeeTemplate(b, b.Fb(dw, QString::fromLatin1(bh)), d)->SFParent());
    TSFRowItem* nested = b.Fb(fbs[2], QStringLiteral("31"));

    // The nested division is not named in the list. It is bound along with its parent and its id
    // is added to the stored scope, so SyFw may come back longer than the text passed in.
    biz.SetMbScope(s, Id(fbs[0]) + u',' + Id(fbs[2]));
    EXPECT_EQ(TemplateOf(fbs[0]), s);
    EXPECT_EQ(TemplateOf(fbs[1]), d);
    EXPECT_EQ(TemplateOf(fbs[2]), s);
    EXPECT_EQ(TemplateOf(nested), s); // bill mode: child divisions follow
    EXPECT_EQ(Text(s, "SyFw"), Id(fbs[0]) + u',' + Id(fbs[2]) + u',' + Id(nested));

    // A new scope replaces the old one. The first division is no longer named and goes back to the
    // default template, while the third stays.
    biz.SetMbScope(s, Id(fbs[2]));
    EXPECT_EQ(TemplateOf(fbs[0]), d);
    EXPECT_EQ(TemplateOf(fbs[2]), s);

    biz.SetMbScope(s, {});
    EXPECT_EQ(TemplateOf(fbs[2]), d);
    EXPECT_EQ(Text(s, "SyFw"), QString());

    // Only one template can be the default, so the old one loses its scope text and the divisions
    // it served move over, including those that had just returned to it.
    biz.SetMbScope(s, QStringLiteral("default"));
    EXPECT_EQ(Text(d, "SyFw"), QString());
    for (TSFRowItem* fb : fbs)
        EXPECT_EQ(TemplateOf(fb), s);

    biz.SetMbScope(p, QStringLiteral("-"));
    EXPECT_EQ(TemplateOf(dw), p);
    EXPECT_EQ(fd->BizStateCount(bsBizRun), 0);

    // A list of ids outside a unit project.
    TSFRowItem* dxMb = AddFeeTemplate(b, dx, QStringLiteral("9"), {}, {});
    // Caught by hand because the message text is checked as well as the type.
    try {
        biz.SetMbScope(dxMb, QStringLiteral("3,7"));
        ADD_FAILURE() << "no exception";
    } catch (const EBizException& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("获取分部分项行，需要传入单位工程节点"));
    }
    // The exception leaves SetMbScope halfway, and the business state must be released on that
    // path too.
    EXPECT_EQ(fd->BizStateCount(bsBizRun), 0);
}

TEST_F(FybSettingsTest, DeletedTemplatesHandTheirDivisionsToTheDefault)
{
    TSFRowItem* d = AddFeeTemplate(b, dw, QStringLiteral("2"), {}, QStringLiteral("default"));
    TSFRowItem* s = AddFeeTemplate(b, dw, QStringLiteral("3"), {}, {});
    TSFRowItem* a = UseFeeTemplate(b, b.Fb(dw, QStringLiteral("1")), s)->SFParent();
    TSFRowItem* c = UseFeeTemplate(b, b.Fb(dw, QStringLiteral("2")), d)->SFParent();
    EXPECT_TRUE(biz.DeleteTemplate(s));
    EXPECT_EQ(TemplateOf(a), d);
    // With the default gone there is no template left to take over, so both divisions end up
    // unbound.
    EXPECT_TRUE(biz.DeleteTemplate(d));
    EXPECT_EQ(TemplateOf(a), nullptr);
    EXPECT_EQ(TemplateOf(c), nullptr);
    // TemplateOf also returns null for an empty key, so the key itself is checked: it must be
    // cleared, not left naming the deleted row.
    EXPECT_EQ(Text(calcrow::QueryAgg(c, QStringLiteral("Fyb")), "MbKey"), QString());
    EXPECT_EQ(TbizFyb::GetSettings(dw)->Count(), 0);
    EXPECT_FALSE(biz.DeleteTemplate(a));
}

TEST_F(FybSettingsTest, RowsTakeTheirTemplateWhenApplied)
{
    TSFRowItem* p = AddFeeTemplate(b, dw, QStringLiteral("1"), {}, QStringLiteral("-"));
    TSFRowItem* d = AddFeeTemplate(b, dw, QStringLiteral("2"), {}, QStringLiteral("default"));
    TSFRowItem* s = AddFeeTemplate(b, dw, QStringLiteral("3"), {}, {});
    TSFRowItem* top = UseFeeTemplate(b, b.Fb(dw, QStringLiteral("1")), s)->SFParent();
    TSFRowItem* child = b.Fb(top, QStringLiteral("11"));
    TSFRowItem* qd = b.Qd(child, QStringLiteral("010101001001"));
    TSFRowItem* other = b.Fb(dw, QStringLiteral("2"));

    EXPECT_TRUE(TbizFyb::CanApply(child, fd.get()));
    // The child division has no template yet and takes that of the division above it; the bill
    // item below is bound in the same call. A top-level division such as other has no division
    // above and takes the default instead.
    EXPECT_TRUE(biz.DoApply(child, nullptr));
    EXPECT_EQ(TemplateOf(child), s);
    EXPECT_EQ(TemplateOf(qd), s);
    EXPECT_FALSE(TbizFyb::CanApply(child, fd.get())); // bound to its own unit's template now
    EXPECT_TRUE(biz.DoApply(other, nullptr));
    EXPECT_EQ(TemplateOf(other), d);
    EXPECT_EQ(Text(calcrow::QueryAgg(other, QStringLiteral("Fyb")), "JfMs"), QStringLiteral("2"));

    TSFRowItem* item = b.FyXm(p, QStringLiteral("A"));
    // Applying a fee item stands for applying the template it belongs to. That template has the
    // scope "-", so the unit project itself is bound.
    EXPECT_TRUE(biz.DoApply(item, nullptr));
    EXPECT_EQ(TemplateOf(dw), p);
    EXPECT_FALSE(biz.DoApply(dw, nullptr));

    EXPECT_TRUE(TbizFyb::CanApply(p, fd.get()));
    EXPECT_TRUE(TbizFyb::CanApply(item, fd.get()));
    EXPECT_FALSE(TbizFyb::CanApply(qd, fd.get()));
    EXPECT_FALSE(TbizFyb::CanApply(nullptr, fd.get()));
    // Nothing may be applied while another business operation runs. The state is counted, so the
    // End call below must match this Begin, or the checks after it would fail as well.
    fd->BeginBizState(bsBizRun);
    EXPECT_FALSE(TbizFyb::CanApply(p, fd.get()));
    fd->EndBizState(bsBizRun);
    // A division naming a template of another unit, or a lost one.
    TSFRowItem* elsewhere = AddFeeTemplate(b, b.DwGc(dx, QStringLiteral("安装")), QStringLiteral("8"), {}, {});
    UseFeeTemplate(b, other, elsewhere);
    EXPECT_TRUE(TbizFyb::CanApply(other, fd.get()));
    // A template of the enclosing single project counts as the division's own, so there is nothing
    // to apply, unlike with the template of a sibling unit just above.
    UseFeeTemplate(b, other, AddFeeTemplate(b, dx, QStringLiteral("9"), {}, {})); // its own single project's
    EXPECT_FALSE(TbizFyb::CanApply(other, fd.get()));
    b.Set(calcrow::QueryAgg(other, QStringLiteral("Fyb")), {{f.Fyb.MbKey, QStringLiteral("lost")}});
    EXPECT_TRUE(TbizFyb::CanApply(other, fd.get()));
    // A bill item is not a division, so binding it directly is refused with an exception instead
    // of a false result.
    EXPECT_THROW(biz.ApplyMbToFb(qd, d), EBizException);
}

TEST_F(FybSettingsTest, ACloneFollowsItsOwnTemplatesByPositionAndName)
{
    TSFRowItem* p = AddFeeTemplate(b, dw, QStringLiteral("1"), {}, QStringLiteral("-"));
    TSFRowItem* d = AddFeeTemplate(b, dw, QStringLiteral("2"), {}, QStringLiteral("default"));
    TSFRowItem* s = AddFeeTemplate(b, dw, QStringLiteral("3"), {}, {});
    UseFeeTemplate(b, dw, p);
    std::vector<TSFRowItem*> fbs;
    for (const char* mc : {"土方", "砌筑", "装饰"})
        fbs.push_back(UseFeeTemplate(b, b.Fb(dw, QString::fromLatin1(mc), QString::fromUtf8(mc)), d)->SFParent());
    UseFeeTemplate(b, fbs[1], s);
    TSFRowItem* qd = b.Qd(fbs[1], QStringLiteral("010101001001"));
    UseFeeTemplate(b, qd, s);
    // The scope names one division although the measures division created below uses this template
    // too. The clone's scope is expected to list both, so it must be rebuilt from the actual
    // bindings and not copied from this text.
    b.Set(s, {{f.FyMbb.SyFw, Id(fbs[1])}});
    TSFRowItem* djCs = b.DjCs(dw);
    TSFRowItem* csFb = UseFeeTemplate(b, b.Fb(djCs, QStringLiteral("C1"), QStringLiteral("措施")), s)->SFParent();

    TSFRowItem* clone = CloneUnitProject(b, dx, dw);
    ASSERT_NE(clone, nullptr);
    TSFRowItem* cloneSettings = TbizFyb::GetSettings(clone);
    ASSERT_EQ(cloneSettings->Count(), 3);
    TSFRowItem* cloneP = cloneSettings->GetChildren(0);
    TSFRowItem* cloneD = cloneSettings->GetChildren(1);
    TSFRowItem* cloneS = cloneSettings->GetChildren(2);
    TSFRowItem* cloneFbFx = b.FbFx(clone);
    // The copy's first division goes, so "砌筑" is matched by name at another position.
    cloneFbFx->DeleteItem(0);
    ASSERT_EQ(Text(cloneFbFx->GetChildren(0), "Mc"), QStringLiteral("砌筑"));
    // Before relinking, the copied key still points into the source unit. This is the state
    // RelinkGcMb has to repair.
    EXPECT_EQ(TemplateOf(cloneFbFx->GetChildren(0)), s);

    // Templates are paired by position under the two settings rows, so the copy's third template
    // stands for the source's third. Divisions whose place has changed are found by name.
    TbizFyb::RelinkGcMb(clone, dw);
    EXPECT_EQ(TemplateOf(clone), cloneP);
    EXPECT_EQ(TemplateOf(cloneFbFx->GetChildren(0)), cloneS);
    EXPECT_EQ(TemplateOf(cloneFbFx->GetChildren(0)->GetChildren(0)), cloneS);
    EXPECT_EQ(TemplateOf(cloneFbFx->GetChildren(1)), cloneD);
    TSFRowItem* cloneCsFb = b.DjCs(clone)->GetChildren(0);
    EXPECT_EQ(TemplateOf(cloneCsFb), cloneS); // matched by name among the unit-price measures
    EXPECT_EQ(Text(cloneS, "SyFw"), Id(cloneFbFx->GetChildren(0)) + u',' + Id(cloneCsFb));
    // The source is as it was.
    EXPECT_EQ(TemplateOf(fbs[1]), s);
    EXPECT_EQ(TemplateOf(csFb), s);
    EXPECT_EQ(Text(s, "SyFw"), Id(fbs[1]));
    EXPECT_EQ(fd->BizStateCount(bsBizRun), 0);

    // Without a source only the fixed scopes are rebound.
    TSFRowItem* bare = CloneUnitProject(b, dx, dw);
    TbizFyb::RelinkGcMb(bare, nullptr);
    EXPECT_EQ(TemplateOf(bare), TbizFyb::GetSettings(bare)->GetChildren(0));
    // A null row and a division are both ignored; returning without an exception is what is
    // tested.
    TbizFyb::RelinkGcMb(nullptr, dw);
    TbizFyb::RelinkGcMb(fbs[0], dw); // a row without templates
}

TEST_F(FybSettingsTest, TheSettingsDialogLoadsTemplatesAndRates)
{
    TSFRowItem* category = nullptr;
    Library([&](TPricingLibraryBuilder& lib) {
        category = lib.FybMbFl(1, 1, jgk13Qd, {}, {}, {});
        // Only the codes for mode 2 are filled, for unit-price kinds 0 and 1. Kind 1 has codes for
        // the unit project and the divisions but none for the single project or the group.
        SetCategoryCodes(lib, category,
            {{"ZhdjZFyb", "DWZ"}, {"ZhdjFyb", "DJ"}, {"DxGcFyb", "DXZ"}, {"ZtGcFyb", "ZTZ"}, {"QfyDjZFyb", "QDWZ"},
                {"QfyDjFyb", "QDJ"}});
        AddLibFeeTemplate(lib, QStringLiteral("DWZ"), QStringLiteral("单位工程汇总"),
            {{QStringLiteral("分部分项"), QStringLiteral("E1")}, {QStringLiteral("利润"), QStringLiteral("R1*F1")}});
        AddLibFeeTemplate(lib, QStringLiteral("DJ"), QStringLiteral("综合单价"),
            {{QStringLiteral("人工费"), QStringLiteral("E2*F2")}});
        AddLibFeeTemplate(lib, QStringLiteral("DXZ"), QStringLiteral("单项汇总"), {{QStringLiteral("合计"), QStringLiteral("E1")}});
        AddLibFeeTemplate(lib, QStringLiteral("ZTZ"), QStringLiteral("总体汇总"), {{QStringLiteral("总计"), QStringLiteral("E1")}});
        AddLibFeeTemplate(lib, QStringLiteral("QDWZ"), QStringLiteral("全费用汇总"), {{QStringLiteral("全费"), QStringLiteral("E1")}});
        AddLibFeeTemplate(lib, QStringLiteral("QDJ"), QStringLiteral("全费用单价"), {{QStringLiteral("单价"), QStringLiteral("E3*F2")}});
    });
    TSFRowItem* p = AddFeeTemplate(b, dw, QStringLiteral("1"), {}, QStringLiteral("-"));
    TRateList rates;
    rates.SetValues(QStringLiteral("F1=8,F2=5"));
    TFybSetParams params;
    params.Parent = dw;
    params.SelectJfMs = 2;
    params.SelectFlCfg = category;
    params.TemplateInfo = QStringList {QStringLiteral("Wh=沪建2016"), QStringLiteral("Kind=1"), QStringLiteral("GcLb=建筑")};
    // The parameters hold a plain pointer, so the list must outlive each call that uses it.
    params.Rates = &rates;
    params.TruncZj = true;

    // A unit project.
    ASSERT_TRUE(biz.ApplySettingOfParams(params, nullptr));
    EXPECT_EQ(TemplateOf(dw), p);
    EXPECT_EQ(Items(p), QStringList({QStringLiteral("分部分项:E1"), QStringLiteral("利润:R1*8%")}));
    EXPECT_EQ(Text(p, "Wh"), QStringLiteral("沪建2016"));
    EXPECT_EQ(Text(p, "GcLb"), QStringLiteral("建筑"));
    TSFRowItem* def = biz.GetDefFybMb(dw);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(Text(def, "Mc"), QStringLiteral("综合单价"));
    EXPECT_EQ(Items(def), QStringList({QStringLiteral("人工费:E2*5%")}));
    EXPECT_DOUBLE_EQ(Rate(def, "F2"), 0.05);
    EXPECT_TRUE(calcrow::FloatOf(fd->QtGc(), QStringLiteral("TruncGcZj")) != 0);
    EXPECT_EQ(fd->BizStateCount(bsBizRun), 0);

    // A single project and the group take their own total templates.
    TSFRowItem* dxP = AddFeeTemplate(b, dx, QStringLiteral("11"), {}, QStringLiteral("-"));
    // The other parameters stay as they were; the parent row alone decides which total template is
    // taken, DXZ here and ZTZ for the group.
    params.Parent = dx;
    ASSERT_TRUE(biz.ApplySettingOfParams(params, nullptr));
    EXPECT_EQ(TemplateOf(dx), dxP);
    EXPECT_EQ(Items(dxP), QStringList({QStringLiteral("合计:E1")}));
    TSFRowItem* group = fd->QtGc();
    TSFRowItem* ztP = AddFeeTemplate(b, group, QStringLiteral("21"), {}, QStringLiteral("-"));
    params.Parent = group;
    ASSERT_TRUE(biz.ApplySettingOfParams(params, nullptr));
    EXPECT_EQ(TemplateOf(group), ztP);
    EXPECT_EQ(Items(ztP), QStringList({QStringLiteral("总计:E1")}));

    // A new unit-price kind hands every division to the detail template; unused templates go.
    TSFRowItem* s = AddFeeTemplate(b, dw, QStringLiteral("T3"), {}, {});
    AddFeeTemplate(b, dw, QStringLiteral("T4"), {}, {});
    TSFRowItem* a = UseFeeTemplate(b, b.Fb(dw, QStringLiteral("1")), s)->SFParent();
    TSFRowItem* c = UseFeeTemplate(b, b.Fb(dw, QStringLiteral("2")), def)->SFParent();
    params.Parent = dw;
    params.ZhDjKind = int(zdkQfy);
    // The division bound to T3 moves to the default first, which leaves T3 as unused as T4, and
    // both are removed. The two remaining templates are the same rows as before with new items, so
    // pointers to them stay valid.
    ASSERT_TRUE(biz.ApplySettingOfParams(params, nullptr));
    EXPECT_EQ(calcrow::TextOf(group, QStringLiteral("ZhDjKind")), QStringLiteral("1"));
    EXPECT_EQ(TemplateOf(a), def);
    EXPECT_EQ(TemplateOf(c), def);
    EXPECT_EQ(Items(def), QStringList({QStringLiteral("单价:E3*5%")}));
    EXPECT_EQ(Items(p), QStringList({QStringLiteral("全费:E1")}));
    TSFRowItem* settings = TbizFyb::GetSettings(dw);
    ASSERT_EQ(settings->Count(), 2);
    EXPECT_EQ(settings->GetChildren(0), p);
    EXPECT_EQ(settings->GetChildren(1), def);

    // A division as parent: rates only on the given template, then true.
    params.Parent = a;
    params.LoadFlOnly = true;
    rates.SetValues(QStringLiteral("F2=6"));
    TRateList six;
    six.Add(QStringLiteral("F2"), 6);
    params.Rates = &six;
    // The formula still reads E3 and only the percentage changes from 5 to 6, which shows that the
    // items were not loaded again.
    ASSERT_TRUE(biz.ApplySettingOfParams(params, def));
    EXPECT_EQ(Items(def), QStringList({QStringLiteral("单价:E3*6%")}));
    params.Parent = nullptr;
    EXPECT_FALSE(biz.ApplySettingOfParams(params, nullptr));
}

TEST_F(FybSettingsTest, TenderFilesTakeTheSpecialtyOfTheTemplate)
{
    TSFRowItem* category = nullptr;
    // The category carries no template codes, so the call has no templates to load and the
    // specialty fields can be checked alone.
    Library([&](TPricingLibraryBuilder& lib) { category = lib.FybMbFl(1, 1, jgk13Qd, {}, {}, {}); });
    b.Set(dw, {{f.DwGc.QdKind, 8}});
    TFybSetParams params;
    params.Parent = dw;
    params.SelectJfMs = 2;
    params.SelectFlCfg = category;
    params.TemplateInfo = QStringList {QStringLiteral("Kind=9"), QStringLiteral("GcLb=安装工程")};
    ASSERT_TRUE(biz.ApplySettingOfParams(params, nullptr));
    EXPECT_EQ(calcrow::TextOf(dw, QStringLiteral("QdKind")), QStringLiteral("9"));
    EXPECT_EQ(calcrow::TextOf(dw, QStringLiteral("GcLx")), QStringLiteral("安装工程"));
    EXPECT_NE(calcrow::TextOf(dw, QStringLiteral("ZtbKind")), QStringLiteral("0"));
    // Accepted only when the specialty changes.
    b.Set(dw, {{f.DwGc.QdKind, 8}});
    ASSERT_TRUE(biz.ApplySettingOfParams(params, nullptr));
    EXPECT_EQ(calcrow::TextOf(dw, QStringLiteral("QdKind")), QStringLiteral("8"));
}

TEST_F(FybSettingsTest, WaterWorksTendersBindTheFirstDivisionOfTheOtherItems)
{
    TSFRowItem* d = AddFeeTemplate(b, dw, QStringLiteral("2"), {}, QStringLiteral("default"));
    TSFRowItem* qtXm = b.Add(dw, ClassId::QtXm);
    // A second category with another Lb stands before the one that matters, so taking simply the
    // first category would miss the division.
    b.Add(qtXm, ClassId::QtXmFl, {{f.QtXmFl.Lb, 1}});
    TSFRowItem* fl = b.Add(qtXm, ClassId::QtXmFl, {{f.QtXmFl.Lb, 4}});
    TSFRowItem* fb = b.Fb(fl, QStringLiteral("Q1"));
    // The order matters: 0 must run first, while the division is still unbound. After a round with
    // 1 it would already name the default template.
    for (int qdGf : {0, 1}) {
        b.Group({{f.QtGc.QdGf, qdGf}});
        TbizFyb::RelinkGcMb(dw, nullptr);
        EXPECT_EQ(TemplateOf(fb), qdGf == 1 ? d : nullptr) << qdGf;
    }
}

TEST_F(FybSettingsTest, BidFilesKeepTheChargingModeOfTheUnit)
{
    struct Case {
        TFileWorkKind work;
        int expected;
    };
    int n = 0;
    // The unit starts in mode 2 and the dialog asks for mode 1. Work kinds fwkZb and fwkYs accept
    // the change; fwkTb keeps 2, yet the call still reports success.
    for (const Case& c : {Case {fwkZb, 1}, Case {fwkYs, 1}, Case {fwkTb, 2}}) {
        auto project = NewProject(QStringLiteral("w%1.kys").arg(++n), {.WorkKind = c.work});
        TPricingProjectBuilder pb(*project);
        TSFRowItem* unit = pb.DwGc(pb.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.JfMs = 2});
        TFybSetParams params;
        params.Parent = unit;
        params.SelectJfMs = 1;
        ASSERT_TRUE(TbizFyb(project.get()).ApplySettingOfParams(params, nullptr));
        EXPECT_EQ(calcrow::TextOf(unit, QStringLiteral("JfMs")), QString::number(c.expected)) << n;
    }
}
