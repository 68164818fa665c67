// The BIM-platform import into a pricing project: tender bills, project changes, progress
// payments and contract changes, and the refusals that leave the project as it was.
#include "bim_import_helpers.h"
#include "exchange_test_helpers.h"
#include "import_unit_helpers.h"
#include "uBimImporter.h"
#include "uCommaText.h"
#include "uPricingProjectBuilder.h"
#include "uSCommand.h"
#include "uSFDataSet.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace bim_import_cases {

using namespace bim_import_test;
using exchange::TBimImporter;
using file_schema::ClassId;

namespace {

// The error text of a call, empty when it raised nothing.
template <class F> QString ErrorOf(F&& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return exchange::ExceptionText(e);
    }
    return {};
}

const QString kTender = QStringLiteral("招标清单");
const QString kGcBg = QStringLiteral("工程变更");
const QString kProc = QStringLiteral("进度款支付");
const QString kPatch = QStringLiteral("合同变更");
const QString kFbList = QStringLiteral("分部分项专业工程清单");
const QString kCsList = QStringLiteral("措施项目专业工程清单");
const QString kTj = QStringLiteral("房屋建筑与装饰工程");

struct BimImportTest : PricingProjectTest {
    std::shared_ptr<TUnitTemplates> templates = std::make_shared<TUnitTemplates>();
    std::unique_ptr<TFileDataHandler> fd;

    void SetUp() override
    {
        host->Templates = templates;
        fd = NewProject(QStringLiteral("p.kys"), {.JjGf = jgk13Qd, .WorkKind = fwkZb}, &BizRegistry());
        AddOverviewItems(*fd);
    }

    QString File(const QString& name, const QString& text) { return WriteText(PathOf(name), text); }

    // The tender file of most cases: one single project with a unit project of two division
    // bills (one code base twice) and one measure bill, and a unit project of a specialty the
    // system does not know.
    QString TenderFile()
    {
        const QString features = QStringLiteral(
            "<项目特征描述><项目特征序号>1</项目特征序号><项目特征名称>混凝土强度等级</项目特征名称>"
            "<项目特征内容>C30</项目特征内容></项目特征描述>"
            "<工程内容><工程内容序号>1</工程内容序号><工程内容描述>浇筑</工程内容描述>"
            "<工程内容说明>含养护</工程内容说明></工程内容>");
        const QString fbFx = ZyList(kFbList, QStringLiteral("房屋建筑与装饰工程"),
            Bill(QStringLiteral("010501003001"), QStringLiteral("独立基础"), QStringLiteral("m3"),
                QStringLiteral("48.6"), QStringLiteral("0"), features)
                + Bill(QStringLiteral("010501003007"), QStringLiteral("条形基础"), QStringLiteral("10m3"),
                    QStringLiteral("0"), QStringLiteral("5")));
        const QString csXm = ZyList(kCsList, QStringLiteral("措施"),
            Bill(QStringLiteral("011701001001"), QStringLiteral("综合脚手架"), QStringLiteral("m2"),
                QStringLiteral("2400")));
        const QString units = Unit(QStringLiteral("建筑工程"), kTj, QStringLiteral("B-001"), fbFx, csXm)
            + Unit(QStringLiteral("未知专业"), QStringLiteral("建筑"), QStringLiteral("B-009"),
                ZyList(kFbList, QStringLiteral("x"), Bill(QStringLiteral("010101001001"), QStringLiteral("挖土"),
                                                         QStringLiteral("m3"), QStringLiteral("1"))));
        return File(QStringLiteral("tender.xml"), BimXml(kTender, TenderBody(Single(QStringLiteral("教学楼"), units))));
    }

    TSFRowItem* LastDxGc() { return ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc).last(); }
};

