// The tender, bid and highest-price bill files written from a pricing project: header records,
// versions, identifiers and their pairing, copies of reused single projects, bill rows with
// their analysis, the refusals, the file set written as a whole, and golden exports.
#include "../biz/file_datahandle_test_helpers.h"
#include "exchange_test_helpers.h"
#include "jsb_handler_test_helpers.h"
#include "uMachineIds.h"
#include "uBizDataRegistry.h"
#include "uFileDataHelperForZtb.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uSCommDef_Text.h"
#include "ztb_export_helpers.h"

#include <QDir>
#include <optional>

// Inside the module's namespace, so that its export kinds are the ones meant.
namespace exchange {
namespace ztb_export_test {

using namespace exchange_test;
using C = TZtbClass;
using F = TZtbField;

namespace {

// The business rows' implementations (the bill-sequence store among them).
const TFileDataImpRegistry& ExportRegistry()
{
    static const TFileDataImpRegistry registry = [] {
        TFileDataImpRegistry made;
        InstallBizDataImps(made);
        return made;
    }();
    return registry;
}

struct ZtbExportTest : PricingProjectTest {
    platform::FakeMachineIds ids;
    std::optional<platform::ScopedMachineIds> scoped;
    TZtbExportContext context;
    std::unique_ptr<TFileDataHandler> fd;
    std::unique_ptr<TPricingProjectBuilder> b;

    void SetUp() override
    {
        ids.processor = QStringLiteral("BFEBFBFF000906EA");
        ids.disk = QStringLiteral("S3Z2NB0K");
        ids.network = QStringLiteral("00-1A-2B-3C-4D-5E");
        scoped.emplace(ids);
        platform::ResetMacAddress();
        FixContext(context);
    }
    void TearDown() override
    {
        b.reset();
        fd.reset();
        scoped.reset();
        platform::ResetMacAddress();
    }

    TPricingProjectBuilder& Project(TFileWorkKind kind = fwkZb, int qdGf = 0)
    {
        TPricingGroupValues values;
        values.WorkKind = kind;
        values.QdGf = qdGf;
        calcValues.clear();
        fd = NewProject(QStringLiteral("p.kys"), values, &ExportRegistry());
        b = std::make_unique<TPricingProjectBuilder>(*fd);
        return *b;
    }
    const file_schema::TFields& P() const { return fd->Fields(); }

    TSFRowItem* Division(TSFRowItem* dw, const QString& mc, int ztbKind)
    {
        TSFRowItem* fb = b->Fb(dw, QStringLiteral("01"), mc);
        return b->Set(fb, {{P().Fb.ZtbKind, ztbKind}});
    }
    // Gives `row` the value of a calculated field, as the calculation would.
    void Calc(TSFRowItem* row, TSFRowField* field, double value)
    {
        if (!calcValues.contains(field))
            field->OnCalcField = [this](TSFRowItem* r, TSFRowField* fld) {
                return TSVariant(calcValues.value(fld).value(r));
            };
        calcValues[field][row] = value;
    }
    QHash<TSFRowField*, QHash<const TSFRowItem*, double>> calcValues;

