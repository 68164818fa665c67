// The cost groups of the exchange export: lump-sum and unit-price measures, other items, the
// statutory fees and taxes with their warnings, the water-works equipment list, and the
// failures that end an export.
#include "biz/file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uFloatRound.h"
#include "uMachineIds.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Measures.h"
#include "uPricingProjectBuilder_Resources.h"
#include "uZtbCsExporter.h"
#include "uZtbData.h"
#include "uZtbExporter.h"
#include "ztb_export_helpers.h"

#include <gtest/gtest.h>

namespace exchange {
namespace ztb_cs_export_test {
namespace {

using C = TZtbClass;
using F = TZtbField;

// Measure codes that begin with "X" are refused.
class TPrefixChecker final : public IDataChecker {
public:
    QString CheckAsZjCsXmBh(TSFRowItem*, const QString& value) override
    {
        return value.startsWith(u'X') ? QStringLiteral("措施项目编码不合法") : QString();
    }
};

struct ZtbCsExportTest : PricingProjectTest {
    TFileDataImpRegistry registry = MakeRegistry();
    std::unique_ptr<TdmlZtb> ztb;
    TSFRowItem* gclQd = nullptr;
    TZtbCsExportContext ctx;
    QStringList warnings;
    int guids = 0;
    int billCounterResets = 0;
    QStringList divisions; // names of the divisions handed to the division writer
    QStringList bills; // codes of the bills handed to the bill writer
    int collectedCalls = 0;

    static TFileDataImpRegistry MakeRegistry()
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        r.Register<TFileDataSlot::DataChecker>(
            [](TFileDataHandler&) { return std::make_shared<TPrefixChecker>(); });
        return r;
    }

    std::unique_ptr<TFileDataHandler> Project(TFileWorkKind workKind, int qdGf = 0)
    {
        TPricingGroupValues values;
        values.WorkKind = workKind;
        values.QdGf = qdGf;
        return NewProject(QStringLiteral("cs.kys"), values, &registry);
    }

    // A fresh exchange dataset down to the bill list, and a context whose identifiers are G1,
    // G2 ... and whose division and bill writers add a named row and record the call.
    void OpenDataset(TZtbExportKind kind, TZtbWording wording = TZtbWording::General, bool sl2024 = false)
    {
        ztb = CreateZtbDataModule(kind, wording);
        ztb->Init();
        TSFRowItem* zw = Add(Add(ztb->RootRow(), C::DataRoot), C::Zw);
        gclQd = Add(zw, C::GclQd);
        ctx = {};
        guids = 0;
        ctx.Kind = kind;
        ctx.Sl2024 = sl2024;
        ctx.NewGuid = [this](bool) { return QStringLiteral("G%1").arg(++guids); };
        ctx.ResetBillCounter = [this] { ++billCounterResets; };
        ctx.WriteDivision = [this](TSFRowItem* parent, TSFRowItem* fb, int& counter) {
            ++counter;
            const QString mc = fb->GetPropAsString(fb->GetFieldByName(QStringLiteral("Mc")));
            divisions << mc;
            Set(Add(parent, C::ZyQd), F::ZyQd_QdMc, mc);
        };
        ctx.WriteBill = [this](TSFRowItem* parent, TSFRowItem* qd) {
            const QString bh = qd->GetPropAsString(qd->GetFieldByName(QStringLiteral("Bh")));
            bills << bh;
            Set(Add(parent, C::QdxZm), F::QdxZm_XmBm, bh);
        };
        ctx.FillCollectedClZgj = [this](TSFRowItem*) { ++collectedCalls; };
        ctx.Warnings = &warnings;
    }

    TSFRowItem* Add(TSFRowItem* parent, C cls) { return parent->Add(ztb->Class(cls)); }
    void Set(TSFRowItem* row, F field, const QString& value)
    {
        ztb->sd.Edit(row);
        row->SetPropAsString(ztb->Field(field), value);
        ztb->sd.Post();
    }
    // The exchange rows of a single project and of a unit project, named.
    TSFRowItem* ExDxGc(const QString& mc)
    {
        TSFRowItem* row = Add(gclQd, C::DxGc);
        Set(row, F::DxGc_DxGcMc, mc);
        return row;
    }
    TSFRowItem* ExDwGc(const QString& mc)
    {
        TSFRowItem* row = Add(ExDxGc(QStringLiteral("单项")), C::DwGc);
        Set(row, F::DwGc_DwGcMc, mc);
        return row;
    }

