// The exchange part of the acceptance walk, through the project's exchange entry point as the
// pricing program calls it: the tender list written plain, enciphered and zipped (after the
// refusal of an over-long overview value) and read into bid projects; the bid priced, written,
// read back and compared; a bid list refused while a base cannot be evaluated; pricing merged
// from a second project; the BIM pricing file written
// and read back; and the bid list read by the document side's bill import and carried by the
// bid package.
#include "acceptance_exchange_helpers.h"
#include "acceptance_host_helpers.h"
#include "exchange_test_helpers.h"
#include "jsb_handler_test_helpers.h"
#include "uBimData.h"
#include "uCalcDiagnostics.h"
#include "uFraExportZbFile.h"
#include "uIntf_FileDataImps.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uPricingProjectBuilder_Measures.h"
#include "uPricingProjectBuilder_Totals.h"
#include "uSFDataSet.h"
#include "uZipFile.h"
#include "ztb_import_test_helpers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <functional>
#include <pugixml.hpp>

namespace acceptance_exchange {

namespace {

using exchange_test::FileBytes;
using exchange_test::FolderEntries;

// The exchange files' bill rows as the document side and the checks read them: code, name,
// unit, quantity, unit price, amount and row identifier.
struct TFileBill {
    QString Bh, Mc, Dw, Guid;
    double Gcl = 0, ZhDj = 0, Hj = 0;
};

QString Child(const pugi::xml_node& node, const char16_t* name)
{
    return QString::fromStdString(node.child(QString::fromUtf16(name).toStdString().c_str()).text().get());
}

// The bill rows of an exchange file (plain XML) in document order, and its "总合计".
struct TFileFacts {
    std::vector<TFileBill> Bills;
    double Zhj = -1;
    QString Kind;
};

TFileFacts ReadFacts(const QString& path)
{
    TFileFacts facts;
    pugi::xml_document doc;
    const QByteArray bytes = FileBytes(path);
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size())))
        return facts;
    const pugi::xml_node root = doc.document_element();
    facts.Kind = QString::fromStdString(root.attribute("文件类型").value());
    const std::function<void(const pugi::xml_node&)> walk = [&](const pugi::xml_node& node) {
        for (pugi::xml_node child : node.children()) {
            const QString name = QString::fromStdString(child.name());
            if (name == QStringLiteral("工程量清单"))
                facts.Zhj = child.attribute("总合计").as_double(-1);
            if (name == QStringLiteral("清单项子目")) {
                TFileBill bill;
                bill.Bh = Child(child, u"项目编码");
                bill.Mc = Child(child, u"项目名称");
                bill.Dw = Child(child, u"计量单位");
                bill.Gcl = Child(child, u"工程量").toDouble();
                bill.ZhDj = Child(child, u"综合单价").toDouble();
                bill.Hj = Child(child, u"合价").toDouble();
                bill.Guid = QString::fromStdString(
                    child.child("清单项子目序号").attribute("序号GUID").value());
                facts.Bills.push_back(bill);
                continue;
            }
            walk(child);
        }
    };
    walk(root);
    return facts;
}

struct AcceptanceExchangeTest : PricingProjectTest {
    TExchangeInstall install;
    QString out = PathOf(QStringLiteral("out"));

    AcceptanceExchangeTest()
    {
        host->Templates = std::make_shared<exchange_test::TBidGcTemplates>();
        QDir().mkpath(out);
    }

    std::unique_ptr<TFileDataHandler> Tender(const QString& gcBjh = kGcBjh)
    {
        auto fd = NewProject(QStringLiteral("tender.kys"), {.JjGf = jgk13Qd, .WorkKind = fwkZb});
        BuildTenderProject(*fd, gcBjh);
        return fd;
    }
    // A new bid project, saved once so that it has a file, with the overview an import fills.
    std::unique_ptr<TFileDataHandler> NewBid(const QString& name)
    {
        auto fd = NewProject(name, {.JjGf = jgk13Qd, .WorkKind = fwkTb});
        exchange_test::AddImportOverview(*fd);
        AddBidOverview(*fd);
        return fd;
    }
    // Writes the tender list of a new tender project; answers its path.
    QString TenderList()
    {
        auto tender = Tender();
        const QString path = out + QStringLiteral("/tender.zbqd");
        QString hint;
        EXPECT_TRUE(tender->ZtbImp()->Ztb_Export(path, {zpkZb}, hint)) << hint.toStdString();
        return path;
    }
    // A bid project made from the tender list, priced with labour at `labour`.
    std::unique_ptr<TFileDataHandler> PricedBid(const QString& tenderList, const QString& name, double labour)
    {
        auto bid = NewBid(name);
        QString hint;
        EXPECT_TRUE(bid->ZtbImp()->Ztb_Import(tenderList, nullptr, hint)) << hint.toStdString();
        PriceBidProject(*bid, labour);
        return bid;
    }
    bool SameFbFx(TFileDataHandler& dest, TFileDataHandler& src)
    {
        return dest.Comparer()->SameRow(FirstFbFx(dest), FirstFbFx(src), false, {});
    }
};

