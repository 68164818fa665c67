// Importing a generated tender list of 10,000 bills into an empty bid project (reading, the
// import and the recalculation), the same file zipped, and taking the zip entry out through
// the capped stream beside libzip's own zip_fread of it.
#include "bill_generator_helpers.h"

#include "uBizDataRegistry.h"
#include "uExchangeRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Templates.h"
#include "uPricingTestHost.h"
#include "uSFDataSet.h"
#include "uTempFolder.h"
#include "uZipFile.h"
#include "uZtbImporter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

namespace {

constexpr int kBills = 10000;

struct Fixture {
    QTemporaryDir dir;
    QString Plain = dir.filePath(QStringLiteral("tender.zbqd"));
    QString Zipped = dir.filePath(QStringLiteral("tender.zip"));
    std::shared_ptr<TPricingTestHost> Host = std::make_shared<TPricingTestHost>(dir.path());
    TFileDataImpRegistry Registry;
    int Projects = 0;

    Fixture()
    {
        using namespace exchange;
        auto ztb = CreateZtbDataModule(exchange::zpkTb, TZtbWording::General);
        ztb->Init();
        exchange_test::GenerateBills(*ztb, QStringLiteral("ZBQD"), kBills);
        // The generated list names its specialty so that its unit project is imported.
        std::function<void(TSFRowItem*)> name = [&](TSFRowItem* row) {
            for (int i = 0; i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                if (child->ClassDef() == ztb->Class(TZtbClass::ZyQd)) {
                    ztb->sd.Edit(child);
                    child->SetPropAsString(
                        ztb->Field(TZtbField::ZyQd_ZyLb), QStringLiteral("房屋建筑与装饰工程"));
                    ztb->sd.Post();
                    continue;
                }
                name(child);
            }
        };
        name(ztb->RootRow());
        QString info;
        ztb->WriteToXml(Plain, 2, info, false);
        TZipFile zip(Zipped);
        zip.AddFile(QStringLiteral("工程量清单\\tender.zbqd"), Plain);
        zip.Commit();
        Host->Templates = std::make_shared<TNoGcTemplates>();
        InstallBizDataImps(Registry);
        InstallExchangeImps(Registry);
    }

    std::unique_ptr<TFileDataHandler> NewBidProject()
    {
        auto fd = TFileDataHandler::InnCreate(
            dir.filePath(QStringLiteral("bid%1.kys").arg(++Projects)), Host, false, &Registry);
        TPricingGroupValues values;
        values.WorkKind = fwkTb;
        SetPricingGroup(*fd, values);
        TPricingProjectBuilder b(*fd);
        const auto items = [&](TSFRowItem* category, std::initializer_list<const char*> ids) {
            for (const char* id : ids)
                b.Add(category, file_schema::ClassId::GcGkXm,
                    {{fd->Fields().GcGkXm.Id, QString::fromLatin1(id)}});
        };
        items(b.GcGkLb(1, QStringLiteral("工程概况")), {"#GcBjh", "#GcMc", "#Bdh"});
        items(b.GcGkLb(2, QStringLiteral("招标")),
            {"#ZbZbr", "#ZbZbDlr", "#ZbZbDl", "#ZbZbDlDlr", "#ZbZbBzr", "#ZbZbBzSj", "#ZbZbFhr", "#ZbZbFhSj",
                "#ZbZbFw"});
        return fd;
    }
};

Fixture& Files()
{
    static Fixture fixture;
    return fixture;
}

void PeakMemory(benchmark::State& state)
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_ZtbImport_Tender10k(benchmark::State& state, bool zipped)
{
    Fixture& files = Files();
    const QString path = zipped ? files.Zipped : files.Plain;
    int bills = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fd = files.NewBidProject();
        state.ResumeTiming();
        QString hint;
        if (!fd->ZtbImp()->Ztb_Import(path, nullptr, hint))
            state.SkipWithError("import failed");
        state.PauseTiming();
        // The bills made, counted through the tree.
        std::function<int(TSFRowItem*)> count = [&](TSFRowItem* row) {
            int n = row->ClassDef() == fd->Class(file_schema::ClassId::Qd) ? 1 : 0;
            for (int i = 0; i < row->Count(); ++i)
                n += count(row->GetChildren(i));
            return n;
        };
        bills = count(fd->QtGc());
        fd.reset();
        state.ResumeTiming();
    }
    state.counters["bills"] = bills;
    PeakMemory(state);
}
BENCHMARK_CAPTURE(BM_ZtbImport_Tender10k, plain, false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ZtbImport_Tender10k, zipped, true)->Unit(benchmark::kMillisecond)->Iterations(1);

// The entry taken out as the import takes it: capped stream into a nameless temporary file.
void BM_ZipEntry_CappedToNamelessFile(benchmark::State& state)
{
    const QString path = Files().Zipped;
    for (auto _ : state) {
        auto xml = exchange::TZtbImporter::GetXmlFile(path, int64_t(512) << 20);
        benchmark::DoNotOptimize(xml->Path());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFile(Files().Plain).size());
}
BENCHMARK(BM_ZipEntry_CappedToNamelessFile)->Unit(benchmark::kMillisecond);

// libzip's own read of the same entry into the same kind of file.
void BM_ZipEntry_LibzipFread(benchmark::State& state)
{
    const QByteArray path = QFile::encodeName(Files().Zipped);
    const QByteArray folder = QFile::encodeName(platform::PrivateTempFolder());
    std::vector<char> buffer(256 * 1024);
    for (auto _ : state) {
        int error = 0;
        zip_t* z = zip_open(path.constData(), ZIP_RDONLY, &error);
        zip_file_t* f = zip_fopen_index(z, 0, 0);
        const int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        zip_int64_t got;
        while ((got = zip_fread(f, buffer.data(), buffer.size())) > 0)
            benchmark::DoNotOptimize(::write(fd, buffer.data(), size_t(got)));
        ::close(fd);
        zip_fclose(f);
        zip_close(z);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFile(Files().Plain).size());
}
BENCHMARK(BM_ZipEntry_LibzipFread)->Unit(benchmark::kMillisecond);

} // namespace
