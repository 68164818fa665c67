// Fuzz target of the RTF reader: any bytes end in a document and maybe an error note, never a
// crash or a hang; whatever was read writes out and reads back as the same text.
#include "uRtfReader.h"
#include "uRtfWriter.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "rtf_reader_fuzz";
    static char* argv[] = {name, nullptr};
    static const bool platform = qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    (void)platform;

    TRtfReadLimits limits;
    limits.MaxBytes = 1 << 20;
    QTextDocument doc;
    ReadRtf(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), doc, limits);
    QTextDocument again;
    if (!ReadRtf(WriteRtf(doc), again).Complete || again.toPlainText() != doc.toPlainText())
        std::abort();
    return 0;
}
