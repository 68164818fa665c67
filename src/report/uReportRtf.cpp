// The RTF export: each prepared object becomes a frame placed from the paper's corner (\phpg,
// \pvpg), so the Word form keeps the layout the preview shows; sections carry the paper size.
#include "uReportRtf.h"

#include "uFileSystem.h"
#include "uReportRender.h"
#include "uRtfReader.h"
#include "uRtfWriter.h"

#include <QImage>
#include <QTextDocument>

#include <cmath>

namespace {

// An inch is 1440 twips and 25.4 mm, so a millimetre is about 56.69 twips.
constexpr double RtfTwipsPerMM = 1440 / 25.4;
// Objects drawn as pictures are drawn at this zoom, so they print sharp.
constexpr double RtfPictureZoom = 2;

int MMToTwips(double AMillimetres)
{
    // Rounds to the nearest twip: an A4 width of 210 mm gives 11905.5 and is written as 11906.
    return int(std::lround(AMillimetres * RtfTwipsPerMM));
}

void Section(TRtfBuilder& ARtf, const TPreparedPage& APage, bool AFirst)
{
    // `\sect` ends the section before it, so the first page goes without it. `\sectd` resets the
    // section properties, so nothing carries over from the previous page.
    ARtf.Raw(AFirst ? "\\sectd" : "\\sect\\sectd");
    ARtf.Raw("\\sbkpage");
    ARtf.Word("pgwsxn", MMToTwips(APage.WidthMM));
    ARtf.Word("pghsxn", MMToTwips(APage.HeightMM));
    ARtf.Word("marglsxn", MMToTwips(APage.LeftMarginMM));
    ARtf.Word("margtsxn", MMToTwips(APage.TopMarginMM));
    ARtf.Word("margrsxn", MMToTwips(APage.RightMarginMM));
    ARtf.Word("margbsxn", MMToTwips(APage.BottomMarginMM));
    // The width and height above are written as they are; this word only marks the section as
    // landscape, and a square page counts as portrait.
    if (APage.WidthMM > APage.HeightMM)
        ARtf.Raw("\\lndscpsxn");
    ARtf.Raw("\n");
}

QByteArray Twips(const char* AWord, double APixels)
{
    // Returns the control word with its number attached, ready to be joined with others. The word
    // may end in a minus sign, which then becomes the number's sign.
    return QByteArray("\\") + AWord + QByteArray::number(std::lround(APixels * RtfTwipsPerPixel));
}

// The paragraph properties of a frame at the object's place, its height exact.
QByteArray FrameOf(const TPreparedObject& AObject)
{
    // RTF reads a negative `\absh` as an exact height and a positive one as a minimum, hence the
    // minus in the word. The lower bound of 1 applies to sizes under one unit: a height of 0.3 is
    // written as 1, since a zero would mean automatic height.
    return QByteArray("\\phpg\\pvpg") + Twips("posx", AObject.Rect.left()) + Twips("posy", AObject.Rect.top())
        + Twips("absw", std::max(1.0, AObject.Rect.width()))
        + Twips("absh-", std::max(1.0, AObject.Rect.height())) + "\\nowrap";
}

void Memo(TRtfBuilder& ARtf, const TPreparedObject& AObject, const QByteArray& AFrame)
{
    // `\pard` clears the previous paragraph's frame and alignment, so it has to come before the
    // new frame. Left alignment is what it resets to and needs no word below.
    ARtf.Raw("\\pard");
    ARtf.Raw(AFrame);
    if (AObject.HAlign == haCenter)
        ARtf.Raw("\\qc");
    else if (AObject.HAlign == haRight)
        ARtf.Raw("\\qr");
    else if (AObject.HAlign == haJustify)
        ARtf.Raw("\\qj");
    // The group keeps the font, size and bold within this text; `\plain` drops character
    // formatting set before it.
    ARtf.Raw("{\\plain");
    ARtf.Word("f", ARtf.FontIndex(AObject.FontName));
    // `\fs` counts half points, so a 10.5 point font is written as 21.
    ARtf.Word("fs", int(std::lround(AObject.FontSize * 2)));
    if (AObject.FontBold)
        ARtf.Raw("\\b");
    // This space ends the last control word and is not part of the text.
    ARtf.Raw(" ");
    QString text = AObject.Text;
    // A Windows line end reaches the builder as one break, not as two characters.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ARtf.Text(text);
    ARtf.Raw("}\\par\n");
}

void PictureObject(
    TRtfBuilder& ARtf, const QImage& AImage, const TPreparedObject& AObject, const QByteArray& AFrame)
{
    ARtf.Raw("\\pard");
    ARtf.Raw(AFrame);
    ARtf.Raw(" ");
    QSizeF size = AObject.Rect.size();
    // Fits the picture into the rectangle without distortion: a 200 by 100 image in a 100 by 100
    // rectangle is written as 100 by 50. The size check keeps an empty image out of the scaling;
    // without the flag the picture is stretched to the whole rectangle.
    if (AObject.KeepAspectRatio && AImage.width() > 0 && AImage.height() > 0) {
        QSizeF natural(AImage.width(), AImage.height());
        size = natural.scaled(size, Qt::KeepAspectRatio);
    }
    ARtf.Picture(AImage, size.width(), size.height());
    ARtf.Raw("\\par\n");
}

// The object alone drawn on white, the size of its rectangle.
QImage DrawnObject(const TPreparedObject& AObject)
{
    // The page gets the object's own size, so the picture has no paper around it. At zoom 2 a 100
    // by 50 object becomes about 200 by 100 pixels, and PictureObject still places it at 100 by
    // 50.
    TPreparedPage page;
    page.WidthMM = AObject.Rect.width() / ReportUnitsPerMM;
    page.HeightMM = AObject.Rect.height() / ReportUnitsPerMM;
    TPreparedObject object = AObject;
    // The renderer draws objects at their place on the page, so the copy moves to the corner; the
    // caller's object keeps its place for the frame.
    object.Rect.moveTopLeft(QPointF(0, 0));
    page.Objects.push_back(std::move(object));
    return RenderPreparedPageImage(page, RtfPictureZoom);
}

void Object(TRtfBuilder& ARtf, const TPreparedObject& AObject)
{
    // An object without a positive width and height writes nothing, not even an empty frame.
    if (AObject.Rect.width() <= 0 || AObject.Rect.height() <= 0)
        return;
    const QByteArray frame = FrameOf(AObject);
    switch (AObject.Kind) {
    case pkMemo:
        Memo(ARtf, AObject, frame);
        return;
    case pkCheckBox: {
        // A check box goes out as a memo holding one character, on a copy that keeps the object's
        // size, weight and alignment but uses a fixed font.
        TPreparedObject mark = AObject;
        mark.Text = AObject.Checked ? QStringLiteral("☑") : QStringLiteral("☐");
        mark.FontName = QStringLiteral("宋体");
        Memo(ARtf, mark, frame);
        return;
    }
    case pkPicture: {
        // Picture data that cannot be decoded leaves the object out, and the export goes on.
        QImage image;
        if (image.loadFromData(AObject.Picture))
            PictureObject(ARtf, image, AObject, frame);
        return;
    }
    case pkRich: {
        QTextDocument document;
        SetRichText(document, AObject.RichHtml);
        // Rich text may hold several paragraphs, so the frame goes to the builder as a prefix
        // instead of being written once. It is cleared afterwards so that a later document does
        // not get this object's frame.
        ARtf.SetParagraphPrefix(frame);
        ARtf.Document(document);
        ARtf.SetParagraphPrefix({});
        return;
    }
    case pkLine:
    case pkPageSet:
        PictureObject(ARtf, DrawnObject(AObject), AObject, frame);
        return;
    }
}

} // namespace

