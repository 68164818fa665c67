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
#include <map>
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

// A view the export holds back: its page drawn as a placeholder with the reason, which names the
// file.
class THeldBackPage final : public IPageSet {
public:
    THeldBackPage(std::shared_ptr<IPageSet> ASet, QString AFault)
        : FSet(std::move(ASet))
        , FFault(std::move(AFault))
    {
    }
    int GetCount() override { return FSet->GetCount(); }
    bool GetPageSize(int AIndex, double& AWidth, double& AHeight) override
    {
        return FSet->GetPageSize(AIndex, AWidth, AHeight);
    }
    bool DrawPage(QPainter&, int, const QRectF&, bool) override { return false; }
    QString PageFault(int) override { return FFault; }

private:
    std::shared_ptr<IPageSet> FSet;
    QString FFault;
};

// What becomes of the page-set views of an export.
struct TExportPlan {
    std::vector<TSplice> Splices; // by page
    // Views drawn as placeholders by the export alone, by page set and page, with the reason.
    std::map<std::pair<const IPageSet*, int>, QString> HeldBack;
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

// Which page-set objects become vector pages; their prepared objects are then drawn empty. A
// source page whose contents do not decode, or that qpdf cannot read or copy (`AUnspliceable`),
// is drawn as the page set draws it (a picture, its text no longer searchable); one that decodes
// to more than the set's caps or runs more operators than it allows is drawn as a placeholder;
// and the user is told which page of which file it was. Once the pages of the export have
// inflated `AInflateCap` bytes in all, further pages are not checked but held back (pictures
// qpdf passes as they are stored cost it little and do not count).
TExportPlan PlanExport(const TPreparedReport& APrepared, IPdfSources& ASources,
    const std::set<const void*>& AUnspliceable, qint64 AInflateCap, TExportTeller& ATeller,
    TPdfExportResult& AResult)
{
    TExportPlan plan;
    qint64 inflated = 0;
    std::set<std::pair<const IPageSet*, int>> counted;
    for (size_t i = 0; i < APrepared.Pages.size(); ++i)
        for (const TPreparedObject& object : APrepared.Pages[i].Objects) {
            if (object.Kind != pkPageSet || !object.PageSet || object.PageNo < 1)
                continue;
            auto* set = dynamic_cast<IPdfPageSet*>(object.PageSet.get());
            if (!set || !set->OpenError().isEmpty() || object.PageNo > set->GetCount())
                continue;
            const QString file = set->PdfFileName();
            const std::pair<const IPageSet*, int> page {set, object.PageNo};
            if (!counted.count(page) && !plan.HeldBack.count(page)) {
                if (inflated >= AInflateCap) {
                    const QString fault
                        = QStringLiteral("第%1页与本次导出的其他PDF页面解压后共超过%2MB的限制")
                              .arg(object.PageNo)
                              .arg(AInflateCap >> 20);
                    plan.HeldBack[page]
                        = QStringLiteral("PDF文件“%1”的%2").arg(QFileInfo(file).fileName(), fault);
                    ATeller.Tell(set, object.PageNo,
                        QStringLiteral("PDF文件“%1”的%2，已以占位框代替。").arg(file, fault));
                } else {
                    set->CheckPage(object.PageNo);
                    counted.insert(page);
                    inflated += set->PageInflated(object.PageNo);
                }
            }
            if (plan.HeldBack.count(page)) {
                ++AResult.PicturePages;
                continue;
            }
            const report_qpdf::TPageCheck check = set->CheckPage(object.PageNo);
            if (check == report_qpdf::TPageCheck::Damaged)
                ATeller.Tell(set, object.PageNo,
                    QStringLiteral("PDF文件“%1”的第%2页已损坏，已按预览绘制。").arg(file).arg(object.PageNo));
            else if (check == report_qpdf::TPageCheck::TooLarge
                || check == report_qpdf::TPageCheck::TooComplex)
                ATeller.Tell(set, object.PageNo,
                    QStringLiteral("PDF文件“%1”的%2，已以占位框代替。")
                        .arg(file, set->PageFault(object.PageNo)));
            const QByteArray& data = set->PdfData();
            const int sourcePages
                = AUnspliceable.count(set) ? -1 : ASources.Open(set, data.constData(), size_t(data.size()));
            const bool fits
                = check == report_qpdf::TPageCheck::Fine || check == report_qpdf::TPageCheck::Unknown;
            if (fits && sourcePages < 0)
                ATeller.Tell(set, 0,
                    QStringLiteral("PDF文件“%1”无法按原样嵌入，其页面已按预览绘制为图片，文字不能检索。")
                        .arg(file));
            else if (fits && object.PageNo > sourcePages)
                ATeller.Tell(set, object.PageNo,
                    QStringLiteral("PDF文件“%1”的第%2页无法按原样嵌入，已按预览绘制为图片，文字不能检索。")
                        .arg(file)
                        .arg(object.PageNo));
            if (!fits || sourcePages < 0 || object.PageNo > sourcePages) {
                ++AResult.PicturePages;
                continue;
            }
            plan.Splices.push_back({int(i), object.Rect, set, object.PageNo, object.Turn});
        }
    return plan;
}

// The page as QPdfWriter draws it: spliced views leave their rectangle to the vector page, views
// held back show why.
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
        } else if (const auto held = APlan.HeldBack.find({object.PageSet.get(), object.PageNo});
                   held != APlan.HeldBack.end())
            object.PageSet = std::make_shared<THeldBackPage>(object.PageSet, held->second);
    }
    return page;
}