    // The tree below an exchange row: "Class Field=value ..." lines of every non-empty value
    // (0 and False left out), fields sorted, indented by depth.
    static void Dump(TSFRowItem* row, QStringList& out, const QString& indent)
    {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* c = row->GetChildren(i);
            TSFClass* cls = c->SFClassDef();
            QStringList values;
            for (int k = 0; k < cls->Count(); ++k) {
                auto* field = static_cast<TSFRowField*>(cls->Fields(k));
                const QString text = c->GetPropAsString(field);
                if (!text.isEmpty() && text != QStringLiteral("0") && text != QStringLiteral("False"))
                    values << field->FieldName() + u'=' + text;
            }
            values.sort();
            out << indent + cls->DefName() + (values.isEmpty() ? QString() : u' ' + values.join(u' '));
            Dump(c, out, indent + QStringLiteral("  "));
        }
    }
    static QStringList Dump(TSFRowItem* row)
    {
        QStringList out;
        Dump(row, out, {});
        return out;
    }
    static QStringList Lines(std::initializer_list<const char*> lines)
    {
        QStringList out;
        for (const char* line : lines)
            out << QString::fromUtf8(line);
        return out;
    }
};

// ---- measures

// Lump-sum measures: categories by kind, nameless rows hidden with everything below them, nested
// rows sharing their category's counter, refused codes left out, and the priced fields only in
// priced lists. A bid file keeps the tender's numbers and identifiers; a tender list numbers anew.
TEST_F(ZtbCsExportTest, LumpSumMeasuresFollowTheCategoriesAndTheKindOfList)
{
    struct Case {
        const char* what;
        TFileWorkKind workKind;
        TZtbExportKind kind;
        QStringList expected;
    };
    const Case cases[] = {
        {"bid list of a bid file", fwkTb, zpkTb,
            Lines({"CsXm", "  ZjCsXm", "    AqWmCsXm",
                "      ZjCsZm CsBm=011707001001 CsDw=项 CsFl=3.46 CsGzNr=围挡及场地硬化 CsHj=350.5 "
                "CsJsJc=分部分项人工费 CsMc=安全文明施工费 CsXh=1 CsYqMx=True XhGuid={A1}",
                "        ZjCsZm CsDw=项 CsHj=20 CsMc=环境保护 CsXh=1.1 XhGuid={A2}", "    QtCsXm",
                "      ZjCsZm CsBm=011707005001 CsDw=项 CsMc=冬雨季施工 CsXh=1 XhGuid=G1", "    QtCsXm",
                "  DjCsXm", "    ZyQd QdMc=脚手架"})},
        {"tender list of a tender file", fwkZb, zpkZb,
            Lines({"CsXm", "  ZjCsXm", "    AqWmCsXm",
                "      ZjCsZm CsBm=011707001001 CsDw=项 CsGzNr=围挡及场地硬化 CsMc=安全文明施工费 CsXh=1 "
                "CsYqMx=True XhGuid=G1",
                "        ZjCsZm CsDw=项 CsMc=环境保护 CsXh=2 XhGuid=G2", "    QtCsXm",
                "      ZjCsZm CsBm=011707005001 CsDw=项 CsMc=冬雨季施工 CsXh=1 XhGuid=G3", "    QtCsXm",
                "  DjCsXm", "    ZyQd QdMc=脚手架"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fd = Project(c.workKind);
        TPricingProjectBuilder b(*fd);
        const auto& x = fd->Fields().ZjCsXm;
        TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("1#楼")), QStringLiteral("土建"));
        TSFRowItem* aqWm = AddZjCsFl(b, dw, 0, QStringLiteral("安全文明施工"));
        TSFRowItem* item = b.Add(aqWm, ClassId::ZjCsXm,
            {{x.Mc, QStringLiteral("安全文明施工费")}, {x.Bh, QStringLiteral("011707001001")},
                {x.Xh, QStringLiteral("1")}, {x.Guid, QStringLiteral("{A1}")},
                {x.JsJcDys, QStringLiteral("分部分项人工费")}, {x.Fl, 3.456}, {x.Hj, 350.5},
                {x.GzNr, QStringLiteral("围挡及场地硬化")}, {x.YqMx, true}});
        b.Add(item, ClassId::ZjCsXm,
            {{x.Mc, QStringLiteral("环境保护")}, {x.Bh, QStringLiteral("X-refused")},
                {x.Xh, QStringLiteral("1.1")}, {x.Guid, QStringLiteral("{A2}")}, {x.Hj, 20.0}});
        // A nameless row is left out with the named row below it.
        TSFRowItem* nameless
            = b.Add(aqWm, ClassId::ZjCsXm, {{x.Bh, QStringLiteral("011707002001")}, {x.Hj, 10.0}});
        b.Add(nameless, ClassId::ZjCsXm, {{x.Mc, QStringLiteral("隐藏的子项")}, {x.Hj, 5.0}});
        b.Blank(aqWm, ClassId::ZjCsXm);
        // Other measures: one with a row and no identifier, one marked for export without rows,
        // one without either (left out); a category of an unknown kind is never written.
        TSFRowItem* qt = AddZjCsFl(b, dw, 1, QStringLiteral("其他措施"));
        b.Add(qt, ClassId::ZjCsXm,
            {{x.Mc, QStringLiteral("冬雨季施工")}, {x.Bh, QStringLiteral("011707005001")}});
        b.Set(AddZjCsFl(b, dw, 1, QStringLiteral("标记导出")), {{fd->Fields().ZjCsFl.Exported, true}});
        b.Add(AddZjCsFl(b, dw, 1, QStringLiteral("空分类")), ClassId::ZjCsXm, {{x.Hj, 7.0}});
        b.Add(AddZjCsFl(b, dw, 2, QStringLiteral("未知分类")), ClassId::ZjCsXm,
            {{x.Mc, QStringLiteral("不写")}});
        // Unit-price measures: only divisions with a coded bill item reach the division writer.
        TSFRowItem* scaffold = b.Fb(b.DjCs(dw), QStringLiteral("0117"), QStringLiteral("脚手架"));
        b.Qd(scaffold, QStringLiteral("011701001001"), {.Mc = QStringLiteral("综合脚手架"), .Sl = 100});
        b.Qd(b.Fb(b.DjCs(dw), QStringLiteral("0118"), QStringLiteral("无编码")), {},
            {.Mc = QStringLiteral("临时")});

        OpenDataset(c.kind);
        guids = 0;
        billCounterResets = 0;
        divisions.clear();
        TSFRowItem* exDw = ExDwGc(QStringLiteral("土建"));
        TZtbCsExporter exporter(*fd, *ztb, ctx);
        TSFRowItem* csXm = exporter.ExportCs(exDw, dw);
        ASSERT_EQ(csXm->SFClassDef(), ztb->Class(C::CsXm));
        QStringList all = Dump(exDw);
        EXPECT_EQ(all, c.expected);
        EXPECT_EQ(divisions, QStringList {QStringLiteral("脚手架")});
        EXPECT_EQ(billCounterResets, 1);
    }
}

// A level without content, or whose measures node is empty, gets the group row alone; a single
// project's and the project's measures are their aggregates.
TEST_F(ZtbCsExportTest, MeasuresOfSingleProjectsAndEmptyLevels)
{
    auto fd = Project(fwkTb);
    TPricingProjectBuilder b(*fd);
    const auto& x = fd->Fields().ZjCsXm;
    TSFRowItem* dx = b.DxGc(QStringLiteral("1#楼"));
    b.DwGc(dx, QStringLiteral("土建"));
    TSFRowItem* cat = b.Add(b.ZjCs(dx), ClassId::ZjCsFl, {{fd->Fields().ZjCsFl.Lb, 0}});
    b.Add(cat, ClassId::ZjCsXm,
        {{x.Mc, QStringLiteral("单项安全文明施工")}, {x.Xh, QStringLiteral("7")},
            {x.Guid, QStringLiteral("{D7}")}, {x.Hj, 12.0}});
    TSFRowItem* emptyDx = b.DxGc(QStringLiteral("空单项"));

    OpenDataset(zpkTb);
    TZtbCsExporter exporter(*fd, *ztb, ctx);
    TSFRowItem* exDx = ExDxGc(QStringLiteral("1#楼"));
    exporter.ExportCs(exDx, dx);
    EXPECT_EQ(Dump(exDx),
        Lines({"CsXm", "  ZjCsXm", "    AqWmCsXm",
            "      ZjCsZm CsDw=项 CsHj=12 CsMc=单项安全文明施工 CsXh=7 XhGuid={D7}"}));
    TSFRowItem* exEmpty = ExDxGc(QStringLiteral("空单项"));
    exporter.ExportCs(exEmpty, emptyDx);
    EXPECT_EQ(Dump(exEmpty), Lines({"CsXm"}));
}

// ---- other items

struct OtherItems {
    TSFRowItem* dw;
    TSFRowItem* qtXm;
};

// A unit project with every kind of other item of a general file.
OtherItems BuildOtherItems(TFileDataHandler& fd, TPricingProjectBuilder& b)
{
    const auto& f = fd.Fields();
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("1#楼")), QStringLiteral("土建"));
    TSFRowItem* qtXm = AddQtXm(b, dw);
    TSFRowItem* zlJe = AddQtXmFl(b, qtXm, 0, QStringLiteral("暂列金额"));
    b.Add(zlJe, ClassId::ZlJe,
        {{f.ZlJe.Mc, QStringLiteral("暂列金额")}, {f.ZlJe.Dw, QStringLiteral("项")}, {f.ZlJe.Je, 5000.0},
            {f.ZlJe.Bz, QStringLiteral("备用")}, {f.ZlJe.Xh, 1}, {f.ZlJe.Guid, QStringLiteral("{Z1}")}});
    b.Add(zlJe, ClassId::ZlJe, {{f.ZlJe.Dw, QStringLiteral("项")}}); // no name, no amount
    b.Blank(zlJe, ClassId::ZlJe);
    b.Add(zlJe, ClassId::ZlJe, {{f.ZlJe.Je, 300.0}}); // an amount without a name is written