// The bill rows of a project as the exchange file should carry them.
std::vector<TFileBill> ProjectBills(TFileDataHandler& fd, bool priced)
{
    std::vector<TFileBill> bills;
    for (TSFRowItem* qd : CodedBills(fd)) {
        TFileBill bill;
        bill.Bh = qd->GetPropAsString(fd.Fields().Qd.Bh);
        bill.Mc = qd->GetPropAsString(fd.Fields().Qd.Mc);
        bill.Dw = qd->GetPropAsString(fd.Fields().Qd.Dw);
        bill.Gcl = qd->GetPropAsFloat(fd.Fields().Qd.Sl);
        if (priced) {
            bill.ZhDj = qd->GetPropAsFloat(fd.Fields().Qd.ZhDj);
            bill.Hj = qd->GetPropAsFloat(fd.Fields().Qd.Zj);
        }
        bills.push_back(bill);
    }
    return bills;
}

// "row i: field a <> b" for the first bill that differs between a file and a project; empty
// when they agree.
QString FirstBillDifference(const std::vector<TFileBill>& file, const std::vector<TFileBill>& project)
{
    if (file.size() != project.size())
        return QStringLiteral("%1 rows <> %2 rows").arg(file.size()).arg(project.size());
    for (size_t i = 0; i < file.size(); ++i) {
        const TFileBill& a = file[i];
        const TFileBill& b = project[i];
        const auto diff = [&](const char* name, const QString& x, const QString& y) {
            return QStringLiteral("row %1: %2 %3 <> %4").arg(i).arg(QString::fromLatin1(name), x, y);
        };
        if (a.Bh != b.Bh)
            return diff("code", a.Bh, b.Bh);
        if (a.Mc != b.Mc)
            return diff("name", a.Mc, b.Mc);
        if (a.Dw != b.Dw)
            return diff("unit", a.Dw, b.Dw);
        for (const auto& [name, x, y] : {std::tuple {"quantity", a.Gcl, b.Gcl}, std::tuple {"unit price", a.ZhDj, b.ZhDj},
                 std::tuple {"amount", a.Hj, b.Hj}})
            if (std::abs(x - y) > 0.005)
                return diff(name, QString::number(x, 'f', 4), QString::number(y, 'f', 4));
    }
    return {};
}

// ---- step: the tender list goes out and comes in as a bid

TEST_F(AcceptanceExchangeTest, TenderListRefusesTheOverlongCodeThenTravelsPlainEncipheredAndZipped)
{
    auto tender = Tender(kOverlongGcBjh);
    const QString plain = out + QStringLiteral("/tender.zbqd");
    QString hint;
    EXPECT_EQ(RaisedBy([&] { tender->ZtbImp()->Ztb_Export(plain, {zpkZb}, hint); }),
        QStringLiteral("超长字段值：工程报建号超过10。"));
    EXPECT_EQ(FolderEntries(out), QStringList()) << "nothing is left behind a refused export";

    SetOverview(*tender, QStringLiteral("#GcBjh"), kGcBjh);
    const QString sealed = out + QStringLiteral("/tender.SlZb");
    ASSERT_TRUE(tender->ZtbImp()->Ztb_Export(plain, {zpkZb}, hint)) << hint.toStdString();
    ASSERT_TRUE(tender->ZtbImp()->Ztb_Export(sealed, {zpkZb}, hint)) << hint.toStdString();
    const QString zipped = out + QStringLiteral("/tender.zip");
    {
        TZipFile zip(zipped);
        zip.AddFile(QStringLiteral("招标清单.zbqd"), plain);
        zip.Commit();
    }
    EXPECT_TRUE(FileBytes(plain).startsWith("<?xml"));
    EXPECT_FALSE(FileBytes(sealed).contains("<?xml")) << "the .SlZb file is enciphered";
    EXPECT_EQ(FileBytes(sealed).size() % 16, 0);

    // The tender's bills, without prices, are what the file carries.
    const TFileFacts facts = ReadFacts(plain);
    EXPECT_EQ(facts.Kind, QStringLiteral("ZBQD"));
    EXPECT_EQ(FirstBillDifference(facts.Bills, ProjectBills(*tender, false)), QString());

    // Each form gives the same bid project, holding the tender's structure.
    QString first;
    for (const QString& from : {plain, sealed, zipped}) {
        SCOPED_TRACE(from.toStdString());
        auto bid = NewBid(QFileInfo(from).suffix() + QStringLiteral(".kys"));
        ASSERT_TRUE(bid->ZtbImp()->Ztb_Import(from, nullptr, hint)) << hint.toStdString();
        EXPECT_EQ(exchange_test::OverviewValue(*bid, QStringLiteral("#GcBjh")), kGcBjh);
        // Each export draws row identifiers of its own.
        QString dump = exchange_test::DumpImportedProject(*bid);
        dump.replace(QRegularExpression(QStringLiteral(" Guid=\\{[^}]*\\}")), QStringLiteral(" Guid"));
        if (first.isEmpty())
            first = dump;
        EXPECT_EQ(dump, first);
        EXPECT_EQ(FirstBillDifference(ProjectBills(*bid, false), ProjectBills(*tender, false)), QString());
    }
    // No side file of the writes is left beside the three.
    QStringList names = FolderEntries(out);
    names.sort();
    EXPECT_EQ(names, QStringList({"tender.SlZb", "tender.zbqd", "tender.zip"}));
}

