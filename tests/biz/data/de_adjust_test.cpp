// Price differences and content adjustments of norms: the difference resources of a new
// composite price, direct cost or kind amount; contents from conversion coefficients, fixed
// parameters and kind coefficients; quantity coefficients on the norm; bad input.
#include "de_test_fixture.h"

#include "uDeBcTz.h"
#include "uFileDataHelper_Resources.h"
#include "uFloatRound.h"
#include "uNumberText.h"
#include "uFxGljHlTz.h"
#include "uPricingLibraryBuilder.h"

using file_schema::ClassId;

namespace {

struct TDeAdjustTest : DeTest {
    const file_schema::TFxGljFields& x = fs.FxGlj;

    // A norm priced `zhDj` with labour, material and machine costs (main material inside the
    // material cost).
    TSFRowItem* PricedNorm(double zhDj, double rgf, double clf, double jxf, double zcf = 0)
    {
        return Norm(qd, QStringLiteral("m3"),
            {{f.ZhDj, zhDj}, {f.Rgf, rgf}, {f.Clf, clf}, {f.Jxf, jxf}, {f.Zcf, zcf}});
    }
    // The project's difference resources at 1 元.
    void DifferenceResources()
    {
        for (TDeGljKind kind : {dgkRg, dgkCl, dgkJx}) {
            b.Add(b.GljRoot(), ClassId::Glj,
                {{fs.Glj.Bh, TDeBcTz::BcCode(kind)}, {fs.Glj.Mc, TDeBcTz::BcName(kind)}, {fs.Glj.Kind, int(kind)},
                    {fs.Glj.Dw, QStringLiteral("元")}, {fs.Glj.SrDj, 1.0}});
        }
    }
    // The base texts of fee rows (calculated from the template in a running project).
    QHash<const TSFRowItem*, QString> jss;
    // The difference lines of a norm: (code without its variant number, kind, content) in child
    // order.
    std::vector<std::tuple<QString, int, double>> Lines(TSFRowItem* de)
    {
        std::vector<std::tuple<QString, int, double>> lines;
        for (int i = 0; i < de->Count(); ++i) {
            TSFRowItem* row = de->GetChildren(i);
            if (row->SFClassDef() == fd->Class(ClassId::FxGlj))
                lines.emplace_back(Text(row, x.Bh).section(u'.', 0, 0), row->GetPropAsInteger(x.Kind), FloatRound(6, Num(row, x.Hl)));
        }
        return lines;
    }
    // A resource line of the norm with its content, library content and marks.
    TSFRowItem* Res(TSFRowItem* de, const QString& bh, int kind, double hl, double sysHl, const QString& bj = {})
    {
        TSFRowItem* row = b.FxGlj(de, bh, {.Kind = kind, .Hl = hl});
        b.Set(b.FindGlj(bh), {{fs.Glj.Bj, bj}, {fs.Glj.Kind, kind}, {fs.Glj.OrigBh, bh}});
        return b.Set(row, {{x.SysHl, sysHl}, {x.HlExpr, platform::FloatToText(hl)}});
    }
    // A coefficient detail chosen for the norm (straight in its list).
    TSFRowItem* Detail(TSFRowItem* de, int tzLb, const QString& mbDx, double tzz, int jsCc, const QString& pcBj = {})
    {
        const auto& m = fs.XsTzMx;
        return b.AddTo(de, f.HsXs, ClassId::XsTzMx,
            {{m.TzLb, tzLb}, {m.MbDx, mbDx}, {m.Tzz, tzz}, {m.JsCc, jsCc}, {m.PcBj, pcBj}});
    }
    double Adjusted(TSFRowItem* de, TSFRowItem* row)
    {
        double hl = Num(row, x.Hl);
        imp.CreateFxGljHlTz(de)->CalcTzHl(row, hl);
        return FloatRound(6, hl);
    }
    // The 2000 budget library with the three difference resources at 1 元.
    void Library2000()
    {
        TPricingLibraryBuilder lb(PathOf(QStringLiteral("de2k.lib")), jgk2kDe);
        lb.Glj(TLibGlj(QStringLiteral("R0069"), QStringLiteral("人工费调整"), {}, QStringLiteral("元"), 1, 1));
        lb.Glj(TLibGlj(QStringLiteral("CB149"), QStringLiteral("材料费调整"), {}, QStringLiteral("元"), 1, 2));
        lb.Glj(TLibGlj(QStringLiteral("J0021"), QStringLiteral("机械费调整"), {}, QStringLiteral("元"), 1, 3));
        host->SetLibrary(jgk2kDe, lb.Finish());
    }
    static std::tuple<QString, int, double> L(const char* bh, int kind, double hl)
    {
        return {QString::fromLatin1(bh), kind, hl};
    }
};

} // namespace

