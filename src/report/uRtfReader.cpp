// Our RTF reader: one pass over the control words, a state per group, text runs and paragraphs
// put into the document through a cursor. Bytes of \'hh decode through the font's code page.
#include "uRtfReader.h"

#include "uAnsiCodec.h"
#include "uRtfWriter.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int RtfMaxUnicodeSkip = 16;
constexpr qsizetype RtfMaxFonts = 4096;
constexpr qsizetype RtfMaxColors = 4096;

// Decides where a group's characters go and which control words it understands. A nested group
// inherits it, so a skipped destination drops everything nested in it too.
enum TRtfDest {
    rdText, // document text
    rdSkip, // read and dropped
    rdFontTable,
    rdColorTable,
    rdPicture,
    rdListTable,
    rdListOverride,
    rdNumbering, // old-style paragraph numbering of the paragraph around it
};

enum TRtfListKind { rlNone, rlBullet, rlDecimal };

// Character state as the control words give it. Nothing is resolved here: font and colour stay
// table numbers until CharFormat looks them up, and -1 as font means the one set by \deff.
struct TRtfChar {
    int Font = -1;
    int HalfPoints = 0; // 0: the document's default size
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strike = false;
    int Color = 0; // colour table index, 0 automatic
    int Back = 0;
    int VAlign = 0; // 1 superscript, -1 subscript
};

// Paragraph state. It is read when the paragraph ends, not when it starts, so a word anywhere
// before \par still counts, and it carries over to the next paragraph until \pard resets it.
struct TRtfPara {
    int Align = 0; // 0 left, 1 centre, 2 right, 3 justified
    int Left = 0, Right = 0, First = 0, Before = 0, After = 0; // twips
    TRtfListKind List = rlNone;
    int ListOverride = 0; // \lsN
    int Level = 0; // \ilvlN
};

// A picture being collected between \pict and the end of its group. Data comes as hex digits or as
// \bin bytes; PictureEnd prefers the bytes when there are some.
struct TRtfPicture {
    enum { pfOther, pfPng, pfJpeg } Format = pfOther;
    int Width = 0, Height = 0, GoalWidth = 0, GoalHeight = 0; // pixels / twips
    int ScaleX = 100, ScaleY = 100;
    QByteArray Hex;
    QByteArray Binary;
};

// Everything a brace saves and restores. Run pushes a copy at "{" and Pop puts it back at "}", so
// a field belongs here only if its changes must end with the group.
struct TRtfGroup {
    TRtfDest Dest = rdText;
    TRtfChar Char;
    TRtfPara Para;
    int Uc = 1;
};

struct TRtfFont {
    QString Name;
    int CodePage = 0; // 0: the document's
};

// Turns RTF text into the content of a QTextDocument. Run walks the input, passing backslashes to
// ControlWord or ControlSymbol and other characters to Text; these change FCur or collect
// characters in FBytes and FRun. FlushBytes decodes the bytes into the run, FlushRun inserts the
// run with the format current at that moment, and EndParagraph formats the finished block.
// Collected text must therefore be flushed before the state changes. An instance serves one Run,
// since its tables and counters are not reset.
class TRtfReader {
public:
    // Keeps a view of the input and references the document, so both must outlive the reader.
    TRtfReader(QStringView AInput, QTextDocument& ADocument, const TRtfReadLimits& ALimits)
        : FIn(AInput)
        , FDoc(ADocument)
        , FLimits(ALimits)
        , FCursor(&ADocument)
    {
    }

    TRtfReadResult Run();

private:
    // input
    QStringView FIn;
    qsizetype FPos = 0;
    QTextDocument& FDoc;
    TRtfReadLimits FLimits;
    TRtfReadResult FResult;

    // state
    std::vector<TRtfGroup> FStack;
    // The state of the innermost open group. It is not on FStack, which holds only the groups
    // around it, so an empty stack means the reader is directly in the document's own group.
    TRtfGroup FCur;
    int FSkipChars = 0; // fallback characters still to drop after \uN
    int FAnsiCodePage = 1252;
    int FDefaultFont = 0;
    std::map<int, TRtfFont> FFonts;
    int FFontEntry = 0; // the font the table is describing
    QString FFontName;
    std::vector<QColor> FColors;
    int FRed = 0, FGreen = 0, FBlue = 0;
    // Tells an entry without components (automatic colour) from black, where all three components
    // are also 0.
    bool FColorSet = false;
    std::unique_ptr<TRtfPicture> FPicture;
    QHash<int, TRtfListKind> FListKinds; // \listid -> kind of its first level
    QHash<int, TRtfListKind> FOverrides; // \ls -> kind
    int FListId = 0;
    TRtfListKind FListLevelKind = rlNone;
    bool FListLevelSeen = false;