// ---- step: the bid is priced, written, read back, compared and merged

TEST_F(AcceptanceExchangeTest, BidListCarriesThePricingAndReadsBackWithoutADifference)
{
    const QString tenderList = TenderList();
    auto bid = PricedBid(tenderList, QStringLiteral("bid.kys"), 120);
    // By hand: labour 120 x 0.25 = 30, material 36.5 x 1.02 = 37.23, direct cost 67.23,
    // management and profit 67.23 x 0.08 = 5.3784, unit price 72.6084 -> 72.61; amounts
    // 120 x 72.61 = 8713.20, 45.5 x 72.61 = 3303.755 -> 3303.76, 18.25 x 72.61 = 1325.1325 ->
    // 1325.13; bid total 13342.09.
    const double total = BidTotal(*bid);
    EXPECT_NEAR(total, 13342.09, 1e-6);
    for (TSFRowItem* qd : CodedBills(*bid))
        EXPECT_NEAR(qd->GetPropAsFloat(bid->Fields().Qd.ZhDj), 72.61, 1e-9)
            << qd->GetPropAsString(bid->Fields().Qd.Bh).toStdString();

    const QString bidList = out + QStringLiteral("/bid.tbqd");
    QString hint;
    ASSERT_TRUE(bid->ZtbImp()->Ztb_Export(bidList, {zpkTb}, hint)) << hint.toStdString();
    const TFileFacts facts = ReadFacts(bidList);
    EXPECT_EQ(facts.Kind, QStringLiteral("TBQD"));
    EXPECT_NEAR(facts.Zhj, total, 0.005);
    EXPECT_EQ(FirstBillDifference(facts.Bills, ProjectBills(*bid, true)), QString());
    // The bid keeps the tender's row identifiers.
    const TFileFacts tenderFacts = ReadFacts(tenderList);
    ASSERT_EQ(facts.Bills.size(), tenderFacts.Bills.size());
    for (size_t i = 0; i < facts.Bills.size(); ++i)
        EXPECT_EQ(facts.Bills[i].Guid, tenderFacts.Bills[i].Guid);

    // Read back as a complete file: the structure and quantities arrive, the composition does
    // not (the hint says so), and the comparer sees the missing pricing.
    auto back = NewBid(QStringLiteral("back.kys"));
    double diff = -1;
    ASSERT_TRUE(back->ZtbImp()->Ztb_ImportVt4(bidList, diff, hint)) << hint.toStdString();
    EXPECT_TRUE(hint.contains(QStringLiteral("未导入清单综合单价组成，请重新组价。"))) << hint.toStdString();
    EXPECT_NEAR(diff, total - BidTotal(*back), 0.005);
    EXPECT_EQ(FirstBillDifference(ProjectBills(*back, false), ProjectBills(*bid, false)), QString());
    EXPECT_FALSE(SameFbFx(*back, *bid));

    // Re-priced from the bid it came from (its fee template, then the bills' composition): no
    // difference, and the same total.
    UseBillTemplates(*back);
    EXPECT_EQ(back->Merger()->MergeQdZj(UnitProjects(*back).front(), UnitProjects(*bid).front(), 0),
        int(CodedBills(*bid).size()));
    RecalcProject(*back);
    EXPECT_TRUE(SameFbFx(*back, *bid));
    EXPECT_NEAR(BidTotal(*back), total, 0.005);
}

