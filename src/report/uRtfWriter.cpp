// Our RTF writer: a font and a colour table gathered from the fragments, then one \pard per
// block and one group per fragment; pictures go out as hex PNG data.
#include "uRtfWriter.h"

#include "uAnsiCodec.h"

#include <QColor>

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

#include <cmath>

namespace {

// Answers the first family of the format's list, since one \f word can name only one table entry.
// A format without the property gives an empty string; Gather and Fragment then skip the font, and
// \plain leaves such text in the default font.
QString FamilyOf(const QTextCharFormat& AFormat)
{
    const QStringList families = AFormat.fontFamilies().toStringList();
    return families.isEmpty() ? QString() : families.first();
}

} // namespace

int TRtfBuilder::FontIndex(const QString& AFamily)
{
    // Matching is exact, so faces that differ only in case get separate entries. Entries are
    // appended and never removed, which keeps an index already written into the body valid.
    const qsizetype at = FFonts.indexOf(AFamily);
    if (at >= 0)
        return int(at);
    FFonts.append(AFamily);
    return int(FFonts.size() - 1);
}

int TRtfBuilder::ColorIndex(const QColor& AColor)
{
    // Converting to RGB first lets a colour given as HSV match the same colour given as RGB. rgb()
    // ignores transparency, so two colours that differ only in alpha share one entry.
    const QColor color = AColor.toRgb();
    for (qsizetype i = 0; i < FColors.size(); ++i)
        if (FColors[i].rgb() == color.rgb())
            return int(i + 1);
    // The result is the new size rather than the position: the first colour gets 1, because Finish
    // writes an empty entry 0 ahead of the list.
    FColors.append(color);
    return int(FColors.size());
}

void TRtfBuilder::Number(const char* AWord, double APixels)
{
    // Rounds to the nearest whole twip, as control words take integers: 24 pixels give 360, and
    // 10.5 pixels give 157.5, written as 158.
    Word(AWord, int(std::lround(APixels * RtfTwipsPerPixel)));
}

// Writes no delimiter after the number, so the caller must follow it with something that is not a
// digit: another control word, a brace, a space or a line break. Otherwise "\fs24" followed by the
// text "3" would read as size 243.
void TRtfBuilder::Word(const char* AWord, int AValue)
{
    FOut += '\\';
    FOut += AWord;
    FOut += QByteArray::number(AValue);
}

void TRtfBuilder::Document(const QTextDocument& ADocument)
{
    // Gather and the resource lookup in Picture read FDoc, so it is set only while this call runs.
    // The body and both tables grow across calls, so several documents can go into one result.
    FDoc = &ADocument;
    Gather();
    for (QTextBlock block = FDoc->begin(); block.isValid(); block = block.next())
        Block(block);
    FDoc = nullptr;
}

void TRtfBuilder::Gather()
{
    // The default font goes in first: in a fresh builder it gets index 0, the one \deff0 in the
    // header names.
    FontIndex(FDoc->defaultFont().family());
    for (QTextBlock block = FDoc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (const QString family = FamilyOf(format); !family.isEmpty())
                FontIndex(family);
            // The property is tested because foreground() on a format without one answers a
            // default brush, whose colour would otherwise enter the table as if it had been
            // chosen.
            if (format.hasProperty(QTextFormat::ForegroundBrush))
                ColorIndex(format.foreground().color());
            if (format.hasProperty(QTextFormat::BackgroundBrush))
                ColorIndex(format.background().color());
        }
}