    // output
    QTextCursor FCursor;
    // Text waiting for insertion, all of it under one character format.
    QString FRun;
    QByteArray FBytes; // code page bytes not yet decoded
    // Holds for all of FBytes: Byte flushes before it collects for another page.
    int FBytesCodePage = 0;
    bool FBlockHasContent = false;
    int FParagraphs = 0;
    // The list the previous paragraph went into, or null after a paragraph without one, so list
    // items separated by plain text form separate lists.
    QTextList* FList = nullptr;
    // Kind, override and level of FList; a paragraph joins that list only when all three match.
    std::tuple<int, int, int> FListKey {};
    bool FPendingStar = false; // \* before the control word: skip the group when unknown
    std::map<int, std::unique_ptr<QStringDecoder>> FDecoders;

    void Fail(const QString& AError);
    void Pop();
    void ControlWord();
    void ControlSymbol(QChar AChar);
    void Text(QChar AChar);
    void Byte(uchar AByte);
    void Unicode(int AValue);
    void FlushBytes();
    void FlushRun();
    void EndParagraph(bool ALast);
    void DestinationEnd(const TRtfGroup& AClosed);
    void PictureEnd();
    void FontTableText(QChar AChar);
    int CodePageOfFont(int AFont) const;
    QString Decode(int ACodePage, const QByteArray& ABytes);
    QTextCharFormat CharFormat() const;
    bool Word(QStringView AWord, bool AHasParam, int AParam);
};

// Maps a \fcharset number to a code page; 0 means that the font has no page of its own. Charset
// 204, for example, gives 1251, while charset 1 gives 0 and leaves the choice to the document.
int CodePageOfCharset(int ACharset)
{
    switch (ACharset) {
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 0:
        return 1252;
    default:
        return 0; // default, symbol, OEM...: the document's
    }
}

// Records only the first failure, so the error tells what went wrong first. It does not stop the
// reading; a caller that wants to stop must do so itself.
void TRtfReader::Fail(const QString& AError)
{
    if (FResult.Complete) {
        FResult.Complete = false;
        FResult.Error = AError;
    }
}

// Finds the page in three steps: the given font or the default one, then that font's own page,
// then the page set by \ansicpg (1252 if none was). An unknown font number also ends at the
// document's page.
int TRtfReader::CodePageOfFont(int AFont) const
{
    const auto it = FFonts.find(AFont < 0 ? FDefaultFont : AFont);
    return it != FFonts.end() && it->second.CodePage ? it->second.CodePage : FAnsiCodePage;
}

// Pages 936 and 54936 go through the platform codec, the others through a QStringDecoder that is
// created on first use and kept in FDecoders.
QString TRtfReader::Decode(int ACodePage, const QByteArray& ABytes)
{
    if (ACodePage == 936 || ACodePage == 54936)
        return platform::AnsiCodec::decode(ABytes);
    auto& decoder = FDecoders[ACodePage];
    if (!decoder) {
        const QByteArray name = ACodePage == 65001 ? QByteArray("UTF-8")
            : ACodePage == 932                     ? QByteArray("Shift_JIS")
            : ACodePage == 949                     ? QByteArray("windows-949")
            : ACodePage == 950                     ? QByteArray("Big5")
            : ACodePage == 10000                   ? QByteArray("macintosh")
                                                   : "windows-" + QByteArray::number(ACodePage);
        decoder = std::make_unique<QStringDecoder>(name.constData());
        // Which names are known depends on the Qt build. Latin-1 stands in for an unknown one, so
        // the bytes still give characters and the bad name is looked up only once.
        if (!decoder->isValid())
            decoder = std::make_unique<QStringDecoder>(QStringConverter::Latin1);
    }
    return decoder->decode(ABytes);
}

void TRtfReader::Pop()
{
    // Must come before FCur is replaced: the pending text belongs to the closing group and needs
    // its format and destination.
    FlushRun();
    const TRtfGroup closed = FCur;
    FCur = FStack.back();
    FStack.pop_back();
    FSkipChars = 0;
    // A group nested in a picture or font table has the same destination as its parent, so its end
    // does not finish the picture or the table.
    if (closed.Dest != FCur.Dest)
        DestinationEnd(closed);
}

void TRtfReader::DestinationEnd(const TRtfGroup& AClosed)
{
    switch (AClosed.Dest) {
    case rdPicture:
        PictureEnd();
        break;
    case rdFontTable:
        // A name that no ";" finished is dropped with the table.
        if (FCur.Dest != rdFontTable)
            FFontName.clear();
        break;
    default:
        break;
    }
}