    TSFRowItem* zgj = AddQtXmFl(b, qtXm, 1, QStringLiteral("暂估价"));
    b.Add(zgj, ClassId::ZgjXxFl, {{f.ZgjXxFl.Lb, 0}, {f.ZgjXxFl.Mc, QStringLiteral("材料暂估价")}});
    TSFRowItem* zyGc
        = b.Add(zgj, ClassId::ZgjXxFl, {{f.ZgjXxFl.Lb, 1}, {f.ZgjXxFl.Mc, QStringLiteral("专业工程暂估价")}});
    b.Add(zyGc, ClassId::ZyGcZgj,
        {{f.ZyGcZgj.Mc, QStringLiteral("幕墙工程")}, {f.ZyGcZgj.GcSx, int(ztbTj)}, {f.ZyGcZgj.Hj, 80000.0},
            {f.ZyGcZgj.FbCgFs, int(fcfGkZb)}, {f.ZyGcZgj.FbCgr, int(fcYf)}, {f.ZyGcZgj.Xh, 1},
            {f.ZyGcZgj.Guid, QStringLiteral("{P1}")}});
    // A water-works specialty in a file without a special version is written as water works; a
    // specialty text wins over the number.
    b.Add(zyGc, ClassId::ZyGcZgj,
        {{f.ZyGcZgj.Mc, QStringLiteral("泵站")}, {f.ZyGcZgj.GcSx, int(ztbSlBz)}, {f.ZyGcZgj.Hj, 100.0}});
    b.Add(zyGc, ClassId::ZyGcZgj,
        {{f.ZyGcZgj.Mc, QStringLiteral("钢结构")}, {f.ZyGcZgj.GcSxStr, QStringLiteral("  钢结构专业 ")},
            {f.ZyGcZgj.GcSx, int(ztbAz)}, {f.ZyGcZgj.Hj, 1.0}});
    b.Add(zyGc, ClassId::ZyGcZgj, {{f.ZyGcZgj.GcSx, int(ztbTj)}}); // no name, no amount

    TSFRowItem* jrg = AddQtXmFl(b, qtXm, 2, QStringLiteral("计日工"));
    TSFRowItem* labour = AddJrg(b, jrg, int(dgkRg), 8, 150);
    b.Set(labour,
        {{f.Jrg.Dw, QStringLiteral("工日")}, {f.Jrg.Hj, 1200.0}, {f.Jrg.Bm, QStringLiteral("R001")},
            {f.Jrg.Xh, 1}, {f.Jrg.Guid, QStringLiteral("{J1}")}});
    b.Add(jrg, ClassId::Jrg,
        {{f.Jrg.Dw, QStringLiteral("台班")}, {f.Jrg.Lx, int(dgkJx)}}); // no name, no quantity

    TSFRowItem* fwf = AddQtXmFl(b, qtXm, 3, QStringLiteral("总承包服务费"));
    b.Add(fwf, ClassId::ZcbFwf,
        {{f.ZcbFwf.Mc, QStringLiteral("发包人发包专业工程")}, {f.ZcbFwf.XmJz, 100000.0},
            {f.ZcbFwf.Nr, QStringLiteral("协调管理")}, {f.ZcbFwf.Fl, 1.5}, {f.ZcbFwf.Je, 1500.0},
            {f.ZcbFwf.Xh, 1}, {f.ZcbFwf.Guid, QStringLiteral("{F1}")}});
    b.Add(fwf, ClassId::ZcbFwf, {{f.ZcbFwf.Je, 20.0}}); // neither name nor content
    return {dw, qtXm};
}

// Every group of other items in a bid list of a bid file: skipped rows, kept identifiers, the
// counters of each group, specialty names, resource-kind names and the procurement names.
TEST_F(ZtbCsExportTest, OtherItemsOfABidList)
{
    auto fd = Project(fwkTb);
    TPricingProjectBuilder b(*fd);
    const OtherItems items = BuildOtherItems(*fd, b);

    OpenDataset(zpkTb);
    TSFRowItem* exDw = ExDwGc(QStringLiteral("土建"));
    TZtbCsExporter exporter(*fd, *ztb, ctx);
    exporter.ExportQtXm(exDw, items.dw);
    EXPECT_EQ(Dump(exDw),
        Lines({"QtXm", "  ZlJe", "    ZlJeMx Bz=备用 Dw=项 Je=5000 Mc=暂列金额 Xh=1 XhGuid={Z1}",
            "    ZlJeMx Je=300 Xh=2 XhGuid=G1", "  ZgjXx", "    ClZgj", "    ZyGcZgj",
            "      ZyGcZgjMx FbCgFs=公开招标 FbCgr=乙方 GcSx=房屋建筑与装饰工程 Hj=80000 Mc=幕墙工程 Xh=1 "
            "XhGuid={P1}",
            "      ZyGcZgjMx GcSx=水务工程 Hj=100 Mc=泵站 Xh=2 XhGuid=G2",
            "      ZyGcZgjMx GcSx=钢结构专业 Hj=1 Mc=钢结构 Xh=3 XhGuid=G3", "  Jrg",
            "    JrgMx Dw=工日 Hj=1200 Lx=人工 Mc=计日工 Sl=8 Xh=1 XhGuid={J1} ZhDj=150", "  ZCbFwf",
            "    ZCbFwfMx Fl=1.5 Je=1500 Jz=100000 Mc=发包人发包专业工程 Nr=协调管理 Xh=1 XhGuid={F1}"}));
    EXPECT_TRUE(warnings.isEmpty());
    // A bid file lists its own material rows; the rows collected from bills are for other files.
    EXPECT_EQ(collectedCalls, 0);
}

// A tender list leaves out the prices of day work and the service fee and takes the material
// provisional prices collected from the bills.
TEST_F(ZtbCsExportTest, OtherItemsOfATenderListCarryNoPrices)
{
    auto fd = Project(fwkZb);
    TPricingProjectBuilder b(*fd);
    const OtherItems items = BuildOtherItems(*fd, b);

    OpenDataset(zpkZb);
    TSFRowItem* exDw = ExDwGc(QStringLiteral("土建"));
    TZtbCsExporter(*fd, *ztb, ctx).ExportQtXm(exDw, items.dw);
    const QStringList dump = Dump(exDw);
    EXPECT_TRUE(dump.contains(QStringLiteral("    JrgMx Dw=工日 Lx=人工 Mc=计日工 Sl=8 Xh=1 XhGuid=G6")))
        << dump.join(u'\n').toStdString();
    EXPECT_TRUE(dump.contains(
        QStringLiteral("    ZCbFwfMx Jz=100000 Mc=发包人发包专业工程 Nr=协调管理 Xh=1 XhGuid=G7")))
        << dump.join(u'\n').toStdString();
    EXPECT_EQ(collectedCalls, 1);
}