    // A resource of the file and its summary row under the bill (quantity `sl` for the bill).
    TSFRowItem* Resource(TSFRowItem* qd, int kind, const QString& bh, const QString& mc, double sl, double dj,
        int marks = 0, int zbClKind = 0)
    {
        const auto& g = P().Glj;
        b->Set(b->Glj(bh, mc, kind, dj), {{g.Dj, dj}, {g.Dw, QStringLiteral("kg")}, {g.ZbBh, QStringLiteral("Z-") + bh},
                                           {g.GljMark, marks}, {g.ZbClKind, zbClKind}});
        const auto& h = P().GljHz;
        TSFRowItem* hz = b->AddTo(qd, P().Qd.GljHz, ClassId::GljHz, {{h.Bh, bh}, {h.Sl, sl}});
        Calc(hz, h.FormatedSl, sl);
        Calc(hz, h.FormatedJg, dj);
        return hz;
    }
    TSFRowItem* Norm(TSFRowItem* qd, double gcl, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
    {
        TSFRowItem* de = b->De(qd, QStringLiteral("01-1-1-1"), {.Mc = QStringLiteral("人工平整")});
        b->Set(de, values);
        Calc(de, P().De.Gcl, gcl);
        return de;
    }

    // One single project "教学楼" with one unit project and division holding a coded bill of
    // quantity 10 (a norm of quantity 25, labour 90 of 100 in its resources, material 20 of 25,
    // no machine), an uncoded bill, the overview and a total of 1234.5.
    TSFRowItem* SmallProject(TFileWorkKind kind = fwkZb, int qdGf = 0)
    {
        Project(kind, qdGf);
        AddZtbOverview(*b);
        b->Group({{P().QtGc.TbZj, 1234.5}});
        TSFRowItem* dw = b->DwGc(b->DxGc(QStringLiteral("教学楼")), QStringLiteral("建筑工程"));
        TSFRowItem* fb = Division(dw, QStringLiteral("土石方工程"), int(ztbTj));
        TSFRowItem* qd = b->Qd(fb, QStringLiteral("010101001001"),
            {.Mc = QStringLiteral("平整场地"), .Dw = QStringLiteral("m2"), .OrigBh = QStringLiteral("010101001"),
                .Sl = 10});
        b->Set(qd, {{P().Qd.ZhDj, 123.45}, {P().Qd.Zj, 1234.5}, {P().Qd.DyFx, true}});
        b->XmTz(qd, QStringLiteral("土壤类别"), QStringLiteral("三类土"));
        b->GzNr(qd, QStringLiteral("土方挖填"), QString());
        Norm(qd, 25, {{P().De.Rgf, 40.0}, {P().De.Clf, 10.0}, {P().De.GlfLr, 2.0}});
        Resource(qd, int(dgkRg), QStringLiteral("R001"), QStringLiteral("综合人工"), 30, 30);
        Resource(qd, int(dgkCl), QStringLiteral("C001"), QStringLiteral("黄砂"), 20, 10);
        b->Qd(fb, QString(), {.Mc = QStringLiteral("无编码清单"), .Sl = 1});
        return qd;
    }

    std::unique_ptr<TZtbExporter> Build(TZtbExportKind kind)
    {
        auto exporter = std::make_unique<TZtbExporter>(*fd, kind, context);
        EXPECT_TRUE(exporter->ExportData());
        return exporter;
    }
    QString BuildError(TZtbExportKind kind)
    {
        try {
            TZtbExporter exporter(*fd, kind, context);
            exporter.ExportData();
        } catch (const std::exception& e) {
            return ExceptionText(e);
        }
        return {};
    }
    QString ExportError(const QString& to, std::vector<TZtbExportKind> kinds)
    {
        QString hint;
        try {
            ZtbExportFiles(*fd, {to, std::move(kinds), {}}, context, hint);
        } catch (const std::exception& e) {
            return ExceptionText(e);
        }
        return {};
    }
};

TSFRowItem* First(TdmlZtb& db, C cls)
{
    const std::vector<TSFRowItem*> rows = RowsOf(db, cls);
    return rows.empty() ? nullptr : rows.front();
}

} // namespace

// ---- header records

TEST_F(ZtbExportTest, HeaderRecordsOfEachKind)
{
    SmallProject();
    {
        auto zb = std::make_unique<TZtbExporter>(*fd, zpkZb, context);
        std::vector<int> progress;
        zb->OnProgress = [&](int value) { progress.push_back(value); };
        ASSERT_TRUE(zb->ExportData());
        // 1 at the start, 2 before the compilation record, 3 before the bill list; the one bill
        // moves it to 40.
        EXPECT_EQ(progress, (std::vector<int> {1, 2, 3, 40}));
        TdmlZtb& db = zb->Db();
        TSFRowItem* root = First(db, C::DataRoot);
        EXPECT_EQ(Text(db, root, F::DataRoot_WjLx), u"ZBQD");
        EXPECT_EQ(Text(db, root, F::DataRoot_Version), u"1.2(2023)");
        TSFRowItem* info = First(db, C::XmJbXx);
        EXPECT_EQ(Text(db, info, F::XmJbXx_GcBjh), u"2301000123");
        EXPECT_EQ(Text(db, info, F::XmJbXx_GcMc), u"滨江路小学扩建工程");
        TSFRowItem* zbQd = First(db, C::ZbQdXx);
        EXPECT_EQ(Text(db, zbQd, F::ZbQdXx_Zbr), u"某区教育局");
        EXPECT_EQ(Text(db, zbQd, F::ZbQdXx_ZbFw), u"土建及安装");
        EXPECT_EQ(Text(db, zbQd, F::ZbQdXx_ZbZsm), u"总说明");
        TSFRowItem* created = First(db, C::WjCjXx);
        EXPECT_EQ(created->SFParent(), zbQd);
        EXPECT_EQ(Text(db, created, F::WjCjXx_WjCjSj), u"2024-05-06T14:03:09");
        EXPECT_EQ(Text(db, created, F::WjCjXx_CPUXlh), u"BFEBFBFF000906EA");
        EXPECT_EQ(Text(db, created, F::WjCjXx_YpXlh), u"S3Z2NB0K");
        EXPECT_EQ(Text(db, created, F::WjCjXx_WkMACDz), u"00-1A-2B-3C-4D-5E");
        EXPECT_EQ(Text(db, created, F::WjCjXx_RjCs), u"Keltostar");
        // A tender list carries no totals and no prices.
        TSFRowItem* list = First(db, C::GclQd);
        EXPECT_TRUE(Text(db, list, F::GclQd_Zhj).isEmpty() || Text(db, list, F::GclQd_Zhj) == u"0");
        EXPECT_EQ(Text(db, First(db, C::QdxZm), F::QdxZm_ZhDj).toDouble(), 0);
        TSFRowItem* sign = First(db, C::SzQmXx);
        EXPECT_EQ(sign->SFParent(), root);
        EXPECT_EQ(root->GetChildren(root->Count() - 1), sign);
        EXPECT_EQ(Text(db, sign, F::SzQmXx_ZsXlh), QString(36, u'7'));
        QString blob;
        db.sd.ReadBlobString(blob, sign, db.Field(F::SzQmXx_QmJg));
        EXPECT_EQ(blob, QString(36, u'6'));
        db.sd.ReadBlobString(blob, sign, db.Field(F::SzQmXx_ZsNr));
        EXPECT_EQ(blob, QString(36, u'8'));
    }
    {
        auto tb = Build(zpkTb);
        TdmlZtb& db = tb->Db();
        TSFRowItem* tbQd = First(db, C::TbQdXx);
        EXPECT_EQ(Text(db, tbQd, F::TbQdXx_Tbr), u"某建设集团");
        EXPECT_DOUBLE_EQ(tbQd->GetPropAsFloat(db.Field(F::TbQdXx_TbZj)), 1234.5);
        EXPECT_EQ(Text(db, tbQd, F::TbQdXx_TbZjDx), *CurrencyToChineseCapital(1234.5));
        EXPECT_EQ(Text(db, tbQd, F::TbQdXx_TbZjDx), u"壹仟贰佰叁拾肆元伍角");
        EXPECT_EQ(Text(db, tbQd, F::TbQdXx_Gq), u"365");
        EXPECT_DOUBLE_EQ(First(db, C::GclQd)->GetPropAsFloat(db.Field(F::GclQd_Zhj)), 1234.5);
    }
}

TEST_F(ZtbExportTest, OverviewValuesFallBackAndDefault)
{
    SmallProject(fwkTb);
    // An empty construction period is written 0; an empty "#Xj" item takes the tender's.
    b->Set(fd->sdFile().FindObject(QStringLiteral("#Gq"), true), {{P().GcGkXm.SValue, QString()}});
    b->Set(fd->sdFile().FindObject(QStringLiteral("#XjZbr"), true), {{P().GcGkXm.SValue, QString()}});
    auto tb = Build(zpkTb);
    EXPECT_EQ(Text(tb->Db(), First(tb->Db(), C::TbQdXx), F::TbQdXx_Gq), u"0");
    auto xj = Build(zpkZgXj);
    TSFRowItem* record = First(xj->Db(), C::TbXjXx);
    EXPECT_EQ(Text(xj->Db(), record, F::TbXjXx_Zbr), u"某区教育局");
    EXPECT_EQ(Text(xj->Db(), record, F::TbXjXx_ZgXjDx), u"壹仟贰佰叁拾肆元伍角");
}

TEST_F(ZtbExportTest, OverviewRefusals)
{
    struct Case {
        const char* Key;
        QString Value;
        TZtbExportKind Kind;
        const char* Message;
    };
    const Case cases[] = {
        {"#GcBjh", QStringLiteral("<none>"), zpkZb, "项目概况缺少必要信息无法生成招投标文件：#GcBjh"},
        {"#Bdh", QStringLiteral("A01-02-003"), zpkZb, "超长字段值：标段号超过8。"},
        // The overview keeps 20 characters where the exchange field keeps 10: refused, not cut.
        {"#TbBzr", QString(11, u'周'), zpkTb, "超长字段值：投标-编制人超过10。"},
        {"#XjZbDlDlr", QString(11, u'李'), zpkZgXj,
            "超长字段值：最高投标限价-工程造价咨询企业或招标代理机构-法定代表人或其授权人超过10。"},
        // The highest-price list needs the tender's item even when its own has a value.
        {"#ZbZbBzr", QStringLiteral("<none>"), zpkZgXj, "项目概况缺少必要信息无法生成招投标文件：#ZbZbBzr"},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Project();
        AddZtbOverview(*b, {{QString::fromUtf8(c.Key), c.Value}});
        TSFRowItem* dw = b->DwGc(b->DxGc(QStringLiteral("教学楼")), QStringLiteral("建筑工程"));
        b->Qd(Division(dw, QStringLiteral("土方"), int(ztbTj)), QStringLiteral("010101001001"),
            {.Mc = QStringLiteral("平整场地"), .Sl = 1});
        EXPECT_EQ(BuildError(c.Kind), QString::fromUtf8(c.Message)) << c.Key;
    }
}

TEST_F(ZtbExportTest, UnreadableSerialsFallBackToTheTime)
{
    SmallProject();
    ids.processor.clear();
    ids.disk = QStringLiteral("  ");
    auto zb = Build(zpkZb);
    TSFRowItem* created = First(zb->Db(), C::WjCjXx);
    // hhnnss, then the milliseconds without leading zeros.
    EXPECT_EQ(Text(zb->Db(), created, F::WjCjXx_CPUXlh), u"14030945");
    EXPECT_EQ(Text(zb->Db(), created, F::WjCjXx_YpXlh), u"14030945");
}

TEST_F(ZtbExportTest, VersionsByFamilyAndKind)
{
    struct Case {
        int QdGf;
        TZtbExportKind Kind;
        const char* Version;
    };
    const Case cases[] = {{0, zpkTb, "1.2(2023)"}, {0, zpkZb, "1.2(2023)"}, {0, zpkZgXj, "1.2(2023)"},
        {1, zpkTb, "1.0(2018)"}, {1, zpkZb, "1.1(2024)"}, {1, zpkZgXj, "1.1(2024)"}, {2, zpkTb, "1.0(2018)"},
        {3, zpkTb, "1.1(2024)"}, {15, zpkTb, "1.1(2024)"}, {8, zpkTb, "1.2(2023)"}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        SmallProject(fwkZb, c.QdGf);
        auto exporter = Build(c.Kind);
        EXPECT_EQ(Text(exporter->Db(), First(exporter->Db(), C::DataRoot), F::DataRoot_Version),
            QString::fromUtf8(c.Version))
            << c.QdGf << " " << int(c.Kind);
    }
}

// ---- project tree and bills

TEST_F(ZtbExportTest, OnlyCodedBillsAndTheUnitsHoldingThem)
{
    SmallProject();
    // A single project whose only bill has no code is left out with its unit project.
    TSFRowItem* empty = b->DwGc(b->DxGc(QStringLiteral("空楼")), QStringLiteral("空单位"));
    b->Qd(Division(empty, QStringLiteral("空分部"), int(ztbTj)), QString(), {.Mc = QStringLiteral("x"), .Sl = 1});
    auto zb = Build(zpkZb);
    TdmlZtb& db = zb->Db();
    ASSERT_EQ(RowsOf(db, C::DxGc).size(), 1u);
    EXPECT_EQ(Text(db, First(db, C::DxGc), F::DxGc_DxGcMc), u"教学楼");
    EXPECT_EQ(Text(db, First(db, C::DxGc), F::DxGc_DxGcXh), u"1");
    ASSERT_EQ(RowsOf(db, C::QdxZm).size(), 1u);
    TSFRowItem* qd = First(db, C::QdxZm);
    EXPECT_EQ(Text(db, qd, F::QdxZm_XmBm), u"010101001001");
    EXPECT_EQ(Text(db, qd, F::QdxZm_XmMc), u"平整场地");
    EXPECT_EQ(Text(db, qd, F::QdxZm_JlDw), u"m2");
    EXPECT_EQ(Text(db, qd, F::QdxZm_Gcl), u"10");
    EXPECT_EQ(Text(db, First(db, C::ZyQd), F::ZyQd_ZyLb), u"房屋建筑与装饰工程");
    EXPECT_EQ(Text(db, First(db, C::ZyQd), F::ZyQd_QdMc), u"土石方工程");
    const std::vector<TSFRowItem*> features = RowsOf(db, C::XmTz);
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(Text(db, features[0], F::XmTz_XmTzMc), u"土壤类别");
    EXPECT_EQ(Text(db, features[0], F::XmTz_XmTzNr), u"三类土");
    EXPECT_EQ(Text(db, First(db, C::GcNr), F::GcNr_GcNrMs), u"土方挖填");
    // A tender list has no composition lines and, without tender materials, no details.
    EXPECT_TRUE(RowsOf(db, C::ZhDjZcMx).empty());
    EXPECT_TRUE(RowsOf(db, C::ZyRcjMx).empty());
}

TEST_F(ZtbExportTest, FeaturesSwitchedOffGiveOther)
{
    TSFRowItem* qd = SmallProject();
    b->Set(qd->QueryAggObj(P().Qd.XmTz)->GetChildren(0), {{P().QdXmTz.Output, false}});
    b->XmTz(qd, QString(), QString());
    auto zb = Build(zpkZb);
    const std::vector<TSFRowItem*> features = RowsOf(zb->Db(), C::XmTz);
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(Text(zb->Db(), features[0], F::XmTz_XmTzXh), u"1");
    EXPECT_EQ(Text(zb->Db(), features[0], F::XmTz_XmTzMc), u"其他");
    EXPECT_TRUE(Text(zb->Db(), features[0], F::XmTz_XmTzNr).isEmpty());
    EXPECT_EQ(Text(zb->Db(), features[0], F::XmTz_XhGuid).size(), 38);
}

// A control character a file cannot hold is written as U+FFFD, and the export says where.
TEST_F(ZtbExportTest, ReplacedControlCharactersAreNamedInTheHint)
{
    TSFRowItem* qd = SmallProject();
    b->XmTz(qd, QStringLiteral("强度"), QStringLiteral("控制\x01字符"));
    TFileDataHelperForZtb entries(*fd);
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("zb.xml"));
    QString hint;
    ASSERT_TRUE(entries.Ztb_Export(path, TZtbExportKinds {zpkZb}, hint));
    EXPECT_TRUE(FileBytes(path).contains(QStringLiteral("控制\uFFFD字符").toUtf8()));
    EXPECT_TRUE(hint.contains(QStringLiteral(
        "“项目特征内容”中有1个文件不能含有的控制字符，已替换为“\uFFFD”：控制字符（位置："
        "上海市工程量清单电子文件/正文/工程量清单/单项工程/单位工程/分部分项/分部分项专业工程清单/"
        "清单项子目/项目特征描述/项目特征内容）")))
        << hint.toStdString();
}

TEST_F(ZtbExportTest, CompositionDetailsAndBalancingLines)
{
    SmallProject(fwkTb);
    auto tb = Build(zpkTb);
    TdmlZtb& db = tb->Db();
    const std::vector<TSFRowItem*> lines = RowsOf(db, C::ZhDjZcMx);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Text(db, lines[0], F::ZhDjZcMx_ZmXh), u"1");
    EXPECT_EQ(Text(db, lines[0], F::ZhDjZcMx_ZmBh), u"01-1-1-1");
    EXPECT_DOUBLE_EQ(lines[0]->GetPropAsFloat(db.Field(F::ZhDjZcMx_ZmSl)), 2.5);
    EXPECT_DOUBLE_EQ(lines[0]->GetPropAsFloat(db.Field(F::ZhDjZcMx_ZmRgfHj)), 100);
    EXPECT_DOUBLE_EQ(lines[0]->GetPropAsFloat(db.Field(F::ZhDjZcMx_ZmClfHj)), 25);
    EXPECT_DOUBLE_EQ(lines[0]->GetPropAsFloat(db.Field(F::ZhDjZcMx_ZmHj)), 130);

