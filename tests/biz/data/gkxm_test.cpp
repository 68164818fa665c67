// The project overview items: the cost indicator and the capital-numeral amount, the work
// kind's indicator over the area or the road length, and the per-unit indicators by project type.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_ProjectFees.h"
#include "uSCommDef_Text.h"

using file_schema::ClassId;

namespace {

// Installing and releasing are tied to the object's lifetime, so the release also happens when an
// assertion ends a test early. Copying is deleted because a copy would release a second time.
struct TGkXmInstall {
    TGkXmInstall() { InstallBizDataImps(); }
    ~TGkXmInstall() { ReleaseBizDataImps(); }
    TGkXmInstall(const TGkXmInstall&) = delete;
    TGkXmInstall& operator=(const TGkXmInstall&) = delete;
};

struct GkXmTest : PricingProjectTest {
    // As a fixture member this exists before a test body creates its projects and is destroyed
    // after those local projects are gone. The projects are made without a registry argument, so
    // they rely on this installation.
    TGkXmInstall install;

    // The handler is passed in because the tests create their own projects, one of them a new
    // project for each case.
    static QString Value(TSFRowItem* row, TFileDataHandler& fd)
    {
        return row->GetPropAsString(fd.Fields().GcGkXm.SValue);
    }
};

} // namespace

TEST_F(GkXmTest, AreaAndAmountGiveTheIndicatorAndTheCapitals)
{
    std::unique_ptr<TFileDataHandler> fd = NewProject();
    TPricingProjectBuilder b(*fd);
    const auto& g = fd->Fields().GcGkXm;
    TSFRowItem* lb = b.GcGkLb(0, QStringLiteral("工程概况"));
    TSFRowItem* zb = GcGkItem(b, lb, QStringLiteral("#GcJsFyZb"));
    TSFRowItem* dx = GcGkItem(b, lb, QStringLiteral("#GcJsFyDx"));
    // Nothing in this test asks for a recalculation: posting the amount, and later the area, is
    // what updates the two result items, so they are created first.
    TSFRowItem* amount = GcGkItem(b, lb, QStringLiteral("#GcJsFy"), QStringLiteral("5000000"));
    EXPECT_EQ(Value(zb, *fd), QStringLiteral("0")); // no area yet
    EXPECT_EQ(Value(dx, *fd), QStringLiteral("伍佰万元整"));

    TSFRowItem* area = GcGkItem(b, lb, QStringLiteral("#JzMj"), QStringLiteral("2000"));
    // 5000000 / 2000 = 2500. The changed amount below gives 1234567.891 / 2000 = 617.2839...,
    // which is rounded to two decimals.
    EXPECT_EQ(Value(zb, *fd), QStringLiteral("2500"));
    b.Set(amount, {{g.SValue, QStringLiteral("1234567.891")}});
    EXPECT_EQ(Value(zb, *fd), QStringLiteral("617.28"));
    // The expected text comes from the conversion function itself, so this checks which amount is
    // converted; the literal text above checks the wording.
    EXPECT_EQ(Value(dx, *fd), CurrencyToChineseCapital(*CurrencyFromDouble(1234567.891)));

    // An area of 0, or one that is not a number, gives "0".
    for (const char* text : {"0", "abc", ""}) {
        b.Set(area, {{g.SValue, QString::fromUtf8(text)}});
        EXPECT_EQ(Value(zb, *fd), QStringLiteral("0")) << text;
    }
}

TEST_F(GkXmTest, WorkKindIndicatorDividesByAreaOrRoadLength)
{
    // Each case names the total and the indicator item that belong to its work kind. The length
    // item is present in the first three cases as well, to show that the area is used there:
    // 3000000 / 1500 = 2000.
    struct Case {
        TFileWorkKind kind;
        TJjGfKind jjGf;
        const char* total;
        const char* indicator;
        bool withLength;
        const char* expected;
    };
    const Case cases[] = {
        {fwkTb, jgk13Qd, "#TbZj", "#TbZjZb", true, "2000"},
        {fwkZb, jgk13Qd, "#ZgXj", "#ZgXjZjZb", true, "2000"},
        {fwkYs, jgk13Qd, "#YsZzj", "#YsZjZb", true, "2000"},
        {fwkTb, jgk18GlQd, "#TbZj", "#TbZjZb", true, "1000"}, // divided by the length 3000
        {fwkTb, jgk18GlQd, "#TbZj", "#TbZjZb", false, "old"}, // no length item: untouched
    };
    int n = 0;
    for (const Case& c : cases) {
        std::unique_ptr<TFileDataHandler> fd
            = NewProject(QStringLiteral("k%1.kys").arg(++n), {.JjGf = c.jjGf, .WorkKind = c.kind});
        TPricingProjectBuilder b(*fd);
        TSFRowItem* lb = b.GcGkLb(0, QStringLiteral("概况"));
        GcGkItem(b, lb, QString::fromLatin1(c.total), QStringLiteral("3000000"));
        // The text "old" tells an indicator that was left alone from one that was set to "0" or
        // emptied.
        TSFRowItem* indicator = GcGkItem(b, lb, QString::fromLatin1(c.indicator), QStringLiteral("old"));
        if (c.withLength)
            GcGkItem(b, lb, QStringLiteral("#GlGl"), QStringLiteral("3000"));
        GcGkItem(b, lb, QStringLiteral("#JzMj"), QStringLiteral("1500"));
        fd->GcGkXmImp()->RecalcGcGk();
        EXPECT_EQ(Value(indicator, *fd), QString::fromLatin1(c.expected)) << n;
    }
}