// The material provisional prices of a bid file: only rows with a bill code, each numbered on
// its own, the amount rounded from price and quantity, the bill's number and identifier kept,
// the procurement values by name. (In a project the rows show their linked summary row's values;
// here the test gives them.)
TEST_F(ZtbCsExportTest, MaterialProvisionalPricesOfABidFile)
{
    auto fd = Project(fwkTb);
    TPricingProjectBuilder b(*fd);
    const auto& m = fd->Fields().ClZgjMx;
    using TShown = QHash<TSFRowField*, TSVariant>;
    auto shown = std::make_shared<QHash<TSFRowItem*, TShown>>();
    for (TSFRowField* field : {m.Mc, m.Gg, m.Dw, m.Dj, m.Sl, m.FbCgFs, m.FbCgr})
        field->OnCalcField
            = [shown](TSFRowItem* row, TSFRowField* self) { return shown->value(row).value(self); };
    const OtherItems items = BuildOtherItems(*fd, b);
    TSFRowItem* cl = fd->QtXmImp()->FindFl(items.dw, zxlClZgj);
    ASSERT_NE(cl, nullptr);
    TSFRowItem* steel = b.Add(cl, ClassId::ClZgjMx,
        {{m.QdBh, QStringLiteral("010515001001")}, {m.GljHzId, 17}, {m.QdZmXh, 3},
            {m.QdZmGuid, QStringLiteral("{Q3}")}});
    shown->insert(steel,
        {{m.Mc, TSVariant(QStringLiteral("钢筋"))}, {m.Gg, TSVariant(QStringLiteral("HRB400"))},
            {m.Dw, TSVariant(QStringLiteral("t"))}, {m.Dj, TSVariant(4321.555)}, {m.Sl, TSVariant(2.5)},
            {m.FbCgFs, TSVariant(int(fcfYqZb))}, {m.FbCgr, TSVariant(int(fcJf))}});
    TSFRowItem* uncoded = b.Add(cl, ClassId::ClZgjMx, {{m.GljHzId, 18}});
    shown->insert(uncoded, {{m.Mc, TSVariant(QStringLiteral("无清单编号"))}, {m.Dj, TSVariant(1.0)}});
    TSFRowItem* cement = b.Add(cl, ClassId::ClZgjMx,
        {{m.QdBh, QStringLiteral("010515001001")}, {m.GljHzId, 19}, {m.Xh, QStringLiteral("4")},
            {m.Guid, QStringLiteral("{M4}")}});
    shown->insert(cement,
        {{m.Mc, TSVariant(QStringLiteral("水泥"))}, {m.Dj, TSVariant(0.335)}, {m.Sl, TSVariant(3.0)}});

    OpenDataset(zpkTb);
    TSFRowItem* exDw = ExDwGc(QStringLiteral("土建"));
    TZtbCsExporter(*fd, *ztb, ctx).ExportQtXm(exDw, items.dw);
    QStringList dump = Dump(exDw);
    dump = dump.mid(dump.indexOf(QStringLiteral("    ClZgj")), 3);
    EXPECT_EQ(dump,
        Lines({"    ClZgj",
            "      ClZgjMx Dj=4321.555 Dw=t FbCgFs=邀请招标 FbCgr=甲方 Gg=HRB400 Hj=10803.89 Mc=钢筋 "
            "QdZmXh=3 "
            "QdZmXhGuid={Q3} Sl=2.5 Xh=1 XhGuid=G2 XmQdBh=010515001001",
            "      ClZgjMx Dj=0.335 Hj=1.01 Mc=水泥 Sl=3 Xh=4 XhGuid={M4} XmQdBh=010515001001"}));
}

// Outside bid files the bill writer has already collected the material provisional prices under
// the level's other items: those rows are taken over in the order of the categories, not doubled.
TEST_F(ZtbCsExportTest, OtherItemsTakeOverTheCollectedMaterialPrices)
{
    auto fd = Project(fwkZb);
    TPricingProjectBuilder b(*fd);
    const OtherItems items = BuildOtherItems(*fd, b);

    OpenDataset(zpkZb);
    TSFRowItem* exDw = ExDwGc(QStringLiteral("土建"));
    Add(exDw, C::FbFx);
    TSFRowItem* collected = Add(Add(Add(Add(exDw, C::QtXm), C::ZgjXx), C::ClZgj), C::ClZgjMx);
    Set(collected, F::ClZgjMx_Mc, QStringLiteral("钢筋"));
    TZtbCsExporter exporter(*fd, *ztb, ctx);
    exporter.ExportCs(exDw, items.dw);
    exporter.ExportQtXm(exDw, items.dw);
    QStringList groups;
    for (int i = 0; i < exDw->Count(); ++i)
        groups << exDw->GetChildren(i)->SFClassDef()->DefName();
    EXPECT_EQ(groups, (QStringList {QStringLiteral("FbFx"), QStringLiteral("CsXm"), QStringLiteral("QtXm")}));
    const QStringList dump = Dump(exDw->GetChildren(2));
    QStringList outline;
    for (const QString& line : dump)
        if (!line.contains(u'='))
            outline << line;
    EXPECT_EQ(outline, Lines({"ZlJe", "ZgjXx", "  ClZgj", "  ZyGcZgj", "Jrg", "ZCbFwf"}));
    EXPECT_TRUE(dump.contains(QStringLiteral("    ClZgjMx Mc=钢筋"))) << dump.join(u'\n').toStdString();
}

// Separately quoted items exist only in water-works files: the coded bills of the category's
// division go to the bill writer; other items without that category get an empty group; a level
// without other items gets none.
TEST_F(ZtbCsExportTest, SeparatelyQuotedItemsOfWaterWorksFiles)
{
    struct Case {
        const char* what;
        int qdGf;
        QStringList expectedDlBj; // per unit: with the category, without it, without other items
        QStringList expectedBills;
    };
    const Case cases[] = {
        {"water works", 2, {QStringLiteral("DlBj|QdxZm"), QStringLiteral("DlBj|"), QStringLiteral("")},
            {QStringLiteral("500101001001")}},
        {"general", 0, {QStringLiteral(""), QStringLiteral(""), QStringLiteral("")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fd = Project(fwkZb, c.qdGf);
        TPricingProjectBuilder b(*fd);
        const auto& f = fd->Fields();
        TSFRowItem* dx = b.DxGc(QStringLiteral("泵站"));
        TSFRowItem* withDlBj = b.DwGc(dx, QStringLiteral("一"));
        TSFRowItem* fb = b.Fb(AddQtXmFl(b, AddQtXm(b, withDlBj), 4, QStringLiteral("独立报价")),
            QStringLiteral("01"), QStringLiteral("独立报价"));
        b.Qd(fb, QStringLiteral("500101001001"), {.Mc = QStringLiteral("临时工程"), .Sl = 1});
        b.Qd(fb, {}, {.Mc = QStringLiteral("无编码")});
        TSFRowItem* withoutDlBj = b.DwGc(dx, QStringLiteral("二"));
        b.Add(AddQtXmFl(b, AddQtXm(b, withoutDlBj), 0), ClassId::ZlJe, {{f.ZlJe.Mc, QStringLiteral("暂列")}});
        TSFRowItem* noItems = b.DwGc(dx, QStringLiteral("三"));
        AddQtXm(b, noItems);

        OpenDataset(zpkZb, c.qdGf ? TZtbWording::Water2018 : TZtbWording::General);
        bills.clear();
        TZtbCsExporter exporter(*fd, *ztb, ctx);
        QStringList got;
        for (TSFRowItem* dw : {withDlBj, withoutDlBj, noItems}) {
            TSFRowItem* qtXm = exporter.ExportQtXm(ExDwGc(QStringLiteral("单位")), dw);
            QString text;
            for (int i = 0; i < qtXm->Count(); ++i) {
                TSFRowItem* group = qtXm->GetChildren(i);
                if (group->SFClassDef() != ztb->Class(C::DlBj))
                    continue;
                text = QStringLiteral("DlBj|");
                for (int k = 0; k < group->Count(); ++k)
                    text += group->GetChildren(k)->SFClassDef()->DefName();
            }
            got << text;
        }
        EXPECT_EQ(got, c.expectedDlBj);
        EXPECT_EQ(bills, c.expectedBills);
    }
}

// Day work of a water-works file carries the resource code and the size and model (Gg).
TEST_F(ZtbCsExportTest, WaterWorksDayWorkCarriesCodeAndModel)
{
    auto fd = Project(fwkTb, 3);
    TPricingProjectBuilder b(*fd);
    const auto& f = fd->Fields();
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("泵站")), QStringLiteral("一"));
    TSFRowItem* row = AddJrg(b, AddQtXmFl(b, AddQtXm(b, dw), 2), int(dgkJx), 2, 800);
    b.Set(row,
        {{f.Jrg.Bm, QStringLiteral("J001")}, {f.Jrg.Gg, QStringLiteral("1m3")},
            {f.Jrg.Dw, QStringLiteral("台班")}, {f.Jrg.Hj, 1600.0}});

    OpenDataset(zpkTb, TZtbWording::Water2024, true);
    TSFRowItem* exDw = ExDwGc(QStringLiteral("一"));
    TZtbCsExporter(*fd, *ztb, ctx).ExportQtXm(exDw, dw);
    EXPECT_EQ(Dump(exDw),
        Lines({"QtXm", "  Jrg",
            "    JrgMx Bm=J001 Dw=台班 Hj=1600 JrgGgXh=1m3 Lx=机械 Mc=计日工 Sl=2 Xh=1 XhGuid=G1 ZhDj=800",
            "  DlBj"}));
}