// Decodes the collected picture and inserts it at the cursor. Pop has already restored the
// surrounding state, so the image lands in the text around the group. A format other than PNG or
// JPEG, or data that does not decode, leaves nothing in the document and does not change the
// result.
void TRtfReader::PictureEnd()
{
    if (!FPicture)
        return;
    // Moving it out leaves FPicture null on every way out of this method.
    const std::unique_ptr<TRtfPicture> picture = std::move(FPicture);
    if (picture->Format == TRtfPicture::pfOther)
        return;
    QByteArray data = picture->Binary;
    if (data.isEmpty())
        data = QByteArray::fromHex(picture->Hex);
    QBuffer buffer(&data);
    QImageReader reader(&buffer, picture->Format == TRtfPicture::pfPng ? "png" : "jpeg");
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return;
    // Names unique in the process, so pictures of two documents can meet in one.
    static std::atomic<quint64> pictures {0};
    const QUrl name(QStringLiteral("rtfimage://%1").arg(++pictures));
    FDoc.addResource(QTextDocument::ImageResource, name, image);
    QTextImageFormat format;
    format.setName(name.toString());
    // The goal size wins over the image's own pixels, and the scale is a percentage on top: 200
    // pixels at a scale of 50 give 100. The clamp keeps a scale of zero or less from making the
    // picture vanish.
    double width = picture->GoalWidth > 0 ? double(picture->GoalWidth) / RtfTwipsPerPixel : image.width();
    double height = picture->GoalHeight > 0 ? double(picture->GoalHeight) / RtfTwipsPerPixel : image.height();
    format.setWidth(width * std::clamp(picture->ScaleX, 1, 1000) / 100.0);
    format.setHeight(height * std::clamp(picture->ScaleY, 1, 1000) / 100.0);
    FlushRun();
    FCursor.insertImage(format);
    FBlockHasContent = true;
}

// Sets only what the RTF state asks for. Properties left out keep the document's defaults, which
// is why a missing font, size or colour is not an error.
QTextCharFormat TRtfReader::CharFormat() const
{
    QTextCharFormat format;
    const TRtfChar& c = FCur.Char;
    const auto font = FFonts.find(c.Font < 0 ? FDefaultFont : c.Font);
    if (font != FFonts.end() && !font->second.Name.isEmpty())
        format.setFontFamilies({font->second.Name});
    // RTF counts sizes in half points: 21 gives 10.5 pt.
    if (c.HalfPoints > 0)
        format.setFontPointSize(c.HalfPoints / 2.0);
    if (c.Bold)
        format.setFontWeight(QFont::Bold);
    if (c.Italic)
        format.setFontItalic(true);
    if (c.Underline)
        format.setFontUnderline(true);
    if (c.Strike)
        format.setFontStrikeOut(true);
    // Index 0 is the automatic colour, and an index from the input may be negative or past the
    // table. An entry without components is stored as an invalid colour and sets nothing either.
    if (c.Color > 0 && c.Color < qsizetype(FColors.size()) && FColors[size_t(c.Color)].isValid())
        format.setForeground(FColors[size_t(c.Color)]);
    if (c.Back > 0 && c.Back < qsizetype(FColors.size()) && FColors[size_t(c.Back)].isValid())
        format.setBackground(FColors[size_t(c.Back)]);
    if (c.VAlign)
        format.setVerticalAlignment(
            c.VAlign > 0 ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignSubScript);
    return format;
}

// Inserts the collected run with the format of the current state. Callers that are about to change
// character state, group or paragraph call it first; otherwise earlier text would take the later
// format.
void TRtfReader::FlushRun()
{
    // Bytes still waiting are the tail of the run, so they are decoded before the run is looked
    // at.
    FlushBytes();
    if (FRun.isEmpty())
        return;
    // Control characters and break or object marks that came as bytes or \uN are no text.
    FRun.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != '\t') || u == 0x7F || u == QChar::ObjectReplacementCharacter
            || u == QChar::ParagraphSeparator;
    });
    if (FRun.isEmpty())
        return;
    FCursor.insertText(FRun, CharFormat());
    FRun.clear();
    FBlockHasContent = true;
}

// Decodes the collected bytes in one go, because a character of a multi-byte page may span several
// \'hh. The text goes to the run or to the font name, depending on the current destination.
void TRtfReader::FlushBytes()
{
    if (FBytes.isEmpty())
        return;
    const QString text = Decode(FBytesCodePage, FBytes);
    FBytes.clear();
    if (FCur.Dest == rdText)
        FRun += text;
    else if (FCur.Dest == rdFontTable)
        FFontName += text;
}