TEST_F(BimImportTest, TenderBillsBuildSingleAndUnitProjectsDivisionsAndBills)
{
    const int before = ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc).size();
    QString hint = QStringLiteral("old");
    ASSERT_TRUE(TBimImporter::ImportZbFile(TenderFile(), *fd, hint));
    EXPECT_EQ(hint, QString());

    // The project and compilation information.
    EXPECT_EQ(Str(fd->QtGc(), "Mc"), QStringLiteral("滨江路小学扩建工程"));
    EXPECT_EQ(OverviewValue(*fd, QStringLiteral("#GcBjh")), QStringLiteral("2301000123"));
    EXPECT_EQ(OverviewValue(*fd, QStringLiteral("#GcMc")), QStringLiteral("滨江路小学扩建工程"));
    EXPECT_EQ(OverviewValue(*fd, QStringLiteral("#Bdh")), QStringLiteral("BD-01"));
    EXPECT_EQ(OverviewValue(*fd, QStringLiteral("#ZbZbr")), QStringLiteral("某区教育局"));
    EXPECT_EQ(OverviewValue(*fd, QStringLiteral("#ZbZbDl")), QStringLiteral("某咨询公司"));

    // One new single project; the unit project of the unknown specialty is left out.
    const QList<TSFRowItem*> singles = ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc);
    ASSERT_EQ(singles.size(), before + 1);
    TSFRowItem* dx = singles.last();
    EXPECT_EQ(Str(dx, "Mc"), QStringLiteral("教学楼"));
    const QList<TSFRowItem*> units = ChildrenOf(*fd, dx, ClassId::DwGc);
    ASSERT_EQ(units.size(), 1);
    TSFRowItem* dw = units[0];
    EXPECT_EQ(Str(dw, "Mc"), QStringLiteral("建筑工程"));
    EXPECT_EQ(Str(dw, "GcMx"), QStringLiteral("B-001"));
    EXPECT_EQ(int(Num(dw, "ZtbKind")), int(ztbTj));
    EXPECT_EQ(int(Num(dw, "QdKind")), int(dgkTj));
    EXPECT_EQ(uint32_t(Num(dw, "ZtbKindSet")), uint32_t(1) << int(ztbTj));

    // The template's rows are gone: the division list holds the imported division only.
    TSFRowItem* fbFx = ChildrenOf(*fd, dw, ClassId::FbFx).value(0);
    const QList<TSFRowItem*> fbs = ChildrenOf(*fd, fbFx, ClassId::Fb);
    ASSERT_EQ(fbs.size(), 1);
    EXPECT_EQ(Str(fbs[0], "Mc"), QStringLiteral("房屋建筑与装饰工程"));
    EXPECT_EQ(int(Num(fbs[0], "ZtbKind")), int(ztbTj));

    // Codes: the first nine characters and the next free number; the full code stays in BimBh.
    struct TExpected {
        const char* Bh;
        const char* BimBh;
        const char* Mc;
        const char* Dw;
        double Sl;
        const char* SlExpr;
    };
    const TExpected expected[] = {
        {"010501003001", "010501003001", "独立基础", "m3", 48.6, "48.6"},
        // No quantity: the change quantity, the expression in the unit's amount.
        {"010501003002", "010501003007", "条形基础", "10m3", 5, "50"},
    };
    const QList<TSFRowItem*> bills = ChildrenOf(*fd, fbs[0], ClassId::Qd);
    ASSERT_EQ(bills.size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Str(bills[i], "Bh"), QString::fromUtf8(expected[i].Bh));
        EXPECT_EQ(Str(bills[i], "OrigBh"), QStringLiteral("010501003"));
        EXPECT_EQ(Str(bills[i], "BimBh"), QString::fromUtf8(expected[i].BimBh));
        EXPECT_EQ(Str(bills[i], "Mc"), QString::fromUtf8(expected[i].Mc));
        EXPECT_EQ(Str(bills[i], "Dw"), QString::fromUtf8(expected[i].Dw));
        EXPECT_DOUBLE_EQ(Num(bills[i], "Sl"), expected[i].Sl);
        EXPECT_EQ(Str(bills[i], "SlExpr"), QString::fromUtf8(expected[i].SlExpr));
    }
    // Features and work contents of the first bill.
    TSFRowItem* tzList = bills[0]->QueryAggObj(fd->Fields().Qd.XmTz);
    ASSERT_TRUE(tzList && tzList->Count() == 1);
    EXPECT_EQ(Str(tzList->GetChildren(0), "Mc"), QStringLiteral("混凝土强度等级"));
    EXPECT_EQ(Str(tzList->GetChildren(0), "Nr"), QStringLiteral("C30"));
    TSFRowItem* nrList = bills[0]->QueryAggObj(fd->Fields().Qd.GzNr);
    ASSERT_TRUE(nrList && nrList->Count() == 1);
    EXPECT_EQ(Str(nrList->GetChildren(0), "NrMs"), QStringLiteral("浇筑"));
    EXPECT_EQ(Str(nrList->GetChildren(0), "NrSm"), QStringLiteral("含养护"));

    // The measure list becomes a division of the unit-price measures.
    TSFRowItem* djCs = ChildrenOf(*fd, ChildrenOf(*fd, dw, ClassId::Cs).value(0), ClassId::DjCs).value(0);
    const QList<TSFRowItem*> csFbs = ChildrenOf(*fd, djCs, ClassId::Fb);
    ASSERT_EQ(csFbs.size(), 1);
    EXPECT_EQ(Str(csFbs[0], "Mc"), QStringLiteral("措施"));
    const QList<TSFRowItem*> csBills = ChildrenOf(*fd, csFbs[0], ClassId::Qd);
    ASSERT_EQ(csBills.size(), 1);
    EXPECT_EQ(Str(csBills[0], "Bh"), QStringLiteral("011701001001"));
    EXPECT_DOUBLE_EQ(Num(csBills[0], "Sl"), 2400);

    // The work is done: no flag, no held tasks, and the project has nothing left to calculate.
    EXPECT_FALSE(fd->Importting);
    EXPECT_FALSE(fd->sdFile().Tasks().DisableTask());
    EXPECT_FALSE(fd->sdFile().HaveUnFinishedTask());
}