// ---- failures

// Each failure ends the export with the user's text; the estimate without a specialty is added
// and posted before the failure.
TEST_F(ZtbCsExportTest, FailuresEndTheExportWithTheirText)
{
    struct Case {
        const char* what;
        std::function<void(TFileDataHandler&, TPricingProjectBuilder&, TSFRowItem* dw)> build;
        QString message;
        C postedClass; // the last row added, posted
    };
    const Case cases[] = {
        {"service fee with a blank name",
            [](TFileDataHandler& fd, TPricingProjectBuilder& b, TSFRowItem* dw) {
                b.Add(AddQtXmFl(b, AddQtXm(b, dw), 3), ClassId::ZcbFwf,
                    {{fd.Fields().ZcbFwf.Mc, QStringLiteral("  ")},
                        {fd.Fields().ZcbFwf.Nr, QStringLiteral("配合")}});
            },
            QStringLiteral("总承包服务费项目名称不能为空！"), C::ZCbFwf},
        {"service fee with content only",
            [](TFileDataHandler& fd, TPricingProjectBuilder& b, TSFRowItem* dw) {
                b.Add(AddQtXmFl(b, AddQtXm(b, dw), 3), ClassId::ZcbFwf,
                    {{fd.Fields().ZcbFwf.Nr, QStringLiteral("配合")}});
            },
            QStringLiteral("总承包服务费项目名称不能为空！"), C::ZCbFwf},
        {"specialist estimate without a specialty",
            [](TFileDataHandler& fd, TPricingProjectBuilder& b, TSFRowItem* dw) {
                TSFRowItem* zgj = AddQtXmFl(b, AddQtXm(b, dw), 1);
                TSFRowItem* zy = b.Add(zgj, ClassId::ZgjXxFl, {{fd.Fields().ZgjXxFl.Lb, 1}});
                b.Add(zy, ClassId::ZyGcZgj,
                    {{fd.Fields().ZyGcZgj.Mc, QStringLiteral("幕墙工程")},
                        {fd.Fields().ZyGcZgj.GcSxStr, QStringLiteral(" ")}, {fd.Fields().ZyGcZgj.Hj, 10.0}});
            },
            QStringLiteral("专业工程暂估价未设置专业：幕墙工程"), C::ZyGcZgjMx},
        {"bid material price not linked to a summary row",
            [](TFileDataHandler& fd, TPricingProjectBuilder& b, TSFRowItem* dw) {
                TSFRowItem* zgj = AddQtXmFl(b, AddQtXm(b, dw), 1);
                TSFRowItem* cl = b.Add(zgj, ClassId::ZgjXxFl, {{fd.Fields().ZgjXxFl.Lb, 0}});
                b.Add(cl, ClassId::ClZgjMx, {{fd.Fields().ClZgjMx.QdBh, QStringLiteral("010515001001")}});
            },
            QStringLiteral("请用原来的招标文件更新招标书后，再继续操作！"), C::ClZgj},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fd = Project(fwkTb);
        TPricingProjectBuilder b(*fd);
        TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("1#楼")), QStringLiteral("土建"));
        c.build(*fd, b, dw);
        OpenDataset(zpkTb);
        TSFRowItem* exDw = ExDwGc(QStringLiteral("土建"));
        QString message;
        try {
            TZtbCsExporter(*fd, *ztb, ctx).ExportQtXm(exDw, dw);
        } catch (const ECsExportError& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(ztb->sd.EditingObj(), nullptr);
        TSFRowItem* last = exDw;
        while (last->Count() > 0)
            last = last->GetChildren(last->Count() - 1);
        EXPECT_EQ(last->SFClassDef(), ztb->Class(c.postedClass));
        if (c.postedClass == C::ZyGcZgjMx) {
            EXPECT_EQ(last->GetPropAsString(ztb->Field(F::ZyGcZgjMx_Mc)), QStringLiteral("幕墙工程"));
        }
    }
}

// ---- statutory fees and taxes

// A level's fee table and template: statutory-fee rows gf100 (with gf110 and gf120 below it),
// gf200, gf300 and gf400, the tax row "sj", and the template's rates. The engine names fee rows
// after their template items; here the test names them.
void BuildFees(TFileDataHandler& fd, TPricingProjectBuilder& b, TSFRowItem* gc, const QString& rates)
{
    const auto& h = fd.Fields().Fyh;
    auto names = std::make_shared<QHash<TSFRowItem*, QStringList>>(); // code, export name, base
    for (int i = 0; i < 3; ++i) {
        TSFRowField* field = i == 0 ? h.Bh : i == 1 ? h.DcMc : h.JsJc;
        field->OnCalcField
            = [names, i](TSFRowItem* row, TSFRowField*) { return TSVariant(names->value(row).value(i)); };
    }
    TSFRowItem* mb = b.Set(b.FyMbb(gc, QStringLiteral("MB1"), QStringLiteral("模板")),
        {{fd.Fields().FyMbb.SyFw, QStringLiteral("-")}, {fd.Fields().FyMbb.FlList, rates}});
    TSFRowItem* fyb = b.Set(b.Fyb(gc), {{fd.Fields().Fyb.MbKey, mb->GetKey()}});
    auto fee = [&](TSFRowItem* parent, const char* bh, const char* dcMc, const char* jsJc, double jsz) {
        TSFRowItem* row = b.Set(b.Fyh(parent, QString::fromLatin1(bh)), {{h.Jsz, jsz}});
        names->insert(row, {QString::fromLatin1(bh), QString::fromUtf8(dcMc), QString::fromUtf8(jsJc)});
        return row;
    };
    TSFRowItem* sb = fee(fyb, "gf100", "社会保险费", "人工费", 300);
    fee(sb, "gf110", "管理人员社会保险费", "人工费", 100);
    fee(sb, "gf120", "生产工人社会保险费", "人工费", 200);
    fee(fyb, "gf200", "住房公积金", "人工费", 50);
    fee(fyb, "gf300", "工程排污费", "人工费", 8);
    fee(fyb, "gf400", "河道管理费", "人工费", 4);
    fee(fyb, "sj", "增值税", "税前工程造价", 900);
}