// Escapes text so that the output stays 7-bit. Braces and backslashes are quoted and breaks and
// tabs become control words. Other control characters are dropped, as is the placeholder character
// that stands for a picture, which Picture writes instead.
void TRtfBuilder::Text(QStringView AText)
{
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t ch = AText[i].unicode();
        if (ch == '\\' || ch == '{' || ch == '}') {
            FOut += '\\';
            FOut += char(ch);
        } else if (ch == '\t')
            FOut += "\\tab ";
        else if (ch == QChar::LineSeparator || ch == '\n')
            FOut += "\\line ";
        else if (ch == QChar::Nbsp)
            FOut += "\\~";
        else if (ch >= 0x20 && ch < 0x7F)
            FOut += char(ch);
        else if (ch < 0x20 || ch == 0x7F || ch == QChar::ObjectReplacementCharacter)
            continue;
        else {
            // A surrogate pair is handled as one piece of two units, so half a character is never
            // encoded alone. An unpaired surrogate counts as one unit.
            const qsizetype n
                = QChar::isHighSurrogate(ch) && i + 1 < AText.size() && AText[i + 1].isLowSurrogate() ? 2 : 1;
            const QStringView one = AText.sliced(i, n);
            const QByteArray bytes = platform::AnsiCodec::encode(one);
            if (n == 1 && bytes.size() <= 2 && platform::AnsiCodec::decode(bytes) == one) {
                for (const char b : bytes) {
                    FOut += "\\'";
                    // The cast keeps bytes from 0x80 up positive where char is signed, and the
                    // padding gives the two digits that \' requires.
                    FOut += QByteArray::number(uchar(b), 16).rightJustified(2, '0');
                }
            } else
                for (const QChar unit : one) {
                    Word("u", int(qint16(unit.unicode())));
                    FOut += '?';
                }
            i += n - 1;
        }
    }
}

void TRtfBuilder::Picture(const QTextImageFormat& AFormat)
{
    const QVariant resource = FDoc->resource(QTextDocument::ImageResource, QUrl(AFormat.name()));
    QImage image;
    // The resource may be held as an image, a pixmap or encoded file bytes, and each is brought to
    // a QImage. If nothing usable comes out, no picture is written and the fragment's group stays
    // empty.
    if (resource.canConvert<QImage>() && resource.typeId() == QMetaType::QImage)
        image = resource.value<QImage>();
    else if (resource.typeId() == QMetaType::QPixmap)
        image = resource.value<QPixmap>().toImage();
    else if (resource.typeId() == QMetaType::QByteArray)
        image.loadFromData(resource.toByteArray());
    if (image.isNull())
        return;
    const double width = AFormat.width() > 0 ? AFormat.width() : image.width();
    const double height = AFormat.height() > 0 ? AFormat.height() : image.height();
    Picture(image, width, height);
}

void TRtfBuilder::Picture(const QImage& AImage, double AWidth, double AHeight)
{
    if (AImage.isNull())
        return;
    const QImage& image = AImage;
    const double width = AWidth;
    const double height = AHeight;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // picw and pich carry the image's own pixels, while the goal words carry the shown size in
    // twips: 200 pixels wide gives \picwgoal3000.
    FOut += "{\\pict\\pngblip";
    Word("picw", image.width());
    Word("pich", image.height());
    Number("picwgoal", width);
    Number("pichgoal", height);
    const QByteArray hex = png.toHex();
    // Lines hold 128 digits, that is 64 bytes. The break before the first line also ends the
    // number of \pichgoal, which would otherwise swallow the leading hex digits.
    for (qsizetype at = 0; at < hex.size(); at += 128) {
        FOut += '\n';
        FOut += hex.mid(at, 128);
    }
    FOut += "}";
}

void TRtfBuilder::Fragment(const QTextFragment& AFragment)
{
    const QTextCharFormat format = AFragment.charFormat();
    // The group keeps the fragment's format from leaking into the next one, and \plain starts it
    // from the defaults, so only what differs has to be written.
    FOut += "{\\plain";
    if (const QString family = FamilyOf(format); !family.isEmpty())
        Word("f", FontIndex(family));
    // \fs counts half points, so 10.5 points are written as 21.
    if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0)
        Word("fs", int(std::lround(format.fontPointSize() * 2)));
    if (format.fontWeight() >= QFont::DemiBold)
        FOut += "\\b";
    if (format.fontItalic())
        FOut += "\\i";
    if (format.fontUnderline())
        FOut += "\\ul";
    if (format.fontStrikeOut())
        FOut += "\\strike";
    if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        FOut += "\\super";
    else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript)
        FOut += "\\sub";
    if (format.hasProperty(QTextFormat::ForegroundBrush))
        Word("cf", ColorIndex(format.foreground().color()));
    if (format.hasProperty(QTextFormat::BackgroundBrush))
        Word("chcbpat", ColorIndex(format.background().color()));
    // Ends the last control word; a reader consumes this one space, so it does not show up in the
    // text.
    FOut += ' ';
    if (format.isImageFormat())
        Picture(format.toImageFormat());
    else
        Text(AFragment.text());
    FOut += '}';
}

