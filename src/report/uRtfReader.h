// Our RTF reader: rich text bytes into a QTextDocument (code pages, \uN, fonts, colours, character
// and paragraph formats, bullets, PNG and JPEG pictures), capped in nesting and size for any input.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

class QTextDocument;

struct TRtfReadLimits {
    int MaxDepth = 512; // nesting of groups
    qsizetype MaxBytes = qsizetype(64) << 20; // input read; the rest is left
    qsizetype MaxPictureBytes = qsizetype(32) << 20; // one picture's decoded data
};

struct TRtfReadResult {
    bool Complete = true; // the whole input was read as RTF
    QString Error; // why not: the text read up to that point stays in the document
};

// True when the data starts (after blanks) with "{\rtf".
bool IsRtf(QByteArrayView AData);
bool IsRtf(QStringView AText);

// Replaces the document's content by the RTF's. Never throws; bad or cut input keeps what was
// read so far and says why in the result. Pictures become resources of the document.
TRtfReadResult ReadRtf(QByteArrayView AData, QTextDocument& ADocument, const TRtfReadLimits& ALimits = {});
// The same for RTF held as text: characters up to U+00FF are its bytes, any above are text.
TRtfReadResult ReadRtf(QStringView AText, QTextDocument& ADocument, const TRtfReadLimits& ALimits = {});

// The content of a rich view: RTF when it is RTF, HTML otherwise.
void SetRichText(QTextDocument& ADocument, const QString& AText);
