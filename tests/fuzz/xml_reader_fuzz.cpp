// Fuzz target: any bytes given to the XML pull reader end in nodes, false or XmlException,
// never a crash or a hang; the entity decoder takes any text.
#include "uVtXml.h"

#include <QBuffer>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TVtXmlReader reader(&buffer);
    try {
        while (reader.Read()) {
            for (int i = 0; i < reader.AttributeCount(); ++i)
                reader.Items(reader.Attrs(i));
        }
    } catch (const XmlException&) {
    }
    DecodeXmlText(QString::fromUtf8(bytes));
    return 0;
}