// ---- price differences

TEST_F(TDeAdjustTest, CompositePriceSpreadsOverTheParts)
{
    struct Case {
        const char* name;
        double discount;
        double target;
        std::vector<std::tuple<QString, int, double>> lines;
    };
    const Case cases[] = {
        {"up by a tenth", 0, 110, {L("R0069", 1, 3), L("CB149", 2, 5), L("J0021", 3, 2)}},
        {"after a 10 % discount", 10, 110, {L("R0069", 1, -0.3), L("CB149", 2, -0.5), L("J0021", 3, -0.2)}},
        {"below a cent", 0, 100.01, {}},
        {"same price", 0, 100, {}},
    };
    DifferenceResources();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.ZhDjZkFl->OnCalcField = [d = c.discount](TSFRowItem*, TSFRowField*) { return TSVariant(d); };
        TSFRowItem* de = PricedNorm(100, 30, 50, 20);
        imp.AdjustZhDj(de, c.target);
        EXPECT_EQ(Lines(de), c.lines);
    }
}

TEST_F(TDeAdjustTest, ASecondAdjustmentAddsToTheSameLine)
{
    DifferenceResources();
    TSFRowItem* de = PricedNorm(100, 30, 50, 20);
    imp.AdjustZhDj(de, 110);
    // The calculator would now price the norm at 110; a further 10 % on it.
    b.Set(de, {{f.ZhDj, 110.0}, {f.Rgf, 33.0}, {f.Clf, 55.0}, {f.Jxf, 22.0}});
    imp.AdjustZhDj(de, 121);
    EXPECT_EQ(Lines(de), (std::vector {L("R0069", 1, 6.3), L("CB149", 2, 10.5), L("J0021", 3, 4.2)}));
    EXPECT_EQ(Text(de->GetChildren(0), x.HlExpr), QStringLiteral("6.3"));

    // A zero composite price changes nothing.
    TSFRowItem* zero = PricedNorm(0, 30, 50, 20);
    imp.AdjustZhDj(zero, 110);
    EXPECT_EQ(zero->Count(), 0);
}

TEST_F(TDeAdjustTest, MainMaterialApartWhenTheFeeTableCountsIt)
{
    DifferenceResources();
    fs.Fyh.Jss->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(jss.value(row)); };
    for (const char* base : {"E5+F1", "E1"}) {
        SCOPED_TRACE(base);
        TSFRowItem* de = PricedNorm(100, 30, 50, 20, 20);
        TSFRowItem* fee = FeeRow(b.Fyb(de), QStringLiteral("zjf"), QStringLiteral("直接费"), 0);
        jss[fee] = QString::fromLatin1(base);
        imp.AdjustZhDj(de, 110);
        if (QString::fromLatin1(base).contains(QStringLiteral("E5")))
            EXPECT_EQ(Lines(de), (std::vector {L("R0069", 1, 3), L("CB149", 4, 2), L("CB149", 2, 3), L("J0021", 3, 2)}));
        else
            EXPECT_EQ(Lines(de), (std::vector {L("R0069", 1, 3), L("CB149", 2, 5), L("J0021", 3, 2)}));
    }
}

TEST_F(TDeAdjustTest, DirectCostWithOnlyTheTotalGiven)
{
    Library2000();
    TSFRowItem* de = PricedNorm(100, 30, 50, 20);
    imp.AdjustZjf(de, 100.03, 0, 0, 0);
    // Labour 0.009 and machine 0.006 are dropped; material 0.015 and the rest 0.015 meet on one
    // line of the material difference resource, built from the library at 1 元.
    EXPECT_EQ(Lines(de), (std::vector {L("CB149", 2, 0.03)}));
    TSFRowItem* glj = b.FindGlj(QStringLiteral("CB149"));
    ASSERT_NE(glj, nullptr);
    EXPECT_EQ(Text(glj, fs.Glj.Mc), QStringLiteral("材料费调整"));
    EXPECT_DOUBLE_EQ(Num(glj, fs.Glj.Dj), 1);
    EXPECT_FALSE(Text(glj, fs.Glj.Bj).contains(u'0'));

    // Given parts: their own differences, the rest on material.
    TSFRowItem* parts = PricedNorm(100, 30, 50, 20);
    imp.AdjustZjf(parts, 110, 35, 0, 20);
    EXPECT_EQ(Lines(parts), (std::vector {L("R0069", 1, 5), L("CB149", 2, 5)}));

    // Zero totals do nothing.
    TSFRowItem* empty = PricedNorm(100, 0, 0, 0);
    imp.AdjustZjf(empty, 100, 0, 0, 0);
    EXPECT_EQ(empty->Count(), 0);
}