    const std::vector<TSFRowItem*> details = RowsOf(db, C::ZyRcjMx);
    ASSERT_EQ(details.size(), 3u);
    EXPECT_EQ(Text(db, details[0], F::ZyRcjMx_RcjLb), u"人工");
    EXPECT_DOUBLE_EQ(details[0]->GetPropAsFloat(db.Field(F::ZyRcjMx_RcjSl)), 3);
    EXPECT_DOUBLE_EQ(details[0]->GetPropAsFloat(db.Field(F::ZyRcjMx_RcjHj)), 90);
    EXPECT_EQ(Text(db, details[1], F::ZyRcjMx_RcjLb), u"材料");
    EXPECT_EQ(Text(db, details[1], F::ZyRcjMx_RcjBm), u"Z-C001");
    // Labour 100 in the composition, 90 in the details: the rest as "其他人工费".
    EXPECT_EQ(Text(db, details[2], F::ZyRcjMx_RcjMc), u"其他人工费");
    EXPECT_EQ(Text(db, details[2], F::ZyRcjMx_RcjDw), u"元");
    EXPECT_DOUBLE_EQ(details[2]->GetPropAsFloat(db.Field(F::ZyRcjMx_RcjSl)), 10);
    EXPECT_DOUBLE_EQ(details[2]->GetPropAsFloat(db.Field(F::ZyRcjMx_RcjDj)), 1);
    EXPECT_DOUBLE_EQ(details[2]->GetPropAsFloat(db.Field(F::ZyRcjMx_RcjHj)), 10);
    EXPECT_EQ(Text(db, details[2], F::ZyRcjMx_RcjXh), u"3");
    // Material 25 in the composition, 20 in the details: the rest is the other material cost.
    EXPECT_DOUBLE_EQ(First(db, C::RcjMx)->GetPropAsFloat(db.Field(F::RcjMx_FZyClf)), 5);
}

TEST_F(ZtbExportTest, BillWithoutResources)
{
    // Priced: the first named child stands for the material; nothing at all is refused; a
    // tender list passes either way. A quantity of 0 leaves the shares at 0.
    struct Case {
        bool WithNorm;
        double Sl;
        TZtbExportKind Kind;
        const char* Error;
        const char* Dj;
    };
    const Case cases[] = {{true, 10, zpkTb, "", "135"}, {true, 0, zpkTb, "", "1"},
        {false, 10, zpkTb, "清单项：010101001001, 平整场地\r无工料机明细！", ""}, {false, 10, zpkZb, "", ""}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Project(fwkTb);
        AddZtbOverview(*b);
        TSFRowItem* dw = b->DwGc(b->DxGc(QStringLiteral("教学楼")), QStringLiteral("建筑工程"));
        TSFRowItem* qd = b->Qd(Division(dw, QStringLiteral("土方"), int(ztbTj)), QStringLiteral("010101001001"),
            {.Mc = QStringLiteral("平整场地"), .Sl = c.Sl});
        if (c.WithNorm)
            Norm(qd, 25, {{P().De.Rgf, 40.0}, {P().De.Clf, 10.0}, {P().De.Jxf, 4.0}});
        EXPECT_EQ(BuildError(c.Kind), QString::fromUtf8(c.Error)) << c.WithNorm << c.Sl;
        if (*c.Dj == 0)
            continue;
        auto tb = Build(c.Kind);
        TSFRowItem* line = First(tb->Db(), C::ZyRcjMx);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(Text(tb->Db(), line, F::ZyRcjMx_RcjMc), u"人工平整");
        EXPECT_EQ(Text(tb->Db(), line, F::ZyRcjMx_RcjDj), QString::fromUtf8(c.Dj));
    }
}

TEST_F(ZtbExportTest, SpecialtyNamesAndRefusal)
{
    struct Case {
        int QdGf;
        int ZtbKind;
        const char* ZyLb; // empty: refused
    };
    // Water-works specialties are written as 水务工程 without a special version; 12 shares its
    // name with 4.
    const Case cases[] = {{0, int(ztbSlBz), "水务工程"}, {0, int(ztbSlAz), "水务工程"}, {1, int(ztbSlBz), "水利工程-泵（闸）站工程"},
        {0, int(ztbGw), "市政工程-安装"}, {0, 0, ""}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Project(fwkZb, c.QdGf);
        AddZtbOverview(*b);
        TSFRowItem* dw = b->DwGc(b->DxGc(QStringLiteral("泵站")), QStringLiteral("土建"));
        b->Qd(Division(dw, QStringLiteral("泵房"), c.ZtbKind), QStringLiteral("010101001001"),
            {.Mc = QStringLiteral("平整场地"), .Sl = 1});
        if (*c.ZyLb == 0) {
            EXPECT_EQ(BuildError(zpkZb), u"分部未设置专业：泵房");
            continue;
        }
        auto zb = Build(zpkZb);
        EXPECT_EQ(Text(zb->Db(), First(zb->Db(), C::ZyQd), F::ZyQd_ZyLb), QString::fromUtf8(c.ZyLb)) << c.ZtbKind;
    }
}

// ---- identifiers and copies

TEST_F(ZtbExportTest, CopiesOfAReusedSingleProject)
{
    Project();
    AddZtbOverview(*b);
    TSFRowItem* dx = b->DxGc(QStringLiteral("1#楼"));
    b->Set(dx, {{P().DxGc.Fys, 3}});
    TSFRowItem* dw = b->DwGc(dx, QStringLiteral("建筑工程"));
    TSFRowItem* fb = Division(dw, QStringLiteral("土方"), int(ztbTj));
    b->Qd(fb, QStringLiteral("010101001001"),
        {.Mc = QStringLiteral("平整场地"), .OrigBh = QStringLiteral("010101001"), .Sl = 1});
    ASSERT_TRUE(fd->QdSeq()->MarkSeqUsed(QStringLiteral("010101001"), 1));
    TSFRowItem* empty = b->Qd(fb, QStringLiteral("010101002001"), {.Mc = QStringLiteral("无原始编号"), .Sl = 1});
    (void)empty;
    EXPECT_EQ(BuildError(zpkZb), u"清单原始编号不能为空！");
    b->Set(empty, {{P().Qd.OrigBh, QStringLiteral("010101002")}});

    auto zb = Build(zpkZb);
    TdmlZtb& db = zb->Db();
    const std::vector<TSFRowItem*> singles = RowsOf(db, C::DxGc);
    ASSERT_EQ(singles.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Text(db, singles[i], F::DxGc_DxGcMc), QStringLiteral("1#楼 -%1").arg(i + 1));
        EXPECT_EQ(Text(db, singles[i], F::DxGc_DxGcXh), QString::number(i + 1));
        // Group 1 in characters 23 and 24 of the identifier.
        EXPECT_EQ(Text(db, singles[i], F::DxGc_XhGuid).mid(22, 2), u"01");
        ASSERT_EQ(zb->DxGcGroups().size(), 3u);
        EXPECT_EQ(zb->DxGcGroups()[i].GroupId, 1);
        EXPECT_EQ(zb->DxGcGroups()[i].GroupName, u"1#楼");
    }
    const std::vector<TSFRowItem*> bills = RowsOf(db, C::QdxZm);
    ASSERT_EQ(bills.size(), 6u);
    const char* const codes[] = {
        "010101001001", "010101002001", "010101001002", "010101002001", "010101001003", "010101002002"};
    for (size_t i = 0; i < bills.size(); ++i)
        EXPECT_EQ(Text(db, bills[i], F::QdxZm_XmBm), QString::fromUtf8(codes[i])) << i;
    // The codes were drawn in a cancelled cache: the project's store hands out 2 next.
    QString prefix = QStringLiteral("010101001");
    EXPECT_EQ(fd->QdSeq()->GetNextSeqIn(prefix, nullptr), 2);
}

