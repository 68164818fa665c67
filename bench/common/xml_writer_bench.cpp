// Writing speed of the XML writer: rows of elements with attributes and Chinese text, UTF-8,
// to a file as its users write.
#include "uVtXml.h"

#include <QTemporaryFile>
#include <benchmark/benchmark.h>

namespace {

void BM_XmlWriter_Rows(benchmark::State& state)
{
    const QString name = QStringLiteral("土方开挖（含运输）");
    const QString note = QStringLiteral("挖一般土方，三类土 & 深度<2m；弃土运距5km");
    for (auto _ : state) {
        QTemporaryFile out;
        out.open();
        TVtStreamWriter stream(&out, Encoding::UTF8());
        TVtXmlWriter writer(&stream);
        writer.WriteHeader();
        writer.WriteStartElement(QStringLiteral("工程"));
        for (int i = 0; i < 200000; ++i) {
            writer.WriteStartElement(QStringLiteral("清单项"));
            writer.WriteAttributeString(QStringLiteral("编号"), QString::number(i));
            writer.WriteAttributeString(QStringLiteral("名称"), name);
            writer.WriteAttributeString(QStringLiteral("单价"), QStringLiteral("36.80"));
            writer.WriteEscapedString(note);
            writer.WriteEndElement();
        }
        writer.WriteEndElement();
        writer.Close();
        state.SetBytesProcessed(state.bytes_processed() + out.size());
    }
}
BENCHMARK(BM_XmlWriter_Rows)->Unit(benchmark::kMillisecond);

} // namespace