TEST_F(AcceptanceExchangeTest, ABaseThatCannotBeEvaluatedIsACheckErrorAndStopsTheBidList)
{
    auto bid = PricedBid(TenderList(), QStringLiteral("bid.kys"), 120);
    TSFDataSet& ds = bid->sdFile();
    const auto& x = bid->Fields().ZjCsXm;
    // The estimator adds a lump-sum measure and types a base that names a key nothing bears:
    // the edit's own calculation counts it as 0 and records why.
    ds.Tasks().SetDisableTask(false);
    TSFRowItem* xm = nullptr;
    {
        TPricingProjectBuilder b(*bid, true);
        TSFRowItem* fl = AddZjCsFl(b, UnitProjects(*bid).front(), 0, QStringLiteral("安全文明施工"));
        xm = AddZjCsXm(b, fl, QStringLiteral("#CG.E1"), 3.5);
        b.Set(xm, {{x.Bh, QStringLiteral("011707001001")}});
    }
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
    const QString failed = QStringLiteral("计算式[#CG.E1]有误: [#CG.E1]: 无法识别的标识符");
    const QString where = QStringLiteral("单项部分\\建筑工程\\安全文明施工\\011707001001");

    TCheckResults results;
    bid->Checker()->Check(cwkTb, bid->QtGc(), results, {}, false, {});
    const auto finding = std::find_if(
        results.begin(), results.end(), [&](const TCheckResultItem& item) { return item.Msg == failed; });
    ASSERT_NE(finding, results.end());
    EXPECT_EQ(finding->ResultKind, crkError);
    EXPECT_EQ(finding->Path, where);
    EXPECT_EQ(finding->Row, xm);
    // The levels the template service made without fee templates evaluated no expression: each
    // is a hint in its own words, and the refusal below leaves it out.
    int noTemplate = 0;
    for (const TCheckResultItem& item : results) {
        EXPECT_FALSE(item.Msg.contains(QStringLiteral("[没有费用模板]"))) << item.Msg.toStdString();
        if (item.Msg == QStringLiteral("没有费用模板")) {
            ++noTemplate;
            EXPECT_EQ(item.ResultKind, crkHint) << item.Path.toStdString();
        }
    }
    EXPECT_GT(noTemplate, 0);

    // The bid list is refused with the row named, and nothing is written.
    const QString bidList = out + QStringLiteral("/bid.tbqd");
    QString hint;
    const QString refusal = RaisedBy([&] { bid->ZtbImp()->Ztb_Export(bidList, {zpkTb}, hint); });
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("工程中有无法计算的计算式"))) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(where + QStringLiteral("：") + failed)) << refusal.toStdString();
    EXPECT_FALSE(refusal.contains(QStringLiteral("没有费用模板"))) << refusal.toStdString();
    EXPECT_FALSE(QFile::exists(bidList));

    // The base corrected, the entry is gone and the list is written, the levels without fee
    // templates as they were.
    ASSERT_TRUE(ds.Edit(xm));
    xm->SetPropValue(x.JsJc, QStringLiteral("1000"));
    ASSERT_EQ(ds.Post(), 0);
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
    EXPECT_EQ(bid->CalcDiagnostics().Find(xm, QStringLiteral("#CG.E1")), nullptr);
    EXPECT_TRUE(bid->ZtbImp()->Ztb_Export(bidList, {zpkTb}, hint)) << hint.toStdString();
    EXPECT_TRUE(QFile::exists(bidList));
}

TEST_F(AcceptanceExchangeTest, PricingMergedFromASecondProjectLeavesNoDifference)
{
    const QString tenderList = TenderList();
    auto bid = PricedBid(tenderList, QStringLiteral("bid.kys"), 120);
    auto second = PricedBid(tenderList, QStringLiteral("second.kys"), 150);
    // By hand: labour 150 x 0.25 = 37.5, direct cost 74.73, unit price 74.73 x 1.08 = 80.7084 ->
    // 80.71; amounts 9685.20 + 3672.31 + 1472.96 = 14830.47.
    const double secondTotal = BidTotal(*second);
    EXPECT_NEAR(secondTotal, 14830.47, 1e-6);
    EXPECT_NEAR(BidTotal(*bid), 13342.09, 1e-6);
    EXPECT_FALSE(SameFbFx(*bid, *second));
    EXPECT_EQ(bid->Comparer()->IndexOfDiffRow(
                  {FirstFbFx(*bid)->GetChildren(0)}, {FirstFbFx(*second)->GetChildren(0)}, false, {}),
        0);

    ASSERT_TRUE(bid->Merger()->MergeAll(second->QtGc(), {}));
    RecalcProject(*bid);
    EXPECT_TRUE(SameFbFx(*bid, *second));
    EXPECT_NEAR(BidTotal(*bid), secondTotal, 0.005);

    // Written again, the bid list carries the merged pricing.
    const QString bidList = out + QStringLiteral("/merged.tbqd");
    QString hint;
    ASSERT_TRUE(bid->ZtbImp()->Ztb_Export(bidList, {zpkTb}, hint)) << hint.toStdString();
    EXPECT_NEAR(ReadFacts(bidList).Zhj, secondTotal, 0.005);
    EXPECT_EQ(FirstBillDifference(ReadFacts(bidList).Bills, ProjectBills(*second, true)), QString());
}