TEST_F(BimImportTest, TheFirstBillCodeGivesTheUnitProjectsBillKind)
{
    struct TCase {
        const char* Code;
        TDeGljKind QdKind;
    };
    // Building works map by the two specialty digits: 01 general, 06 ..., 07 ...; a leading
    // "沪" or "措" is passed over.
    const TCase cases[] = {
        {"010101001001", dgkTj},
        {"060101001001", dgkKs},
        {"沪070101001001", dgkGzw},
        {"措060101001", dgkKs},
        {"990101001001", dgkTj}, // an unknown code: the specialty's first kind
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Code);
        const QString code = QString::fromUtf8(c.Code);
        const QString units = Unit(QStringLiteral("单位"), kTj, QStringLiteral("M"),
            ZyList(kFbList, QStringLiteral("清单"), Bill(code, QStringLiteral("项"), QStringLiteral("m"), QStringLiteral("1"))));
        QString hint;
        ASSERT_TRUE(TBimImporter::ImportGcBgFile(
            File(QStringLiteral("kind.xml"), BimXml(kGcBg, TenderBody(Single(QStringLiteral("单项"), units)))), *fd, hint));
        TSFRowItem* dw = ChildrenOf(*fd, LastDxGc(), ClassId::DwGc).value(0);
        EXPECT_EQ(int(Num(dw, "QdKind")), int(c.QdKind));
    }
}

TEST_F(BimImportTest, AProjectChangeAddsSingleProjectsAfterThoseThereAndNumbersOn)
{
    QString hint;
    ASSERT_TRUE(TBimImporter::ImportZbFile(TenderFile(), *fd, hint));
    const int singles = ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc).size();
    const QString overview = OverviewValue(*fd, QStringLiteral("#GcMc"));

    const QString units = Unit(QStringLiteral("附属工程"), kTj, QStringLiteral("B-101"),
        ZyList(kFbList, QStringLiteral("基础"),
            Bill(QStringLiteral("010501003001"), QStringLiteral("独立基础"), QStringLiteral("m3"), QStringLiteral("3"))));
    const QString body = QStringLiteral("<项目基本信息><工程名称>别的名称</工程名称></项目基本信息>"
                                        "<清单文件编制属性信息/><工程量清单>%1</工程量清单>")
                             .arg(Single(QStringLiteral("门卫室"), units));
    ASSERT_TRUE(TBimImporter::ImportGcBgFile(File(QStringLiteral("gcbg.xml"), BimXml(kGcBg, body)), *fd, hint));

    const QList<TSFRowItem*> after = ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc);
    ASSERT_EQ(after.size(), singles + 1);
    EXPECT_EQ(Str(after.last(), "Mc"), QStringLiteral("门卫室"));
    // The project information of a change is not read.
    EXPECT_EQ(OverviewValue(*fd, QStringLiteral("#GcMc")), overview);
    TSFRowItem* dw = ChildrenOf(*fd, after.last(), ClassId::DwGc).value(0);
    TSFRowItem* fb = ChildrenOf(*fd, ChildrenOf(*fd, dw, ClassId::FbFx).value(0), ClassId::Fb).value(0);
    TSFRowItem* qd = ChildrenOf(*fd, fb, ClassId::Qd).value(0);
    // Numbers 001 and 002 of the base were taken by the tender bills.
    EXPECT_EQ(Str(qd, "Bh"), QStringLiteral("010501003003"));
    EXPECT_EQ(Str(qd, "BimBh"), QStringLiteral("010501003001"));
}

// A project of one unit with a bill in the unit-price measures and bills in a division, each
// carrying a platform code.
struct BimProgressTest : BimImportTest {
    TSFRowItem* csQd = nullptr;
    TSFRowItem* fbQd = nullptr;
    TSFRowItem* other = nullptr;