// Outside bid files the fee rows come from the template's rates and the fee table: entries with
// both a rate and a fee row, numbered from 1; zero rates and a missing tax rate become warnings
// prefixed with the level's name once.
TEST_F(ZtbCsExportTest, StatutoryFeesAndTaxesFromRatesWithWarnings)
{
    auto fd = Project(fwkZb, 2);
    TPricingProjectBuilder b(*fd);
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("1#楼"));
    // F8 is missing: the gf400 row is not written.
    BuildFees(*fd, b, dw, QStringLiteral("F3=1.5,F9=0,F10=0,F4=2.5,F2=0.1,F5=9"));

    OpenDataset(zpkZgXj, TZtbWording::Water2018);
    TSFRowItem* exDw = ExDwGc(QStringLiteral("1#楼"));
    TZtbCsExporter exporter(*fd, *ztb, ctx);
    exporter.ExportGf(exDw, dw);
    exporter.ExportSj(exDw, dw);
    EXPECT_EQ(Dump(exDw),
        Lines({"DwGcGfXm", "  GfXmMx Bm=gf110 Je=100 JsJc=人工费 Mc=管理人员社会保险费 Xh=1 XhGuid=G1",
            "  GfXmMx Bm=gf120 Je=200 JsJc=人工费 Mc=生产工人社会保险费 Xh=2 XhGuid=G2",
            "  GfXmMx Bm=gf200 Fl=2.5 Je=50 JsJc=人工费 Mc=住房公积金 Xh=3 XhGuid=G3",
            "  GfXmMx Bm=gf300 Fl=0.1 Je=8 JsJc=人工费 Mc=工程排污费 Xh=4 XhGuid=G4", "DwGcSjXm",
            "  SjXmMx Fl=9 Je=900 JsJc=税前工程造价 Mc=增值税 Xh=1 XhGuid=G5"}));
    EXPECT_EQ(warnings,
        (QStringList {QStringLiteral("1#楼管理人员规费为零!"), QStringLiteral("生产工人规费为零!")}));
}

// The warnings of zero or missing rates by level, and what a tender list leaves out.
TEST_F(ZtbCsExportTest, ZeroAndMissingRatesWarnByLevel)
{
    struct Case {
        const char* what;
        TZtbExportKind kind;
        const char* rates; // nullptr: the level has no fee table
        int level; // 0 unit, 1 single project, 2 project
        QStringList warnings;
        int gfRows;
        int sjRows;
    };
    const Case cases[] = {
        {"project without a tax rate", zpkZgXj, "F9=1,F10=1", 2, {QStringLiteral("工程项目税率为零!")}, 2, 0},
        {"single project with a zero tax rate", zpkZgXj, "F5=0", 1, {QStringLiteral("2#楼税率为零!")}, 0, 1},
        {"unit with zero pollution and river fees", zpkZb, "F2=0,F8=0,F5=9", 0,
            {QStringLiteral("1#楼工程排污费规费为零!"), QStringLiteral("河道管理费规费为零!")}, 2, 1},
        {"level without a fee table", zpkZgXj, nullptr, 0, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fd = Project(fwkZb, 2);
        TPricingProjectBuilder b(*fd);
        TSFRowItem* dx = b.DxGc(QStringLiteral("2#楼"));
        TSFRowItem* dw = b.DwGc(dx, QStringLiteral("1#楼"));
        TSFRowItem* gc = c.level == 0 ? dw : c.level == 1 ? dx : fd->QtGc();
        if (c.rates)
            BuildFees(*fd, b, gc, QString::fromLatin1(c.rates));

        OpenDataset(c.kind, TZtbWording::Water2018);
        warnings.clear();
        TSFRowItem* dest = c.level == 0 ? ExDwGc(QStringLiteral("1#楼"))
            : c.level == 1              ? ExDxGc(QStringLiteral("2#楼"))
                                        : gclQd;
        TZtbCsExporter exporter(*fd, *ztb, ctx);
        TSFRowItem* gf = exporter.ExportGf(dest, gc);
        TSFRowItem* sj = exporter.ExportSj(dest, gc);
        const C gfClass[] = {C::DwGcGfXm, C::DxGcGfXm, C::GcXmGfXm};
        const C sjClass[] = {C::DwGcSjXm, C::DxGcSjXm, C::GcXmSjXm};
        EXPECT_EQ(gf->SFClassDef(), ztb->Class(gfClass[c.level]));
        EXPECT_EQ(sj->SFClassDef(), ztb->Class(sjClass[c.level]));
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(gf->Count(), c.gfRows);
        EXPECT_EQ(sj->Count(), c.sjRows);
        for (int i = 0; i < gf->Count(); ++i) // a tender list carries no amounts
            EXPECT_EQ(gf->GetChildren(i)->GetPropAsString(ztb->Field(F::GfXmMx_Je)).isEmpty()
                    || gf->GetChildren(i)->GetPropAsFloat(ztb->Field(F::GfXmMx_Je)) == 0,
                c.kind == zpkZb);
    }
}

// A bid file repeats its own statutory-fee and tax rows with their identifiers; the social-
// insurance total goes without its amount, and only the first tax row is written.
TEST_F(ZtbCsExportTest, BidFilesRepeatTheirOwnFeeRows)
{
    auto fd = Project(fwkTb, 2);
    TPricingProjectBuilder b(*fd);
    const auto& f = fd->Fields();
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("1#楼"));
    BuildFees(*fd, b, dw, QStringLiteral("F3=1.5,F4=2.5,F5=9"));
    auto gfRow = [&](const char* xh, const char* guid, const char* bh, const char* mc, double fl) {
        b.AddTo(dw, f.DwGc.Gf, ClassId::GfXm,
            {{f.GfXm.Xh, QString::fromLatin1(xh)}, {f.GfXm.Guid, QString::fromLatin1(guid)},
                {f.GfXm.Bh, QString::fromLatin1(bh)}, {f.GfXm.ExtBh, QString::fromLatin1(bh)},
                {f.GfXm.Mc, QString::fromUtf8(mc)}, {f.GfXm.JsJc, QStringLiteral("人工费")},
                {f.GfXm.Fl, fl}});
    };
    gfRow("1", "{B1}", "gf100", "社会保险费", 1.5);
    gfRow("2", "{B2}", "gf200", "住房公积金", 2.5);
    for (const char* guid : {"{S1}", "{S2}"})
        b.AddTo(dw, f.DwGc.Sj, ClassId::SjXm,
            {{f.SjXm.Xh, QStringLiteral("1")}, {f.SjXm.Guid, QString::fromLatin1(guid)},
                {f.SjXm.Mc, QStringLiteral("增值税")}, {f.SjXm.JsJc, QStringLiteral("税前工程造价")},
                {f.SjXm.Fl, 9.0}});

    OpenDataset(zpkTb, TZtbWording::Water2018);
    TSFRowItem* exDw = ExDwGc(QStringLiteral("1#楼"));
    TZtbCsExporter(*fd, *ztb, ctx).ExportLevel(exDw, dw);
    QStringList dump = Dump(exDw);
    dump = dump.mid(dump.indexOf(QStringLiteral("DwGcGfXm")));
    EXPECT_EQ(dump,
        Lines({"DwGcGfXm", "  GfXmMx Bm=gf100 Fl=1.5 JsJc=人工费 Mc=社会保险费 Xh=1 XhGuid={B1}",
            "  GfXmMx Bm=gf200 Fl=2.5 Je=50 JsJc=人工费 Mc=住房公积金 Xh=2 XhGuid={B2}", "DwGcSjXm",
            "  SjXmMx Fl=9 Je=900 JsJc=税前工程造价 Mc=增值税 Xh=1 XhGuid={S1}"}));
    EXPECT_TRUE(warnings.isEmpty());
}