// Formats the block the cursor is in and, unless it is the last one, opens the next. The new block
// starts with an empty block format and gets its own when it ends.
void TRtfReader::EndParagraph(bool ALast)
{
    FlushRun();
    const TRtfPara& p = FCur.Para;
    QTextBlockFormat block;
    block.setAlignment(p.Align == 1 ? Qt::AlignHCenter
            : p.Align == 2          ? Qt::AlignRight
            : p.Align == 3          ? Qt::AlignJustify
                                    : Qt::AlignLeft);
    // Old-style numbering set on the paragraph wins over \lsN; an override the tables do not
    // describe counts as a bullet.
    TRtfListKind kind = p.List;
    if (kind == rlNone && p.ListOverride > 0)
        kind = FOverrides.value(p.ListOverride, rlBullet);
    // List items take their indent from the list format below, so the paragraph's left and
    // first-line indents are left out for them.
    if (kind == rlNone) {
        block.setLeftMargin(double(p.Left) / RtfTwipsPerPixel);
        block.setTextIndent(double(p.First) / RtfTwipsPerPixel);
    }
    block.setRightMargin(double(p.Right) / RtfTwipsPerPixel);
    block.setTopMargin(double(p.Before) / RtfTwipsPerPixel);
    block.setBottomMargin(double(p.After) / RtfTwipsPerPixel);
    // Set before the list is touched, because joining a list writes into the block's format.
    FCursor.setBlockFormat(block);
    if (kind != rlNone) {
        const std::tuple<int, int, int> key {int(kind), p.ListOverride, p.Level};
        if (FList && key == FListKey)
            FList->add(FCursor.block());
        else {
            QTextListFormat list;
            list.setStyle(kind == rlBullet ? QTextListFormat::ListDisc : QTextListFormat::ListDecimal);
            // Qt's list indent starts at 1 and \ilvl at 0, so level 0 gives 1 and level 2 gives 3.
            list.setIndent(std::clamp(p.Level, 0, 8) + 1);
            FList = FCursor.createList(list);
            FListKey = key;
        }
    } else
        FList = nullptr;
    if (!ALast) {
        QTextCharFormat format = CharFormat();
        FCursor.insertBlock(QTextBlockFormat(), format);
        ++FParagraphs;
        FBlockHasContent = false;
    }
}

// Takes one code page byte, from \'hh or from a raw character 0x80 to 0xFF, and collects it under
// the page of the font in force. In the font table that is the page of the entry being described,
// which its own \fcharset may have set just before the name.
void TRtfReader::Byte(uchar AByte)
{
    if (FSkipChars > 0) {
        --FSkipChars;
        return;
    }
    if (FCur.Dest == rdText || FCur.Dest == rdFontTable) {
        const auto entry = FFonts.find(FFontEntry);
        const int codePage = FCur.Dest != rdFontTable ? CodePageOfFont(FCur.Char.Font)
            : entry != FFonts.end()                   ? entry->second.CodePage
                                                      : 0;
        const int page = codePage ? codePage : FAnsiCodePage;
        if (!FBytes.isEmpty() && page != FBytesCodePage)
            FlushBytes();
        FBytesCodePage = page;
        if (FCur.Dest == rdFontTable && AByte == ';') {
            FontTableText(QLatin1Char(';'));
            return;
        }
        FBytes.append(char(AByte));
    } else if (FCur.Dest == rdPicture && FPicture)
        Text(QLatin1Char(char(AByte)));
}

void TRtfReader::Unicode(int AValue)
{
    if (AValue < 0)
        AValue += 65536;
    FSkipChars = 0;
    // The bytes stand before this character in the text, so they are decoded first to keep the
    // order.
    FlushBytes();
    const QChar ch(char16_t(AValue & 0xFFFF));
    if (FCur.Dest == rdText)
        FRun += ch;
    else if (FCur.Dest == rdFontTable)
        FFontName += ch;
    FSkipChars = FCur.Uc;
}

void TRtfReader::FontTableText(QChar AChar)
{
    FlushBytes();
    if (AChar == QLatin1Char(';')) {
        // A full table takes no new entries but still accepts a name for a font it already holds.
        if (FFonts.size() < size_t(RtfMaxFonts) || FFonts.count(FFontEntry))
            FFonts[FFontEntry].Name = FFontName.trimmed();
        FFontName.clear();
    } else
        FFontName += AChar;
}

void TRtfReader::Text(QChar AChar)
{
    if (FSkipChars > 0) {
        --FSkipChars;
        return;
    }
    switch (FCur.Dest) {
    case rdText:
        // Input made from bytes holds one byte per character, so this range is still undecoded
        // code page text, not Latin-1.
        if (AChar.unicode() >= 0x80 && AChar.unicode() <= 0xFF)
            Byte(uchar(AChar.unicode()));
        else {
            FlushBytes();
            FRun += AChar;
        }
        break;
    case rdFontTable:
        if (AChar.unicode() >= 0x80 && AChar.unicode() <= 0xFF)
            Byte(uchar(AChar.unicode()));
        else
            FontTableText(AChar);
        break;
    case rdColorTable:
        // Each ";" closes one entry, even an empty one, so the indexes stay in step with \cfN. In
        // "{\colortbl;\red255;}" entry 0 is invalid, meaning automatic, and entry 1 is red.
        if (AChar == QLatin1Char(';')) {
            if (FColors.size() < size_t(RtfMaxColors))
                FColors.push_back(FColorSet ? QColor(FRed, FGreen, FBlue) : QColor());
            FRed = FGreen = FBlue = 0;
            FColorSet = false;
        }
        break;
    case rdPicture:
        if (FPicture && isxdigit(AChar.unicode() < 0x80 ? AChar.toLatin1() : 0)) {
            // Two digits make a byte. With a limit of 10 bytes, 20 digits are accepted and the
            // next one drops the picture, while the rest of the document is still read.
            if (FPicture->Hex.size() / 2 >= FLimits.MaxPictureBytes) {
                Fail(QStringLiteral("RTF 图片超过 %1 字节").arg(FLimits.MaxPictureBytes));
                FPicture.reset();
            } else
                FPicture->Hex.append(AChar.toLatin1());
        }
        break;
    default:
        break;
    }
}

