// The RTF reader and writer: small fixtures (code page bytes, \uN, nested groups, pictures,
// bullets, fields) read into documents, documents written and read back the same, and cut,
// deep or random input that must end in the text read so far and an error note.
#include "report_test_helpers.h"
#include "uReportRender.h"
#include "uRtfReader.h"
#include "uRtfWriter.h"
#include "uWidgetTest.h"

#include <QDir>

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <gtest/gtest.h>
#include <random>

namespace {

// Drives ReadRtf and WriteRtf from both ends: literal RTF goes in and the resulting document is
// inspected through Blocks, FormatAt and FamilyOf, while FillSample's document is written, read
// back and compared block by block and character by character. The same sample cut at many points
// and a seeded generator give the reader damaged input. A read reports through Complete and Error
// how it ended, and the document holds the text it got. The last tests go through SetRichText and
// the page renderer, which take RTF from a string.
QString PngHex(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toHex());
}

// RGB32 has no alpha, so pixels read back from a PNG compare equal to plain colours.
QImage Swatch(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Block texts joined by '|'.
QString Blocks(const QTextDocument& doc)
{
    // An empty block still adds its separator, so a result ending in '|' means that the document
    // ends with an empty block.
    QStringList texts;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        texts << b.text();
    return texts.join(u'|');
}

// The character format at the first occurrence of `text`.
QTextCharFormat FormatAt(const QTextDocument& doc, const QString& text)
{
    // find ignores case by default and gives the first hit, so a text looked for must not occur
    // earlier as part of another word.
    QTextCursor found = doc.find(text);
    if (found.isNull())
        return {};
    QTextCursor at(found);
    // charFormat describes the character before the cursor, so the cursor has to stand just after
    // the first character; at selectionStart it could give the format of the preceding text.
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

QString FamilyOf(const QTextCharFormat& format)
{
    const QStringList families = format.fontFamilies().toStringList();
    return families.isEmpty() ? QString() : families.first();
}

TEST(RtfReaderTest, FixturesGiveTextAndFormats)
{
    struct TCase {
        const char* what;
        // A string may carry bytes, one per char: the raw \xd6\xd0 arrives as two chars below 256
        // and must still be decoded together as 中.
        QString rtf;
        // A closing \par ends its block without opening another: the first case ends with \par and
        // expects no trailing '|'.
        QString blocks;
    };
    // Shared by the two picture cases; a picture shows up in the block text as U+FFFC.
    const QString png = PngHex(Swatch(4, 2, Qt::red));
    const std::vector<TCase> cases {
        {"GBK bytes in a charset-134 font",
            uR"({\rtf1\ansi\ansicpg936\deff0{\fonttbl{\f0\fnil\fcharset134 \'cb\'ce\'cc\'e5;}}\f0\fs24 \'d6\'d0\'ce\'c4 abc\par})"_qs,
            u"中文 abc"_qs},
        {"raw GBK bytes under \\ansicpg936", QString::fromLatin1("{\\rtf1\\ansi\\ansicpg936 \xd6\xd0}"),
            u"中"_qs},
        {"negative \\u and a surrogate pair", uR"({\rtf1\ansi\uc1 \u-24691?\u-10179?\u-8704?!})"_qs,
            u"龍😀!"_qs},
        {"\\uc2 skips both fallback bytes",
            uR"({\rtf1\ansi\ansicpg936\uc2\u20013\'d6\'d0x{\uc0\u25991 y}})"_qs, u"中x文y"_qs},
        {"a control word counts as one fallback character", uR"({\rtf1\uc1\u20013\'3fa\u25991\tab b})"_qs,
            u"中a文b"_qs},
        {"nested groups", uR"({\rtf1 a{\b b{\i c}d}e})"_qs, u"abcde"_qs},
        {"windows-1252 bytes in a charset-0 font",
            uR"({\rtf1\ansi\ansicpg936{\fonttbl{\f1\fswiss\fcharset0 Arial;}}\f1 caf\'e9})"_qs, u"café"_qs},
        {"escapes, tabs and breaks", uR"({\rtf1 \{x\}\\\tab y\line z\~w\par next})"_qs,
            u"{x}\\\ty\u2028z\u00A0w|next"_qs},
        {"a field gives its result only",
            uR"({\rtf1 see {\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt here}}.})"_qs, u"see here."_qs},
        {"an object gives its result only",
            uR"({\rtf1 {\object\objemb{\*\objclass Excel}{\*\objdata 01050000}{\result shown}}})"_qs,
            u"shown"_qs},
        {"unknown ignorable destinations and binary data are dropped",
            uR"({\rtf1 a{\*\unknowndest {nested} junk}b{\*\generator Me;}c\bin3 {}xd})"_qs, u"abcd"_qs},
        {"header, footer, info and style sheet are dropped",
            uR"({\rtf1{\info{\title T}}{\stylesheet{\s0 Normal;}}{\header H}{\footer F}body})"_qs,
            u"body"_qs},
        {"text after the document's group is left", uR"({\rtf1 in}out)"_qs, u"in"_qs},
        {"a PNG picture",
            QStringLiteral(R"({\rtf1 x{\pict\pngblip\picw4\pich2\picwgoal300\pichgoal150 %1}y})").arg(png),
            u"x\uFFFCy"_qs},
        {"the picture of \\shppict, not its \\nonshppict copy",
            QStringLiteral(R"({\rtf1 {\*\shppict{\pict\pngblip %1}}{\nonshppict{\pict\wmetafile8 0102}}})")
                .arg(png),
            u"\uFFFC"_qs},
    };
    for (const TCase& c : cases) {
        QTextDocument doc;
        const TRtfReadResult result = ReadRtf(QStringView(c.rtf), doc);
        // Dropped content is not an error: Complete stays true for unknown destinations and for
        // text after the last brace.
        EXPECT_TRUE(result.Complete) << c.what << ": " << result.Error.toStdString();
        EXPECT_EQ(Blocks(doc), c.blocks) << c.what;
    }
}

TEST(RtfReaderTest, CharacterAndParagraphFormats)
{
    // The formatted runs of the first paragraph sit in groups of their own, and their formats end
    // at the closing brace. \fs counts half points, so 32 is 16 pt and 21 is 10.5 pt. The colour
    // table starts with an empty entry 0, so \cf1 is red and \chcbpat2 blue. The line breaks
    // inside the literal are not text.
    const QByteArray rtf
        = R"({\rtf1\ansi\ansicpg936\deff0{\fonttbl{\f0\fnil\fcharset134 \'cb\'ce\'cc\'e5;}{\f1\fswiss Arial;}}
{\colortbl;\red255\green0\blue0;\red0\green0\blue255;}
\pard\qc\li720\ri360\fi-360\sb120\sa240 {\f1\fs32\b big}{\i it}{\ul under}{\cf1 red}{\chcbpat2 blue}{\super up}\par
\pard\qr right\par
\pard\qj\plain\fs21 just{\ulnone\b0 plain}\par})";
    QTextDocument doc;
    ASSERT_TRUE(ReadRtf(rtf, doc).Complete);
    EXPECT_EQ(Blocks(doc), u"bigitunderredblueup|right|justplain"_qs);

    const QTextCharFormat big = FormatAt(doc, u"big"_qs);
    EXPECT_EQ(FamilyOf(big), u"Arial"_qs);
    EXPECT_DOUBLE_EQ(big.fontPointSize(), 16);
    EXPECT_EQ(big.fontWeight(), QFont::Bold);
    EXPECT_EQ(FamilyOf(FormatAt(doc, u"it"_qs)), u"宋体"_qs) << "the default font";
    EXPECT_TRUE(FormatAt(doc, u"it"_qs).fontItalic());
    EXPECT_NE(FormatAt(doc, u"it"_qs).fontWeight(), QFont::Bold) << "bold ends with its group";
    EXPECT_TRUE(FormatAt(doc, u"under"_qs).fontUnderline());
    EXPECT_EQ(FormatAt(doc, u"red"_qs).foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(FormatAt(doc, u"blue"_qs).background().color(), QColor(0, 0, 255));
    EXPECT_EQ(FormatAt(doc, u"up"_qs).verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_DOUBLE_EQ(FormatAt(doc, u"just"_qs).fontPointSize(), 10.5);

    const QTextBlockFormat first = doc.begin().blockFormat();
    EXPECT_EQ(first.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_DOUBLE_EQ(first.leftMargin(), 48); // twips / 15 = pixels at 96 dpi
    EXPECT_DOUBLE_EQ(first.rightMargin(), 24);
    EXPECT_DOUBLE_EQ(first.textIndent(), -24);
    EXPECT_DOUBLE_EQ(first.topMargin(), 8);
    EXPECT_DOUBLE_EQ(first.bottomMargin(), 16);
    EXPECT_EQ(doc.begin().next().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(doc.lastBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
    EXPECT_DOUBLE_EQ(doc.lastBlock().blockFormat().leftMargin(), 0) << "\\pard resets the indents";
}

TEST(RtfReaderTest, PictureSizeAndPixels)
{
    // \picscalex has no \picscaley beside it, so only the width is doubled: 300 / 15 * 2 = 40
    // against 150 / 15 = 10.
    const QString rtf
        = QStringLiteral(R"({\rtf1{\pict\pngblip\picw4\pich2\picwgoal300\pichgoal150\picscalex200 %1}})")
              .arg(PngHex(Swatch(4, 2, Qt::red)));
    QTextDocument doc;
    ASSERT_TRUE(ReadRtf(QStringView(rtf), doc).Complete);
    const QTextCharFormat format = FormatAt(doc, QString(QChar::ObjectReplacementCharacter));
    ASSERT_TRUE(format.isImageFormat());
    const QTextImageFormat image = format.toImageFormat();
    EXPECT_DOUBLE_EQ(image.width(), 40); // 300 twips = 20 pixels, scaled 200 %
    EXPECT_DOUBLE_EQ(image.height(), 10);
    // The pixels are stored in the document under the name given in the format. They keep their 4
    // x 2 size; only the shown size is scaled.
    const QImage pixels = doc.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
    ASSERT_EQ(pixels.size(), QSize(4, 2));
    EXPECT_EQ(pixels.pixelColor(1, 1), QColor(Qt::red));

    // JPEG data and data that is no picture: the first shows, the second is left out.
    QImage jpegImage = Swatch(8, 8, Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    jpegImage.save(&buffer, "JPEG");
    const QString two = QStringLiteral(R"({\rtf1 {\pict\jpegblip %1}{\pict\pngblip 0badf00d}})")
                            .arg(QString::fromLatin1(jpeg.toHex()));
    QTextDocument doc2;
    // Picture data that cannot be decoded does not make the read incomplete, unlike a picture over
    // its size cap in a later test.
    ASSERT_TRUE(ReadRtf(QStringView(two), doc2).Complete);
    // JPEG is lossy, so only the presence of the picture is checked and not its colour.
    EXPECT_EQ(doc2.toPlainText(), QString(QChar::ObjectReplacementCharacter));
}

TEST(RtfReaderTest, BulletsAndNumbering)
{
    struct TCase {
        const char* what;
        QByteArray rtf;
        std::vector<int> styles; // list style per block, 0 for none
    };
    // In the old style, \pn itself says bullet or number, and it lasts until the next \pard, so
    // the second bullet needs no group of its own. With tables, \ls1 leads through the override to
    // \listid10 and its \levelnfc23, a bullet, and \ls2 to \listid20 with \levelnfc0, decimal.
    // \ilvl1 asks for a second level that this list does not define, and the item must still come
    // out as decimal.
    const std::vector<TCase> cases {
        {"old-style bullets",
            R"({\rtf1\pard{\*\pn\pnlvlblt\pnindent360{\pntxtb\'b7}}{\pntext\'b7\tab}one\par{\pntext\'b7\tab}two\par\pard three\par})",
            {QTextListFormat::ListDisc, QTextListFormat::ListDisc, 0}},
        {"old-style numbering",
            R"({\rtf1\pard{\*\pn\pnlvlbody\pndec{\pntxta.}}{\pntext 1.\tab}one\par\pard two})",
            {QTextListFormat::ListDecimal, 0}},
        {"list table: bullet and decimal overrides",
            R"({\rtf1{\*\listtable{\list\listtemplateid1{\listlevel\levelnfc23{\leveltext\'01\u-3913 ?;}}\listid10}{\list{\listlevel\levelnfc0{\leveltext\'02\'00.;}}\listid20}}
{\*\listoverridetable{\listoverride\listid10\ls1}{\listoverride\listid20\ls2}}
\pard\ls1{\listtext\'b7\tab}a\par\pard\ls2\ilvl1{\listtext 1.\tab}b\par\pard c})",
            {QTextListFormat::ListDisc, QTextListFormat::ListDecimal, 0}},
    };
    for (const TCase& c : cases) {
        QTextDocument doc;
        ASSERT_TRUE(ReadRtf(c.rtf, doc).Complete) << c.what;
        std::vector<int> styles;
        // 0 is free to mean no list, since Qt's bullet and number styles are negative values.
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            styles.push_back(b.textList() ? int(b.textList()->format().style()) : 0);
        EXPECT_EQ(styles, c.styles) << c.what << " " << Blocks(doc).toStdString();
        EXPECT_FALSE(Blocks(doc).contains(u'\t')) << c.what << ": the readers' own bullet text is dropped";
    }
    QTextDocument doc;
    ReadRtf(cases[0].rtf, doc);
    // Compares pointers and not styles: two separate lists that look alike would fail here.
    EXPECT_EQ(doc.begin().textList(), doc.begin().next().textList()) << "consecutive items share one list";
}

// A document with every format the writer keeps.
void FillSample(QTextDocument& doc)
{
    // The text refers to the image by name only, so the writer has to fetch the pixels through
    // this resource.
    doc.addResource(QTextDocument::ImageResource, QUrl(u"sample://swatch"_qs), Swatch(6, 3, Qt::green));
    QTextCursor cursor(&doc);
    // Sets nothing, so text in this format covers runs that rely on the document's default font.
    QTextCharFormat plain;
    QTextCharFormat song;
    song.setFontFamilies({u"宋体"_qs});
    song.setFontPointSize(10.5);
    cursor.insertText(u"招标文件 {x} \\ 𠀀 😀 ½"_qs, song);
    QTextCharFormat bold = song;
    bold.setFontWeight(QFont::Bold);
    bold.setFontPointSize(16);
    cursor.insertText(u"加粗"_qs, bold);
    QTextCharFormat mixed;
    mixed.setFontFamilies({u"Arial"_qs});
    mixed.setFontItalic(true);
    mixed.setFontUnderline(true);
    mixed.setForeground(QColor(200, 10, 20));
    mixed.setBackground(QColor(250, 250, 0));
    // The tab and the line separator stay inside the block; the separator must not come back as a
    // new paragraph.
    cursor.insertText(u"Mixed\tTab\u2028Line"_qs, mixed);

    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    // The margins are whole twips at 15 per pixel, such as 48 px = 720, so they can come back
    // without rounding.
    centred.setLeftMargin(48);
    centred.setRightMargin(24);
    centred.setTextIndent(-24);
    centred.setTopMargin(8);
    centred.setBottomMargin(4);
    cursor.insertBlock(centred);
    QTextImageFormat image;
    image.setName(u"sample://swatch"_qs);
    // Shown at 30 x 15 although the pixels are 6 x 3, so that mixing up the two sizes is noticed.
    image.setWidth(30);
    image.setHeight(15);
    cursor.insertText(u"图"_qs, plain);
    cursor.insertImage(image);

    QTextListFormat bullets;
    bullets.setStyle(QTextListFormat::ListDisc);
    QTextBlockFormat left;
    left.setAlignment(Qt::AlignLeft);
    cursor.insertBlock(left);
    cursor.createList(bullets);
    cursor.insertText(u"第一项"_qs, plain);
    // Without a format argument the new block takes over the current one, list included, which
    // makes this the second item.
    cursor.insertBlock();
    cursor.insertText(u"第二项"_qs, plain);
    QTextListFormat numbers;
    numbers.setStyle(QTextListFormat::ListDecimal);
    // A new list format has indent 1, so 2 shows whether the level survives.
    numbers.setIndent(2);
    cursor.insertBlock(left);
    cursor.createList(numbers);
    cursor.insertText(u"编号"_qs, plain);
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    cursor.insertBlock(right);
    // Takes the block out of the numbered list if it is still in one; the void() arm only gives
    // both branches the same type. remove can change the block's indent, so the format is set
    // again after it.
    cursor.currentList() ? cursor.currentList()->remove(cursor.block()) : void();
    cursor.setBlockFormat(right);
    cursor.insertText(u"右"_qs, plain);
    // Ends the sample with an empty block. As a final \par opens none on reading, the writer has
    // to express this one in a way that brings it back.
    cursor.insertBlock(QTextBlockFormat());
    cursor.setBlockFormat(QTextBlockFormat());
}

TEST(RtfWriterTest, WriteThenReadGivesTheSameDocument)
{
    QTextDocument doc;
    FillSample(doc);
    const QByteArray rtf = WriteRtf(doc);
    for (char ch : rtf)
        ASSERT_TRUE(uchar(ch) < 0x80) << "7-bit output";
    EXPECT_TRUE(rtf.contains(R"(\'d5\'d0\'b1\'ea)")) << "招标 as GBK bytes";
    EXPECT_TRUE(rtf.contains(R"(\u-10179?\u-8704?)")) << "outside GBK as \\u";
    EXPECT_TRUE(rtf.contains(R"(\pngblip)"));

    QTextDocument back;
    const TRtfReadResult result = ReadRtf(rtf, back);
    ASSERT_TRUE(result.Complete) << result.Error.toStdString();
    // Stops on a mismatch: the loops below pair blocks and characters by position and would
    // compare unrelated ones.
    ASSERT_EQ(Blocks(back), Blocks(doc)) << rtf.toStdString();
    const QString defaultFamily = doc.defaultFont().family();
    // Text without a family in doc comes back with the default font named, so an unset family and
    // that name must count as equal.
    auto family = [&](const QTextCharFormat& f) {
        const QString name = FamilyOf(f);
        return name.isEmpty() ? defaultFamily : name;
    };
    for (QTextBlock a = doc.begin(), b = back.begin(); a.isValid() && b.isValid();
         a = a.next(), b = b.next()) {
        const QString where = a.text();
        const QTextBlockFormat fa = a.blockFormat(), fb = b.blockFormat();
        EXPECT_EQ(fa.alignment() & Qt::AlignHorizontal_Mask, fb.alignment() & Qt::AlignHorizontal_Mask)
            << where.toStdString();
        // The left margin and first-line indent of list items are left out; for them the list's
        // own indent is compared below.
        if (!a.textList()) {
            EXPECT_DOUBLE_EQ(fa.leftMargin(), fb.leftMargin()) << where.toStdString();
            EXPECT_DOUBLE_EQ(fa.textIndent(), fb.textIndent()) << where.toStdString();
        }
        EXPECT_DOUBLE_EQ(fa.rightMargin(), fb.rightMargin()) << where.toStdString();
        EXPECT_DOUBLE_EQ(fa.topMargin(), fb.topMargin()) << where.toStdString();
        EXPECT_DOUBLE_EQ(fa.bottomMargin(), fb.bottomMargin()) << where.toStdString();
        // The ! turns both pointers into bool, so this compares membership, and past it b has a
        // list whenever a has one.
        ASSERT_EQ(!a.textList(), !b.textList()) << where.toStdString();
        if (a.textList()) {
            EXPECT_EQ(a.textList()->format().style(), b.textList()->format().style()) << where.toStdString();
            EXPECT_EQ(a.textList()->format().indent(), b.textList()->format().indent())
                << where.toStdString();
        }
        // Character formats, compared character by character (fragments may merge differently).
        for (int i = 0; i < a.length() - 1; ++i) {
            // length() counts the block's separator, hence the - 1 in the loop; an empty block
            // gives no rounds.
            QTextCursor ca(&doc), cb(&back);
            // + 1 puts the cursor after character i, the one charFormat reports on.
            ca.setPosition(a.position() + i + 1);
            cb.setPosition(b.position() + i + 1);
            const QTextCharFormat x = ca.charFormat(), y = cb.charFormat();
            const std::string at = where.toStdString() + " @" + std::to_string(i);
            EXPECT_EQ(family(x), family(y)) << at;
            // An unset size reads as 0, so this also fails when the round trip gives a size to
            // text that had none.
            EXPECT_EQ(x.fontPointSize(), y.fontPointSize()) << at;
            // RTF has bold only on or off, so the check is on which side of DemiBold the weights
            // fall.
            EXPECT_EQ(x.fontWeight() >= QFont::DemiBold, y.fontWeight() >= QFont::DemiBold) << at;
            EXPECT_EQ(x.fontItalic(), y.fontItalic()) << at;
            EXPECT_EQ(x.fontUnderline(), y.fontUnderline()) << at;
            EXPECT_EQ(x.foreground().color(), y.foreground().color()) << at;
            // Only the presence of a background is compared, not its colour.
            EXPECT_EQ(
                x.hasProperty(QTextFormat::BackgroundBrush), y.hasProperty(QTextFormat::BackgroundBrush))
                << at;
            EXPECT_EQ(x.isImageFormat(), y.isImageFormat()) << at;
            if (x.isImageFormat()) {
                EXPECT_DOUBLE_EQ(x.toImageFormat().width(), y.toImageFormat().width());
                const QImage img = back.resource(QTextDocument::ImageResource, QUrl(y.toImageFormat().name()))
                                       .value<QImage>();
                EXPECT_EQ(img.size(), QSize(6, 3));
                EXPECT_EQ(img.pixelColor(2, 1), QColor(Qt::green));
            }
        }
    }
    // Written again, the document read back gives the same bytes from then on (the first
    // reading names the default font on every run).
    QTextDocument third;
    ReadRtf(WriteRtf(back), third);
    EXPECT_EQ(WriteRtfText(third), WriteRtfText(back));
}

TEST(RtfReaderTest, CutDeepAndOversizedInputKeepsWhatWasRead)
{
    QTextDocument sample;
    FillSample(sample);
    const QByteArray whole = WriteRtf(sample);
    // Every prefix: never a crash, and a cut inside the document's group is noted.
    for (qsizetype n = 0; n < whole.size(); n += n < 400 ? 1 : 7) {
        // Cuts fall at each of the first 400 bytes and at every seventh after that, which limits
        // how many documents are built. n stays below whole.size(), so each prefix lacks at least
        // the last byte.
        QTextDocument doc;
        const TRtfReadResult result = ReadRtf(QByteArrayView(whole).first(n), doc);
        ASSERT_FALSE(result.Complete) << n;
        ASSERT_FALSE(result.Error.isEmpty()) << n;
    }
    QTextDocument cut;
    // Cuts right after the five letters of the word, which are ASCII and so appear unchanged in
    // the RTF.
    const TRtfReadResult cutResult = ReadRtf(QByteArrayView(whole).first(whole.indexOf("Mixed") + 5), cut);
    EXPECT_TRUE(cut.toPlainText().startsWith(u"招标文件"_qs)) << cut.toPlainText().toStdString();
    EXPECT_TRUE(cut.toPlainText().endsWith(u"Mixed"_qs));
    EXPECT_TRUE(cutResult.Error.contains(u"缺少"_qs)) << cutResult.Error.toStdString();

    // 100,000 nested groups.
    const QByteArray deep
        = "{\\rtf1 before" + QByteArray(100000, '{') + "inner" + QByteArray(100000, '}') + "}";
    QTextDocument deepDoc;
    const TRtfReadResult deepResult = ReadRtf(deep, deepDoc);
    // Reading stops at the depth limit, which the error names as 512: the text before the nesting
    // is kept and inner is not reached.
    EXPECT_FALSE(deepResult.Complete);
    EXPECT_TRUE(deepResult.Error.contains(u"512"_qs)) << deepResult.Error.toStdString();
    EXPECT_EQ(deepDoc.toPlainText(), u"before"_qs);

    // Over the size cap: the front part is read.
    TRtfReadLimits limits;
    // The opening {\rtf1 with its space takes 7 of the 20 bytes, which leaves 13 characters: 0 to
    // 9 and abc.
    limits.MaxBytes = 20;
    QTextDocument big;
    const TRtfReadResult bigResult = ReadRtf(QByteArray("{\\rtf1 0123456789abcdefghij}"), big, limits);
    EXPECT_FALSE(bigResult.Complete);
    EXPECT_TRUE(bigResult.Error.contains(u"20"_qs));
    EXPECT_EQ(big.toPlainText(), u"0123456789abc"_qs);

    // A picture over its cap is left out.
    limits = {};
    // The reset just above matters: with the 20 bytes still in force, reading would stop before
    // the picture data. A PNG has an 8-byte signature and then a header chunk, so it is bound to
    // exceed 16 bytes.
    limits.MaxPictureBytes = 16;
    QTextDocument pic;
    const QString pictureRtf
        = QStringLiteral(R"({\rtf1 a{\pict\pngblip %1}b})").arg(PngHex(Swatch(8, 8, Qt::red)));
    const TRtfReadResult picResult = ReadRtf(QStringView(pictureRtf), pic, limits);
    EXPECT_FALSE(picResult.Complete);
    EXPECT_EQ(pic.toPlainText(), u"ab"_qs);

    // Not RTF at all.
    QTextDocument none;
    // Old content must go even when the input is refused, or a caller could take it for the
    // result.
    none.setPlainText(u"old"_qs);
    EXPECT_FALSE(ReadRtf(QByteArray("<p>html</p>"), none).Complete);
    EXPECT_TRUE(none.isEmpty());
}

// Random splices of RTF tokens and bytes: the reader ends, and what it read writes and reads again.
TEST(RtfReaderTest, RandomInputNeverCrashes)
{
    // The tokens are awkward together: groups opened and not closed or the other way round, an
    // escape cut short, numbers beyond int or below zero, a \bin that claims 999 bytes, and font,
    // colour and list references that may have no table.
    static const char* const tokens[] = {"{", "}", "\\par ", "\\b ", "\\i0", "\\u-10179?", "\\'d6", "\\'",
        "\\uc5", "\\uc-3", "\\fs99999999999", "\\f7", "\\cf3", "{\\colortbl;\\red1;",
        "{\\fonttbl{\\f7\\fcharset134 X", "\\pict", "\\pngblip", "\\bin999 ", "\\bin-5", "{\\*\\pn\\pnlvlblt",
        "\\ls3", "\\ilvl77", "\\li-99999", "\\*", "\\", "text ", "\xd6\xd0", "\\line", "\\tab",
        "{\\field{\\*\\fldinst x}{\\fldrslt y}}", "89ab", "\\qc", "\\pard",
        "{\\*\\listtable{\\list{\\listlevel\\levelnfc0}\\listid1}}", "\\plain", "\\cell", "\\row"};
    // mt19937 with a fixed seed gives the same inputs on each run, so a failing round can be
    // repeated.
    std::mt19937 random(38);
    for (int round = 0; round < 1500; ++round) {
        QByteArray rtf = "{\\rtf1";
        const int n = int(random() % 60);
        for (int i = 0; i < n; ++i) {
            // About one piece in eight is a single byte of any value, zero included; the others
            // are tokens.
            if (random() % 8 == 0)
                rtf += char(random() % 256);
            else
                rtf += tokens[random() % std::size(tokens)];
        }
        QTextDocument doc;
        // The result is not checked, as such input may well be incomplete. What counts is that the
        // document can then be written as complete RTF and read back to the same text.
        ReadRtf(rtf, doc);
        QTextDocument again;
        const QByteArray written = WriteRtf(doc);
        const TRtfReadResult result = ReadRtf(written, again);
        ASSERT_TRUE(result.Complete) << rtf.toStdString() << "\n" << result.Error.toStdString();
        // The input is printed in hex because it can hold unprintable bytes.
        ASSERT_EQ(again.toPlainText(), doc.toPlainText()) << rtf.toHex().toStdString() << "\n"
                                                          << written.toStdString();
    }
}

TEST(RtfReaderTest, RichTextIsRtfOrHtml)
{
    QTextDocument doc;
    SetRichText(doc, u"  {\\rtf1 {\\b 加粗}}"_qs);
    EXPECT_EQ(doc.toPlainText(), u"加粗"_qs);
    EXPECT_EQ(FormatAt(doc, u"加粗"_qs).fontWeight(), QFont::Bold);
    SetRichText(doc, u"<p><b>招标人</b></p>"_qs);
    EXPECT_EQ(doc.toPlainText(), u"招标人"_qs);
    // The argument is evaluated before SetRichText starts, so doc can be both source and target.
    SetRichText(doc, WriteRtfText(doc));
    EXPECT_EQ(doc.toPlainText(), u"招标人"_qs);
}

// A rich view holding RTF is laid out and drawn by the page renderer, and stretches its band.
TEST(RtfReaderTest, RichViewDrawsRtf)
{
    TReport report;
    TReportBand* band = report.AddBand(report.AddPage(), bkMasterData);
    // The band at 40 and the view at 30 are too low for five lines, so the final height has to
    // come from the layout.
    band->Height = 40;
    band->Stretched = true;
    auto* view = static_cast<TReportRichView*>(report.AddView(band, u"RichText"_qs));
    view->Width = 400;
    view->Height = 30;
    QByteArray rtf
        = R"({\rtf1\ansi\ansicpg936{\fonttbl{\f0\fcharset134 \'cb\'ce\'cc\'e5;}}{\colortbl;\red220\green0\blue0;})"
          R"(\pard\qc{\f0\fs36\b\cf1 \'d5\'d0\'b1\'ea\'ce\'c4\'bc\'fe}\par)";
    // \pard in front of each item ends the list settings of the one before, so each item brings
    // its own \pn group.
    for (int i = 1; i <= 4; ++i)
        rtf += R"(\pard{\*\pn\pnlvlblt{\pntxtb\u8226?}}\f0\fs21 \'b5\'da)" + QByteArray::number(i)
            + R"( item\par)";
    view->RichText = QString::fromLatin1(rtf + "}");
    const TPreparedReport prepared = PrepareReport(report);
    ASSERT_EQ(prepared.Pages.size(), 1u);
    const TPreparedObject& object = prepared.Pages[0].Objects[0];
    // At 96 units per inch 18 pt is 24 and 10.5 pt is 14, so the five lines need about 24 + 4 * 14
    // = 80, well above the 30 the view started with.
    EXPECT_GT(object.Rect.height(), 70) << "five lines stretch the view";
    const QImage image = RenderPreparedPageImage(prepared.Pages[0]);
    const QString folder = testsupport::ArtifactFolder() + u"/report"_qs;
    QDir().mkpath(folder);
    // Saved for people to look at; the checks do not depend on it.
    image.save(folder + u"/rich_view_rtf.png"_qs);
    int red = 0;
    // Looks only at the top 40 rows of the view, where the title is, taking one image pixel per
    // report unit.
    for (int y = int(object.Rect.top()); y < int(object.Rect.top()) + 40; ++y)
        for (int x = int(object.Rect.left()); x < int(object.Rect.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Adds 1 for each pixel near the title's 220, 0, 0. White and black both fail the
            // test, and so does an edge pixel half blended with white (237, 127, 127).
            red += c.red() > 150 && c.green() < 100 && c.blue() < 100;
        }
    EXPECT_GT(red, 50) << "the red bold title";
}

} // namespace