TEST_F(ZtbExportTest, TenderAndHighestPriceListsPairRowForRow)
{
    SmallProject();
    b->DwGc(b->DxGc(QStringLiteral("无清单")), QStringLiteral("x"));
    QTemporaryDir out;
    const QString zbPath = out.filePath(QStringLiteral("a.xml"));
    const QString xjPath = out.filePath(QStringLiteral("b.xml"));
    QString hint;
    ASSERT_TRUE(ZtbExportFiles(*fd, {zbPath + u'|' + xjPath, {zpkZgXj, zpkZb}, {}}, context, hint));
    auto zb = CreateZtbDataModule(zpkZb, TZtbWording::General);
    auto xj = CreateZtbDataModule(zpkZgXj, TZtbWording::General);
    ReadInto(*zb, zbPath);
    ReadInto(*xj, xjPath);
    EXPECT_EQ(Text(*zb, First(*zb, C::DataRoot), F::DataRoot_WjLx), u"ZBQD");
    EXPECT_EQ(Text(*xj, First(*xj, C::DataRoot), F::DataRoot_WjLx), u"ZGXJQD");
    const std::pair<C, F> numbered[] = {{C::DxGc, F::DxGc_XhGuid}, {C::DwGc, F::DwGc_XhGuid},
        {C::ZyQd, F::ZyQd_XhGuid}, {C::QdxZm, F::QdxZm_XhGuid}, {C::XmTz, F::XmTz_XhGuid}, {C::GcNr, F::GcNr_XhGuid}};
    for (const auto& [cls, field] : numbered) {
        const std::vector<TSFRowItem*> a = RowsOf(*zb, cls), c = RowsOf(*xj, cls);
        ASSERT_EQ(a.size(), c.size());
        ASSERT_FALSE(a.empty());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(Text(*zb, a[i], field), Text(*xj, c[i], field));
            EXPECT_EQ(Text(*zb, a[i], field).size(), 38);
        }
    }
    // A single project in no group carries FF.
    EXPECT_EQ(Text(*zb, First(*zb, C::DxGc), F::DxGc_XhGuid).mid(22, 2), u"FF");
    // The priced list's own rows have identifiers of their own.
    EXPECT_FALSE(RowsOf(*xj, C::ZhDjZcMx).empty());
    EXPECT_FALSE(context.Guids.contains(Text(*xj, First(*xj, C::ZhDjZcMx), F::ZhDjZcMx_XhGuid)));
}

