// The BIM pricing export of a generated project with 10,000 bills in one division (5 norms a
// bill, 5 analysed resources a norm): bill codes of 12 digits under 100 nine-digit stems spread
// through the division, two features with three variants of content, every tenth bill with one
// of 500 BIM codes, so most bills are merged through the code and BIM-code lookups. Then the
// exported file read back with the BIM reader. One iteration per repetition, five repetitions;
// the peak resident memory of the process as a counter.
#include "uBimExporter.h"
#include "uBizDataRegistry.h"
#include "uFileDatahandle.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sys/resource.h>

using namespace exchange;
using file_schema::ClassId;

namespace {

constexpr int kBills = 10000;

double PeakMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct TBimProject {
    QTemporaryDir Dir;
    std::unique_ptr<TFileDataHandler> FileData;
    QString Target() const { return Dir.filePath(QStringLiteral("pricing.xml")); }
};

void Post(TFileDataHandler& fd, TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
{
    fd.sdFile().Edit(row);
    for (const auto& [field, value] : values)
        row->SetPropValue(field, value);
    fd.sdFile().Post();
}

// The project lives to the end of the run and is never destroyed: the database's tables must
// not be taken down after the core's own statics at exit.
TBimProject& Project()
{
    static TBimProject* project = [] {
        InstallBizDataImps();
        auto made = new TBimProject;
        auto host = std::make_shared<TPricingTestHost>(made->Dir.path());
        made->FileData = TFileDataHandler::InnCreate(made->Dir.filePath(QStringLiteral("bim.kys")), host);
        TFileDataHandler& fd = *made->FileData;
        SetPricingGroup(fd, {.JjGf = jgk13Qd, .WorkKind = fwkTb});
        TPricingProjectShape shape = LargePricingProjectShape();
        shape.DxGcCount = 1;
        shape.DwGcPerDxGc = 1;
        shape.FbPerDwGc = 1;
        shape.QdPerFb = kBills;
        GeneratePricingProject(fd, shape);
        const auto& f = fd.Fields();
        fd.sdFile().Tasks().SetDisableTask(true);
        auto child = [&fd](TSFRowItem* parent, ClassId id) {
            for (int i = 0; i < parent->Count(); ++i)
                if (parent->GetChildren(i)->SFClassDef() == fd.Class(id))
                    return parent->GetChildren(i);
            return static_cast<TSFRowItem*>(nullptr);
        };
        TSFRowItem* fb = child(child(child(child(fd.QtGc(), ClassId::DxGc), ClassId::DwGc), ClassId::FbFx), ClassId::Fb);
        Post(fd, fb, {{f.Fb.ZtbKind, 1}});
        int n = 0;
        for (int i = 0; i < fb->Count(); ++i) {
            TSFRowItem* qd = fb->GetChildren(i);
            if (qd->SFClassDef() != fd.Class(ClassId::Qd))
                continue;
            const QString bh = QStringLiteral("010101%1%2").arg(n % 100, 3, 10, QChar(u'0')).arg(n / 100 + 1, 3, 10, QChar(u'0'));
            const QString bimBh = n % 10 == 0 ? QStringLiteral("BIM-%1").arg(n % 500) : QString();
            Post(fd, qd, {{f.Qd.Bh, bh}, {f.Qd.BimBh, bimBh}, {f.Qd.ZhDj, 100.0 + n % 7}, {f.Qd.Zj, 1000.0 + n}});
            TSFRowItem* list = qd->GetAggObj(f.Qd.XmTz);
            Post(fd, list->Add(fd.Class(ClassId::QdXmTz)), {{f.QdXmTz.Mc, QStringLiteral("强度")},
                                                           {f.QdXmTz.Nr, QStringLiteral("C%1").arg(30 + 5 * (n % 3))}});
            Post(fd, list->Add(fd.Class(ClassId::QdXmTz)), {{f.QdXmTz.Mc, QStringLiteral("部位")}, {f.QdXmTz.Nr, QStringLiteral("基础")}});
            Post(fd, qd->GetAggObj(f.Qd.GzNr)->Add(fd.Class(ClassId::QdGzNr)), {{f.QdGzNr.NrMs, QStringLiteral("浇筑")}});
            ++n;
        }
        return made;
    }();
    return *project;
}

void BM_BimExport_10kBillsOneDivision(benchmark::State& state)
{
    TBimProject& project = Project();
    int rows = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TBimExporter exporter(*project.FileData);
        exporter.ExportData();
        exporter.WriteOut(project.Target(), 2, false);
        state.SetIterationTime(SecondsSince(start));
        rows = exporter.Db().Class(TBimClass::QdxZm)->ObjCount();
    }
    state.counters["bill_rows"] = rows;
    state.counters["peak_MB"] = PeakMb();
}

void BM_BimExport_ReadBack(benchmark::State& state)
{
    TBimProject& project = Project();
    if (!QFile::exists(project.Target())) {
        TBimExporter exporter(*project.FileData);
        exporter.ExportData();
        exporter.WriteOut(project.Target(), 2, false);
    }
    auto db = NewBimDb();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        db->Init();
        QString info;
        db->ReadFromXml(project.Target(), info);
        state.SetIterationTime(SecondsSince(start));
    }
    state.counters["file_MB"] = double(QFileInfo(project.Target()).size()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = PeakMb();
}

void OneIteration(benchmark::internal::Benchmark* b)
{
    b->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_BimExport_10kBillsOneDivision)->Apply(OneIteration);
BENCHMARK(BM_BimExport_ReadBack)->Apply(OneIteration);