// Control words that change the state; false for words this reader does not know.
bool TRtfReader::Word(QStringView AWord, bool AHasParam, int AParam)
{
    // A switch such as \b turns on without a parameter and off with \b0.
    const int on = AHasParam ? AParam : 1;
    TRtfChar& c = FCur.Char;
    TRtfPara& p = FCur.Para;
    auto is = [&](const char* name) { return AWord == QLatin1StringView(name); };

    // destinations
    if (is("fonttbl")) {
        FCur.Dest = rdFontTable;
        return true;
    }
    if (is("colortbl")) {
        FCur.Dest = rdColorTable;
        return true;
    }
    if (is("pict")) {
        FCur.Dest = rdPicture;
        FPicture = std::make_unique<TRtfPicture>();
        return true;
    }
    if (is("listtable")) {
        FCur.Dest = rdListTable;
        return true;
    }
    if (is("listoverridetable")) {
        FCur.Dest = rdListOverride;
        return true;
    }
    if (is("pn")) {
        FCur.Dest = rdNumbering;
        return true;
    }
    if (is("fldrslt") || is("result") || is("shppict")) { // a field's or object's shown result
        if (FCur.Dest != rdSkip || FStack.empty() || FStack.back().Dest == rdText)
            FCur.Dest = rdText;
        return true;
    }
    // Destinations whose content is not body text. Some repeat what is shown elsewhere: "pntext"
    // and "listtext" hold the written-out list mark, and "nonshppict" holds a second copy of a
    // picture, so reading them would show things twice.
    static const char* const skipped[] = {"info", "stylesheet", "header", "footer", "headerl", "headerr",
        "headerf", "footerl", "footerr", "footerf", "fldinst", "objdata", "objclass", "pntext", "listtext",
        "nonshppict", "footnote", "annotation", "xe", "tc", "bkmkstart", "bkmkend", "themedata",
        "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "rsidtbl", "generator", "mmathPr",
        "filetbl", "revtbl", "pgdsctbl", "userprops", "background", "shpinst", "sp", "pnseclvl", "template",
        "docvar", "falt", "panose", "fontemb", "fontfile", "wgrffmtfilter", "defchp", "defpap"};
    for (const char* name : skipped)
        if (is(name)) {
            FCur.Dest = rdSkip;
            return true;
        }

    if (FCur.Dest == rdFontTable) {
        if (is("f")) {
            FlushBytes(); // an unterminated name before it is dropped
            FFontName.clear();
            FFontEntry = AParam;
            // Creates the entry at once, since \fcharset and \cpg set the page only of an entry
            // that exists.
            if (FFonts.size() < size_t(RtfMaxFonts))
                FFonts[FFontEntry];
        } else if (is("fcharset")) {
            if (FFonts.count(FFontEntry))
                FFonts[FFontEntry].CodePage = CodePageOfCharset(AParam);
        } else if (is("cpg")) {
            if (FFonts.count(FFontEntry))
                FFonts[FFontEntry].CodePage = AParam;
        }
        return true;
    }
    if (FCur.Dest == rdColorTable) {
        if (is("red"))
            FRed = std::clamp(AParam, 0, 255), FColorSet = true;
        else if (is("green"))
            FGreen = std::clamp(AParam, 0, 255), FColorSet = true;
        else if (is("blue"))
            FBlue = std::clamp(AParam, 0, 255), FColorSet = true;
        return true;
    }
    if (FCur.Dest == rdPicture) {
        if (!FPicture)
            return true;
        if (is("pngblip"))
            FPicture->Format = TRtfPicture::pfPng;
        else if (is("jpegblip"))
            FPicture->Format = TRtfPicture::pfJpeg;
        else if (is("picw"))
            FPicture->Width = AParam;
        else if (is("pich"))
            FPicture->Height = AParam;
        else if (is("picwgoal"))
            FPicture->GoalWidth = std::clamp(AParam, 0, 1 << 20);
        else if (is("pichgoal"))
            FPicture->GoalHeight = std::clamp(AParam, 0, 1 << 20);
        else if (is("picscalex"))
            FPicture->ScaleX = AParam;
        else if (is("picscaley"))
            FPicture->ScaleY = AParam;
        else if (is("bin") && AParam > 0) {
            // ControlWord has consumed the space after the number, so FPos stands on the first
            // data byte. The length comes from the input and is cut to what is left.
            const qsizetype n = std::min<qsizetype>(AParam, FIn.size() - FPos);
            if (n > FLimits.MaxPictureBytes) {
                Fail(QStringLiteral("RTF 图片超过 %1 字节").arg(FLimits.MaxPictureBytes));
                FPicture.reset();
            } else {
                FPicture->Binary.reserve(n);
                for (qsizetype i = 0; i < n; ++i)
                    FPicture->Binary.append(char(FIn[FPos + i].unicode()));
            }
            FPos += n;
        }
        return true;
    }
    if (FCur.Dest == rdListTable) {
        if (is("list")) {
            FListLevelSeen = false;
            FListLevelKind = rlNone;
        } else if (is("levelnfc") || is("levelnfcn")) {
            // Only the first level of a list decides its kind: 23 and 255 give a bullet, other
            // values a number.
            if (!FListLevelSeen) {
                FListLevelKind = AParam == 23 || AParam == 255 ? rlBullet : rlDecimal;
                FListLevelSeen = true;
            }
        } else if (is("listid")) {
            // Stored when \listid arrives, so it relies on the levels standing before it in the
            // list's group.
            if (FListKinds.size() < RtfMaxFonts)
                FListKinds[AParam] = FListLevelSeen ? FListLevelKind : rlBullet;
        }
        return true;
    }
    // Joins \ls to the kind of the \listid read before it. The lookup happens here, so the list
    // table has to come first; an unknown list counts as a bullet.
    if (FCur.Dest == rdListOverride) {
        if (is("listid"))
            FListId = AParam;
        else if (is("ls") && FOverrides.size() < RtfMaxFonts)
            FOverrides[AParam] = FListKinds.value(FListId, rlBullet);
        return true;
    }
    if (FCur.Dest == rdNumbering) {
        // the kind belongs to the paragraph the numbering group sits in
        TRtfListKind kind = is("pnlvlblt") ? rlBullet : is("pnlvlbody") || is("pndec") ? rlDecimal : rlNone;
        // Changing FCur would be lost when the numbering group closes, so the kind is written into
        // the saved state of the nearest text group, which Pop restores. A bullet once set is not
        // replaced by a number.
        if (kind != rlNone)
            for (auto it = FStack.rbegin(); it != FStack.rend(); ++it)
                if (it->Dest == rdText) {
                    it->Para.List = it->Para.List == rlBullet ? rlBullet : kind;
                    break;
                }
        return true;
    }
    // Only document text gets past this point. Character and paragraph words change FCur and so
    // end with their group. \cell gives a tab and \row ends the paragraph, so a row of simple
    // cells becomes one tab-separated line.
    if (FCur.Dest != rdText)
        return true;

    // document
    if (is("ansicpg"))
        FAnsiCodePage = AParam > 0 ? AParam : FAnsiCodePage;
    else if (is("deff"))
        FDefaultFont = AParam;
    else if (is("uc"))
        FCur.Uc = std::clamp(AParam, 0, RtfMaxUnicodeSkip);
    // characters
    else if (is("plain"))
        c = TRtfChar();
    else if (is("f"))
        c.Font = AParam;
    else if (is("fs"))
        c.HalfPoints = std::clamp(AParam, 0, 3276);
    else if (is("b"))
        c.Bold = on != 0;
    else if (is("i"))
        c.Italic = on != 0;
    else if (is("ul") || is("uld") || is("uldb") || is("ulw") || is("uldash") || is("ulwave") || is("ulth"))
        c.Underline = on != 0;
    else if (is("ulnone"))
        c.Underline = false;
    else if (is("strike"))
        c.Strike = on != 0;
    else if (is("cf"))
        c.Color = AParam;
    else if (is("highlight") || is("cb") || is("chcbpat"))
        c.Back = AParam;
    else if (is("super"))
        c.VAlign = 1;
    else if (is("sub"))
        c.VAlign = -1;
    else if (is("nosupersub"))
        c.VAlign = 0;
    // paragraphs
    else if (is("pard"))
        p = TRtfPara();
    else if (is("ql"))
        p.Align = 0;
    else if (is("qc"))
        p.Align = 1;
    else if (is("qr"))
        p.Align = 2;
    else if (is("qj"))
        p.Align = 3;
    else if (is("li"))
        p.Left = std::clamp(AParam, -31680, 31680);
    else if (is("ri"))
        p.Right = std::clamp(AParam, -31680, 31680);
    else if (is("fi"))
        p.First = std::clamp(AParam, -31680, 31680);
    else if (is("sb"))
        p.Before = std::clamp(AParam, 0, 31680);
    else if (is("sa"))
        p.After = std::clamp(AParam, 0, 31680);
    else if (is("ls"))
        p.ListOverride = std::max(0, AParam);
    else if (is("ilvl"))
        p.Level = std::clamp(AParam, 0, 8);
    else if (is("pnlvlblt"))
        p.List = rlBullet;
    else if (is("pnlvlbody") || is("pndec"))
        p.List = p.List == rlBullet ? rlBullet : rlDecimal;
    // special characters and breaks
    else if (is("par") || is("sect") || is("page"))
        EndParagraph(false);
    else if (is("line"))
        Text(QChar(QChar::LineSeparator));
    else if (is("tab") || is("cell"))
        Text(QLatin1Char('\t'));
    else if (is("row"))
        EndParagraph(false);
    else if (is("u"))
        Unicode(AParam);
    else {
        static const std::pair<const char*, char16_t> symbols[] = {{"bullet", 0x2022}, {"emdash", 0x2014},
            {"endash", 0x2013}, {"lquote", 0x2018}, {"rquote", 0x2019}, {"ldblquote", 0x201C},
            {"rdblquote", 0x201D}, {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005}};
        for (const auto& [name, ch] : symbols)
            if (is(name)) {
                Text(QChar(ch));
                return true;
            }
        return false;
    }
    return true;
}

