// Reading speed of the XML pull reader on a generated attribute-heavy file with Chinese text,
// every attribute value read and the attributes counted against the file's, beside libxml2's
// xmlTextReader (the pull-reader peer, doing the same) and pugixml (a DOM loader, shown for
// scale only) on the same file, made before any timing; and the reader's memory on a 1 GB
// stream generated on the fly (a memory figure, not a speed one).
#include "uVtXml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>
#include <pugixml.hpp>
#include <sys/resource.h>

namespace {

// The same number must give the same bytes, since sampleFile() adds up the row sizes first and
// writes the rows in a second pass. The number goes in at three places: 42 gives 编号 "42", 工程量
// "142.25" and code "01010142".
QByteArray sampleRow(int i)
{
    return QStringLiteral(
        "\r\n  <清单项 编号=\"%1\" 名称=\"土方开挖（含运输）\" 单位=\"m³\" 工程量=\"1%1.25\" "
        "单价=\"36.80\" 备注=\"按设计图示尺寸 &amp; 以体积计算\" code=\"010101%1\">"
        "挖一般土方，三类土，深度2m以内；弃土运距5km</清单项>")
        .arg(i)
        .toUtf8();
}

// Attributes of the benchmark file: one on the root, seven on each row.
qint64 sampleAttributes = 0;

// The benchmark file: TENVORA_XML_BENCH_MB megabytes (default 200), made once in the
// temporary folder.
const QString& sampleFile()
{
    // Runs once, on the first call, and sets sampleAttributes as well as the path, so a benchmark
    // has to call sampleFile() before it compares its count.
    static const QString path = [] {
        // An unset variable or one that is not a number reads as 0 and so falls to the default.
        qint64 megabytes = qEnvironmentVariableIntValue("TENVORA_XML_BENCH_MB");
        if (megabytes <= 0)
            megabytes = 200;
        QString file = QDir::temp().filePath(QStringLiteral("tenvora_xml_bench_%1mb.xml").arg(megabytes));
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<工程 名称=\"基准\">";
        const QByteArray tail = "\r\n</工程>\r\n";
        qint64 size = head.size();
        int rows = 0;
        // Adds rows until head and rows together reach the wanted size; the tail comes on top of
        // that.
        for (; size < megabytes << 20; ++rows)
            size += sampleRow(rows).size();
        // Set even when the file on disk is reused, because the count comes from the rows and not
        // from the file: 1,000 rows give 7,001.
        sampleAttributes = 1 + 7 * qint64(rows);
        // A missing file has size 0 and is written. Only the size is compared, so after an edit to
        // the row text that keeps its byte length, delete the old file.
        if (QFileInfo(file).size() != size + tail.size()) {
            QFile out(file);
            out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            out.write(head);
            for (int i = 0; i < rows; ++i)
                out.write(sampleRow(i));
            out.write(tail);
        }
        return file;
    }();
    return path;
}

void BM_XmlReader_Own(benchmark::State& state)
{
    const QString path = sampleFile();
    for (auto _ : state) {
        // File and reader are made anew in each pass, so every pass starts at the first byte.
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        TVtXmlReader reader(&file);
        qint64 attributes = 0;
        while (reader.Read()) {
            for (int i = 0; i < reader.AttributeCount(); ++i) {
                benchmark::DoNotOptimize(reader.Items(i).size());
                ++attributes;
            }
        }
        if (attributes != sampleAttributes)
            state.SkipWithError("wrong attribute count");
        // SetBytesProcessed stores a total and does not add, so the bytes of earlier passes are
        // read back first.
        state.SetBytesProcessed(state.bytes_processed() + file.size());
    }
}
BENCHMARK(BM_XmlReader_Own)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_XmlReader_Libxml2TextReader(benchmark::State& state)
{
    const QByteArray path = sampleFile().toLocal8Bit();
    const qint64 size = QFileInfo(sampleFile()).size();
    for (auto _ : state) {
        xmlTextReaderPtr reader = xmlReaderForFile(path.constData(), nullptr, 0);
        qint64 attributes = 0;
        while (xmlTextReaderRead(reader) == 1) {
            // The reader also stops at text and end tags; only element nodes are searched for
            // attributes.
            if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT)
                continue;
            // The first call goes from the element to its first attribute, and the loop ends when
            // none is left.
            while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
                benchmark::DoNotOptimize(xmlTextReaderConstValue(reader));
                ++attributes;
            }
        }
        xmlFreeTextReader(reader);
        if (attributes != sampleAttributes)
            state.SkipWithError("wrong attribute count");
        state.SetBytesProcessed(state.bytes_processed() + size);
    }
}
BENCHMARK(BM_XmlReader_Libxml2TextReader)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_XmlReader_Pugixml(benchmark::State& state)
{
    const QByteArray path = sampleFile().toLocal8Bit();
    const qint64 size = QFileInfo(sampleFile()).size();
    for (auto _ : state) {
        pugi::xml_document document;
        // Builds the whole tree and visits no attribute, so there is no count to check here.
        benchmark::DoNotOptimize(document.load_file(path.constData()));
        state.SetBytesProcessed(state.bytes_processed() + size);
    }
}
BENCHMARK(BM_XmlReader_Pugixml)->Unit(benchmark::kMillisecond)->Iterations(3);