// ---- the export call

TEST_F(ZtbExportTest, RefusesBeforeWritingAnything)
{
    SmallProject();
    QTemporaryDir out;
    const QString a = out.filePath(QStringLiteral("a.xml"));
    struct Case {
        QString To;
        std::vector<TZtbExportKind> Kinds;
        const char* Message;
    };
    const Case cases[] = {
        {a, {zpkZb, zpkTb}, "导出文件名的个数少于导出的文件种类！"},
        {a + u'|' + out.filePath(QStringLiteral("x?.xml")), {zpkZb, zpkTb}, "非法文件名！"},
        {out.filePath(QStringLiteral("d*/x.xml")), {zpkZb}, "非法文件名！"},
        {out.filePath(QStringLiteral("x\t.xml")), {zpkZb}, "非法文件名！"},
        {a, {zpkZgXj}, "招标工程导出最高投标限价清单时须同时导出招标清单！"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExportError(c.To, c.Kinds), QString::fromUtf8(c.Message)) << c.To.toStdString();
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty()) << c.To.toStdString();
    }
    QString hint;
    EXPECT_FALSE(ZtbExportFiles(*fd, {a, {}, {}}, context, hint));
    EXPECT_TRUE(hint.isEmpty());
}

TEST_F(ZtbExportTest, FailedSetLeavesEarlierFilesAsTheyWere)
{
    SmallProject();
    QTemporaryDir out;
    const QString a = out.filePath(QStringLiteral("a.xml"));
    WriteBytes(a, "previous tender list");
    // The second target's folder does not exist: nothing of the set is put in place.
    const QString missing = out.filePath(QStringLiteral("missing/b.xml"));
    EXPECT_FALSE(ExportError(a + u'|' + missing, {zpkZb, zpkTb}).isEmpty());
    EXPECT_EQ(FileBytes(a), QByteArray("previous tender list"));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList {QStringLiteral("a.xml")});
    // A failure while building writes nothing either.
    b->Set(fd->sdFile().FindObject(QStringLiteral("#Tbr"), true), {{P().GcGkXm.SValue, QString(101, u'x')}});
    EXPECT_EQ(ExportError(a + u'|' + out.filePath(QStringLiteral("b.xml")), {zpkZb, zpkTb}),
        u"超长字段值：投标人超过100。");
    EXPECT_EQ(FileBytes(a), QByteArray("previous tender list"));
}