// Reads letters, an optional signed number and one delimiting space, then decides whether the word
// is skipped, drops its group or goes to Word. FPos stands on the first letter at the start and
// just behind the delimiter at the end.
void TRtfReader::ControlWord()
{
    const qsizetype start = FPos;
    while (FPos < FIn.size() && FPos - start < 32 && FIn[FPos].unicode() < 0x80 && FIn[FPos].isLetter())
        ++FPos;
    const QStringView word = FIn.mid(start, FPos - start);
    bool hasParam = false;
    bool negative = false;
    qint64 value = 0;
    if (FPos < FIn.size() && FIn[FPos] == QLatin1Char('-')) {
        negative = true;
        ++FPos;
    }
    int digits = 0;
    while (FPos < FIn.size() && FIn[FPos].unicode() >= '0' && FIn[FPos].unicode() <= '9') {
        // Ten digits cannot overflow the 64-bit value. Further digits are consumed but not
        // counted, and the result is then clamped to an int.
        if (++digits <= 10)
            value = value * 10 + (FIn[FPos].unicode() - '0');
        hasParam = true;
        ++FPos;
    }
    if (FPos < FIn.size() && FIn[FPos] == QLatin1Char(' '))
        ++FPos;
    const int param = int(std::clamp<qint64>(negative ? -value : value, INT_MIN + 1, INT_MAX));

    // \uN takes the fallback characters after it; any other control word counts as one of them.
    const bool star = std::exchange(FPendingStar, false);
    // Checked before skipping and dropped groups, because the data may hold braces and backslashes
    // that would be taken for RTF.
    if (word == u"bin" && FCur.Dest != rdPicture) { // binary data is never text
        FPos += std::clamp<qsizetype>(param, 0, FIn.size() - FPos);
        return;
    }
    if (FSkipChars > 0 && word != u"u") {
        --FSkipChars;
        return;
    }
    if (FCur.Dest == rdSkip)
        return;
    if (word != u"u")
        FlushRun();
    // Of the destinations marked ignorable, only these are read; the rest are dropped whole.
    if (star && word != u"shppict" && word != u"pn" && word != u"listtable" && word != u"listoverridetable") {
        FCur.Dest = rdSkip;
        return;
    }
    if (!Word(word, hasParam, param) && star)
        FCur.Dest = rdSkip;
}