    void SetUp() override
    {
        BimImportTest::SetUp();
        TPricingProjectBuilder b(*fd);
        const auto& q = fd->Fields().Qd;
        TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("单位"), {.ZtbKind = int(ztbTj)});
        TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"), QStringLiteral("分部"));
        // The division's bill comes first in the tree, the measure's first in the walk.
        fbQd = b.Qd(fb, QStringLiteral("010101001001"), {.Mc = QStringLiteral("挖土"), .Sl = 10});
        other = b.Qd(fb, QStringLiteral("010101002001"), {.Mc = QStringLiteral("填土"), .Sl = 20});
        TSFRowItem* csFb = b.Fb(b.DjCs(dw), QStringLiteral("2"), QStringLiteral("措施"));
        csQd = b.Qd(csFb, QStringLiteral("011701001001"), {.Mc = QStringLiteral("脚手架"), .Sl = 30});
        b.Set(fbQd, {{q.BimBh, QStringLiteral("A1")}, {q.SlExpr, QStringLiteral("10")}});
        b.Set(csQd, {{q.BimBh, QStringLiteral("A1")}, {q.SlExpr, QStringLiteral("30")}});
        b.Set(other, {{q.BimBh, QStringLiteral("B2")}, {q.SlExpr, QStringLiteral("20")}});
    }

    QString ProcFile(const QString& bills)
    {
        const QString units = Unit(QStringLiteral("单位"), kTj, QStringLiteral("M"), ZyList(kFbList, QStringLiteral("清单"), bills));
        return File(QStringLiteral("proc.xml"), BimXml(kProc, TenderBody(Single(QStringLiteral("单项"), units))));
    }
};

TEST_F(BimProgressTest, QuantitiesGoToTheFirstBillOfEachCodeAndUnknownCodesAreHinted)
{
    const QString file = ProcFile(Bill(QStringLiteral("A1"), QStringLiteral("x"), {}, QStringLiteral("12.5"))
        + Bill(QStringLiteral("ZZ9"), QStringLiteral("y"), {}, QStringLiteral("7"))
        + Bill(QStringLiteral("B2"), QStringLiteral("z"), {}, QStringLiteral("20")));
    QString hint;
    ASSERT_TRUE(TBimImporter::ImportProcFile(file, *fd, hint));
    // The measure's bill is met first in the walk (measures before divisions).
    EXPECT_DOUBLE_EQ(Num(csQd, "Sl"), 12.5);
    EXPECT_EQ(Str(csQd, "SlExpr"), QStringLiteral("12.5"));
    EXPECT_DOUBLE_EQ(Num(fbQd, "Sl"), 10);
    EXPECT_DOUBLE_EQ(Num(other, "Sl"), 20);
    EXPECT_EQ(CommaItems(hint, true), QStringList {QStringLiteral("未找到BIM编码为ZZ9的清单")});
    // The same file again changes nothing.
    const QString dump = DumpProject(*fd);
    ASSERT_TRUE(TBimImporter::ImportProcFile(file, *fd, hint));
    EXPECT_EQ(DumpProject(*fd), dump);
}

// A unit project of model "B-001" whose division list holds the division the change is
// imported beside.
struct BimPatchTest : BimImportTest {
    TSFRowItem* dw = nullptr;
    TSFRowItem* fb = nullptr;

    void SetUp() override
    {
        BimImportTest::SetUp();
        TPricingProjectBuilder b(*fd);
        dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("单位"), {.ZtbKind = int(ztbTj)});
        b.Set(dw, {{fd->Fields().DwGc.GcMx, QStringLiteral("B-001")}});
        fb = b.Fb(dw, QStringLiteral("1"), QStringLiteral("土建"));
        b.Qd(fb, QStringLiteral("010501003001"), {.Mc = QStringLiteral("独立基础"), .Sl = 3});
    }

    QString PatchFile(const QString& gcMxOld = QStringLiteral(" B-001 "), const QString& gcMx = QStringLiteral("B-002"))
    {
        const QString bills = Bill(QStringLiteral("010501003002"), QStringLiteral("条形基础"), QStringLiteral("m3"), {},
                                  QStringLiteral("12.5"))
            + Bill(QStringLiteral("010502001009"), QStringLiteral("矩形柱"), QStringLiteral("m3"), QStringLiteral("4"));
        return File(QStringLiteral("patch.xml"),
            BimXml(kPatch, TenderBody({}), QStringLiteral("1.0(2018)"),
                ChangeList(QStringLiteral("地下室变更"), gcMxOld, gcMx, bills)));
    }
    QList<TSFRowItem*> Divisions() { return ChildrenOf(*fd, fb->SFParent(), ClassId::Fb); }
};