// An export killed before it put its file in place leaves the file it wrote beside the target
// ("<name>.tmp~") or, killed sooner, that file's own temporary (".<name>.tmp~.<random>.tmp"); the
// next export to the target removes both, since no living export holds them.
TEST_F(ZtbExportTest, NextExportRemovesWhatAKilledOneLeft)
{
    SmallProject(fwkTb);
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("bid.tbqd"));
    WriteBytes(path + QStringLiteral(".tmp~"), "half a bid list");
    WriteBytes(out.filePath(QStringLiteral(".bid.tbqd.tmp~.0badf00d.tmp")), "half a bid list");
    QString hint;
    ASSERT_TRUE(ZtbExportFiles(*fd, {path, {zpkTb}, {}}, context, hint));
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("bid.tbqd")});
}

TEST_F(ZtbExportTest, WaterWorksNamesAreEnciphered)
{
    SmallProject(fwkTb);
    QTemporaryDir out;
    for (const char* name : {"t.SlTb", "t.sltb", "t.xml"}) {
        const QString path = out.filePath(QString::fromUtf8(name));
        QString hint;
        ASSERT_TRUE(ZtbExportFiles(*fd, {path, {zpkTb}, {}}, context, hint));
        const bool plain = FileBytes(path).startsWith("<?xml");
        EXPECT_EQ(plain, QByteArray(name) == "t.xml") << name;
        auto db = CreateZtbDataModule(zpkTb, TZtbWording::General);
        ReadInto(*db, path);
        EXPECT_EQ(RowsOf(*db, C::QdxZm).size(), 1u) << name;
    }
}

// The export of the small project, with a fixed time and fake machine identifiers, equals the
// committed file. A missing golden file is written when TENVORA_UPDATE_GOLDEN is set.
TEST_F(ZtbExportTest, GoldenExports)
{
    const std::pair<TFileWorkKind, TZtbExportKind> cases[] = {{fwkZb, zpkZb}, {fwkTb, zpkTb}, {fwkZb, zpkZgXj}};
    for (const auto& [work, kind] : cases) {
        TearDown();
        SetUp();
        SmallProject(work);
        QTemporaryDir out;
        const QString names[] = {QStringLiteral("builder_zbqd.xml"), QStringLiteral("builder_tbqd.xml"),
            QStringLiteral("builder_zgxjqd.xml")};
        const QString name = names[int(kind)];
        QString hint;
        std::vector<TZtbExportKind> kinds {kind};
        QString to = out.filePath(name);
        if (kind == zpkZgXj) {
            kinds = {zpkZb, zpkZgXj};
            to = out.filePath(QStringLiteral("zb.xml")) + u'|' + to;
        }
        ASSERT_TRUE(ZtbExportFiles(*fd, {to, kinds, {}}, context, hint));
        const QString golden = FixturePath(QStringLiteral("golden/") + name);
        const QByteArray bytes = FileBytes(out.filePath(name));
        if (!QFile::exists(golden) && qEnvironmentVariableIsSet("TENVORA_UPDATE_GOLDEN"))
            WriteBytes(golden, bytes);
        EXPECT_EQ(bytes, FileBytes(golden)) << name.toStdString();
    }
}

// The document tool reads the written bid list by node paths.
TEST_F(ZtbExportTest, DocumentSideReadsTheBidList)
{
    SmallProject(fwkTb);
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("bid.tbqd"));
    QString hint;
    ASSERT_TRUE(ZtbExportFiles(*fd, {path, {zpkTb}, {}}, context, hint));
    doctest::HandlerDoc doc;
    doc.Load(QStringLiteral(R"(
        <项 数据项代码="NAME" TBQD="项目基本信息\工程名称"/>
        <项 数据项代码="CODE" TBQD="项目基本信息\工程报建号"/>
        <项 数据项代码="BIDDER" TBQD="清单文件编制属性信息\投标清单编制信息\投标人"/>
        <项 数据项代码="TOTAL" TBQD="清单文件编制属性信息\投标清单编制信息\投标-投标总价"/>)"));
    doc.fs.setContent(QStringLiteral("/t/bid.tbqd"), FileBytes(path));
    QString errMsg;
    ASSERT_TRUE(doc.h->LoadFromTBQD(QStringLiteral("/t/bid.tbqd"), nullptr, errMsg)) << errMsg.toStdString();
    EXPECT_EQ(doc.Stored("NAME"), u"滨江路小学扩建工程");
    EXPECT_EQ(doc.Stored("CODE"), u"2301000123");
    EXPECT_EQ(doc.Stored("BIDDER"), u"某建设集团");
    EXPECT_EQ(doc.Stored("TOTAL").toDouble(), 1234.5);
}

