// Fee-template files: saving and loading a nested template of 200 items, and parsing the same
// file with pugixml as the yardstick of the load.
#include "pricing_bench_helpers.h"
#include "uCalcRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uPricingTestHost.h"
#include "ubizFyb.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <QFile>

namespace {

// A project with one template of 50 top-level items, each with three children.
struct TFybBenchProject : pricing_bench::TBenchFolder {
    std::unique_ptr<TFileDataHandler> Fd;
    TSFRowItem* Mb = nullptr;
    TSFRowItem* Target = nullptr;
    QString FileName;

    TFybBenchProject()
    {
        // The engine is installed before the project handler is created, and the destructor undoes
        // this in reverse order.
        InstallCalcEngine();
        Fd = TFileDataHandler::InnCreate(Dir.filePath(QStringLiteral("bench.kys")), Host);
        TPricingProjectBuilder b(*Fd);
        const file_schema::TFields& f = Fd->Fields();
        TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
        Mb = b.FyMbb(dw, QStringLiteral("1"), QStringLiteral("建筑工程"));
        Target = b.FyMbb(dw, QStringLiteral("2"), QStringLiteral("目标"));
        for (int i = 0; i < 50; ++i) {
            // For i = 12 the item gets the strings E1*F3 and E1*3%; the last percent sign has no
            // digit after it, so arg leaves it in place.
            TSFRowItem* top = b.FyXm(Mb, QStringLiteral("费用%1").arg(i), QStringLiteral("E1*F%1").arg(i % 10 + 1),
                QStringLiteral("E1*%1%").arg(i % 10 + 1));
            // The ampersand and the angle brackets are markup characters in XML, so saving has to
            // escape them and reading has to turn them back.
            b.Set(top, {{f.FyXm.Fl, double(i % 10 + 1)}, {f.FyXm.SmFw, QStringLiteral("说明 & 范围 <%1>").arg(i)}});
            for (int k = 0; k < 3; ++k)
                b.FyXm(top, QStringLiteral("子项%1.%2").arg(i).arg(k), QStringLiteral("R%1+E2").arg(k + 1),
                    QStringLiteral("R%1+E2").arg(k + 1));
        }
        FileName = Dir.filePath(QStringLiteral("template.xml"));
        // Saved here so that the load and parse benchmarks find the file before their first
        // iteration.
        TbizFyb::SaveToFile(Mb, FileName);
    }
    ~TFybBenchProject()
    {
        // The handler must go while the engine is still installed.
        Fd.reset();
        ReleaseCalcEngine();
    }
};

void BM_FybSaveToFile(benchmark::State& state)
{
    TFybBenchProject project;
    for (auto _ : state)
        benchmark::DoNotOptimize(TbizFyb::SaveToFile(project.Mb, project.FileName));
}
BENCHMARK(BM_FybSaveToFile)->Unit(benchmark::kMillisecond);

void BM_FybLoadTemplateFromFile(benchmark::State& state)
{
    TFybBenchProject project;
    // Target is a separate template that the fixture leaves without items, so loading does not go
    // into the template the file was saved from.
    for (auto _ : state)
        benchmark::DoNotOptimize(TbizFyb::LoadTemplateFromFile(project.Target, project.FileName, false));
}
BENCHMARK(BM_FybLoadTemplateFromFile)->Unit(benchmark::kMillisecond);

// The yardstick: pugixml parsing the same file from disk.
void BM_FybPugixmlParse(benchmark::State& state)
{
    TFybBenchProject project;
    const QByteArray path = project.FileName.toLocal8Bit();
    for (auto _ : state) {
        // The document lives for one iteration, so the time includes freeing the parsed tree as
        // well as reading the file.
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_file(path.constData()));
    }
}
BENCHMARK(BM_FybPugixmlParse)->Unit(benchmark::kMillisecond);

} // namespace