// ---- step: the BIM pricing file

TEST_F(AcceptanceExchangeTest, BimPricingFileWrittenFromTheSavedBidReadsBackIntoTheSameBills)
{
    auto bid = PricedBid(TenderList(), QStringLiteral("bid.kys"), 120);
    const QString bim = out + QStringLiteral("/pricing.xml");
    QString hint;
    EXPECT_FALSE(bid->ZtbImp()->Ztb_ExportBim(bim, hint));
    EXPECT_EQ(hint, QStringLiteral("请在文件保存后导出数据！"));
    EXPECT_FALSE(QFile::exists(bim));

    ASSERT_TRUE(bid->SaveFile());
    ASSERT_TRUE(bid->ZtbImp()->Ztb_ExportBim(bim, hint)) << hint.toStdString();
    const TFileFacts facts = ReadFacts(bim);
    EXPECT_EQ(facts.Kind, QStringLiteral("组价信息"));
    EXPECT_NEAR(facts.Zhj, BidTotal(*bid), 0.005);
    // BIM rows carry the nine-digit code of bills without a BIM code of their own.
    std::vector<TFileBill> expected = ProjectBills(*bid, true);
    for (TFileBill& bill : expected)
        bill.Bh = bill.Bh.left(9);
    EXPECT_EQ(FirstBillDifference(facts.Bills, expected), QString());

    // A pricing file is not a tender file: refused, nothing imported.
    auto target = NewBid(QStringLiteral("bim.kys"));
    const QString before = exchange_test::DumpImportedProject(*target);
    EXPECT_EQ(RaisedBy([&] { target->ZtbImp()->Ztb_ImportBim(bim, hint); }),
        QStringLiteral("错误的Xml文件类型或版本！"));
    EXPECT_EQ(exchange_test::DumpImportedProject(*target), before);

    // The same bills sent back as the platform's tender list (its kind, and the unit project's
    // specialty, which the platform names and the pricing file leaves empty) build the project
    // again; taking the pricing from the bid leaves no difference.
    QByteArray text = FileBytes(bim);
    text.replace(QStringLiteral("文件类型=\"组价信息\"").toUtf8(), QStringLiteral("文件类型=\"招标清单\"").toUtf8());
    ASSERT_EQ(text.count(QStringLiteral("<专业类别/>").toUtf8()), 1);
    text.replace(QStringLiteral("<专业类别/>").toUtf8(), QStringLiteral("<专业类别>房屋建筑与装饰工程</专业类别>").toUtf8());
    const QString tenderBim = out + QStringLiteral("/tender_bim.xml");
    exchange_test::WriteBytes(tenderBim, text);
    ASSERT_TRUE(target->ZtbImp()->Ztb_ImportBim(tenderBim, hint)) << hint.toStdString();
    EXPECT_EQ(FirstBillDifference(ProjectBills(*target, false), ProjectBills(*bid, false)), QString());
    ASSERT_EQ(UnitProjects(*target).size(), 1u);
    UseBillTemplates(*target);
    target->Merger()->MergeQdZj(UnitProjects(*target).front(), UnitProjects(*bid).front(), 0);
    RecalcProject(*target);
    EXPECT_TRUE(SameFbFx(*target, *bid));
    EXPECT_NEAR(BidTotal(*target), BidTotal(*bid), 0.005);
}