TEST_F(ZtbExportTest, BidFileKeepsTheTendersCopyInformation)
{
    // A reused single project imported from a tender: the second copy's rows take number,
    // identifier, name and code from the copy information, in document order. When the rows
    // run out, the rest get identifiers of their own and a warning names them.
    for (const bool complete : {true, false}) {
        TearDown();
        SetUp();
        Project(fwkTb);
        AddZtbOverview(*b);
        TSFRowItem* dx = b->DxGc(QStringLiteral("1#楼"));
        b->Set(dx, {{P().DxGc.Fys, 2}, {P().DxGc.Xh, 1}, {P().DxGc.Guid, QStringLiteral("{T-DX}")}});
        TSFRowItem* dw = b->Set(b->DwGc(dx, QStringLiteral("建筑工程")),
            {{P().DwGc.Xh, QStringLiteral("1")}, {P().DwGc.Guid, QStringLiteral("{T-DW}")}});
        TSFRowItem* fb = b->Set(Division(dw, QStringLiteral("土方"), int(ztbTj)),
            {{P().Fb.Xh, 1}, {P().Fb.Guid, QStringLiteral("{T-FB}")}});
        TSFRowItem* qd = b->Qd(fb, QStringLiteral("010101001001"),
            {.Mc = QStringLiteral("平整场地"), .OrigBh = QStringLiteral("010101001"), .Sl = 1});
        b->Set(qd, {{P().Qd.Xh, 7}, {P().Qd.Guid, QStringLiteral("{T-QD}")}});
        Norm(qd, 1, {{P().De.Clf, 5.0}});
        const auto& x = P().DxGcExtractInfo;
        auto info = [&](const char* xh, const char* mc, const char* guid, const char* qdBh) {
            b->AddTo(dx, P().DxGc.DxGcExtInfo, ClassId::DxGcExtractInfo,
                {{x.Xh, QString::fromUtf8(xh)}, {x.Mc, QString::fromUtf8(mc)}, {x.Guid, QString::fromUtf8(guid)},
                    {x.QdBh, QString::fromUtf8(qdBh)}});
        };
        info("1", "1#楼 -1", "{T-DX}", "");
        info("2", "1#楼 -2", "{C-DX}", "");
        info("1", "", "{C-DW}", "");
        info("1", "", "{C-FB}", "");
        if (complete)
            info("5", "", "{C-QD}", "010101001002");

        auto tb = Build(zpkTb);
        TdmlZtb& db = tb->Db();
        const std::vector<TSFRowItem*> singles = RowsOf(db, C::DxGc);
        ASSERT_EQ(singles.size(), 2u);
        EXPECT_EQ(Text(db, singles[0], F::DxGc_XhGuid), u"{T-DX}");
        EXPECT_EQ(Text(db, singles[0], F::DxGc_DxGcMc), u"1#楼 -1");
        EXPECT_EQ(Text(db, singles[1], F::DxGc_XhGuid), u"{C-DX}");
        EXPECT_EQ(Text(db, singles[1], F::DxGc_DxGcXh), u"2");
        EXPECT_EQ(Text(db, singles[1], F::DxGc_DxGcMc), u"1#楼 -2");
        EXPECT_EQ(Text(db, RowsOf(db, C::DwGc)[1], F::DwGc_XhGuid), u"{C-DW}");
        EXPECT_EQ(Text(db, RowsOf(db, C::ZyQd)[1], F::ZyQd_XhGuid), u"{C-FB}");
        const std::vector<TSFRowItem*> bills = RowsOf(db, C::QdxZm);
        ASSERT_EQ(bills.size(), 2u);
        EXPECT_EQ(Text(db, bills[0], F::QdxZm_XhGuid), u"{T-QD}");
        EXPECT_EQ(Text(db, bills[0], F::QdxZm_QdxZmXh), u"7");
        if (complete) {
            EXPECT_EQ(Text(db, bills[1], F::QdxZm_XhGuid), u"{C-QD}");
            EXPECT_EQ(Text(db, bills[1], F::QdxZm_QdxZmXh), u"5");
            EXPECT_EQ(Text(db, bills[1], F::QdxZm_XmBm), u"010101001002");
            EXPECT_TRUE(tb->OutXmlInfo().isEmpty());
        } else {
            const QString guid = Text(db, bills[1], F::QdxZm_XhGuid);
            EXPECT_EQ(guid.size(), 38);
            EXPECT_NE(guid, u"{T-QD}");
            EXPECT_TRUE(tb->OutXmlInfo().contains(guid)) << tb->OutXmlInfo().toStdString();
        }
    }
}

TEST_F(ZtbExportTest, WaterWorksEquipmentDivision)
{
    struct Case {
        int DivisionZy;
        const char* Error;
    };
    const Case cases[] = {{int(ztbSw), ""}, {int(ztbTj), "工程中不允许设置多专业：水务工程。"}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Project(fwkZb, 1);
        AddZtbOverview(*b);
        TSFRowItem* dw = b->DwGc(b->DxGc(QStringLiteral("泵站")), QStringLiteral("土建"));
        b->Qd(Division(dw, QStringLiteral("泵房"), c.DivisionZy), QStringLiteral("010101001001"),
            {.Mc = QStringLiteral("平整场地"), .Sl = 1});
        const auto& e = P().SlSb;
        b->AddTo(dw, P().DwGc.SlSb, ClassId::SlSb,
            {{e.Mc, QStringLiteral("水泵")}, {e.Dw, QStringLiteral("台")}, {e.Gg, QStringLiteral("DN200")}, {e.Sl, 2.0},
                {e.QdBh, QStringLiteral("500101001001")}});
        EXPECT_EQ(BuildError(zpkZb), QString::fromUtf8(c.Error));
        if (*c.Error != 0)
            continue;
        auto zb = Build(zpkZb);
        TdmlZtb& db = zb->Db();
        const std::vector<TSFRowItem*> lists = RowsOf(db, C::ZyQd);
        ASSERT_EQ(lists.size(), 2u);
        EXPECT_EQ(Text(db, lists[1], F::ZyQd_QdMc), u"【水利工程-设备专用分部】");
        EXPECT_EQ(Text(db, lists[1], F::ZyQd_ZyLb), u"水务工程");
        EXPECT_EQ(Text(db, lists[1], F::ZyQd_QdXh), u"2");
        TSFRowItem* bill = RowsOf(db, C::QdxZm)[1];
        // A tender list draws a new code of the equipment prefix.
        EXPECT_EQ(Text(db, bill, F::QdxZm_XmBm), u"50B001");
        EXPECT_EQ(Text(db, bill, F::QdxZm_XmMc), u"水泵");
        EXPECT_EQ(Text(db, bill, F::QdxZm_QdxZmXh), u"2");
        ASSERT_EQ(bill->Count() > 0, true);
        TSFRowItem* feature = bill->GetChildren(0);
        EXPECT_EQ(Text(db, feature, F::XmTz_XmTzXh), u"2");
        EXPECT_EQ(Text(db, feature, F::XmTz_XmTzMc), u"规格");
        EXPECT_EQ(Text(db, feature, F::XmTz_XmTzNr), u"DN200");
        EXPECT_EQ(RowsOf(db, C::XmTz).size(), 2u);
    }
}