bool PageTouched(const TPreparedPage& APage, int AIndex, const TExportPlan& APlan)
{
    for (const TPreparedObject& object : APage.Objects)
        if (object.Kind == pkPageSet && object.PageSet
            && APlan.HeldBack.count({object.PageSet.get(), object.PageNo}))
            return true;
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
            if (PageTouched(APrepared.Pages[i], int(i), APlan))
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
// `ABookmarks` entries in its outline; empty, with the sources whose pages qpdf could not copy in
// `AFailed`, when any could not.
std::string FinishedPdf(IPdfComponent& APdf, IPdfSources& ASources, const TPreparedReport& APrepared,
    const TExportPlan& APlan, const TReportOutline* AOutline, const TPdfExportOptions& AOptions, bool APdfA,
    int& ABookmarks, std::vector<const void*>& AFailed)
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
    return APdf.Finish(document, ASources, AFailed);
}

} // namespace

QByteArray ExportReportToPdfData(const TPreparedReport& APrepared, const TReportOutline* AOutline,
    const TPdfExportOptions& AOptions, TPdfExportResult& AResult)
{
    AResult = TPdfExportResult {};
    if (APrepared.Pages.empty()) {
        AResult.Error = QStringLiteral("没有可导出的页面");
        return {};
    }
    for (size_t i = 0; i < APrepared.Pages.size(); ++i)
        if (!PageSizeValid(APrepared.Pages[i])) {
            AResult.Error = QStringLiteral("第%1页的纸张大小无效（%2 × %3 毫米）")
                                .arg(i + 1)
                                .arg(APrepared.Pages[i].WidthMM)
                                .arg(APrepared.Pages[i].HeightMM);
            return {};
        }
    IPdfComponent* pdf = PdfComponent();
    if (!pdf) {
        AResult.Error = PdfComponentError();
        return {};
    }
    try {
        const std::unique_ptr<IPdfSources> sources = pdf->NewSources();
        TExportTeller teller(AResult);
        std::set<const void*> unspliceable;
        // Planned again without the sources qpdf could not copy from, until none fails.
        for (;;) {
            TExportPlan plan;
            AResult.PicturePages = 0;
            if (AOptions.SplicePdfPages)
                plan = PlanExport(APrepared, *sources, unspliceable, AOptions.InflateCap, teller, AResult);
            const bool pdfA = AOptions.PdfA && plan.Splices.empty();
            std::vector<const void*> failed;
            int bookmarks = 0;
            const std::string written
                = FinishedPdf(*pdf, *sources, APrepared, plan, AOutline, AOptions, pdfA, bookmarks, failed);
            if (!failed.empty()) {
                unspliceable.insert(failed.begin(), failed.end());
                continue;
            }
            AResult.Pages = int(APrepared.Pages.size());
            AResult.SplicedPages = int(plan.Splices.size());
            AResult.Bookmarks = bookmarks;
            AResult.PdfA = pdfA;
            AResult.Ok = true;
            return QByteArray(written.data(), qsizetype(written.size()));
        }
    } catch (const std::exception& error) {
        AResult = TPdfExportResult {};
        AResult.Error = QStringLiteral("PDF文件生成失败：") + QString::fromUtf8(error.what());
        return {};
    }
}

TPdfExportResult ExportReportToPdf(const TPreparedReport& APrepared, const TReportOutline* AOutline,
    const TPdfExportOptions& AOptions, const QString& AFileName)
{
    TPdfExportResult result;
    const QByteArray data = ExportReportToPdfData(APrepared, AOutline, AOptions, result);
    if (!result.Ok)
        return result;
    try {
        platform::fileSystem().writeFileAtomically(AFileName, data);
    } catch (const platform::FileSystemError& error) {
        result.Ok = false;
        result.Error = QStringLiteral("无法写入文件 %1：%2").arg(AFileName, error.userReason());
    } catch (const std::exception& error) {
        result.Ok = false;
        result.Error = QStringLiteral("无法写入文件 %1：%2").arg(AFileName, QString::fromUtf8(error.what()));
    }
    return result;
}