// The pricing file is the BIM platform's to read; what reads it back here is the BIM reader (the
// project's BIM imports take only the platform's own kinds, as the test above shows). Read back,
// it holds the saved bid's bills with their prices under the nine-digit codes, the bid total and
// each division named by its specialty, the unit project's specialty left empty; written again it
// gives the same bytes.
TEST_F(AcceptanceExchangeTest, BimPricingFileReadsBackThroughTheBimReaderAndWritesTheSameBytes)
{
    using BC = exchange::TBimClass;
    using BF = exchange::TBimField;
    auto bid = PricedBid(TenderList(), QStringLiteral("bid.kys"), 120);
    ASSERT_TRUE(bid->SaveFile());
    const QString bim = out + QStringLiteral("/pricing.xml");
    QString hint;
    ASSERT_TRUE(bid->ZtbImp()->Ztb_ExportBim(bim, hint)) << hint.toStdString();

    auto db = exchange::NewBimDb();
    EXPECT_EQ(exchange_test::ReadInto(*db, bim), QString());
    std::vector<TSFRowItem*> rows;
    const std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
        for (int i = 0; i < row->Count(); ++i) {
            rows.push_back(row->GetChildren(i));
            walk(row->GetChildren(i));
        }
    };
    walk(db->RootRow());
    const auto ofClass = [&](BC cls) {
        std::vector<TSFRowItem*> found;
        for (TSFRowItem* row : rows)
            if (row->SFClassDef() == db->Class(cls))
                found.push_back(row);
        return found;
    };
    const auto text = [&](TSFRowItem* row, BF field) { return row->GetPropAsString(db->Field(field)); };
    ASSERT_EQ(ofClass(BC::DataRoot).size(), 1u);
    EXPECT_EQ(text(ofClass(BC::DataRoot)[0], BF::DataRoot_WjLx), QStringLiteral("组价信息"));
    EXPECT_EQ(text(ofClass(BC::DataRoot)[0], BF::DataRoot_Version), QStringLiteral("1.0(2018)"));
    ASSERT_EQ(ofClass(BC::GclQd).size(), 1u);
    EXPECT_NEAR(ofClass(BC::GclQd)[0]->GetPropAsFloat(db->Field(BF::GclQd_Zhj)), BidTotal(*bid), 0.005);
    ASSERT_EQ(ofClass(BC::DwGc).size(), 1u);
    EXPECT_EQ(text(ofClass(BC::DwGc)[0], BF::DwGc_ZyLb), QString());
    QStringList divisions;
    for (TSFRowItem* zyQd : ofClass(BC::ZyQd))
        divisions << text(zyQd, BF::ZyQd_Mc) + u'|' + text(zyQd, BF::ZyQd_ZyLb);
    EXPECT_EQ(divisions, QStringList({QStringLiteral("土石方工程|房屋建筑与装饰工程"), QStringLiteral("混凝土工程|房屋建筑与装饰工程")}));
    std::vector<TFileBill> bills;
    for (TSFRowItem* qd : ofClass(BC::QdxZm)) {
        TFileBill bill;
        bill.Bh = text(qd, BF::QdxZm_XmBm);
        bill.Mc = text(qd, BF::QdxZm_XmMc);
        bill.Dw = text(qd, BF::QdxZm_JlDw);
        bill.Gcl = qd->GetPropAsFloat(db->Field(BF::QdxZm_Gcl));
        bill.ZhDj = qd->GetPropAsFloat(db->Field(BF::QdxZm_ZhDj));
        bill.Hj = qd->GetPropAsFloat(db->Field(BF::QdxZm_Hj));
        bills.push_back(bill);
    }
    std::vector<TFileBill> expected = ProjectBills(*bid, true);
    for (TFileBill& bill : expected)
        bill.Bh = bill.Bh.left(9);
    EXPECT_EQ(FirstBillDifference(bills, expected), QString());
    EXPECT_EQ(exchange_test::WriteFrom(*db, out + QStringLiteral("/again.xml")), FileBytes(bim));
}

// ---- step: the bill crosses into the bid document