void TRtfReader::ControlSymbol(QChar AChar)
{
    switch (AChar.unicode()) {
    case '\\':
    case '{':
    case '}':
        Text(AChar);
        break;
    case '~': // U+00A0 would read as a code page byte: it goes in as it is
        if (FSkipChars > 0)
            --FSkipChars;
        else if (FCur.Dest == rdText) {
            FlushBytes();
            FRun += QChar(QChar::Nbsp);
        }
        break;
    case '_':
        // U+2011, the non-breaking hyphen; it lies above the byte range, so Text adds it to the
        // run undecoded.
        Text(QChar(0x2011));
        break;
    case '*':
        FPendingStar = true;
        break;
    // A backslash before a line break means the same as \par. With CR LF the CR ends the paragraph
    // and Run then ignores the LF, so only one paragraph results.
    case '\n':
    case '\r':
        if (FCur.Dest == rdText && FSkipChars == 0)
            EndParagraph(false);
        break;
    case '\'': {
        int value = 0, n = 0;
        // Up to two hex digits make the byte, so "\'d6" gives 13 * 16 + 6 = 214. Reading stops at
        // the first character that is no hex digit, which stays in the input as text.
        while (n < 2 && FPos < FIn.size()) {
            const char16_t h = FIn[FPos].unicode();
            const int d = h >= '0' && h <= '9' ? h - '0'
                : h >= 'a' && h <= 'f'         ? h - 'a' + 10
                : h >= 'A' && h <= 'F'         ? h - 'A' + 10
                                               : -1;
            if (d < 0)
                break;
            value = value * 16 + d;
            ++n;
            ++FPos;
        }
        if (n > 0)
            Byte(uchar(value));
        break;
    }
    default: // \- optional hyphen, \| formula and the rest: nothing to show
        if (FSkipChars > 0)
            --FSkipChars;
        break;
    }
}

