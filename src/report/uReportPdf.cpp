// PDF export: QPdfWriter draws the pages through the one page renderer (fonts embedded as
// TrueType subsets), qpdf then writes /Info, the XMP of PDF/A, the bookmarks and the spliced
// pages of PDF page views (uReportPdf_Qpdf); the file is written to a temporary file and renamed
// over the target.
#include "uReportPdf.h"

#include "uDiagnostics.h"
#include "uFileSystem.h"
#include "uPdfComponent.h"
#include "uReportRender.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <functional>
#include <set>

namespace {

// A page of a PDF page view to be placed as a vector page.
struct TSplice {
    int Page = 0; // prepared page index
    QRectF Rect; // units
    IPdfPageSet* Source = nullptr;
    int SourcePage = 0; // 1-based
    bool Turn = false;
};

std::string Utf8(const QString& AText)
{
    return AText.toStdString();
}

bool PageSizeValid(const TPreparedPage& APage)
{
    auto valid = [](double mm) { return std::isfinite(mm) && mm >= 1 && mm <= PdfMaxPaperMM; };
    return valid(APage.WidthMM) && valid(APage.HeightMM);
}

// Why a page of a PDF page view is drawn as a picture rather than copied.
enum class TPictureReason {
    Unreadable, // qpdf cannot read its file (told once for the file)
    Uncopyable, // qpdf has no such page or cannot copy it
    Damaged, // a content stream does not decode
    Large, // its content streams, joined, would decode to more than the cap
    PastExportCap, // the same against what the export had left to decode
};

// A view drawn as a picture, and why.
struct TPicture {
    IPdfPageSet* Set = nullptr;
    int PageNo = 0;
    TPictureReason Reason = TPictureReason::Damaged;
    qint64 Cap = 0; // the cap it passed, for Large and PastExportCap
};

// What becomes of the page-set views of an export.
struct TExportPlan {
    std::vector<TSplice> Splices; // by page
    std::vector<TPicture> Pictures; // in the order of the document
};

// Tells the user once per page (page 0: the whole file) what did not go in as a vector page,
// however often the export is planned.
class TExportTeller {
public:
    explicit TExportTeller(TPdfExportResult& AResult)
        : FResult(AResult)
    {
    }
    void Tell(const IPdfPageSet* ASet, int APage, const QString& AWarning)
    {
        if (!FTold.insert({ASet, APage}).second)
            return;
        FResult.Warnings << AWarning;
        platform::reportWarning(AWarning);
    }

private:
    TPdfExportResult& FResult;
    std::set<std::pair<const IPdfPageSet*, int>> FTold;
};

// Which page-set objects become vector pages; their prepared objects are then drawn empty. A page
// is copied as it stands unless it cannot be: qpdf cannot read its file or copy it
// (`AUncopyable`), a content stream does not decode, or it has several whose content, joined,
// would decode past the caps; such a page is drawn as the page set draws it (a picture, its text
// no longer searchable). Once the checks of the export have decoded `ADecodeCap` bytes in all,
// pages of one content stream are copied unchecked (they are copied as stored) and pages of
// several are drawn.
TExportPlan PlanExport(const TPreparedReport& APrepared, IPdfSources& ASources,
    const std::set<std::pair<const void*, int>>& AUncopyable, qint64 ADecodeCap, TPdfExportResult& AResult)
{
    TExportPlan plan;
    qint64 decoded = 0;
    std::set<std::pair<const IPageSet*, int>> counted;
    for (size_t i = 0; i < APrepared.Pages.size(); ++i)
        for (const TPreparedObject& object : APrepared.Pages[i].Objects) {
            if (object.Kind != pkPageSet || !object.PageSet || object.PageNo < 1)
                continue;
            auto* set = dynamic_cast<IPdfPageSet*>(object.PageSet.get());
            if (!set || !set->OpenError().isEmpty() || object.PageNo > set->GetCount())
                continue;
            const QByteArray& data = set->PdfData();
            const int sourcePages = ASources.Open(set, data.constData(), size_t(data.size()));
            auto picture = [&](TPictureReason AReason, qint64 ACap) {
                plan.Pictures.push_back({set, object.PageNo, AReason, ACap});
                ++AResult.PicturePages;
            };
            if (sourcePages < 0) {
                picture(TPictureReason::Unreadable, 0);
                continue;
            }
            if (object.PageNo > sourcePages || AUncopyable.count({set, object.PageNo})) {
                picture(TPictureReason::Uncopyable, 0);
                continue;
            }
            const qint64 cap
                = std::min(qint64(report_qpdf::JoinedContentCap), std::max<qint64>(0, ADecodeCap - decoded));
            const report_qpdf::TPageCheck check = set->CheckPage(object.PageNo, cap);
            if (counted.insert({set, object.PageNo}).second)
                decoded += set->PageInflated(object.PageNo);
            if (check == report_qpdf::TPageCheck::Damaged)
                picture(TPictureReason::Damaged, 0);
            else if (check == report_qpdf::TPageCheck::TooLarge)
                picture(cap < qint64(report_qpdf::JoinedContentCap) ? TPictureReason::PastExportCap
                                                                    : TPictureReason::Large,
                    cap < qint64(report_qpdf::JoinedContentCap) ? ADecodeCap : cap);
            else
                plan.Splices.push_back({int(i), object.Rect, set, object.PageNo, object.Turn});
        }
    return plan;
}

// Tells what became of the pages drawn as pictures, once they are drawn: a page whose drawing
// failed too is a placeholder, which says why.
void TellPictures(const TExportPlan& APlan, TExportTeller& ATeller)
{
    for (const TPicture& picture : APlan.Pictures) {
        const QString file = picture.Set->PdfFileName();
        const QString fault = picture.Set->PageFault(picture.PageNo);
        if (!fault.isEmpty()) {
            ATeller.Tell(picture.Set, picture.PageNo,
                QStringLiteral("PDF文件“%1”的%2，已以占位框代替。").arg(file, fault));
            continue;
        }
        switch (picture.Reason) {
        case TPictureReason::Unreadable:
            ATeller.Tell(picture.Set, 0,
                QStringLiteral("PDF文件“%1”无法按原样嵌入，其页面已按预览绘制为图片，文字不能检索。")
                    .arg(file));
            break;
        case TPictureReason::Uncopyable:
            ATeller.Tell(picture.Set, picture.PageNo,
                QStringLiteral("PDF文件“%1”的第%2页无法按原样嵌入，已按预览绘制为图片，文字不能检索。")
                    .arg(file)
                    .arg(picture.PageNo));
            break;
        case TPictureReason::Damaged:
            ATeller.Tell(picture.Set, picture.PageNo,
                QStringLiteral("PDF文件“%1”的第%2页已损坏，已按预览绘制。").arg(file).arg(picture.PageNo));
            break;
        case TPictureReason::Large:
            ATeller.Tell(picture.Set, picture.PageNo,
                QStringLiteral(
                    "PDF文件“%1”的第%2页的内容解压后超过%3MB的限制，已按预览绘制为图片，文字不能检索。")
                    .arg(file)
                    .arg(picture.PageNo)
                    .arg(picture.Cap >> 20));
            break;
        case TPictureReason::PastExportCap:
            ATeller.Tell(picture.Set, picture.PageNo,
                QStringLiteral(
                    "PDF文件“%1”的第%2页与本次导出的其他PDF页面解压后共超过%3MB的限制，已按预览绘制为"
                    "图片，文字不能检索。")
                    .arg(file)
                    .arg(picture.PageNo)
                    .arg(picture.Cap >> 20));
            break;
        }
    }
}

// The page as QPdfWriter draws it: spliced views leave their rectangle to the vector page.
TPreparedPage DrawnPage(const TPreparedPage& APage, int AIndex, const TExportPlan& APlan)
{
    TPreparedPage page = APage;
    for (TPreparedObject& object : page.Objects) {
        if (object.Kind != pkPageSet || !object.PageSet)
            continue;
        const auto spliced
            = std::find_if(APlan.Splices.begin(), APlan.Splices.end(), [&](const TSplice& splice) {
                  return splice.Page == AIndex && object.Rect == splice.Rect
                      && object.PageSet.get() == static_cast<IPageSet*>(splice.Source)
                      && object.PageNo == splice.SourcePage;
              });
        if (spliced != APlan.Splices.end()) {
            object.Kind = pkMemo;
            object.Text.clear();
            object.PageSet.reset();
        }
    }
    return page;
}

bool PageTouched(int AIndex, const TExportPlan& APlan)
{
    return std::any_of(APlan.Splices.begin(), APlan.Splices.end(),
        [&](const TSplice& splice) { return splice.Page == AIndex; });
}

QPageLayout LayoutOf(const TPreparedPage& APage)
{
    const double shorter = std::min(APage.WidthMM, APage.HeightMM);
    const double longer = std::max(APage.WidthMM, APage.HeightMM);
    const QPageSize size(QSizeF(shorter, longer), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    return QPageLayout(size, APage.WidthMM > APage.HeightMM ? QPageLayout::Landscape : QPageLayout::Portrait,
        QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

QByteArray RenderPages(
    const TPreparedReport& APrepared, const TExportPlan& APlan, const TPdfExportOptions& AOptions, bool APdfA)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(96);
        writer.setTitle(AOptions.Title);
        writer.setCreator(AOptions.Creator);
        if (APdfA)
            writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
        writer.setPageLayout(LayoutOf(APrepared.Pages.front()));
        QPainter painter;
        if (!painter.begin(&writer))
            throw std::runtime_error("QPdfWriter");
        for (size_t i = 0; i < APrepared.Pages.size(); ++i) {
            if (i > 0) {
                writer.setPageLayout(LayoutOf(APrepared.Pages[i]));
                writer.newPage();
            }
            if (PageTouched(int(i), APlan))
                RenderPreparedPage(painter, DrawnPage(APrepared.Pages[i], int(i), APlan), 1);
            else
                RenderPreparedPage(painter, APrepared.Pages[i], 1);
        }
        painter.end();
    }
    return buffer.data();
}

QString PdfDate(const QDateTime& AWhen)
{
    return QStringLiteral("D:") + AWhen.toUTC().toString(u"yyyyMMddHHmmss") + u'Z';
}

QString XmlEscaped(const QString& AText)
{
    return AText.toHtmlEscaped();
}

// The XMP packet of PDF/A-1b, from the same values as /Info.
std::string XmpPacket(const TPdfExportOptions& AOptions, const QDateTime& AWhen, const QString& AProducer)
{
    const QString date = AWhen.toUTC().toString(Qt::ISODate);
    QString xmp
        = QStringLiteral("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                         "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                         "<dc:format>application/pdf</dc:format>\n");
    if (!AOptions.Title.isEmpty())
        xmp += QStringLiteral(
            "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n")
                   .arg(XmlEscaped(AOptions.Title));
    if (!AOptions.Author.isEmpty())
        xmp += QStringLiteral("<dc:creator><rdf:Seq><rdf:li>%1</rdf:li></rdf:Seq></dc:creator>\n")
                   .arg(XmlEscaped(AOptions.Author));
    if (!AOptions.Subject.isEmpty())
        xmp += QStringLiteral("<dc:description><rdf:Alt><rdf:li "
                              "xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:description>\n")
                   .arg(XmlEscaped(AOptions.Subject));
    xmp += QStringLiteral(
        "</rdf:Description>\n"
        "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
        "<xmp:CreateDate>%1</xmp:CreateDate>\n<xmp:ModifyDate>%1</xmp:ModifyDate>\n"
        "<xmp:CreatorTool>%2</xmp:CreatorTool>\n</rdf:Description>\n"
        "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
        "<pdf:Producer>%3</pdf:Producer>\n</rdf:Description>\n"
        "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
        "<pdfaid:part>1</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n"
        "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>")
               .arg(date, XmlEscaped(AOptions.Creator), XmlEscaped(AProducer));
    return xmp.toStdString();
}

// The file of `APrepared` drawn by QPdfWriter as `APlan` says and finished by qpdf, with
// `ABookmarks` entries in its outline, written to `AOut`; false, with the pages qpdf could not
// copy in `AFailed` and nothing written, when any could not.
bool FinishedPdf(IPdfComponent& APdf, IPdfSources& ASources, const TPreparedReport& APrepared,
    const TExportPlan& APlan, const TReportOutline* AOutline, const TPdfExportOptions& AOptions, bool APdfA,
    int& ABookmarks, std::vector<std::pair<const void*, int>>& AFailed,
    const std::function<void(const char*, size_t)>& AOut)
{
    const QByteArray drawn = RenderPages(APrepared, APlan, AOptions, APdfA);

    report_qpdf::TDocument document;
    document.Drawn = drawn.constData();
    document.DrawnSize = size_t(drawn.size());
    document.Pages = APrepared.Pages.size();
    for (const TSplice& splice : APlan.Splices) {
        // The view's rectangle in points, y up.
        const double pageHeight = APrepared.Pages[size_t(splice.Page)].HeightMM * 72 / 25.4;
        const double k = 72.0 / 96;
        document.Splices.push_back({splice.Page, splice.Rect.left() * k,
            pageHeight - splice.Rect.bottom() * k, splice.Rect.right() * k,
            pageHeight - splice.Rect.top() * k, splice.Source, splice.SourcePage, splice.Turn});
    }
    if (AOutline) {
        const TPdfBookmarks bookmarks = CollectPdfBookmarks(*AOutline, int(APrepared.Pages.size()));
        if (bookmarks.OutlinesOn)
            for (const TPdfBookmark& entry : bookmarks.Entries)
                document.Bookmarks.push_back({Utf8(entry.Title), entry.PageIndex, entry.Parent});
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString producer
        = QStringLiteral("Tenvora (Qt %1, qpdf %2)")
              .arg(QString::fromLatin1(qVersion()), QString::fromStdString(APdf.Version()));
    document.Title = Utf8(AOptions.Title);
    document.Author = Utf8(AOptions.Author);
    document.Subject = Utf8(AOptions.Subject);
    document.Creator = Utf8(AOptions.Creator);
    document.Producer = Utf8(producer);
    document.Date = Utf8(PdfDate(now));
    document.PdfA = APdfA;
    if (APdfA)
        document.Xmp = XmpPacket(AOptions, now, producer);
    ABookmarks = int(document.Bookmarks.size());
    return APdf.Finish(document, ASources, AFailed, AOut);
}

// Why `APrepared` cannot be exported at all; empty when it can.
QString ExportRefusal(const TPreparedReport& APrepared)
{
    if (APrepared.Pages.empty())
        return QStringLiteral("没有可导出的页面");
    for (size_t i = 0; i < APrepared.Pages.size(); ++i)
        if (!PageSizeValid(APrepared.Pages[i]))
            return QStringLiteral("第%1页的纸张大小无效（%2 × %3 毫米）")
                .arg(i + 1)
                .arg(APrepared.Pages[i].WidthMM)
                .arg(APrepared.Pages[i].HeightMM);
    return PdfComponent() ? QString() : PdfComponentError();
}

// The export of a document ExportRefusal lets through, written to `AOut` piece by piece; false,
// with the reason in `AResult`, when it failed before anything was written. What `AOut` raises
// goes on to the caller.
bool ExportInto(const TPreparedReport& APrepared, const TReportOutline* AOutline,
    const TPdfExportOptions& AOptions, TPdfExportResult& AResult,
    const std::function<void(const char*, size_t)>& AOut)
{
    AResult = TPdfExportResult {};
    IPdfComponent& pdf = *PdfComponent();
    try {
        const std::unique_ptr<IPdfSources> sources = pdf.NewSources();
        TExportTeller teller(AResult);
        std::set<std::pair<const void*, int>> uncopyable;
        // Planned again without the pages qpdf could not copy, until none fails.
        for (;;) {
            TExportPlan plan;
            AResult.PicturePages = 0;
            if (AOptions.SplicePdfPages)
                plan = PlanExport(APrepared, *sources, uncopyable, AOptions.InflateCap, AResult);
            const bool pdfA = AOptions.PdfA && plan.Splices.empty();
            std::vector<std::pair<const void*, int>> failed;
            int bookmarks = 0;
            if (!FinishedPdf(
                    pdf, *sources, APrepared, plan, AOutline, AOptions, pdfA, bookmarks, failed, AOut)) {
                uncopyable.insert(failed.begin(), failed.end());
                continue;
            }
            TellPictures(plan, teller);
            AResult.Pages = int(APrepared.Pages.size());
            AResult.SplicedPages = int(plan.Splices.size());
            AResult.Bookmarks = bookmarks;
            AResult.PdfA = pdfA;
            AResult.Ok = true;
            return true;
        }
    } catch (const platform::FileSystemError&) {
        throw;
    } catch (const std::exception& error) {
        AResult = TPdfExportResult {};
        AResult.Error = QStringLiteral("PDF文件生成失败：") + QString::fromUtf8(error.what());
        return false;
    }
}

// The pieces of the file gathered into writes of a megabyte.
class TFileOut {
public:
    explicit TFileOut(platform::IFile& AFile)
        : FFile(AFile)
    {
    }
    void Write(const char* AData, size_t ASize)
    {
        FBuffer.append(AData, qsizetype(ASize));
        if (FBuffer.size() >= (1 << 20))
            Flush();
    }
    void Flush()
    {
        FFile.writeAllAt(FAt, FBuffer.constData(), FBuffer.size());
        FAt += FBuffer.size();
        FBuffer.clear();
    }

private:
    platform::IFile& FFile;
    int64_t FAt = 0;
    QByteArray FBuffer;
};

// Raised inside the atomic write of a file to leave the previous file as it was.
struct TNotExported { };

} // namespace

QByteArray ExportReportToPdfData(const TPreparedReport& APrepared, const TReportOutline* AOutline,
    const TPdfExportOptions& AOptions, TPdfExportResult& AResult)
{
    AResult = TPdfExportResult {};
    AResult.Error = ExportRefusal(APrepared);
    if (!AResult.Error.isEmpty())
        return {};
    QByteArray data;
    if (!ExportInto(APrepared, AOutline, AOptions, AResult,
            [&](const char* AData, size_t ASize) { data.append(AData, qsizetype(ASize)); }))
        return {};
    return data;
}

TPdfExportResult ExportReportToPdf(const TPreparedReport& APrepared, const TReportOutline* AOutline,
    const TPdfExportOptions& AOptions, const QString& AFileName)
{
    TPdfExportResult result;
    result.Error = ExportRefusal(APrepared);
    if (!result.Error.isEmpty())
        return result;
    try {
        // Written as qpdf writes it: the file is never held whole in memory.
        platform::fileSystem().writeFileAtomically(AFileName, [&](platform::IFile& AFile) {
            TFileOut out(AFile);
            if (!ExportInto(APrepared, AOutline, AOptions, result,
                    [&](const char* AData, size_t ASize) { out.Write(AData, ASize); }))
                throw TNotExported();
            out.Flush();
        });
    } catch (const TNotExported&) {
        return result;
    } catch (const platform::FileSystemError& error) {
        result.Ok = false;
        result.Error = QStringLiteral("无法写入文件 %1：%2").arg(AFileName, error.userReason());
    } catch (const std::exception& error) {
        result.Ok = false;
        result.Error = QStringLiteral("无法写入文件 %1：%2").arg(AFileName, QString::fromUtf8(error.what()));
    }
    return result;
}