QByteArray ExportReportToRtfData(const TPreparedReport& APrepared, const QString& ATitle)
{
    TRtfBuilder rtf;
    rtf.SetTitle(ATitle);
    // The returned index is not needed here; the call asks for the font that check boxes use
    // before any object asks for its own.
    rtf.FontIndex(QStringLiteral("宋体"));
    for (size_t i = 0; i < APrepared.Pages.size(); ++i) {
        const TPreparedPage& page = APrepared.Pages[i];
        Section(rtf, page, i == 0);
        for (const TPreparedObject& object : page.Objects)
            Object(rtf, object);
        // A section holds at least one paragraph, so an empty page is kept.
        rtf.Raw("\\pard\\par\n");
    }
    return rtf.Finish();
}

TRtfExportResult ExportReportToRtf(
    const TPreparedReport& APrepared, const QString& AFileName, const QString& ATitle)
{
    TRtfExportResult result;
    try {
        // The RTF is built in memory before the write starts. Only file system errors become a
        // result; other exceptions pass to the caller.
        platform::fileSystem().writeFileAtomically(AFileName, ExportReportToRtfData(APrepared, ATitle));
    } catch (const platform::FileSystemError& e) {
        result.Error = QStringLiteral("无法写入文件 %1：%2").arg(AFileName, e.userReason());
        return result;
    }
    // Reached only after the write succeeded; on failure Ok stays false and Pages stays 0.
    result.Ok = true;
    result.Pages = int(APrepared.Pages.size());
    return result;
}