TEST_F(BimPatchTest, AMatchingModelGetsAChangeDivisionAndASecondRunAddsNothing)
{
    QString hint;
    ASSERT_TRUE(TBimImporter::ImportPatchFile(PatchFile(), *fd, fb, hint));
    EXPECT_EQ(Str(dw, "GcMxOld"), QStringLiteral("B-001"));
    EXPECT_EQ(Str(dw, "GcMx"), QStringLiteral("B-002"));
    const QList<TSFRowItem*> divisions = Divisions();
    ASSERT_EQ(divisions.size(), 2);
    TSFRowItem* change = divisions[1];
    EXPECT_EQ(Str(change, "Mc"), QStringLiteral("地下室变更"));
    EXPECT_EQ(int(Num(change, "QzBh")), -1);
    EXPECT_EQ(Str(change, "GcMxOld"), QStringLiteral("B-001"));
    EXPECT_EQ(Str(change, "GcMx"), QStringLiteral("B-002"));
    EXPECT_EQ(int(Num(fb, "QzBh")), 0);
    const QList<TSFRowItem*> bills = ChildrenOf(*fd, change, ClassId::Qd);
    ASSERT_EQ(bills.size(), 2);
    // The builder draws no sequence numbers, so the change's bill takes its base's first.
    EXPECT_EQ(Str(bills[0], "Bh"), QStringLiteral("010501003001"));
    EXPECT_EQ(Str(bills[0], "BimBh"), QStringLiteral("010501003002"));
    EXPECT_DOUBLE_EQ(Num(bills[0], "Sl"), 12.5);
    EXPECT_EQ(Str(bills[1], "Bh"), QStringLiteral("010502001001"));
    EXPECT_DOUBLE_EQ(Num(bills[1], "Sl"), 4);

    // The same file again: the change division is found and holds every code already.
    const QString dump = DumpProject(*fd);
    ASSERT_TRUE(TBimImporter::ImportPatchFile(PatchFile(), *fd, fb, hint));
    EXPECT_EQ(DumpProject(*fd), dump);
    // Importing beside the change division itself finds it too.
    ASSERT_TRUE(TBimImporter::ImportPatchFile(PatchFile(), *fd, change, hint));
    EXPECT_EQ(DumpProject(*fd), dump);
}

TEST_F(BimPatchTest, ModelFaultsAreRefusedBeforeAnyRowChanges)
{
    struct TCase {
        const char* GcMxOld;
        const char* GcMx;
        const char* Message;
    };
    const TCase cases[] = {
        {"B-009", "B-002", "变更信息文件工程模型与当前工程不匹配！"},
        {"  ", "B-002", "变更信息文件【工程模型_变更前】无效！"},
        {"B-001", "", "变更信息文件【工程模型】无效！"},
    };
    const QString dump = DumpProject(*fd);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message);
        QString hint;
        const QString file = PatchFile(QString::fromUtf8(c.GcMxOld), QString::fromUtf8(c.GcMx));
        EXPECT_EQ(ErrorOf([&] { TBimImporter::ImportPatchFile(file, *fd, fb, hint); }), QString::fromUtf8(c.Message));
        EXPECT_EQ(DumpProject(*fd), dump);
    }
    // A file without a change list.
    const QString noList = File(QStringLiteral("nolist.xml"), BimXml(kPatch, TenderBody({})));
    QString hint;
    EXPECT_EQ(ErrorOf([&] { TBimImporter::ImportPatchFile(noList, *fd, fb, hint); }), QStringLiteral("文件信息不完整！"));
    EXPECT_EQ(DumpProject(*fd), dump);
}

