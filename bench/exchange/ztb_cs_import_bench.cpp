// The import steps of measures, other items and tender materials on large lists: 2,000 rows in
// each of the total-price measures, provisional sums, day work and general-contractor services
// of one unit project; and a water-works unit project of 1,000 bills with two main materials
// each, whose 2,000 tender materials find their material rows and project resources.
#include "uBizDataRegistry.h"
#include "uExchangeRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uPricingProjectBuilder.h"
#include "uPricingTestHost.h"
#include "uSFDataSet.h"
#include "uZtbCsImporter.h"
#include "uZtbData.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr int kRows = 2000;
constexpr int kBills = 1000;

// The inner text is inserted without escaping, which lets calls nest: the result of one Row can be
// the content of another. Plain text passed in must therefore already be valid in XML.
QString Row(const char* element, const QString& inner)
{
    const QString name = QString::fromUtf8(element);
    return u'<' + name + u'>' + inner + QStringLiteral("</") + name + u'>';
}

// A general bid list with one unit project whose measures and other items hold kRows rows each.
QString GeneralXml()
{
    // One string for each of the four lists, all filled in the same loop, so row i has the same
    // number in each. They are put into their parent elements only at the end.
    QString zjCs, zlJe, jrg, zcb;
    for (int i = 1; i <= kRows; ++i) {
        const QString n = QString::number(i);
        zjCs += Row("总价措施项目子目",
            Row("总价措施项目序号", n) + Row("总价措施项目名称", QStringLiteral("措施") + n)
                + Row("总价措施项目费率", QStringLiteral("2.5"))
                + Row("总价措施项目合计金额", QStringLiteral("1000")));
        zlJe += Row("暂列金额明细",
            Row("暂列金额明细项序号", n) + Row("暂列金额明细项项目名称", QStringLiteral("暂列") + n)
                + Row("暂列金额明细项金额", QStringLiteral("5000")));
        jrg += Row("计日工表明细",
            Row("计日工表明细项序号", n) + Row("计日工表明细项人材机类型", QStringLiteral("人工"))
                + Row("计日工表明细项-名称", QStringLiteral("普工") + n)
                + Row("计日工表明细项-数量", QStringLiteral("10")));
        zcb += Row("总承包服务费明细",
            Row("总承包服务费明细项序号", n) + Row("总承包服务费明细项-工程名称", QStringLiteral("分包") + n)
                + Row("总承包服务费明细项-项目价值", QStringLiteral("100000")));
    }
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<上海市工程量清单电子文件 文件类型=\"TBQD\" 版本号=\"1.2(2023)\"><正文><项目基本信息/>"
               "<清单文件编制属性信息/><工程量清单><单项工程><单位工程><单位工程序号>1</"
               "单位工程序号><分部分项/>")
        + Row("单位工程-措施项目", Row("总价措施项目", Row("其他措施项目", zjCs)))
        + Row("单位工程-其他项目", Row("暂列金额", zlJe) + Row("计日工", jrg) + Row("总承包服务费", zcb))
        + QStringLiteral("</单位工程></单项工程></工程量清单></正文></上海市工程量清单电子文件>");
}

// A water-works tender list: kBills bills with two main materials each, and their tender
// materials.
QString WaterXml()
{
    // Each main material is written twice: as an analysis row inside its bill and as a tender
    // material in a separate list of the unit project. The two share the name, and the tender
    // material also carries the GUID of its bill.
    QString bills, materials;
    for (int i = 1; i <= kBills; ++i) {
        const QString guid = QStringLiteral("{Q%1}").arg(i);
        QString rcj;
        // Names are unique over the whole file: bill 3 gives 材料3-1 and 材料3-2, both tied to the
        // GUID {Q3}.
        for (int k = 1; k <= 2; ++k) {
            const QString mc = QStringLiteral("材料%1-%2").arg(i).arg(k);
            rcj += Row("主要人材机明细",
                Row("人材机明细序号", QString::number(k)) + Row("人材机明细-类别", QStringLiteral("材料"))
                    + Row("人材机明细-名称", mc) + Row("人材机明细-单位", QStringLiteral("t"))
                    + Row("人材机明细-数量", QStringLiteral("1.5"))
                    + Row("人材机明细-单价", QStringLiteral("100")));
            // The sequence number 2 * i + k is different for each material: bill 1 gives 3 and 4,
            // bill 2 gives 5 and 6, up to 2002 for bill 1000.
            materials += Row("材料暂估价明细",
                Row("材料暂估价明细项序号", QString::number(2 * i + k)) + Row("材料暂估价明细项-名称", mc)
                    + Row("材料暂估价明细项-单位", QStringLiteral("t"))
                    + Row("材料暂估价明细项-单价", QStringLiteral("100"))
                    + QStringLiteral("<对应清单项子目序号 序号GUID=\"%1\">%2</对应清单项子目序号>")
                          .arg(guid)
                          .arg(i)
                    + Row("项目清单编号", QStringLiteral("5001010010%1").arg(i, 2, 10, QLatin1Char('0'))));
        }
        bills += Row("清单项子目",
            QStringLiteral("<清单项子目序号 序号GUID=\"%1\">%2</清单项子目序号>").arg(guid).arg(i)
                + Row("综合单价分析明细", Row("人工材料机械明细", rcj)));
    }
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<上海市水利工程量清单电子文件 文件类型=\"ZBQD\" 版本号=\"1.1(2024)\"><正文><项目基本信息/>"
               "<清单文件编制属性信息/><工程量清单><单项工程><单位工程><单位工程序号>1</单位工程序号>")
        + Row("分部分项", Row("分部分项专业工程清单", bills))
        + Row("单位工程-其他项目", Row("暂估价信息", Row("材料暂估价", materials)))
        + QStringLiteral("</单位工程></单项工程></工程量清单></正文></上海市水利工程量清单电子文件>");
}