TEST_F(AcceptanceExchangeTest, BidDocumentReadsTheBidListAndItsPackageHoldsIt)
{
    auto bid = PricedBid(TenderList(), QStringLiteral("bid.kys"), 120);
    const QString bidList = out + QStringLiteral("/bid.tbqd");
    QString hint;
    ASSERT_TRUE(bid->ZtbImp()->Ztb_Export(bidList, {zpkTb}, hint)) << hint.toStdString();
    const QByteArray bytes = FileBytes(bidList);
    const TFileFacts facts = ReadFacts(bidList);
    const std::vector<TFileBill> bills = ProjectBills(*bid, true);
    const double total = BidTotal(*bid);
    const QString bidTemplate = QStringLiteral(TENVORA_SOURCE_DIR "/data/Jsb/NewFile/投标.xml");
    const QByteArray templateBytes = FileBytes(bidTemplate);
    ASSERT_FALSE(templateBytes.isEmpty());
    const QString package = out + QStringLiteral("/bid.CTB");

    {
        // The bid document of the program's own template, in a file system of its own.
        doctest::HandlerDoc doc;
        doc.fs.setContent(doctest::kTemplate, templateBytes);
        ASSERT_EQ(doc.d->LoadFrom(doctest::kTemplate), QString());
        doc.fs.setContent(QStringLiteral("/t/bid.tbqd"), bytes);
        QString errMsg;
        ASSERT_TRUE(doc.h->LoadFromTBQD(QStringLiteral("/t/bid.tbqd"), nullptr, errMsg)) << errMsg.toStdString();

        EXPECT_EQ(doc.Stored("CT01000003"), exchange_test::OverviewValue(*bid, QStringLiteral("#GcMc")));
        EXPECT_NEAR(doc.Stored("CT02000001").toDouble(), total, 0.005) << doc.Stored("CT02000001").toStdString();

        // The template's bill table follows the bid list's bill items: one row per bill.
        TSFRowItem* table = doc.vf->FindTableRow(QStringLiteral("QDXM"));
        ASSERT_TRUE(table);
        ASSERT_EQ(size_t(table->Count()), facts.Bills.size());
        std::vector<TFileBill> read;
        double sum = 0;
        for (int i = 0; i < table->Count(); ++i) {
            TSFRowItem* record = table->GetChildren(i);
            const auto cell = [&](const char* code) {
                return doc.vf->GetValue(doc.vf->FindFieldRow(record, QString::fromLatin1(code)));
            };
            read.push_back({cell("BM"), cell("MC"), cell("DW"), cell("XHGUID"), cell("GCL").toDouble(),
                cell("ZHDJ").toDouble(), cell("HJ").toDouble()});
            sum += read.back().Hj;
            EXPECT_EQ(read.back().Guid, facts.Bills[size_t(i)].Guid);
        }
        EXPECT_EQ(FirstBillDifference(read, bills), QString());
        // The bills make the whole bid here: no measures, other items, fees or taxes.
        EXPECT_NEAR(sum, total, 0.005);
    }
    // The bid package as the bid export lays it out: the body and the chosen bill file, copied
    // byte for byte.
    TPackageContent content;
    content.BodyFolder = QStringLiteral("施工电子投标正文");
    content.Body = {{QStringLiteral("2301000123TB.XML"), [](const QString& path) {
                         QFile file(path);
                         return file.open(QIODevice::WriteOnly) && file.write("<TB/>") == 5 ? QString()
                                                                                             : QStringLiteral("导出数据文件失败");
                     }}};
    content.Files = {{QStringLiteral("工程量清单"), QStringLiteral("2301000123TBQD.XML"), bidList}};
    WritePackage(package, content, host->Paths.get());
    TZipReader zip(package);
    const QString entry = QStringLiteral("工程量清单\\2301000123TBQD.XML");
    ASSERT_TRUE(zip.Contains(entry)) << zip.Names().join(u',').toStdString();
    EXPECT_EQ(zip.Read(entry, 1 << 24), bytes);
}

// ---- the walk's small project: its over-long building code, then its tender list at a bidder

struct AcceptanceSmallProjectExchange : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<acceptance::TAcceptanceHost> host = std::make_shared<acceptance::TAcceptanceHost>(dir.path());
    TExchangeInstall install;
};