TEST_F(BimImportTest, RefusedFilesLeaveTheProjectAsItWas)
{
    const QString dump = DumpProject(*fd);
    const QString units = Unit(QStringLiteral("单位"), kTj, QStringLiteral("M"),
        ZyList(kFbList, QStringLiteral("清单"), Bill(QStringLiteral("010101001001"), QStringLiteral("挖土"), QStringLiteral("m3"), QStringLiteral("1"))));
    const QString body = TenderBody(Single(QStringLiteral("单项"), units));
    struct TCase {
        const char* Name;
        QString Text;
        QString Message;
    };
    const QString wrongKind = QStringLiteral("错误的Xml文件类型或版本！");
    const TCase cases[] = {
        {"a progress file", BimXml(kProc, body), wrongKind},
        {"an older version", BimXml(kTender, body, QStringLiteral("1.0")), wrongKind},
        {"no version", BimXml(kTender, body, QString()), wrongKind},
        {"no body", QStringLiteral("<上海市工程量清单电子文件 文件类型=\"招标清单\" 版本号=\"1.0(2018)\"/>"),
            QStringLiteral("文件信息不完整！")},
        {"no bill list",
            BimXml(kTender, QStringLiteral("<项目基本信息><工程名称>x</工程名称></项目基本信息><清单文件编制属性信息/>")),
            QStringLiteral("文件信息不完整！")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QString hint;
        const QString error = ErrorOf([&] { TBimImporter::ImportZbFile(File(QStringLiteral("bad.xml"), c.Text), *fd, hint); });
        EXPECT_EQ(error, c.Message);
        EXPECT_EQ(DumpProject(*fd), dump);
        EXPECT_FALSE(fd->Importting);
        EXPECT_FALSE(fd->sdFile().Tasks().DisableTask());
    }
}

// A document type is skipped and its entities never expanded: the reference stays text.
TEST_F(BimImportTest, EntitiesOfADocumentTypeStayText)
{
    QString doctype = QStringLiteral("<!DOCTYPE lolz [<!ENTITY lol \"lol\">");
    for (int i = 1; i < 10; ++i)
        doctype += QStringLiteral("<!ENTITY lol%1 \"%2\">").arg(i).arg(QStringLiteral("&lol;").repeated(10));
    doctype += u']' + QStringLiteral(">");
    QString text = BimXml(kTender, TenderBody({}));
    text.replace(QStringLiteral("滨江路小学扩建工程"), QStringLiteral("&lol9;"));
    text.insert(text.indexOf(u'\n') + 1, doctype);
    QString hint;
    ASSERT_TRUE(TBimImporter::ImportZbFile(File(QStringLiteral("lol.xml"), text), *fd, hint));
    EXPECT_EQ(Str(fd->QtGc(), "Mc"), QStringLiteral("&lol9;"));
}

TEST_F(BimImportTest, AMissingOverviewItemIsNamed)
{
    auto other = NewProject(QStringLiteral("o.kys"), {.JjGf = jgk13Qd, .WorkKind = fwkZb}, &BizRegistry());
    AddOverviewItems(*other, QStringLiteral("#Bdh"));
    const QString dump = DumpProject(*other);
    QString hint;
    EXPECT_EQ(ErrorOf([&] { TBimImporter::ImportZbFile(TenderFile(), *other, hint); }), QStringLiteral("关键字查找失败：#Bdh"));
    EXPECT_EQ(DumpProject(*other), dump);
}

TEST_F(BimImportTest, AFailureHalfWayUndoesWhatWasImported)
{
    // The second unit project cannot be made: the first, with its bills, is already there.
    templates->FailFrom = 2;
    const QString fbFx = ZyList(kFbList, QStringLiteral("清单"),
        Bill(QStringLiteral("010101001001"), QStringLiteral("挖土"), QStringLiteral("m3"), QStringLiteral("1")));
    const QString singles = Single(QStringLiteral("一"), Unit(QStringLiteral("甲"), kTj, QStringLiteral("M"), fbFx))
        + Single(QStringLiteral("二"), Unit(QStringLiteral("乙"), kTj, QStringLiteral("M"), fbFx));
    const QString file = File(QStringLiteral("half.xml"), BimXml(kTender, TenderBody(singles)));
    for (const bool logging : {false, true}) {
        SCOPED_TRACE(logging);
        templates->Calls = 0;
        fd->sdFile().EnableLog = logging;
        const QString dump = DumpProject(*fd);
        QString hint;
        EXPECT_EQ(ErrorOf([&] { TBimImporter::ImportZbFile(file, *fd, hint); }), QStringLiteral("单位工程乙操作失败！"));
        EXPECT_EQ(DumpProject(*fd), dump);
        EXPECT_EQ(fd->sdFile().EnableLog, logging);
        EXPECT_FALSE(fd->sdFile().CmdMgr()->CanRedo());
        EXPECT_FALSE(fd->Importting);
    }
}

TEST_F(BimImportTest, AnImportIsOneUndoStep)
{
    TSFDataSet& ds = fd->sdFile();
    // Without an undo log the import leaves none behind.
    QString hint;
    ASSERT_TRUE(TBimImporter::ImportZbFile(TenderFile(), *fd, hint));
    EXPECT_FALSE(ds.EnableLog);
    EXPECT_FALSE(ds.CmdMgr()->CanUndo());

    auto logged = NewProject(QStringLiteral("u.kys"), {.JjGf = jgk13Qd, .WorkKind = fwkZb}, &BizRegistry());
    AddOverviewItems(*logged);
    logged->sdFile().EnableLog = true;
    const QString before = DumpProject(*logged);
    ASSERT_TRUE(TBimImporter::ImportZbFile(TenderFile(), *logged, hint));
    ASSERT_NE(DumpProject(*logged), before);
    ASSERT_TRUE(logged->sdFile().CmdMgr()->Undo());
    EXPECT_EQ(DumpProject(*logged), before);
    EXPECT_FALSE(logged->sdFile().CmdMgr()->CanUndo());
}

// An engineering change is one unit of work: refused at its last unit project, the project and
// its history stay as they were; accepted, one undo takes it back and one redo brings it again.
TEST_F(BimImportTest, AnEngineeringChangeIsOneUnitOfWork)
{
    QString hint;
    ASSERT_TRUE(TBimImporter::ImportZbFile(TenderFile(), *fd, hint));
    const QString fbFx = ZyList(kFbList, QStringLiteral("清单"),
        Bill(QStringLiteral("010101001001"), QStringLiteral("挖土"), QStringLiteral("m3"),
            QStringLiteral("1")));
    const QString singles
        = Single(QStringLiteral("一"), Unit(QStringLiteral("甲"), kTj, QStringLiteral("M"), fbFx))
        + Single(QStringLiteral("二"), Unit(QStringLiteral("乙"), kTj, QStringLiteral("M"), fbFx));
    const QString body = QStringLiteral("<项目基本信息><工程名称>别的名称</工程名称></项目基本信息>"
                                        "<清单文件编制属性信息/><工程量清单>%1</工程量清单>")
                             .arg(singles);
    const QString file = File(QStringLiteral("gcbg.xml"), BimXml(kGcBg, body));
    const auto change = [&](int failFrom) {
        templates->Calls = 0;
        templates->FailFrom = failFrom;
        return ErrorOf([&] { fd->ZtbImp()->Ztb_ImportBimGcBg(file, hint); });
    };
    exchange_test::ExpectImportIsOneUnitOfWork(
        *fd, [&] { return change(2); }, QStringLiteral("单位工程乙操作失败！"), [&] { return change(0); });
}

TEST_F(BimImportTest, ReadingFailuresPassThroughAndChangeNothing)
{
    const QString dump = DumpProject(*fd);
    const QString plain = TenderFile();

    // Over the size cap.
    {
        TBimImporter importer(fd.get(), plain);
        exchange::TExchangeSettings settings = importer.Db().Settings();
        settings.MaxFileSize = 64;
        importer.Db().ApplySettings(settings);
        const QString error = ErrorOf([&] { importer.ReadFromXml(); });
        EXPECT_TRUE(error.startsWith(QStringLiteral("Xml文件读取错误！\r"))) << error.toStdString();
    }
    // An enciphered file cut short: not a whole number of cipher blocks.
    {
        auto bim = exchange::NewBimDb();
        exchange_test::ReadInto(*bim, plain);
        const QString wrapped = PathOf(QStringLiteral("wrapped.xml"));
        exchange_test::WriteFrom(*bim, wrapped, true);
        QByteArray bytes = exchange_test::FileBytes(wrapped);
        bytes.chop(5);
        exchange_test::WriteBytes(wrapped, bytes);
        QString hint;
        EXPECT_EQ(ErrorOf([&] { TBimImporter::ImportZbFile(wrapped, *fd, hint); }),
            QStringLiteral("Xml文件读取错误！\r不可识别的Bim平台交互文件！\r密钥错误或文件已损坏！"));
    }
    // A missing file.
    {
        QString hint;
        EXPECT_TRUE(ErrorOf([&] { TBimImporter::ImportZbFile(PathOf(QStringLiteral("none.xml")), *fd, hint); })
                        .startsWith(QStringLiteral("Xml文件读取错误！")));
    }
    EXPECT_EQ(DumpProject(*fd), dump);

    // The whole enciphered file reads and imports.
    auto bim = exchange::NewBimDb();
    exchange_test::ReadInto(*bim, plain);
    const QString wrapped = PathOf(QStringLiteral("whole.xml"));
    exchange_test::WriteFrom(*bim, wrapped, true);
    QString hint;
    EXPECT_TRUE(TBimImporter::ImportZbFile(wrapped, *fd, hint));
}

// The host's progress indicator as the import drives it.
struct TRecordingProgress final : IBizProgress {
    bool Running = false;
    int Position = 0;
    QStringList Steps;
    QList<int> Values;
    int Ends = 0;
    bool IsProgressing() const override { return Running; }
    void BeginProgress(const QString&, bool) override { Running = true; }
    void SetStepName(const QString& name) override { Steps << name; }
    int GetValue() const override { return Position; }
    void SetValue(int value) override
    {
        Position = value;
        Values << value;
    }
    void PushStep(int) override { }
    void StepIt() override { }
    void PopStep() override { }
    void EndProgress() override
    {
        Running = false;
        ++Ends;
    }
};

TEST_F(BimImportTest, TheReadFillsTheIndicatorTo80AndTheBillsTheRest)
{
    auto progress = std::make_shared<TRecordingProgress>();
    host->Progress = progress;
    QString hint;
    ASSERT_TRUE(TBimImporter::ImportZbFile(TenderFile(), *fd, hint));
    EXPECT_EQ(progress->Steps, (QStringList {QStringLiteral("读取BIM平台招标信息文件"), QStringLiteral("导入BIM平台招标信息文件")}));
    ASSERT_FALSE(progress->Values.isEmpty());
    EXPECT_TRUE(std::is_sorted(progress->Values.begin(), progress->Values.end()));
    EXPECT_TRUE(progress->Values.contains(80));
    // Three of the file's four bills are imported (one unit project is left out): 80 + 3 * 20 / 4.
    EXPECT_EQ(progress->Values.last(), 95);
    EXPECT_EQ(progress->Ends, 1);
    EXPECT_FALSE(progress->Running);
}

// The exchange fixture of the platform's tender list, read through the entry point: its unit
// project, of a specialty the system knows, arrives with its model, its division and bill (code
// of nine characters and the next number, the full code kept) and its measure bill.
TEST_F(BimImportTest, TheExchangeFixtureBuildsItsUnitProjectWithItsBills)
{
    const int singles = ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc).size();
    QString hint;
    ASSERT_TRUE(TBimImporter::ImportZbFile(exchange_test::FixturePath(QStringLiteral("bim/tender_bills.xml")), *fd, hint));
    EXPECT_EQ(hint, QString());
    const QList<TSFRowItem*> after = ChildrenOf(*fd, fd->QtGc(), ClassId::DxGc);
    ASSERT_EQ(after.size(), singles + 1);
    EXPECT_EQ(Str(after.last(), "Mc"), QStringLiteral("教学楼"));
    EXPECT_EQ(OverviewValue(*fd, QStringLiteral("#ZbZbr")), QStringLiteral("某区教育局"));
    const QList<TSFRowItem*> units = ChildrenOf(*fd, after.last(), ClassId::DwGc);
    ASSERT_EQ(units.size(), 1);
    TSFRowItem* dw = units[0];
    EXPECT_EQ(Str(dw, "Mc"), QStringLiteral("建筑工程"));
    EXPECT_EQ(Str(dw, "GcMx"), QStringLiteral("B-001"));
    EXPECT_EQ(int(Num(dw, "ZtbKind")), int(ztbTj));
    const QList<TSFRowItem*> fbs = ChildrenOf(*fd, ChildrenOf(*fd, dw, ClassId::FbFx).value(0), ClassId::Fb);
    ASSERT_EQ(fbs.size(), 1);
    EXPECT_EQ(Str(fbs[0], "Mc"), QStringLiteral("房屋建筑与装饰工程"));
    EXPECT_EQ(int(Num(fbs[0], "ZtbKind")), int(ztbTj));
    const QList<TSFRowItem*> bills = ChildrenOf(*fd, fbs[0], ClassId::Qd);
    ASSERT_EQ(bills.size(), 1);
    EXPECT_EQ(Str(bills[0], "Bh"), QStringLiteral("010501003001"));
    EXPECT_EQ(Str(bills[0], "BimBh"), QStringLiteral("010501003001"));
    EXPECT_EQ(Str(bills[0], "Mc"), QStringLiteral("独立基础"));
    EXPECT_DOUBLE_EQ(Num(bills[0], "Sl"), 48.6);
    TSFRowItem* djCs = ChildrenOf(*fd, ChildrenOf(*fd, dw, ClassId::Cs).value(0), ClassId::DjCs).value(0);
    const QList<TSFRowItem*> csFbs = ChildrenOf(*fd, djCs, ClassId::Fb);
    ASSERT_EQ(csFbs.size(), 1);
    const QList<TSFRowItem*> csBills = ChildrenOf(*fd, csFbs[0], ClassId::Qd);
    ASSERT_EQ(csBills.size(), 1);
    EXPECT_EQ(Str(csBills[0], "Bh"), QStringLiteral("011701001001"));
    EXPECT_DOUBLE_EQ(Num(csBills[0], "Sl"), 2400);
}

} // namespace

} // namespace bim_import_cases