// Both exchange files are generated and parsed once and then shared by the benchmarks, while each
// iteration asks NewBidProject for a target project of its own. The member order matters: Host is
// initialised from dir, and as members are destroyed in reverse, the folder is removed last. The
// projects are given the address of Registry, so they must not outlive the fixture.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<TPricingTestHost> Host = std::make_shared<TPricingTestHost>(dir.path());
    TFileDataImpRegistry Registry;
    std::unique_ptr<exchange::TdmlZtb> General
        = exchange::CreateZtbDataModule(exchange::zpkTb, exchange::TZtbWording::General);
    std::unique_ptr<exchange::TdmlZtb> Water
        = exchange::CreateZtbDataModule(exchange::zpkZb, exchange::TZtbWording::Water2024);
    // Numbers the project files (bid1.kys, bid2.kys and so on), so that no iteration reuses the
    // file of an earlier one.
    int Projects = 0;

    static void Read(exchange::TdmlZtb& ztb, const QString& path, const QString& xml)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(xml.toUtf8());
        // Closed before the read, since buffered bytes might otherwise not be in the file when
        // ReadFromXml opens it by path.
        file.close();
        ztb.Init();
        QString info;
        ztb.ReadFromXml(path, info);
    }
    Fixture()
    {
        InstallBizDataImps(Registry);
        InstallExchangeImps(Registry);
        Read(*General, dir.filePath(QStringLiteral("general.tbqd")), GeneralXml());
        Read(*Water, dir.filePath(QStringLiteral("water.zbqd")), WaterXml());
    }
    // A bid project (water-works with `water`) with one unit project and its default lists.
    std::unique_ptr<TFileDataHandler> NewBidProject(bool water)
    {
        auto fd = TFileDataHandler::InnCreate(
            dir.filePath(QStringLiteral("bid%1.kys").arg(++Projects)), Host, false, &Registry);
        TPricingGroupValues values;
        values.WorkKind = fwkTb;
        values.QdGf = water ? 1 : 0;
        SetPricingGroup(*fd, values);
        if (!water) {
            // The measure object of bill files is chosen when the project opens.
            const QString path = fd->sdFile().DatabaseName;
            // Saves, releases and reopens the project. The path was copied first because fd is
            // gone after the reset, and the reset comes before Create so that two handlers never
            // hold the same file.
            fd->SaveFile();
            fd.reset();
            TFileDataHandlerParams params;
            params.FileName = path;
            params.SysService = Host;
            params.Registry = &Registry;
            fd = TFileDataHandler::Create(params);
        }
        TPricingProjectBuilder b(*fd);
        // The unit project is created under a single parent project. The benchmarks rely on that
        // shape, reaching it as the first child of the first child of QtGc().
        TSFRowItem* dw
            = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("单位"), {.QdKind = 1, .JfMs = 2});
        // The default measure and other-item lists must exist before an import: the benchmark
        // passes their parent rows to the importer and later looks up the lists to count the rows.
        fd->ZjCsXmImp()->InitZjCsFl(b.Cs(dw));
        fd->QtXmImp()->InitDefData(b.Add(dw, file_schema::ClassId::QtXm));
        return fd;
    }
};

// Built on the first call, so the parsing falls into the setup of whichever benchmark runs first
// and outside its timed loop.
Fixture& Files()
{
    static Fixture fixture;
    return fixture;
}

// Depth first, testing the row itself before its children, so the first match in document order is
// returned, or null when the subtree has none.
TSFRowItem* ExFind(exchange::TdmlZtb& ztb, TSFRowItem* row, exchange::TZtbClass cls)
{
    if (row->SFClassDef() == ztb.Class(cls))
        return row;
    for (int i = 0; i < row->Count(); ++i)
        if (TSFRowItem* found = ExFind(ztb, row->GetChildren(i), cls))
            return found;
    return nullptr;
}

// Looks at direct children only, unlike ExFind, and returns null when none has the class.
TSFRowItem* ChildOf(TFileDataHandler& fd, TSFRowItem* parent, file_schema::ClassId id)
{
    for (int i = 0; i < parent->Count(); ++i)
        if (parent->GetChildren(i)->SFClassDef() == fd.Class(id))
            return parent->GetChildren(i);
    return nullptr;
}