TEST_F(AcceptanceSmallProjectExchange, TenderListRefusesTheOverlongCodeThenCarriesEveryBillToTheBid)
{
    acceptance::TSmallProject p = acceptance::BuildSmallProject(host, dir.filePath(QStringLiteral("small.kys")));
    ASSERT_TRUE(acceptance::RecalcAll(*p.File));
    ASSERT_EQ(p.LongValue.size(), 20);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const QString list = out + QStringLiteral("/small.zbqd");
    QString hint;
    EXPECT_EQ(RaisedBy([&] { p.File->ZtbImp()->Ztb_Export(list, {zpkZb}, hint); }),
        QStringLiteral("超长字段值：工程报建号超过10。"));
    EXPECT_EQ(FolderEntries(out), QStringList());

    SetOverview(*p.File, QStringLiteral("#GcBjh"), p.LongValue.left(10));
    ASSERT_TRUE(p.File->ZtbImp()->Ztb_Export(list, {zpkZb}, hint)) << hint.toStdString();
    const std::vector<TFileBill> tenderBills = ProjectBills(*p.File, false);
    ASSERT_FALSE(tenderBills.empty());
    EXPECT_EQ(FirstBillDifference(ReadFacts(list).Bills, tenderBills), QString());

    // A bidder's new project over the same program data takes every bill of every specialty.
    auto bid = TFileDataHandler::InnCreate(dir.filePath(QStringLiteral("bid.kys")), host);
    SetPricingGroup(*bid, {.JjGf = jgk13Qd, .WorkKind = fwkTb, .DeGf = int(jgk16De)});
    exchange_test::AddImportOverview(*bid);
    ASSERT_TRUE(bid->ZtbImp()->Ztb_Import(list, nullptr, hint)) << hint.toStdString();
    EXPECT_EQ(exchange_test::OverviewValue(*bid, QStringLiteral("#GcBjh")), p.LongValue.left(10));
    EXPECT_EQ(UnitProjects(*bid).size(), UnitProjects(*p.File).size());
    EXPECT_EQ(FirstBillDifference(ProjectBills(*bid, false), tenderBills), QString());

    // The bidder prices: the unit's fee template (its measures and the total), a lump-sum
    // measure on the unit's direct costs ("#GC.E1", 2 %) and the levelling norm of the library
    // under the first bill, 200 m2 at the library's labour price (0.05 x 150 = 7.50 a m2): the
    // direct costs 1500, the measure 30, right after the edits and again after a save and a
    // reopen.
    TSFRowItem* unit = UnitProjects(*bid).front();
    const file_schema::TFields& f = bid->Fields();
    TSFDataSet& ds = bid->sdFile();
    ds.Tasks().SetDisableTask(false);
    TSFRowItem* billTemplate = nullptr;
    {
        TPricingProjectBuilder b(*bid, true);
        AddLevelTemplate(b, unit, QStringLiteral("DWMB"), {{"cs", "措施项目费", "E21"}, {"hj", "合计", "R1"}});
        billTemplate = AddFeeTemplate(b, unit, QStringLiteral("QDMB"), QStringLiteral("清单取费"),
            QStringLiteral("default"), {{"F1", 0.10}});
        const std::pair<const char*, const char*> billItems[] = {{"zjf", "E1"}, {"gl", "R1*F1"}, {"hj", "R1+R2"}};
        for (const auto& [bh, bds] : billItems)
            b.Set(b.FyXm(billTemplate, QString::fromLatin1(bh), QString::fromLatin1(bds)),
                {{f.FyXm.Bh, QString::fromLatin1(bh)}});
    }
    TSFRowItem* category = bid->QdCsXmImp()->FindOfLb(unit, zclAqWm);
    ASSERT_NE(category, nullptr);
    TSFRowItem* measure = bid->QdCsXmImp()->AddOfZjXm(category, QStringLiteral("安全文明施工费"));
    ASSERT_NE(measure, nullptr);
    ASSERT_TRUE(ds.Edit(measure));
    measure->SetPropAsString(f.ZjCsXm.JsJc, QStringLiteral("#GC.E1"));
    measure->SetPropAsFloat(f.ZjCsXm.Fl, 2);
    ASSERT_EQ(ds.Post(), 0);
    TSFRowItem* qd = nullptr;
    std::function<void(TSFRowItem*)> firstBill = [&](TSFRowItem* row) {
        for (int i = 0; i < row->Count() && !qd; ++i) {
            if (row->GetChildren(i)->SFClassDef() == bid->Class(file_schema::ClassId::Qd))
                qd = row->GetChildren(i);
            else
                firstBill(row->GetChildren(i));
        }
    };
    firstBill(unit->GetChildren(0));
    ASSERT_NE(qd, nullptr);
    bid->FyMbbImp()->ReplaceFyMb(qd->SFParent(), billTemplate);
    TSFRowItem* source = host->GetDe16Data()->FindRow(TPricingLibraryBuilder::DeKey(int(dgkTj), acceptance::lib::kDePzcd));
    ASSERT_NE(source, nullptr);
    TSFRowItem* de = bid->DeImp()->InsertAt(qd, source, false, -1, false);
    ASSERT_NE(de, nullptr);
    ASSERT_TRUE(ds.Edit(de));
    de->SetPropAsString(f.De.SlExpr, QStringLiteral("200"));
    ASSERT_EQ(ds.Post(), 0);
    bid->DeImp()->UpdateSlByExpr(de, false);
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
    EXPECT_DOUBLE_EQ(de->GetPropAsFloat(f.De.Zj), 1500);
    EXPECT_DOUBLE_EQ(measure->GetPropAsFloat(f.ZjCsXm.Hj), 30);
    EXPECT_DOUBLE_EQ(unit->GetPropAsFloat(f.DwGc.Csf), 30);
    // The levels above the unit still have no template of their own; nothing else is reported.
    for (const TCalcDiagnostic& entry : bid->CalcDiagnostics().Entries())
        if (entry.RowId == unit->Id64() || entry.RowId == measure->Id64() || entry.RowId == qd->Id64())
            ADD_FAILURE() << entry.Item.toStdString() << ": " << entry.Reason.toStdString();
    const QString path = ds.DatabaseName;
    ASSERT_TRUE(bid->SaveFile());
    bid.reset();
    TFileDataHandlerParams params;
    params.FileName = path;
    params.SysService = host;
    auto reopened = TFileDataHandler::Create(params);
    ASSERT_NE(reopened, nullptr);
    EXPECT_FALSE(reopened->sdFile().Tasks().HaveUnFinishedTask());
    EXPECT_DOUBLE_EQ(UnitProjects(*reopened).front()->GetPropAsFloat(reopened->Fields().DwGc.Csf), 30);
}

} // namespace

} // namespace acceptance_exchange