// A read-only device that produces a document of `size` bytes without storing it.
class GeneratedXml : public QIODevice {
public:
    explicit GeneratedXml(qint64 size)
        : FSize(size)
    {
        open(QIODevice::ReadOnly);
    }
    // Sequential means no seeking: the bytes can be read only once, in order.
    bool isSequential() const override { return true; }
    // FProduced counts bytes already handed to QIODevice, which may still hold some in its own
    // buffer; the base call adds those.
    qint64 bytesAvailable() const override { return FSize - FProduced + QIODevice::bytesAvailable(); }

protected:
    // Fills the request from as many pieces as it takes. What does not fit stays in FPending for
    // the next call, so a row may be split at any byte, even inside a character.
    qint64 readData(char* data, qint64 maxSize) override
    {
        qint64 written = 0;
        while (written < maxSize) {
            if (FPending.isEmpty()) {
                // Tested only when FPending is empty, so the last piece is always handed out
                // whole.
                if (FProduced >= FSize)
                    break;
                FPending = FProduced == 0 ? QByteArray("<工程>") : sampleRow(int(FRow++ % 100000));
                // The piece that reaches FSize also carries the closing tag, which keeps the
                // document well formed and lets it run a little past FSize. With FSize 1000 and
                // 900 bytes produced, a row of 100 bytes or more is the last.
                if (FProduced + FPending.size() >= FSize)
                    FPending += "</工程>";
            }
            qint64 n = std::min<qint64>(maxSize - written, FPending.size());
            memcpy(data + written, FPending.constData(), size_t(n));
            FPending.remove(0, n);
            written += n;
            FProduced += n;
        }
        return written;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 FSize;
    qint64 FProduced = 0;
    qint64 FRow = 0;
    QByteArray FPending;
};

// The peak since the process started, which never goes down; Linux gives it in kilobytes.
long maxResidentKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_XmlReader_Own_1GB_FlatMemory(benchmark::State& state)
{
    for (auto _ : state) {
        // The growth is how far this pass lifts the process's peak: 500,000 before and 503,000
        // after give 3,000.
        long before = maxResidentKilobytes();
        GeneratedXml device(qint64(1) << 30);
        TVtXmlReader reader(&device);
        qint64 nodes = 0;
        while (reader.Read())
            ++nodes;
        state.counters["nodes"] = double(nodes);
        state.counters["peak_buffered_chars"] = double(reader.PeakBufferedChars());
        state.counters["rss_growth_kb"] = double(maxResidentKilobytes() - before);
        state.SetBytesProcessed(qint64(1) << 30);
    }
}
BENCHMARK(BM_XmlReader_Own_1GB_FlatMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