// On Linux ru_maxrss is in kilobytes, hence the division by 1024. It is the peak of the whole
// process so far, so a benchmark that runs later also shows the peak of those before it.
void PeakMemory(benchmark::State& state)
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
}

// The source rows are looked up once, the measures and other items only below the unit project
// found first. Each iteration imports them into a fresh project, and only the two import calls are
// meant to be timed.
void BM_ZtbCsImport_MeasuresAndOtherItems(benchmark::State& state)
{
    Fixture& files = Files();
    exchange::TdmlZtb& ztb = *files.General;
    TSFRowItem* exDw = ExFind(ztb, ztb.RootRow(), exchange::TZtbClass::DwGc);
    TSFRowItem* exCs = ExFind(ztb, exDw, exchange::TZtbClass::CsXm);
    TSFRowItem* exQtXm = ExFind(ztb, exDw, exchange::TZtbClass::QtXm);
    int imported = 0;
    for (auto _ : state) {
        // Creating the project, and below also counting and destroying it, happens with the timer
        // stopped, because this work would otherwise be mixed into the import time.
        state.PauseTiming();
        auto fd = files.NewBidProject(false);
        TSFRowItem* dw = fd->QtGc()->GetChildren(0)->GetChildren(0);
        QStringList hints;
        exchange::TZtbCsImporter importer(*fd, ztb, hints);
        state.ResumeTiming();
        importer.ImportMeasures(ChildOf(*fd, dw, file_schema::ClassId::Cs), exCs);
        importer.ImportOtherItems(ChildOf(*fd, dw, file_schema::ClassId::QtXm), exQtXm);
        state.PauseTiming();
        // Set back to zero, so the counter shows the rows of the last iteration and not a sum over
        // all. The file offers 2,000 rows to each of the four lists counted here.
        imported = 0;
        for (TQtXmLb lb : {qxlZlJe, qxlJrg, qxlZcbFwf})
            imported += fd->QtXmImp()->FindFl(dw, lb)->Count();
        imported += fd->QdCsXmImp()->FindOfLb(dw, zclQt)->Count();
        fd.reset();
        // The timer has to run again when the iteration ends, as the next one begins by pausing
        // it.
        state.ResumeTiming();
    }
    state.counters["rows"] = imported;
    PeakMemory(state);
}
BENCHMARK(BM_ZtbCsImport_MeasuresAndOtherItems)->Unit(benchmark::kMillisecond);

void BM_ZtbCsImport_WaterTenderMaterials(benchmark::State& state)
{
    Fixture& files = Files();
    exchange::TdmlZtb& ztb = *files.Water;
    std::vector<TSFRowItem*> exBills;
    // Collects the bills in document order without entering them, so exBills[0] is the bill
    // written with i = 1. The import loop depends on this order.
    std::function<void(TSFRowItem*)> collect = [&](TSFRowItem* row) {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            if (child->SFClassDef() == ztb.Class(exchange::TZtbClass::QdxZm))
                exBills.push_back(child);
            else
                collect(child);
        }
    };
    collect(ztb.RootRow());
    TSFRowItem* exQtXm = ExFind(ztb, ztb.RootRow(), exchange::TZtbClass::QtXm);
    int imported = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fd = files.NewBidProject(true);
        TSFRowItem* dw = fd->QtGc()->GetChildren(0)->GetChildren(0);
        std::vector<TSFRowItem*> bills;
        {
            TPricingProjectBuilder b(*fd);
            TSFRowItem* fb = b.Fb(dw, QStringLiteral("1"));
            // Builds the project's bills in the same order and with the same GUIDs as WaterXml, so
            // bills[i] and exBills[i] are the same bill: index 6 has {Q7} on both sides.
            for (int i = 1; i <= kBills; ++i)
                bills.push_back(
                    b.Set(b.Qd(fb, QStringLiteral("500101001%1").arg(i, 3, 10, QLatin1Char('0')), {.Sl = 2}),
                        {{fd->Fields().Qd.Guid, QStringLiteral("{Q%1}").arg(i)}}));
        }
        QStringList hints;
        exchange::TZtbCsImporter importer(*fd, ztb, hints);
        state.ResumeTiming();
        // The main materials of the bills go in first, because the tender materials imported with
        // the other items have to find these material rows. Indexing exBills by the size of bills
        // works since both hold kBills entries.
        for (size_t i = 0; i < bills.size(); ++i)
            importer.ImportMainMaterials(dw, bills[i], exBills[i]);
        importer.ImportOtherItems(ChildOf(*fd, dw, file_schema::ClassId::QtXm), exQtXm);
        state.PauseTiming();
        // The importer may have no such list, in which case the counter shows 0. The count is
        // taken before fd.reset(), while the project that holds the rows still exists.
        imported = importer.ClZgjFlOfCurrentGc() ? importer.ClZgjFlOfCurrentGc()->Count() : 0;
        fd.reset();
        state.ResumeTiming();
    }
    state.counters["materials"] = imported;
    PeakMemory(state);
}
BENCHMARK(BM_ZtbCsImport_WaterTenderMaterials)->Unit(benchmark::kMillisecond);

} // namespace
