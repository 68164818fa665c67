// Reading and writing generated bill-of-quantities exchange files of 10,000 bills (bid list
// with analysis rows, tender list without), plain and enciphered, and the bid list read from
// memory beside libxml2's text reader visiting every node and attribute of the same bytes; and
// how long a file whose bill text is 7 MB of one character takes to be refused, bare "&" beside
// plain letters (the entity handling must cost no more than the text itself).
#include "bill_generator_helpers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>
#include <sys/resource.h>

using namespace exchange;

namespace {

constexpr int kBills = 10000;

struct Fixture {
    QTemporaryDir dir;
    QString Path(const QString& kind, bool wrap) const
    {
        return dir.filePath(kind + (wrap ? QStringLiteral(".SlTb") : QStringLiteral(".xml")));
    }
    Fixture()
    {
        for (const QString& kind : {QStringLiteral("TBQD"), QStringLiteral("ZBQD")}) {
            auto ztb = CreateZtbDataModule(zpkTb, TZtbWording::General);
            ztb->Init();
            exchange_test::GenerateBills(*ztb, kind, kBills);
            QString info;
            ztb->WriteToXml(Path(kind, false), 2, info, false);
            ztb->WriteToXml(Path(kind, true), 2, info, true);
        }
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

void BM_Exchange_Read(benchmark::State& state, const QString& kind, bool wrap)
{
    const QString path = Files().Path(kind, wrap);
    auto ztb = CreateZtbDataModule(zpkTb, TZtbWording::General);
    for (auto _ : state) {
        ztb->Init();
        QString info;
        ztb->ReadFromXml(path, info);
    }
    state.counters["MB"] = double(QFileInfo(path).size()) / 1e6;
    PeakMemory(state);
}

void BM_Exchange_Write(benchmark::State& state, const QString& kind, bool wrap)
{
    auto ztb = CreateZtbDataModule(zpkTb, TZtbWording::General);
    ztb->Init();
    QString info;
    ztb->ReadFromXml(Files().Path(kind, false), info);
    const QString target = Files().dir.filePath(QStringLiteral("written.out"));
    for (auto _ : state)
        ztb->WriteToXml(target, 2, info, wrap);
    PeakMemory(state);
}

// Our reader over the bytes in memory, every node handled by the mapping into rows.
void BM_Exchange_ReadMemory_Own(benchmark::State& state)
{
    QFile file(Files().Path(QStringLiteral("TBQD"), false));
    file.open(QIODevice::ReadOnly);
    QByteArray bytes = file.readAll();
    auto ztb = CreateZtbDataModule(zpkTb, TZtbWording::General);
    for (auto _ : state) {
        ztb->Init();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        TXmlToSSDbReader reader(&buffer, ztb->sd, {});
        QString info;
        reader.ReadToDb(ztb->XmlMap(), ztb->RootRow(), info, {});
    }
}

void BM_Exchange_ReadMemory_LibXml2(benchmark::State& state)
{
    QFile file(Files().Path(QStringLiteral("TBQD"), false));
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    for (auto _ : state) {
        xmlTextReaderPtr reader
            = xmlReaderForMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8", 0);
        int64_t seen = 0;
        while (xmlTextReaderRead(reader) == 1) {
            seen += xmlTextReaderConstName(reader) != nullptr;
            if (xmlTextReaderNodeType(reader) == XML_READER_TYPE_TEXT)
                seen += xmlTextReaderConstValue(reader) != nullptr;
            while (xmlTextReaderMoveToNextAttribute(reader) == 1)
                seen += xmlTextReaderConstValue(reader) != nullptr;
        }
        xmlFreeTextReader(reader);
        benchmark::DoNotOptimize(seen);
    }
}

// A file whose document element holds 7 MB of `c` as text, which no row element may hold:
// the read is refused at the end of that text, with the reader's "XML 文件不完整！".
void BM_Exchange_RefuseLongText(benchmark::State& state, char c)
{
    const QString path = Files().dir.filePath(QStringLiteral("text_%1.zbqd").arg(int(c)));
    {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write("<上海市工程量清单电子文件 文件类型=\"ZBQD\">" + QByteArray(7 << 20, c)
            + "</上海市工程量清单电子文件>");
    }
    auto ztb = CreateZtbDataModule(zpkTb, TZtbWording::General);
    for (auto _ : state) {
        ztb->Init();
        QString info;
        try {
            ztb->ReadFromXml(path, info);
            state.SkipWithError("the text was not refused");
        } catch (const Exception& e) {
            if (!e.Message().contains(QStringLiteral("XML 文件不完整！")))
                state.SkipWithError(qPrintable(e.Message()));
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFileInfo(path).size());
}

BENCHMARK_CAPTURE(BM_Exchange_RefuseLongText, Ampersands, '&')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Exchange_RefuseLongText, Letters, 'a')->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Exchange_Read, Tbqd, QStringLiteral("TBQD"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Exchange_Read, TbqdEnciphered, QStringLiteral("TBQD"), true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Exchange_Read, Zbqd, QStringLiteral("ZBQD"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Exchange_Write, Tbqd, QStringLiteral("TBQD"), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Exchange_Write, TbqdEnciphered, QStringLiteral("TBQD"), true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Exchange_Write, Zbqd, QStringLiteral("ZBQD"), false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Exchange_ReadMemory_Own)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Exchange_ReadMemory_LibXml2)->Unit(benchmark::kMillisecond);

} // namespace