TEST_F(GkXmTest, CalculatedItemsSumUnitTotalsByProjectType)
{
    std::unique_ptr<TFileDataHandler> fd = NewProject();
    TPricingProjectBuilder b(*fd);
    const auto& g = fd->Fields().GcGkXm;
    const auto& d = fd->Fields().DwGc;
    TSFRowItem* dx = b.DxGc(QStringLiteral("单项"));
    // The two 住宅 units add up to 1000000.004, shown rounded as 1000000. The 商业 unit must stay out
    // of the sum.
    b.Set(b.DwGc(dx, QStringLiteral("一")), {{d.GcLx, QStringLiteral("住宅")}, {d.Zj, 600000.004}});
    b.Set(b.DwGc(dx, QStringLiteral("二")), {{d.GcLx, QStringLiteral("住宅")}, {d.Zj, 400000.0}});
    b.Set(b.DwGc(dx, QStringLiteral("三")), {{d.GcLx, QStringLiteral("商业")}, {d.Zj, 5.0}});

    TSFRowItem* lb = b.GcGkLb(0, QStringLiteral("指标"));
    TSFRowItem* area = GcGkItem(b, lb, QStringLiteral("MJ"), QStringLiteral("2000"));
    // With CalcType 1 the parameter is just the project type whose unit totals are summed. With
    // CalcType 2 it is the type, a semicolon and the row id of the item to divide by: 1000000 /
    // 2000 = 500.
    TSFRowItem* sum = GcGkItem(b, lb, QStringLiteral("ZZ"), {},
        {{g.BjKzXx, 3}, {g.CalcType, 1}, {g.CalcParam, QStringLiteral("住宅")}});
    const QString param = QStringLiteral("住宅;%1").arg(area->GetId64());
    TSFRowItem* perArea
        = GcGkItem(b, lb, QStringLiteral("ZB"), {}, {{g.BjKzXx, 3}, {g.CalcType, 2}, {g.CalcParam, param}});
    fd->GcGkXmImp()->RecalcGcGk();
    EXPECT_EQ(Value(sum, *fd), QStringLiteral("1000000"));
    EXPECT_EQ(Value(perArea, *fd), QStringLiteral("500"));

    // An item naming the calculated item's row id in CalcParam recalculates it when posted.
    b.Set(area, {{g.SValue, QStringLiteral("4000")}});
    EXPECT_EQ(Value(perArea, *fd), QStringLiteral("500")); // the area names nothing
    // Posting the reference is itself the trigger: the area is already 4000, so the result becomes
    // 1000000 / 4000 = 250.
    b.Set(area, {{g.CalcParam, QString::number(perArea->GetId64())}});
    EXPECT_EQ(Value(perArea, *fd), QStringLiteral("250"));

    // A reference that is not a number, is 0 or is missing empties the value; so does a bad
    // parameter or a project type without units.
    struct Case {
        const char* areaText;
        QString param;
    };
    const Case cases[] = {
        {"abc", param},
        {"0", param},
        {"4000", QStringLiteral("住宅;999999")},
        {"4000", QStringLiteral("无此类型;%1").arg(area->GetId64())},
    };
    for (const Case& c : cases) {
        // The "x" makes an emptied value visible. The area's CalcParam is cleared in the next
        // step, so posting the area no longer reaches this item and the explicit recalculation has
        // to do the work.
        b.Set(perArea, {{g.SValue, QStringLiteral("x")}, {g.CalcParam, c.param}});
        b.Set(area, {{g.SValue, QString::fromUtf8(c.areaText)}, {g.CalcParam, QString()}});
        fd->GcGkXmImp()->RecalcGcGk();
        EXPECT_EQ(Value(perArea, *fd), QString()) << c.areaText << qPrintable(c.param);
    }
    // A parameter without a row id changes nothing.
    b.Set(perArea, {{g.SValue, QStringLiteral("x")}, {g.CalcParam, QStringLiteral("住宅")}});
    fd->GcGkXmImp()->RecalcGcGk();
    EXPECT_EQ(Value(perArea, *fd), QStringLiteral("x"));
}