// Clears the document first, so input that is not RTF leaves it empty. On other failures the
// content read so far stays in the document, and the result says that it is incomplete.
TRtfReadResult TRtfReader::Run()
{
    FDoc.clear();
    FCursor = QTextCursor(&FDoc);
    if (FIn.size() > FLimits.MaxBytes) {
        Fail(QStringLiteral("RTF 数据超过 %1 字节，只读了前面部分").arg(FLimits.MaxBytes));
        FIn = FIn.first(FLimits.MaxBytes);
    }
    qsizetype start = 0;
    while (start < FIn.size() && FIn[start].isSpace())
        ++start;
    if (!IsRtf(FIn.mid(start))) {
        FResult = {false, QStringLiteral("不是 RTF 数据")};
        return FResult;
    }
    FPos = start + 1; // the document's own group
    FStack.reserve(64);
    bool stopped = false;
    while (FPos < FIn.size() && !stopped) {
        const QChar ch = FIn[FPos++];
        switch (ch.unicode()) {
        case '{':
            FPendingStar = false;
            // Counts the groups inside the document's own one, which is not on the stack.
            if (int(FStack.size()) >= FLimits.MaxDepth) {
                Fail(QStringLiteral("RTF 组嵌套超过 %1 层").arg(FLimits.MaxDepth));
                stopped = true;
            } else {
                // Ends the run before the group opens, so text on either side of the brace is
                // inserted under its own state.
                FlushRun();
                FStack.push_back(FCur);
            }
            break;
        case '}':
            FPendingStar = false;
            if (FStack.empty()) {
                FlushRun();
                // One past the end marks a proper close, which the check after the loop tells from
                // input that merely ran out. Anything after the closing brace is ignored.
                FPos = FIn.size() + 1; // the end of the document's group
                stopped = true;
            } else
                Pop();
            break;
        case '\\':
            if (FPos >= FIn.size())
                break;
            if (FIn[FPos].unicode() < 0x80 && FIn[FPos].isLetter())
                ControlWord();
            else
                ControlSymbol(FIn[FPos++]);
            break;
        // Bare line breaks only lay out the RTF source; paragraphs come from control words.
        case '\r':
        case '\n':
            break;
        default:
            if (FCur.Dest == rdPicture || FCur.Dest == rdSkip) {
                if (FCur.Dest == rdPicture)
                    Text(ch);
            } else
                Text(ch);
            break;
        }
    }
    // The document's own group adds one to the count: "{\rtf1 {a" ends with one saved state and
    // lacks two braces.
    if (FPos <= FIn.size() && FResult.Complete)
        Fail(QStringLiteral("RTF 数据在组内结束（缺少 %1 个“}”）").arg(FStack.size() + 1));
    // A picture whose group never closed is incomplete and is not inserted.
    FPicture.reset();
    FlushRun();
    // The paragraph mark that ends the last paragraph leaves an empty block behind: drop it.
    if (FParagraphs > 0 && !FBlockHasContent && FCursor.block().length() <= 1 && FCursor.atEnd()) {
        FCursor.deletePreviousChar();
    } else
        EndParagraph(true);
    return FResult;
}

} // namespace

// Looks only at the start, after white space, and does not check the version or the rest. The cast
// keeps bytes from 0x80 up from turning negative.
bool IsRtf(QByteArrayView AData)
{
    qsizetype i = 0;
    while (i < AData.size() && QChar::isSpace(uchar(AData[i])))
        ++i;
    return AData.sliced(i).startsWith("{\\rtf");
}

bool IsRtf(QStringView AText)
{
    return AText.trimmed().startsWith(u"{\\rtf");
}

TRtfReadResult ReadRtf(QStringView AText, QTextDocument& ADocument, const TRtfReadLimits& ALimits)
{
    return TRtfReader(AText, ADocument, ALimits).Run();
}

// Latin-1 maps each byte to the character of the same number, so the reader can get the bytes back
// and decode them by font.
TRtfReadResult ReadRtf(QByteArrayView AData, QTextDocument& ADocument, const TRtfReadLimits& ALimits)
{
    // One byte more than allowed is kept so that Run still sees the excess: with a limit of 100,
    // 150 bytes become 101 characters, and Run reports the cut and reads 100.
    const qsizetype size = std::min(AData.size(), ALimits.MaxBytes + 1);
    const QString text = QString::fromLatin1(AData.first(size));
    return ReadRtf(QStringView(text), ADocument, ALimits);
}

// Text that does not start like RTF is taken as HTML. The result of ReadRtf is not passed on, so a
// caller that needs to know about incomplete input must call ReadRtf itself.
void SetRichText(QTextDocument& ADocument, const QString& AText)
{
    if (IsRtf(QStringView(AText)))
        ReadRtf(QStringView(AText), ADocument);
    else
        ADocument.setHtml(AText);
}
