// Our RTF writer: a QTextDocument back into RTF bytes that the reader (and word processors) read
// again: fonts, colours, character and paragraph formats, bullets, PNG pictures, GBK text.
#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;

// The document as RTF: 7-bit bytes, Chinese as \'hh GBK bytes of the 936 code page, characters
// outside GBK as \uN with '?' for readers without Unicode. Pictures are written as PNG.
QByteArray WriteRtf(const QTextDocument& ADocument);
// The same bytes as text, for a rich view's stored property.
QString WriteRtfText(const QTextDocument& ADocument);
