// Importing a generated tender list of 10,000 bills into an empty bid project (reading, the
// import and the recalculation), the same file zipped, and reading the zip entry through the
// capped stream beside libzip's own zip_fread of it. Hostile files of hundreds of megabytes
// (an element of 200 MB of attributes, a bill name of 200 MB, a project name of 200 KB, a
// zipped list padded to 400 MB) are refused, or imported with a short hint, within a moment
// and a little memory: run each on its own (--benchmark_filter) to read its peak memory.
#include "bid_project_bench_helpers.h"
#include "bill_generator_helpers.h"

#include "uBizDataRegistry.h"
#include "uExchangeRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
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

// New bid projects with the overview items an import fills.
struct BidProjects {
    QTemporaryDir dir;
    std::shared_ptr<TPricingTestHost> Host = std::make_shared<TPricingTestHost>(dir.path());
    TFileDataImpRegistry Registry;
    int Projects = 0;

    BidProjects()
    {
        Host->Templates = std::make_shared<TNoGcTemplates>();
        InstallBizDataImps(Registry);
        InstallExchangeImps(Registry);
    }

    std::unique_ptr<TFileDataHandler> NewBidProject()
    {
        return NewBidProjectWithOverview(
            dir.filePath(QStringLiteral("bid%1.kys").arg(++Projects)), Host, Registry);
    }
};

BidProjects& Projects()
{
    static BidProjects projects;
    return projects;
}

// The generated tender list of kBills bills, plain and zipped.
struct Fixture {
    QTemporaryDir dir;
    QString Plain = dir.filePath(QStringLiteral("tender.zbqd"));
    QString Zipped = dir.filePath(QStringLiteral("tender.zip"));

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
        auto fd = Projects().NewBidProject();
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

// The entry read as the import reads it: through the capped stream, straight from the archive.
void BM_ZipEntry_CappedStream(benchmark::State& state)
{
    const QString path = Files().Zipped;
    std::vector<char> buffer(256 * 1024);
    for (auto _ : state) {
        auto xml = exchange::TZtbImporter::GetXmlFile(path, int64_t(512) << 20);
        const std::unique_ptr<QIODevice> device = xml->Open();
        while (device->read(buffer.data(), qint64(buffer.size())) > 0) { }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFile(Files().Plain).size());
}
BENCHMARK(BM_ZipEntry_CappedStream)->Unit(benchmark::kMillisecond);

// libzip's own read of the same entry into a nameless temporary file.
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

// A hostile file written in pieces: `head`, `count` times `piece`, `tail`.
QString WriteRepeated(const QString& path, const QByteArray& head, const QByteArray& piece, qint64 count,
    const QByteArray& tail)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(head);
    const QByteArray chunk = piece.repeated(std::max<qsizetype>(1, (1 << 20) / piece.size()));
    const qint64 perChunk = chunk.size() / piece.size();
    for (qint64 done = 0; done < count; done += perChunk)
        file.write(chunk.constData(), std::min(perChunk, count - done) * piece.size());
    file.write(tail);
    return path;
}

QByteArray TenderHead()
{
    return QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<上海市工程量清单电子文件 文件类型=\"ZBQD\" "
        "版本号=\"1.2(2023)\">")
        .toUtf8();
}

QByteArray TenderBody(const QByteArray& projectName, const QByteArray& billName)
{
    return QStringLiteral(
        "<项目基本信息><工程报建号>B1</工程报建号><工程名称>%1</工程名称><标段号>S1</标段号>"
        "</项目基本信息><清单文件编制属性信息><招标清单编制信息><招标-招标人>甲</招标-招标人>"
        "</招标清单编制信息></清单文件编制属性信息><工程量清单 总合计=\"0\"><单项工程>"
        "<单项工程序号 序号GUID=\"{6F1C2D3E-0001-4A5B-8C7D-000000000001}\">1</单项工程序号>"
        "<单项工程名称>楼</单项工程名称><单位工程><单位工程序号>1</单位工程序号>"
        "<单位工程名称>土建</单位工程名称><分部分项><分部分项专业工程清单><清单序号>1</清单序号>"
        "<清单名称>土建</清单名称><专业类别>房屋建筑与装饰工程</专业类别><清单项子目>"
        "<清单项子目序号 序号GUID=\"{6F1C2D3E-0004-4A5B-8C7D-000000000001}\">1</清单项子目序号>"
        "<项目编码>010101001001</项目编码><项目名称>%2</项目名称><计量单位>m3</计量单位>"
        "<工程量>1</工程量></清单项子目></分部分项专业工程清单></分部分项></单位工程></单项工程>"
        "</工程量清单></正文></上海市工程量清单电子文件>")
        .arg(QString::fromUtf8(projectName), QString::fromUtf8(billName))
        .toUtf8();
}

enum class THostile { Attributes, LongBillName, LongProjectName, PaddedZip };

QString HostileFile(THostile kind)
{
    QTemporaryDir& dir = Projects().dir;
    const QString plain = dir.filePath(QStringLiteral("hostile.zbqd"));
    const QByteArray body = TenderBody("工程", "挖土");
    switch (kind) {
    case THostile::Attributes: // 200 MB of one attribute, again and again, on "正文"
        return WriteRepeated(plain, TenderHead() + "<正文", " a=\"1\"", (qint64(200) << 20) / 6, ">" + body);
    case THostile::LongBillName: {
        const QByteArray head = TenderHead() + "<正文>" + TenderBody("工程", "@@");
        const qsizetype at = head.indexOf("@@");
        return WriteRepeated(plain, head.left(at), "名", (qint64(200) << 20) / 3, head.mid(at + 2));
    }
    case THostile::LongProjectName: {
        const QByteArray head = TenderHead() + "<正文>" + TenderBody("@@", "挖土");
        const qsizetype at = head.indexOf("@@");
        return WriteRepeated(plain, head.left(at), "名", (qint64(200) << 10) / 3, head.mid(at + 2));
    }
    case THostile::PaddedZip: {
        WriteRepeated(plain, TenderHead() + "<正文>", " ", qint64(400) << 20, body);
        const QString zipped = dir.filePath(QStringLiteral("hostile.zip"));
        TZipFile zip(zipped);
        zip.AddFile(QStringLiteral("工程量清单\\hostile.zbqd"), plain);
        zip.Commit();
        return zipped;
    }
    }
    return {};
}

// One import of a hostile file; `refused` when a refusal is the sound answer. The hint's length
// shows that it repeats no long text.
void BM_ZtbImport_Hostile(benchmark::State& state, THostile kind, bool refused)
{
    const QString path = HostileFile(kind);
    qsizetype hintChars = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fd = Projects().NewBidProject();
        state.ResumeTiming();
        QString hint;
        bool imported = false;
        try {
            imported = fd->ZtbImp()->Ztb_Import(path, nullptr, hint);
        } catch (const std::exception&) {
        }
        if (imported == refused)
            state.SkipWithError(refused ? "imported" : "refused");
        hintChars = hint.size();
    }
    state.counters["hint_chars"] = double(hintChars);
    PeakMemory(state);
}
BENCHMARK_CAPTURE(BM_ZtbImport_Hostile, attributes_200MB, THostile::Attributes, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ZtbImport_Hostile, bill_name_200MB, THostile::LongBillName, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ZtbImport_Hostile, project_name_200KB, THostile::LongProjectName, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ZtbImport_Hostile, zip_padded_400MB, THostile::PaddedZip, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
