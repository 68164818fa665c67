// Tender list -> bid project -> bid list: the bid list echoes the tender's numbers, identifiers,
// codes, names, units and quantities row for row.
#include "exchange_test_helpers.h"
#include "ztb_export_helpers.h"
#include "ztb_import_test_helpers.h"

#include "uMachineIds.h"
#include "uPricingProjectBuilder.h"
#include "uZtbExporter.h"

#include <QSet>
#include <QTemporaryDir>
#include <functional>

// Inside the module's namespace, so that its export kinds are the ones meant.
namespace exchange {

using namespace exchange_test;
using C = TZtbClass;
using F = TZtbField;

namespace {

// The rows compared and the fields that must agree.
struct TCompared {
    C Class;
    const char* Name;
    std::vector<F> Fields;
    // Rows of the second file left out (rows the exporter adds on its own).
    std::function<bool(TdmlZtb&, TSFRowItem*)> Added {};
};

// The first difference between the rows of two files, as "name[i].field: a <> b"; empty when
// every compared row agrees.
QString FirstDifference(TdmlZtb& a, TdmlZtb& b, const std::vector<TCompared>& compared)
{
    for (const TCompared& c : compared) {
        const std::vector<TSFRowItem*> ra = RowsOf(a, c.Class);
        std::vector<TSFRowItem*> rb = RowsOf(b, c.Class);
        if (c.Added)
            std::erase_if(rb, [&](TSFRowItem* row) { return c.Added(b, row); });
        if (ra.size() != rb.size())
            return QStringLiteral("%1: %2 rows <> %3 rows").arg(QString::fromUtf8(c.Name)).arg(ra.size()).arg(rb.size());
        for (size_t i = 0; i < ra.size(); ++i)
            for (F f : c.Fields) {
                const QString va = Text(a, ra[i], f), vb = Text(b, rb[i], f);
                if (va != vb)
                    return QStringLiteral("%1[%2].%3: %4 <> %5")
                        .arg(QString::fromUtf8(c.Name))
                        .arg(i)
                        .arg(XmlNameOf(*a.Field(f)), va, vb);
            }
    }
    return {};
}

struct ZtbExportRoundTripTest : PricingProjectTest {
    TFileDataImpRegistry registry = ImportRegistry();
    platform::FakeMachineIds ids;
    std::optional<platform::ScopedMachineIds> scoped;
    void SetUp() override
    {
        ids.processor = QStringLiteral("CPU");
        scoped.emplace(ids);
    }
};

TEST_F(ZtbExportRoundTripTest, BidListEchoesTheTenderList)
{
    host->Templates = std::make_shared<TBidGcTemplates>();
    auto fd = NewProject(QStringLiteral("bid.kys"), {.JjGf = jgk13Qd, .WorkKind = fwkTb}, &registry);
    AddImportOverview(*fd);
    const QString tender = FixturePath(QStringLiteral("import/tender_two_units.zbqd"));
    QString hint;
    ASSERT_TRUE(fd->ZtbImp()->Ztb_Import(tender, nullptr, hint)) << hint.toStdString();

    // Priced by the host: every bill gets a norm; the bid's own overview items.
    TPricingProjectBuilder b(*fd);
    std::vector<TSFRowItem*> bills;
    ForEachLoadedRow(fd->QtGc(), [&](TSFRowItem* row) {
        if (row->SFClassDef() == fd->Class(ClassId::Qd) && !row->GetPropAsString(fd->Fields().Qd.Bh).isEmpty())
            bills.push_back(row);
    });
    ASSERT_FALSE(bills.empty());
    for (TSFRowItem* qd : bills)
        b.Set(b.De(qd, QStringLiteral("01-1-1-1"), {.Mc = QStringLiteral("人工平整")}), {{fd->Fields().De.Rgf, 40.0}});
    TSFRowItem* lb = b.GcGkLb(9, QStringLiteral("投标信息"), QStringLiteral("说明"));
    for (const char* key : {"#Tbr", "#TbDlr", "#TbBzr", "#TbBzSj", "#XmJl", "#XmJlSfz", "#XmJlSjh", "#Gq", "#ZbZl"})
        if (!fd->sdFile().FindObject(QString::fromUtf8(key), true))
            b.Add(lb, ClassId::GcGkXm, {{fd->Fields().GcGkXm.Id, QString::fromUtf8(key)}});

    TZtbExportContext context;
    FixContext(context);
    QTemporaryDir out;
    const QString bid = out.filePath(QStringLiteral("bid.tbqd"));
    ASSERT_TRUE(ZtbExportFiles(*fd, {bid, {zpkTb}, {}}, context, hint)) << hint.toStdString();

    auto zb = CreateZtbDataModule(zpkZb, TZtbWording::General);
    auto tb = CreateZtbDataModule(zpkTb, TZtbWording::General);
    ReadInto(*zb, tender);
    ReadInto(*tb, bid);
    EXPECT_EQ(Text(*tb, RowsOf(*tb, C::DataRoot).front(), F::DataRoot_WjLx), u"TBQD");
    QSet<QString> tenderGuids;
    for (TSFRowItem* row : RowsOf(*zb, C::XmTz))
        tenderGuids.insert(Text(*zb, row, F::XmTz_XhGuid));
    const std::vector<TCompared> compared = {
        {C::XmJbXx, "项目基本信息", {F::XmJbXx_GcBjh, F::XmJbXx_GcMc, F::XmJbXx_Bdh}},
        {C::DxGc, "单项工程", {F::DxGc_DxGcXh, F::DxGc_XhGuid, F::DxGc_DxGcMc}},
        {C::DwGc, "单位工程", {F::DwGc_DwGcXh, F::DwGc_XhGuid, F::DwGc_DwGcMc}},
        {C::ZyQd, "专业工程清单", {F::ZyQd_QdXh, F::ZyQd_XhGuid, F::ZyQd_QdMc, F::ZyQd_ZyLb}},
        {C::QdxZm, "清单项子目",
            {F::QdxZm_QdxZmXh, F::QdxZm_XhGuid, F::QdxZm_XmBm, F::QdxZm_XmMc, F::QdxZm_JlDw, F::QdxZm_Gcl}},
        // A bill without features gets the feature "其他" of its own.
        {C::XmTz, "项目特征描述", {F::XmTz_XmTzXh, F::XmTz_XhGuid, F::XmTz_XmTzMc, F::XmTz_XmTzNr},
            [&](TdmlZtb& db, TSFRowItem* row) {
                return Text(db, row, F::XmTz_XmTzMc) == u"其他" && row->SFParent()->Count() > 0
                    && !tenderGuids.contains(Text(db, row, F::XmTz_XhGuid));
            }},
        {C::GcNr, "工程内容", {F::GcNr_GcNrXh, F::GcNr_XhGuid, F::GcNr_GcNrMs}},
        {C::ZlJeMx, "暂列金额明细", {F::ZlJeMx_XhGuid}},
        {C::JrgMx, "计日工表明细", {F::JrgMx_XhGuid}},
    };
    EXPECT_EQ(FirstDifference(*zb, *tb, compared), QString());
    // The bid's own parts: prices and analysis.
    EXPECT_FALSE(RowsOf(*tb, C::ZhDjZcMx).empty());
    EXPECT_FALSE(RowsOf(*tb, C::ZyRcjMx).empty());
}

} // namespace

} // namespace exchange