void TRtfBuilder::Block(const QTextBlock& ABlock)
{
    const QTextBlockFormat format = ABlock.blockFormat();
    FOut += "\\pard";
    // The prefix must follow \pard, which resets the paragraph properties and would wipe it out.
    FOut += FParagraphPrefix;
    const QTextList* list = ABlock.textList();
    if (list) {
        // Decimal lists are numbered; every other list style falls back to the bullet U+2022
        // (8226).
        if (list->format().style() == QTextListFormat::ListDecimal)
            FOut += "{\\*\\pn\\pnlvlbody\\pndec\\pnstart1\\pnindent360{\\pntxta.}}";
        else
            FOut += "{\\*\\pn\\pnlvlblt\\pnindent360{\\pntxtb\\u8226?}}";
    }
    // The mask leaves only the horizontal bits. Left alignment writes nothing because it is what
    // \pard restores.
    const Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask;
    if (align & Qt::AlignHCenter)
        FOut += "\\qc";
    else if (align & (Qt::AlignRight))
        FOut += "\\qr";
    else if (align & Qt::AlignJustify)
        FOut += "\\qj";
    if (list) {
        // Readers that know no lists indent the text by hand.
        const int indent = std::max(1, list->format().indent());
        // RTF counts levels from 0 and Qt from 1. An indent of 2 gives \ilvl1, \li720 and \fi-360,
        // so the first line starts at 360 twips and the rest at 720.
        Word("ilvl", indent - 1);
        Word("li", 360 * indent);
        Word("fi", -360);
    } else {
        if (format.leftMargin() != 0)
            Number("li", format.leftMargin());
        if (format.textIndent() != 0)
            Number("fi", format.textIndent());
    }
    if (format.rightMargin() != 0)
        Number("ri", format.rightMargin());
    if (format.topMargin() != 0)
        Number("sb", format.topMargin());
    if (format.bottomMargin() != 0)
        Number("sa", format.bottomMargin());
    FOut += ' ';
    for (auto it = ABlock.begin(); !it.atEnd(); ++it)
        Fragment(it.fragment());
    FOut += "\\par\n";
}

QByteArray TRtfBuilder::Finish()
{
    QByteArray body;
    // The tables are complete only now but must stand before the body. Setting the body aside lets
    // Word and Text build the header in the same FOut.
    std::swap(FOut, body);
    FOut += "{\\rtf1\\ansi\\ansicpg936\\deff0\\uc1\n{\\fonttbl";
    for (qsizetype i = 0; i < FFonts.size(); ++i) {
        FOut += "{";
        Word("f", int(i));
        FOut += "\\fnil\\fcharset134 ";
        // Face names go through Text, so a Chinese name is escaped the same way as body text.
        Text(FFonts[i]);
        FOut += ";}";
    }
    // The lone semicolon is entry 0, the default colour, which is why ColorIndex starts at 1.
    FOut += "}\n{\\colortbl;";
    for (const QColor& color : FColors) {
        Word("red", color.red());
        Word("green", color.green());
        Word("blue", color.blue());
        FOut += ';';
    }
    FOut += "}\n";
    FOut += body;
    FOut += "}\n";
    QByteArray result;
    std::swap(FOut, result);
    return result;
}

QByteArray WriteRtf(const QTextDocument& ADocument)
{
    TRtfBuilder builder;
    builder.Document(ADocument);
    return builder.Finish();
}

QString WriteRtfText(const QTextDocument& ADocument)
{
    // The bytes written are plain ASCII, so Latin-1 maps each of them to one character and nothing
    // is lost.
    return QString::fromLatin1(WriteRtf(ADocument));
}