// The order of a level's groups, and statutory fees only in water-works files of the older form.
TEST_F(ZtbCsExportTest, LevelGroupsInOrderAndStatutoryFeesOnlyInOlderWaterWorksFiles)
{
    struct Case {
        const char* what;
        int qdGf;
        TZtbWording wording;
        bool sl2024;
        QStringList groups;
    };
    const Case cases[] = {
        {"water works 2018", 2, TZtbWording::Water2018, false,
            {QStringLiteral("CsXm"), QStringLiteral("QtXm"), QStringLiteral("DwGcGfXm"),
                QStringLiteral("DwGcSjXm")}},
        {"water works 2024", 2, TZtbWording::Water2024, true,
            {QStringLiteral("CsXm"), QStringLiteral("QtXm"), QStringLiteral("DwGcSjXm")}},
        {"general", 0, TZtbWording::General, false,
            {QStringLiteral("CsXm"), QStringLiteral("QtXm"), QStringLiteral("DwGcSjXm")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fd = Project(fwkZb, c.qdGf);
        TPricingProjectBuilder b(*fd);
        TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("1#楼"));
        BuildFees(*fd, b, dw, QStringLiteral("F9=1,F5=9"));
        OpenDataset(zpkZgXj, c.wording, c.sl2024);
        TSFRowItem* exDw = ExDwGc(QStringLiteral("1#楼"));
        TZtbCsExporter(*fd, *ztb, ctx).ExportLevel(exDw, dw);
        QStringList groups;
        for (int i = 0; i < exDw->Count(); ++i)
            groups << exDw->GetChildren(i)->SFClassDef()->DefName();
        EXPECT_EQ(groups, c.groups);
    }
}

// ---- water-works equipment

// The project's equipment rows with a name, numbered 1, 2, 3 through the list in a tender list
// (no prices); a bid list keeps the tender's numbers and carries the prices; a general file has
// no equipment list.
TEST_F(ZtbCsExportTest, ProjectEquipmentListOfWaterWorksFiles)
{
    struct Case {
        const char* what;
        TFileWorkKind workKind;
        TZtbExportKind kind;
        int qdGf;
        QStringList expected; // empty: no list
    };
    const Case cases[] = {
        {"tender list", fwkZb, zpkZb, 2,
            Lines({"GcSbXm",
                "  GcSbQdMx GgXh=DN200 JlDw=台 Mc=水泵 Pp=牌甲 QdxZmXh=1 Sl=2 XhGuid=G1 XmBm=SB-1 "
                "XmTzMs=立式 Zzs=厂甲",
                "  GcSbQdMx JlDw=台 Mc=闸门 QdxZmXh=2 Sl=1 XhGuid=G2",
                "  GcSbQdMx JlDw=套 Mc=启闭机 QdxZmXh=3 Sl=4 XhGuid=G3"})},
        {"bid list", fwkTb, zpkTb, 2,
            Lines({"GcSbXm",
                "  GcSbQdMx Dj=1500 GgXh=DN200 Hj=3000 JlDw=台 Mc=水泵 Pp=牌甲 QdxZmXh=5 Sl=2 XhGuid={E5} "
                "XmBm=SB-1 "
                "XmTzMs=立式 Zzs=厂甲",
                "  GcSbQdMx Dj=800 Hj=800 JlDw=台 Mc=闸门 QdxZmXh=2 Sl=1 XhGuid=G1",
                "  GcSbQdMx Dj=100 Hj=400 JlDw=套 Mc=启闭机 QdxZmXh=3 Sl=4 XhGuid=G2"})},
        {"general file", fwkZb, zpkZb, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fd = Project(c.workKind, c.qdGf);
        TPricingProjectBuilder b(*fd);
        const auto& s = fd->Fields().SlSb;
        TSFRowItem* list = AddSlSbFb(b, fd->QtGc());
        b.Set(AddSlSb(b, list, 2, 1500),
            {{s.Dw, QStringLiteral("台")}, {s.Gg, QStringLiteral("DN200")}, {s.SbBh, QStringLiteral("SB-1")},
                {s.Tz, QStringLiteral("立式")}, {s.Pp, QStringLiteral("牌甲")},
                {s.Zzs, QStringLiteral("厂甲")}, {s.Hj, 3000.0}, {s.QdXh, 5},
                {s.QdGuid, QStringLiteral("{E5}")}});
        b.Set(AddSlSb(b, list, 1, 800),
            {{s.Mc, QStringLiteral("闸门")}, {s.Dw, QStringLiteral("台")}, {s.Hj, 800.0}});
        b.Set(AddSlSb(b, list, 0, 0), {{s.Mc, QString()}, {s.Dw, QStringLiteral("台")}}); // no name
        b.Set(AddSlSb(b, list, 4, 100),
            {{s.Mc, QStringLiteral("启闭机")}, {s.Dw, QStringLiteral("套")}, {s.Hj, 400.0}});

        OpenDataset(c.kind, c.qdGf ? TZtbWording::Water2018 : TZtbWording::General);
        TSFRowItem* list2 = TZtbCsExporter(*fd, *ztb, ctx).ExportGcSb(gclQd);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(list2, nullptr);
            EXPECT_EQ(gclQd->Count(), 0);
            continue;
        }
        EXPECT_EQ(Dump(gclQd), c.expected);
    }
}

// ---- through the bill exporter

// The bill exporter bound to the cost-group writer: each level's groups in the file's order
// (the project's equipment list after the single projects), unit-price measure divisions with
// their bills, and the warnings in the exporter's information.
TEST_F(ZtbCsExportTest, TheBillExporterWritesEachLevelsGroupsInOrder)
{
    platform::FakeMachineIds ids;
    platform::ScopedMachineIds scoped(ids);
    struct Case {
        const char* what;
        int qdGf;
        QStringList dwGroups;
        QStringList gclQdGroups;
        QString info;
    };
    const Case cases[] = {
        {"general", 0,
            {QStringLiteral("FbFx"), QStringLiteral("CsXm"), QStringLiteral("QtXm"),
                QStringLiteral("DwGcSjXm")},
            {QStringLiteral("DxGc"), QStringLiteral("CsXm"), QStringLiteral("QtXm"),
                QStringLiteral("GcXmSjXm")},
            QStringLiteral("土建税率为零!\r工程项目税率为零!")},
        {"water works", 2,
            {QStringLiteral("FbFx"), QStringLiteral("CsXm"), QStringLiteral("QtXm"),
                QStringLiteral("DwGcSjXm")},
            {QStringLiteral("DxGc"), QStringLiteral("GcSbXm"), QStringLiteral("CsXm"), QStringLiteral("QtXm"),
                QStringLiteral("GcXmSjXm")},
            QStringLiteral("土建税率为零!\r工程项目税率为零!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fd = Project(fwkZb, c.qdGf);
        TPricingProjectBuilder b(*fd);
        const auto& f = fd->Fields();
        exchange_test::AddZtbOverview(b);
        TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("1#楼")), QStringLiteral("土建"));
        const int zy = c.qdGf ? int(ztbSw) : int(ztbTj);
        TSFRowItem* fb
            = b.Set(b.Fb(dw, QStringLiteral("01"), QStringLiteral("土石方")), {{f.Fb.ZtbKind, zy}});
        b.Qd(fb, QStringLiteral("010101001001"),
            {.Mc = QStringLiteral("平整场地"), .Dw = QStringLiteral("m2"), .Sl = 10});
        b.Add(AddZjCsFl(b, dw, 0), ClassId::ZjCsXm, {{f.ZjCsXm.Mc, QStringLiteral("安全文明施工费")}});
        TSFRowItem* scaffold
            = b.Set(b.Fb(b.DjCs(dw), QStringLiteral("0117"), QStringLiteral("脚手架")), {{f.Fb.ZtbKind, zy}});
        b.Qd(scaffold, QStringLiteral("011701001001"),
            {.Mc = QStringLiteral("综合脚手架"), .Dw = QStringLiteral("m2"), .Sl = 100});
        b.Add(AddQtXmFl(b, AddQtXm(b, dw), 0), ClassId::ZlJe,
            {{f.ZlJe.Mc, QStringLiteral("暂列金额")}, {f.ZlJe.Je, 100.0}});
        BuildFees(*fd, b, dw, QStringLiteral("F5=0"));
        BuildFees(*fd, b, fd->QtGc(), QStringLiteral("F9=1"));
        if (c.qdGf)
            AddSlSb(b, AddSlSbFb(b, fd->QtGc()), 1, 100);

        TZtbExportContext context;
        exchange_test::FixContext(context);
        TZtbExporter exporter(*fd, zpkZb, context);
        BindZtbCsExporter(exporter);
        ASSERT_TRUE(exporter.ExportData());
        TdmlZtb& db = exporter.Db();
        auto groups = [](TSFRowItem* row) {
            QStringList names;
            for (int i = 0; i < row->Count(); ++i)
                names << row->GetChildren(i)->SFClassDef()->DefName();
            return names;
        };
        const std::vector<TSFRowItem*> units = exchange_test::RowsOf(db, C::DwGc);
        ASSERT_EQ(units.size(), 1u);
        EXPECT_EQ(groups(units[0]), c.dwGroups);
        EXPECT_EQ(groups(db.GclQdRow()), c.gclQdGroups);
        const std::vector<TSFRowItem*> djCs = exchange_test::RowsOf(db, C::DjCsXm);
        ASSERT_EQ(djCs.size(), 1u); // the project itself has no measures
        ASSERT_EQ(djCs[0]->Count(), 1);
        TSFRowItem* zyQd = djCs[0]->GetChildren(0);
        EXPECT_EQ(exchange_test::Text(db, zyQd, F::ZyQd_QdMc), QStringLiteral("脚手架"));
        EXPECT_EQ(exchange_test::Text(db, zyQd, F::ZyQd_ZyLb), ZtbZyName(TZtbZy(zy)));
        ASSERT_EQ(zyQd->Count(), 1);
        EXPECT_EQ(
            exchange_test::Text(db, zyQd->GetChildren(0), F::QdxZm_XmBm), QStringLiteral("011701001001"));
        EXPECT_EQ(exchange_test::RowsOf(db, C::ZjCsZm).size(), 1u);
        EXPECT_EQ(exchange_test::RowsOf(db, C::ZlJeMx).size(), 1u);
        EXPECT_EQ(exporter.OutXmlInfo(), c.info);
    }
}

// Written through the bill exporter, the bills of unit-price measures are numbered from 1
// again in a list that numbers by counter, and a single project's first measure division gives
// that level its specialty (the level's own bills come first, so a unit project keeps the
// specialty of its first division of bills).
TEST_F(ZtbCsExportTest, BoundMeasureWriterRestartsBillNumbersAndSetsTheLevelSpecialty)
{
    auto fd = Project(fwkZb);
    TPricingProjectBuilder b(*fd);
    const auto& f = fd->Fields();
    exchange_test::AddZtbOverview(b);
    TSFRowItem* dx = b.DxGc(QStringLiteral("1#楼"));
    TSFRowItem* dw = b.DwGc(dx, QStringLiteral("土建"));
    TSFRowItem* fb = b.Set(b.Fb(dw, QStringLiteral("01"), QStringLiteral("土石方")), {{f.Fb.ZtbKind, int(ztbTj)}});
    b.Qd(fb, QStringLiteral("010101001001"), {.Mc = QStringLiteral("平整场地"), .Dw = QStringLiteral("m2"), .Sl = 10});
    b.Qd(fb, QStringLiteral("010101002001"), {.Mc = QStringLiteral("挖土方"), .Dw = QStringLiteral("m3"), .Sl = 20});
    b.Qd(fb, QStringLiteral("010101003001"), {.Mc = QStringLiteral("挖沟槽"), .Dw = QStringLiteral("m3"), .Sl = 30});
    TSFRowItem* scaffold
        = b.Set(b.Fb(b.DjCs(dw), QStringLiteral("0117"), QStringLiteral("脚手架")), {{f.Fb.ZtbKind, int(ztbAz)}});
    b.Qd(scaffold, QStringLiteral("011701001001"), {.Mc = QStringLiteral("综合脚手架"), .Dw = QStringLiteral("m2"), .Sl = 100});
    b.Qd(scaffold, QStringLiteral("011701002001"), {.Mc = QStringLiteral("外脚手架"), .Dw = QStringLiteral("m2"), .Sl = 50});
    TSFRowItem* dxMeasures
        = b.Set(b.Fb(b.DjCs(dx), QStringLiteral("0118"), QStringLiteral("大型机械")), {{f.Fb.ZtbKind, int(ztbSzTj)}});
    b.Qd(dxMeasures, QStringLiteral("011705001001"), {.Mc = QStringLiteral("大型机械进出场"), .Dw = QStringLiteral("台次"), .Sl = 1});
    BuildFees(*fd, b, dw, QStringLiteral("F5=0"));

    TZtbExportContext context;
    exchange_test::FixContext(context);
    TZtbExporter exporter(*fd, zpkZb, context);
    BindZtbCsExporter(exporter);
    // The level's specialty as the statutory fees and taxes of each level are written, after
    // its measures.
    std::vector<std::pair<QString, TZtbZy>> specialties;
    auto fees = exporter.OnWriteGfSj;
    exporter.OnWriteGfSj = [&](TZtbExporter& ex, TSFRowItem* gc, TSFRowItem* exRow, bool dxGc) {
        specialties.emplace_back(gc->SFClassDef()->DefName(), ex.CurrentGcZy());
        fees(ex, gc, exRow, dxGc);
    };
    ASSERT_TRUE(exporter.ExportData()) << exporter.OutXmlInfo().toStdString();
    TdmlZtb& db = exporter.Db();
    auto numbers = [&](TSFRowItem* zyQd) {
        QStringList xh;
        for (int i = 0; i < zyQd->Count(); ++i)
            xh << exchange_test::Text(db, zyQd->GetChildren(i), F::QdxZm_QdxZmXh);
        return xh;
    };
    const std::vector<TSFRowItem*> zyQds = exchange_test::RowsOf(db, C::ZyQd);
    ASSERT_EQ(zyQds.size(), 3u);
    EXPECT_EQ(numbers(zyQds[0]), QStringList({"1", "2", "3"}));
    EXPECT_EQ(exchange_test::Text(db, zyQds[1], F::ZyQd_QdMc), QStringLiteral("脚手架"));
    EXPECT_EQ(numbers(zyQds[1]), QStringList({"1", "2"}));
    EXPECT_EQ(exchange_test::Text(db, zyQds[2], F::ZyQd_QdMc), QStringLiteral("大型机械"));
    EXPECT_EQ(numbers(zyQds[2]), QStringList({"1"}));
    ASSERT_GE(specialties.size(), 2u);
    EXPECT_EQ(specialties[0], std::make_pair(QStringLiteral("DwGc"), ztbTj));
    EXPECT_EQ(specialties[1], std::make_pair(QStringLiteral("DxGc"), ztbSzTj));
}

} // namespace
} // namespace ztb_cs_export_test
} // namespace exchange
