// The resource summary categories and the material provisional-price details as the dataset
// reads their calculated fields.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataHelper_Codes.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Measures.h"

using file_schema::ClassId;

namespace {

// Builds categories, summary rows and details directly with the builder and reads back what their
// calculated fields answer. The guard installs the implementations on construction and releases
// them on destruction; as the first member of the fixture it is in place before the project is
// created and goes after it. Category gives a category known amounts, and Summary adds a resource
// plus the row that names it by code. Details reach a summary row and a bill by identifier, so
// they follow whatever that identifier currently finds.
struct TInstallBizData {
    TInstallBizData() { InstallBizDataImps(); }
    ~TInstallBizData() { ReleaseBizDataImps(); }
    TInstallBizData(const TInstallBizData&) = delete;
    TInstallBizData& operator=(const TInstallBizData&) = delete;
};

struct GljLbTest : PricingProjectTest {
    TInstallBizData install;
    std::unique_ptr<TFileDataHandler> fd = NewProject();
    TPricingProjectBuilder b {*fd};
    const file_schema::TFields& f = fd->Fields();
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"));

    GljLbTest()
    {
        // The rows are added here without going through AddHzRow, so the fixture itself sets how
        // the class builds their keys.
        fd->Class(ClassId::GljHz)->OnBuildKey
            = [this](TSFRowItem* row, const QString& key) { return BuildQdKey(*fd, row, key); };
    }

    TSFRowItem* Category(int kind)
    {
        // The amounts are distinct powers of two, so a total shows exactly which of them were
        // added.
        return b.AddTo(dw, f.DwGc.GljHz, ClassId::GljLb,
            {{f.GljLb.Kind, kind}, {f.GljLb.Rgf, 1}, {f.GljLb.Clf, 2}, {f.GljLb.Jxf, 4}, {f.GljLb.Zcf, 8},
                {f.GljLb.Sbf, 16}, {f.GljLb.Mmf, 32}, {f.GljLb.Jgf, 64}});
    }
    // A summary row of a resource of its own (named by its unit) with quantity `sl`.
    TSFRowItem* Summary(TSFRowItem* lb, const QString& dw, double sl)
    {
        // The counter gives a new code per call, so one row never finds the resource of another.
        // The row stores just code and quantity; the unit, price and the rest are kept on the
        // resource.
        const QString bh = QStringLiteral("G%1").arg(++FNext);
        TSFRowItem* glj = b.Glj(bh, QStringLiteral("资源"), 2);
        b.Set(glj, {{f.Glj.Dw, dw}, {f.Glj.Dj, 12.5}, {f.Glj.Gg, QStringLiteral("规格")},
                       {f.Glj.GljFl, QStringLiteral("钢材")}, {f.Glj.FbCgFs, 2}, {f.Glj.FbCgr, 1},
                       {f.Glj.ZbClKind, 3}});
        return b.Add(lb, ClassId::GljHz, {{f.GljHz.Bh, bh}, {f.GljHz.Sl, sl}});
    }
    int FNext = 0;
};

} // namespace

TEST_F(GljLbTest, LabourCategoryCountsOnlyManDays)
{
    TSFRowItem* lb = Category(1);
    Summary(lb, QStringLiteral("工日"), 2);
    Summary(lb, QStringLiteral("工日"), 3.5);
    // The unit decides what counts: 10 in another unit is left out, and 2 + 3.5 gives 5.5.
    Summary(lb, QStringLiteral("台班"), 10);
    EXPECT_EQ(lb->GetPropAsString(f.GljLb.Dw), QStringLiteral("工日"));
    EXPECT_DOUBLE_EQ(lb->GetPropAsFloat(f.GljLb.Sl), 5.5);
    // 1+2+4+16+32 is 55; the 8 of Zcf and the 64 of Jgf are missing from it.
    EXPECT_DOUBLE_EQ(lb->GetPropAsFloat(f.GljLb.Hj), 1 + 2 + 4 + 16 + 32) << "main material and supplied not added";
}

TEST_F(GljLbTest, OtherCategoriesHaveNoQuantityNorUnit)
{
    for (int kind : {0, 2, 3, 5}) {
        TSFRowItem* lb = Category(kind);
        // A man-day row, which the labour category would count, must not show up here.
        Summary(lb, QStringLiteral("工日"), 2);
        Summary(lb, QString(), 3);
        EXPECT_TRUE(lb->GetPropAsString(f.GljLb.Dw).isEmpty()) << kind;
        EXPECT_DOUBLE_EQ(lb->GetPropAsFloat(f.GljLb.Sl), 0) << kind;
    }
}

TEST_F(GljLbTest, DetailShowsItsSummaryRowAtTheBillQuantityAndZeroOnceItIsGone)
{
    TSFRowItem* lb = Category(2);
    // More decimals than the detail shows: with a bill quantity of 10 it answers 12.35, not
    // 12.3456.
    TSFRowItem* hz = Summary(lb, QStringLiteral("t"), 12.3456);
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"), {.Sl = 10});
    TSFRowItem* fl = AddQtXmFl(b, AddQtXm(b, dw), 2);
    TSFRowItem* mx = b.Add(fl, ClassId::ClZgjMx, {{f.ClZgjMx.GljHzId, hz->Id()}, {f.ClZgjMx.QdId, qd->Id()}});
    const file_schema::TClZgjMxFields& m = f.ClZgjMx;
    // The bill's quantity times the per-unit quantity, each as a tender quantity.
    EXPECT_DOUBLE_EQ(mx->GetPropAsFloat(m.Sl), 12.35);
    EXPECT_EQ(mx->GetPropAsString(m.Mc), QStringLiteral("资源"));
    EXPECT_EQ(mx->GetPropAsString(m.Gg), QStringLiteral("规格"));
    EXPECT_DOUBLE_EQ(mx->GetPropAsFloat(m.Dj), 12.5);
    EXPECT_EQ(mx->GetPropAsString(m.Dw), QStringLiteral("t"));
    EXPECT_EQ(mx->GetPropAsInteger(m.FbCgFs), 2);
    EXPECT_EQ(mx->GetPropAsInteger(m.FbCgr), 1);
    EXPECT_EQ(mx->GetPropAsInteger(m.ZbClKind), 3);
    EXPECT_EQ(mx->GetPropAsString(m.GljFl), QStringLiteral("钢材"));

    // An identifier of a row of another kind shows nothing, like a deleted summary row.
    b.Set(mx, {{m.GljHzId, qd->Id()}});
    // A reference that finds no summary row reads as "0" even in a text field, not as an empty
    // string.
    EXPECT_EQ(mx->GetPropAsString(m.Mc), QStringLiteral("0"));
    // Putting the identifier back brings the values back, so the detail keeps no stale answer.
    b.Set(mx, {{m.GljHzId, hz->Id()}});
    EXPECT_EQ(mx->GetPropAsString(m.Mc), QStringLiteral("资源"));
    // The detail still holds the identifier after this, but it no longer leads to a row.
    lb->DeleteItem(hz->Index());
    for (TSFRowField* field : {m.Sl, m.Mc, m.Gg, m.Dj, m.Dw, m.FbCgFs, m.FbCgr, m.ZbClKind, m.GljFl})
        EXPECT_EQ(mx->GetPropAsString(field), QStringLiteral("0")) << field->FieldName().toStdString();
}