TEST_F(ZtbExportTest, TenderMaterialsGiveProvisionalPrices)
{
    TSFRowItem* qd = SmallProject();
    Resource(qd, int(dgkCl), QStringLiteral("C002"), QStringLiteral("钢筋"), 0.5, 4000.25, 1 << int(gmZbCl));
    b->Set(fd->sdFile().FindObject(QStringLiteral("C002"), true), {{P().Glj.FbCgFs, int(fcfGkZb)}, {P().Glj.FbCgr, int(fcYf)}});
    QTemporaryDir out;
    QString hint;
    const QString zbPath = out.filePath(QStringLiteral("a.xml")), xjPath = out.filePath(QStringLiteral("b.xml"));
    ASSERT_TRUE(ZtbExportFiles(*fd, {zbPath + u'|' + xjPath, {zpkZb, zpkZgXj}, {}}, context, hint));
    auto zb = CreateZtbDataModule(zpkZb, TZtbWording::General);
    auto xj = CreateZtbDataModule(zpkZgXj, TZtbWording::General);
    ReadInto(*zb, zbPath);
    ReadInto(*xj, xjPath);
    const std::vector<TSFRowItem*> prices = RowsOf(*zb, C::ClZgjMx);
    ASSERT_EQ(prices.size(), 1u);
    TSFRowItem* p = prices[0];
    EXPECT_EQ(p->SFParent()->SFParent()->SFParent()->SFParent()->SFClassDef(), zb->Class(C::DwGc));
    EXPECT_EQ(Text(*zb, p, F::ClZgjMx_Xh), u"1");
    EXPECT_EQ(Text(*zb, p, F::ClZgjMx_Mc), u"钢筋");
    EXPECT_DOUBLE_EQ(p->GetPropAsFloat(zb->Field(F::ClZgjMx_Hj)), 2000.13);
    EXPECT_EQ(Text(*zb, p, F::ClZgjMx_XmQdBh), u"010101001001");
    EXPECT_EQ(Text(*zb, p, F::ClZgjMx_QdZmXhGuid), Text(*zb, First(*zb, C::QdxZm), F::QdxZm_XhGuid));
    EXPECT_EQ(Text(*zb, p, F::ClZgjMx_FbCgFs), u"公开招标");
    EXPECT_EQ(Text(*zb, p, F::ClZgjMx_FbCgr), u"乙方");
    // The tender list's details hold the tender material only, with its provisional price.
    const std::vector<TSFRowItem*> details = RowsOf(*zb, C::ZyRcjMx);
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(Text(*zb, details[0], F::ZyRcjMx_RcjMc), u"钢筋");
    EXPECT_DOUBLE_EQ(details[0]->GetPropAsFloat(zb->Field(F::ZyRcjMx_RcjZgj)), 4000.25);
    // The highest-price list repeats both identifiers.
    ASSERT_EQ(RowsOf(*xj, C::ClZgjMx).size(), 1u);
    EXPECT_EQ(Text(*xj, RowsOf(*xj, C::ClZgjMx)[0], F::ClZgjMx_XhGuid), Text(*zb, p, F::ClZgjMx_XhGuid));
    const std::vector<TSFRowItem*> xjDetails = RowsOf(*xj, C::ZyRcjMx);
    ASSERT_EQ(xjDetails.size(), 4u);
    EXPECT_EQ(Text(*xj, xjDetails[2], F::ZyRcjMx_XhGuid), Text(*zb, details[0], F::ZyRcjMx_XhGuid));
}


// ---- the project's entry points

TEST_F(ZtbExportTest, EntryPointsWriteTheChosenKindsAndRefuseAnUnsavedBimExport)
{
    SmallProject();
    TFileDataHelperForZtb entries(*fd);
    QTemporaryDir out;
    const QString zbPath = out.filePath(QStringLiteral("a.xml"));
    const QString xjPath = out.filePath(QStringLiteral("b.xml"));
    QString hint = QStringLiteral("old");
    // The names go to the kinds in the order tender, bid, highest price, whatever the set says.
    ASSERT_TRUE(entries.Ztb_Export(zbPath + u'|' + xjPath, TZtbExportKinds{zpkZgXj, zpkZb}, hint));
    auto zb = CreateZtbDataModule(zpkZb, TZtbWording::General);
    auto xj = CreateZtbDataModule(zpkZgXj, TZtbWording::General);
    ReadInto(*zb, zbPath);
    ReadInto(*xj, xjPath);
    EXPECT_EQ(Text(*zb, First(*zb, C::DataRoot), F::DataRoot_WjLx), u"ZBQD");
    EXPECT_EQ(Text(*xj, First(*xj, C::DataRoot), F::DataRoot_WjLx), u"ZGXJQD");

    hint = QStringLiteral("old");
    EXPECT_FALSE(entries.Ztb_Export(out.filePath(QStringLiteral("c.xml")), TZtbExportKinds{}, hint));
    EXPECT_TRUE(hint.isEmpty());
    EXPECT_FALSE(QFile::exists(out.filePath(QStringLiteral("c.xml"))));

    // The built project was never saved: the BIM export refuses it and writes nothing.
    ASSERT_TRUE(fd->sdFile().Edited());
    const QString bimPath = out.filePath(QStringLiteral("bim.xml"));
    EXPECT_FALSE(entries.Ztb_ExportBim(bimPath, hint));
    EXPECT_EQ(hint, QStringLiteral("请在文件保存后导出数据！"));
    EXPECT_FALSE(QFile::exists(bimPath));
}

} // namespace ztb_export_test
} // namespace exchange