TEST_F(TDeAdjustTest, DifferenceResourcesAreMadeFromTheLibraryOrAnew)
{
    Library2000();
    // A norm with a percentage material marks the resources it adds.
    TSFRowItem* de = PricedNorm(100, 30, 0, 0);
    Res(de, QStringLiteral("Z1"), 4, 2, 2, QStringLiteral("{"));
    imp.AdjustZhDj(de, 110);
    TSFRowItem* r = b.FindGlj(QStringLiteral("R0069"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Text(r, fs.Glj.Mc), QStringLiteral("人工费调整"));
    EXPECT_TRUE(Text(r, fs.Glj.Bj).contains(u'0'));
    EXPECT_EQ(Lines(de).back(), L("R0069", 1, 3));

    // An amount of a kind the library has no line for: a new resource named after the kind;
    // equipment gets the first equipment type.
    host->RemoveLibrary(jgk2kDe);
    TSFRowItem* plain = PricedNorm(100, 30, 50, 20);
    imp.AdjustKindDiff(plain, dgkSb, 12.5);
    imp.AdjustKindDiff(plain, dgkJx, 0);
    ASSERT_EQ(Lines(plain).size(), 1u);
    TSFRowItem* line = plain->GetChildren(0);
    EXPECT_EQ(std::get<1>(Lines(plain).front()), 5);
    EXPECT_DOUBLE_EQ(Num(line, x.Hl), 12.5);
    TSFRowItem* sb = GetGljOfRow(*fd, line);
    ASSERT_NE(sb, nullptr);
    EXPECT_TRUE(Text(sb, fs.Glj.Bh).startsWith(QStringLiteral("CB149")));
    EXPECT_EQ(Text(sb, fs.Glj.Mc), QStringLiteral("设备费调整"));
    EXPECT_EQ(sb->GetPropAsInteger(fs.Glj.SbKind), 1);
    EXPECT_FALSE(Text(sb, fs.Glj.Bj).contains(u'0'));
}

// ---- contents

TEST_F(TDeAdjustTest, CoefficientDetailsLevelByLevel)
{
    struct TDetail {
        int tzLb;
        const char* mbDx;
        double tzz;
        int jsCc;
        const char* pcBj;
    };
    struct Case {
        const char* name;
        std::vector<TDetail> details;
        double expected;
        const char* bj = "";
    };
    const Case cases[] = {
        {"one level", {{1, "c", 1.1, 1, ""}, {1, "c", 1.2, 1, ""}}, 13},
        {"two levels", {{1, "c", 1.1, 1, ""}, {1, "c", 1.2, 2, ""}}, 13.2},
        {"levels sorted", {{1, "c", 1.2, 2, ""}, {1, "c", 1.1, 1, ""}}, 13.2},
        {"an amount", {{2, "c", 0.5, 1, ""}, {1, "c", 2, 2, ""}}, 21},
        {"other letters", {{1, "rj", 2, 1, ""}, {1, "g", 2, 1, ""}}, 10},
        {"excluded by mark", {{1, "c", 2, 1, "Kx"}}, 10, "K"},
        {"by code", {{1, "C0001", 2, 1, ""}}, 20},
        {"by the code's first 8 characters", {{1, "C0000001", 2, 1, ""}}, 10},
        {"a multiplier of 0 empties", {{1, "c", 0, 1, ""}}, 0},
        {"a negative multiplier", {{1, "c", -1, 1, ""}}, -10},
        {"replacement kind adds nothing", {{3, "c", 5, 1, ""}}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSFRowItem* de = Norm(qd, QStringLiteral("m3"));
        TSFRowItem* res = Res(de, QStringLiteral("C0001"), 2, 10, 10, QString::fromLatin1(c.bj));
        for (const TDetail& d : c.details)
            Detail(de, d.tzLb, QString::fromLatin1(d.mbDx), d.tzz, d.jsCc, QString::fromLatin1(d.pcBj));
        EXPECT_DOUBLE_EQ(Adjusted(de, res), c.expected);
    }
    // A long library code is matched by its first 8 characters.
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"));
    TSFRowItem* res = Res(de, QStringLiteral("C000000123"), 2, 10, 10);
    b.Set(b.FindGlj(QStringLiteral("C000000123")), {{fs.Glj.OrigBh, QStringLiteral("C000000123")}});
    Detail(de, 1, QStringLiteral("C0000001"), 2, 1);
    EXPECT_DOUBLE_EQ(Adjusted(de, res), 20);
}

TEST_F(TDeAdjustTest, FixedParametersAndKindCoefficients)
{
    struct Case {
        const char* name;
        int kind;
        const char* bj;
        double hl;
        double sysHl;
        double jc; // 管道节长; below 0: no entry
        double expected;
        bool answer;
    };
    const Case cases[] = {
        {"main material 15 % off snaps back", 2, "G", 115, 100, -1, 100, true},
        {"main material on its content", 2, "G", 100, 100, -1, 100, false},
        {"25 % off keeps the deviation", 2, "G", 125, 100, -1, 125, true},
        {"25 % off with P keeps 106 %", 2, "P", 125, 100, 0, 126.5, true},
        {"no library content", 2, "G", 125, 0, -1, 125, true},
        {"pipe section length 4", 2, "", 8, 8, 4, 10, true},
        {"pipe section length 0", 2, "", 8, 8, 0, 8, false},
        {"no content", 2, "", 0, 0, 4, 0, false},
        {"no pipe section length", 2, "", 8, 8, -1, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSFRowItem* de = Norm(qd, QStringLiteral("m"), {{f.Bj, QStringLiteral("c")}});
        if (c.jc >= 0)
            b.AddTo(de, f.NumDict, ClassId::NumDict, {{fs.NumDict.Key, QStringLiteral("管道节长")}, {fs.NumDict.Value, c.jc}});
        TSFRowItem* res = Res(de, QStringLiteral("P1"), c.kind, c.hl, c.sysHl, QString::fromLatin1(c.bj));
        double hl = c.hl;
        EXPECT_EQ(imp.CreateFxGljHlTz(de)->CalcTzHl(res, hl), c.answer);
        EXPECT_DOUBLE_EQ(FloatRound(6, hl), c.expected);
    }

    // Kind coefficients multiply down from the norms above.
    TSFRowItem* top = Norm(qd, QStringLiteral("m3"), {{f.RgXs, 2.0}, {f.JxXs, 0.5}});
    TSFRowItem* sub = Norm(top, QStringLiteral("m3"), {{f.RgXs, 1.5}});
    TSFRowItem* rg = Res(sub, QStringLiteral("R1"), 1, 10, 10);
    TSFRowItem* cl = Res(sub, QStringLiteral("C1"), 2, 10, 10);
    TSFRowItem* jx = Res(sub, QStringLiteral("J1"), 3, 10, 10);
    TSFRowItem* zc = Res(sub, QStringLiteral("Z1"), 4, 10, 10);
    EXPECT_DOUBLE_EQ(Adjusted(sub, rg), 30);
    EXPECT_DOUBLE_EQ(Adjusted(sub, cl), 10);
    EXPECT_DOUBLE_EQ(Adjusted(sub, jx), 5);
    EXPECT_DOUBLE_EQ(Adjusted(sub, zc), 10);
    double hl = 10;
    EXPECT_FALSE(imp.CreateFxGljHlTz(sub)->CalcTzHl(cl, hl));
}

TEST_F(TDeAdjustTest, ApplyingWritesTheAdjustedContent)
{
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"), {{f.ClXs, 1.2}});
    TSFRowItem* cl = Res(de, QStringLiteral("C1"), 2, 10, 10);
    TSFRowItem* typed = Res(de, QStringLiteral("C2"), 2, 10, 10);
    b.Set(typed, {{x.IsSrSl, true}, {x.SrSl, 7.0}});
    TSFRowItem* zc = Res(de, QStringLiteral("Z1"), 2, 10, 10, QStringLiteral("{"));
    std::shared_ptr<IFxGljHlTz> hlTz = imp.CreateFxGljHlTz(de);
    ASSERT_NE(hlTz, nullptr);
    EXPECT_TRUE(hlTz->ApplyTzHl(cl, false));
    EXPECT_DOUBLE_EQ(Num(cl, x.TzHl), 12);
    EXPECT_DOUBLE_EQ(Num(cl, x.Hl), 10);
    // A directly typed line and a main material keep their contents.
    EXPECT_FALSE(hlTz->ApplyTzHl(typed, false));
    EXPECT_DOUBLE_EQ(Num(typed, x.TzHl), 10);
    EXPECT_FALSE(hlTz->ApplyTzHl(zc, false));
    EXPECT_DOUBLE_EQ(Num(zc, x.TzHl), 10);
    // Other rows are not adjusted.
    EXPECT_FALSE(hlTz->ApplyTzHl(qd, false));
    EXPECT_FALSE(hlTz->ApplyTzHl(nullptr, false));
    EXPECT_EQ(imp.CreateFxGljHlTz(qd), nullptr);
    EXPECT_EQ(imp.CreateFxGljHlTz(nullptr), nullptr);
}

TEST_F(TDeAdjustTest, QuantityCoefficientsOnTheNorm)
{
    // Without a parent norm: the evaluated expression plus the g-details.
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"), {{f.SlExpr, QStringLiteral("4")}, {f.Sl, 4.0}, {f.SlYz, 0.0}});
    Detail(de, 1, QStringLiteral("g"), 1.5, 1);
    Detail(de, 2, QStringLiteral("g"), 1, 2);
    Detail(de, 1, QStringLiteral("c"), 3, 1);
    EXPECT_EQ(imp.UpdateAllFxHl(de, false), 1);
    EXPECT_DOUBLE_EQ(Num(de, f.TzSl), 7);
    EXPECT_DOUBLE_EQ(Num(de, f.Sl), 4);
    EXPECT_DOUBLE_EQ(Num(de, f.SlYz), 1);

    // Below a parent norm: a typed quantity only with the flag, read per unit of the parent.
    TSFRowItem* parent = Norm(qd, QStringLiteral("m3"), {{f.Sl, 2.0}, {f.SlYz, 1.0}});
    ASSERT_DOUBLE_EQ(Num(parent, f.Gcl), 2);
    TSFRowItem* child = Norm(parent, QStringLiteral("m3"),
        {{f.SlExpr, QStringLiteral("8")}, {f.IsSrSl, true}, {f.SrSl, 8.0}, {f.Sl, 4.0}});
    Detail(child, 1, QStringLiteral("g"), 2, 1);
    std::shared_ptr<IFxGljHlTz> hlTz = imp.CreateFxGljHlTz(child);
    EXPECT_TRUE(hlTz->ApplyTzHl(child, false));
    EXPECT_TRUE(child->GetPropAsBoolean(f.IsSrSl));
    EXPECT_DOUBLE_EQ(Num(child, f.Sl), 4);
    EXPECT_TRUE(hlTz->ApplyTzHl(child, true));
    EXPECT_FALSE(child->GetPropAsBoolean(f.IsSrSl));
    EXPECT_DOUBLE_EQ(Num(child, f.TzSl), 8);
    EXPECT_DOUBLE_EQ(Num(child, f.Sl), 4);
}

TEST_F(TDeAdjustTest, UpdatingAllContentsCountsTheChangedRows)
{
    TSFRowItem* top = Norm(qd, QStringLiteral("m3"), {{f.Kind, 7}, {f.ClXs, 2.0}});
    TSFRowItem* a = Norm(top, QStringLiteral("m3"));
    TSFRowItem* bNorm = Norm(top, QStringLiteral("m3"), {{f.RgXs, 3.0}});
    TSFRowItem* c1 = Res(a, QStringLiteral("C1"), 2, 10, 10);
    TSFRowItem* r1 = Res(a, QStringLiteral("R1"), 1, 10, 10);
    TSFRowItem* r2 = Res(bNorm, QStringLiteral("R1"), 1, 5, 5);
    TSFRowItem* typed = Res(bNorm, QStringLiteral("C2"), 2, 5, 5);
    b.Set(typed, {{x.IsSrSl, true}, {x.SrSl, 1.0}});
    Detail(bNorm, 1, QStringLiteral("r"), 2, 1);
    // Changed: c1 (material x 2), r2 (labour detail x 2, then x 3) and the norm b with its
    // coefficient list; r1 stays as it was and the typed line keeps its content.
    EXPECT_EQ(imp.UpdateAllFxHl(top, false), 3);
    EXPECT_DOUBLE_EQ(Num(c1, x.TzHl), 20);
    EXPECT_DOUBLE_EQ(Num(r1, x.TzHl), 10);
    EXPECT_DOUBLE_EQ(Num(r2, x.TzHl), 30);
    EXPECT_DOUBLE_EQ(Num(typed, x.TzHl), 5);
    // Again, the same contents; the rows whose coefficients apply answer again.
    EXPECT_EQ(imp.UpdateAllFxHl(top, false), 3);
    EXPECT_DOUBLE_EQ(Num(r2, x.TzHl), 30);
    EXPECT_EQ(imp.UpdateAllFxHl(qd, false), 0);
}

// ---- failures

namespace {

// Makes writes of `field` raise for the rows `when` picks, after the field's own handler.
struct TDeAdjustFault {
    TDeAdjustFault(TSFRowField* field, std::function<bool(TSFRowItem*)> when)
        : Field(field)
        , Previous(field->OnFieldChange)
    {
        field->OnFieldChange = [previous = Previous, when = std::move(when)](TSFRowField* sender, TSFRowItem* row) {
            if (previous)
                previous(sender, row);
            if (row && when(row))
                throw EFDImpException(QStringLiteral("写入失败"));
        };
    }
    ~TDeAdjustFault() { Field->OnFieldChange = Previous; }
    TDeAdjustFault(const TDeAdjustFault&) = delete;
    TDeAdjustFault& operator=(const TDeAdjustFault&) = delete;
    TSFRowField* Field;
    TSFFieldChangeEvent Previous;
};

} // namespace

TEST_F(TDeAdjustTest, AFailedPriceAdjustmentTakesEverythingBack)
{
    Library2000();
    const int resources = b.GljRoot()->Count();
    // New difference resources and lines: the machine line fails after labour and material
    // were built from the library.
    TSFRowItem* de = PricedNorm(100, 30, 50, 20);
    {
        TDeAdjustFault fault(x.HlExpr, [this](TSFRowItem* row) { return Text(row, x.HlExpr) == u"2"; });
        EXPECT_THROW(imp.AdjustZhDj(de, 110), EFDImpException);
    }
    EXPECT_EQ(de->Count(), 0);
    EXPECT_EQ(b.GljRoot()->Count(), resources);
    EXPECT_EQ(b.FindGlj(QStringLiteral("R0069")), nullptr);

    // Lines that existed keep their contents.
    imp.AdjustZhDj(de, 110);
    ASSERT_EQ(Lines(de), (std::vector {L("R0069", 1, 3), L("CB149", 2, 5), L("J0021", 3, 2)}));
    {
        TDeAdjustFault fault(x.HlExpr, [this](TSFRowItem* row) { return Text(row, x.HlExpr) == u"6"; });
        EXPECT_THROW(imp.AdjustZhDj(de, 120), EFDImpException);
    }
    EXPECT_EQ(Lines(de), (std::vector {L("R0069", 1, 3), L("CB149", 2, 5), L("J0021", 3, 2)}));
    EXPECT_DOUBLE_EQ(Num(de->GetChildren(0), x.TzHl), 3);
    EXPECT_EQ(Text(de->GetChildren(1), x.HlExpr), QStringLiteral("5"));
}

TEST_F(TDeAdjustTest, AFailedContentUpdateTakesEverythingBack)
{
    TSFRowItem* top = Norm(qd, QStringLiteral("m3"), {{f.Kind, 7}, {f.ClXs, 2.0}});
    TSFRowItem* sub = Norm(top, QStringLiteral("m3"), {{f.SlExpr, QStringLiteral("3")}, {f.Sl, 3.0}});
    Detail(sub, 1, QStringLiteral("g"), 2, 1);
    std::vector<TSFRowItem*> rows;
    for (int i = 1; i <= 3; ++i)
        rows.push_back(Res(sub, QStringLiteral("C%1").arg(i), 2, i, i));
    {
        TDeAdjustFault fault(x.TzHl, [this](TSFRowItem* row) { return Text(row, x.Bh) == u"C3"; });
        EXPECT_THROW(imp.UpdateAllFxHl(top, false), EFDImpException);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(Num(rows[size_t(i)], x.TzHl), i + 1);
        EXPECT_DOUBLE_EQ(Num(rows[size_t(i)], x.Hl), i + 1);
    }
    EXPECT_DOUBLE_EQ(Num(sub, f.TzSl), 3);

    // Without the fault the same update goes through.
    EXPECT_EQ(imp.UpdateAllFxHl(top, false), 4);
    EXPECT_DOUBLE_EQ(Num(rows[2], x.TzHl), 6);
    EXPECT_DOUBLE_EQ(Num(sub, f.TzSl), 6);
}
