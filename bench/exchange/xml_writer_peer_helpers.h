// libxml2's text writer as the peer of the system's own XML writing: the elements, attributes
// and texts of a written file taken as a list of events once, then written again through
// xmlTextWriter, indented the same way. Only the benchmarks use it, to put figures in proportion.
#pragma once

#include <QFile>
#include <QString>
#include <libxml/xmlreader.h>
#include <libxml/xmlwriter.h>
#include <string>
#include <vector>

namespace xml_writer_peer {

struct TXmlEvent {
    enum TKind { Start, Attribute, Text, End };
    TKind Kind;
    std::string Name, Value;
};

// The events of the file at `path` in document order (an empty element gives a start and an end).
inline std::vector<TXmlEvent> ReadEvents(const QString& path)
{
    std::vector<TXmlEvent> events;
    const QByteArray name = QFile::encodeName(path);
    xmlTextReaderPtr reader = xmlReaderForFile(name.constData(), nullptr, 0);
    if (!reader)
        return events;
    const auto text = [](const xmlChar* s) { return std::string(reinterpret_cast<const char*>(s)); };
    while (xmlTextReaderRead(reader) == 1) {
        const int type = xmlTextReaderNodeType(reader);
        if (type == XML_READER_TYPE_ELEMENT) {
            const bool empty = xmlTextReaderIsEmptyElement(reader);
            events.push_back({TXmlEvent::Start, text(xmlTextReaderConstName(reader)), {}});
            while (xmlTextReaderMoveToNextAttribute(reader) == 1)
                events.push_back({TXmlEvent::Attribute, text(xmlTextReaderConstName(reader)),
                    text(xmlTextReaderConstValue(reader))});
            if (empty)
                events.push_back({TXmlEvent::End, {}, {}});
        } else if (type == XML_READER_TYPE_TEXT)
            events.push_back({TXmlEvent::Text, {}, text(xmlTextReaderConstValue(reader))});
        else if (type == XML_READER_TYPE_END_ELEMENT)
            events.push_back({TXmlEvent::End, {}, {}});
    }
    xmlFreeTextReader(reader);
    return events;
}

// Writes `events` as a UTF-8 document indented by two spaces into the file at `path`.
inline void WriteEvents(const QString& path, const std::vector<TXmlEvent>& events)
{
    const QByteArray name = QFile::encodeName(path);
    const auto x = [](const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); };
    xmlTextWriterPtr writer = xmlNewTextWriterFilename(name.constData(), 0);
    if (!writer)
        return;
    xmlTextWriterSetIndent(writer, 1);
    xmlTextWriterSetIndentString(writer, reinterpret_cast<const xmlChar*>("  "));
    xmlTextWriterStartDocument(writer, "1.0", "UTF-8", nullptr);
    for (const TXmlEvent& e : events)
        switch (e.Kind) {
        case TXmlEvent::Start:
            xmlTextWriterStartElement(writer, x(e.Name));
            break;
        case TXmlEvent::Attribute:
            xmlTextWriterWriteAttribute(writer, x(e.Name), x(e.Value));
            break;
        case TXmlEvent::Text:
            xmlTextWriterWriteString(writer, x(e.Value));
            break;
        case TXmlEvent::End:
            xmlTextWriterEndElement(writer);
        }
    xmlTextWriterEndDocument(writer);
    xmlFreeTextWriter(writer);
}

} // namespace xml_writer_peer
