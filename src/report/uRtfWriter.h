// Our RTF writer: a QTextDocument back into RTF bytes that the reader (and word processors) read
// again: fonts, colours, character and paragraph formats, bullets, PNG pictures, GBK text.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

class QImage;
class QTextBlock;
class QTextDocument;
class QTextFragment;
class QTextImageFormat;

// Twips (1/1440 inch) of one pixel (1/96 inch).
constexpr int RtfTwipsPerPixel = 15;

// Builds one RTF document from pieces: rich documents, text and pictures share one font and one
// colour table, written in front of the body when it is finished.
class TRtfBuilder {
public:
    // The table index of a font face or colour (colours from 1; 0 is the default colour).
    int FontIndex(const QString& AFamily);
    int ColorIndex(const QColor& AColor);
    // Raw RTF for the body.
    void Raw(const QByteArray& ARtf) { FOut += ARtf; }
    // A control word with a value, and one with pixels written as twips.
    void Word(const char* AWord, int AValue);
    void Number(const char* AWord, double APixels);
    // Text escaped: Chinese as GBK bytes, other characters as \uN.
    void Text(QStringView AText);
    // The document's paragraphs; each starts with \pard and the paragraph prefix.
    void Document(const QTextDocument& ADocument);
    // A picture as PNG data shown `AWidth` x `AHeight` pixels.
    void Picture(const QImage& AImage, double AWidth, double AHeight);
    // Paragraph properties every paragraph of a following Document() takes (a frame's place).
    void SetParagraphPrefix(const QByteArray& APrefix) { FParagraphPrefix = APrefix; }
    // The whole document: header, tables and body; called once, at the end.
    QByteArray Finish();

private:
    void Gather();
    void Block(const QTextBlock& ABlock);
    void Fragment(const QTextFragment& AFragment);
    void Picture(const QTextImageFormat& AFormat);

    const QTextDocument* FDoc = nullptr;
    QByteArray FOut;
    QByteArray FParagraphPrefix;
    QStringList FFonts;
    QList<QColor> FColors;
};

// The document as RTF: 7-bit bytes, Chinese as \'hh GBK bytes of the 936 code page, characters
// outside GBK as \uN with '?' for readers without Unicode. Pictures are written as PNG.
QByteArray WriteRtf(const QTextDocument& ADocument);
// The same bytes as text, for a rich view's stored property.
QString WriteRtfText(const QTextDocument& ADocument);
