// PDF export: QPdfWriter draws the pages through the one page renderer (fonts embedded as
// TrueType subsets), qpdf then writes /Info, the XMP of PDF/A, the bookmarks and the spliced
// pages of PDF page views; the file is written to a temporary file and renamed over the target.
#include "uReportPdf.h"

#include "uDiagnostics.h"
#include "uFileSystem.h"
#include "uReportRender.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QDateTime>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <map>

namespace {

// A page of a PDF page view to be placed as a vector page.
struct TSplice {
    int Page = 0; // prepared page index
    QRectF Rect; // units
    IPdfPageSet* Source = nullptr;
    int SourcePage = 0; // 1-based
    bool Turn = false;
};

// One source PDF opened by qpdf; null when qpdf cannot read it.
struct TSource {
    std::shared_ptr<QPDF> Pdf;
    std::vector<QPDFPageObjectHelper> Pages;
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

TSource& OpenSource(std::map<IPdfPageSet*, TSource>& ASources, IPdfPageSet* ASet)
{
    auto found = ASources.find(ASet);
    if (found != ASources.end())
        return found->second;
    TSource& source = ASources[ASet];
    try {
        auto pdf = std::make_shared<QPDF>();
        pdf->setSuppressWarnings(true);
        const QByteArray& data = ASet->PdfData();
        pdf->processMemoryFile("source.pdf", data.constData(), size_t(data.size()));
        if (pdf->isEncrypted())
            return source;
        source.Pages = QPDFPageDocumentHelper(*pdf).getAllPages();
        source.Pdf = pdf;
    } catch (const std::exception&) {
        source = TSource {};
    }
    return source;
}

// Whether the page's content streams decode: qpdf copies them only when the file is written,
// and one damaged stream would fail the whole export then.
bool ContentsDecode(QPDFPageObjectHelper& APage)
{
    try {
        Pl_Discard discard;
        APage.pipeContents(&discard);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Which page-set objects become vector pages; their prepared objects are then drawn empty. A
// source page whose contents do not decode is drawn as the page set draws it, and the user is
// told which page of which file was damaged.
std::vector<TSplice> PlanSplices(
    const TPreparedReport& APrepared, std::map<IPdfPageSet*, TSource>& ASources, TPdfExportResult& AResult)
{
    std::map<std::pair<IPdfPageSet*, int>, bool> decodes;
    std::vector<TSplice> splices;
    for (size_t i = 0; i < APrepared.Pages.size(); ++i)
        for (const TPreparedObject& object : APrepared.Pages[i].Objects) {
            if (object.Kind != pkPageSet || !object.PageSet || object.PageNo < 1)
                continue;
            auto* set = dynamic_cast<IPdfPageSet*>(object.PageSet.get());
            if (!set || !set->OpenError().isEmpty() || object.PageNo > set->GetCount())
                continue;
            TSource& source = OpenSource(ASources, set);
            if (!source.Pdf || object.PageNo > int(source.Pages.size())) {
                ++AResult.PicturePages;
                continue;
            }
            const auto [known, fresh] = decodes.try_emplace({set, object.PageNo}, false);
            if (fresh) {
                known->second = ContentsDecode(source.Pages[size_t(object.PageNo - 1)]);
                if (!known->second) {
                    const QString warning = QStringLiteral("PDF文件“%1”的第%2页已损坏，已按预览绘制。")
                                                .arg(set->PdfFileName())
                                                .arg(object.PageNo);
                    AResult.Warnings << warning;
                    platform::reportWarning(warning);
                }
            }
            if (!known->second) {
                ++AResult.PicturePages;
                continue;
            }
            splices.push_back({int(i), object.Rect, set, object.PageNo, object.Turn});
        }
    return splices;
}

// The page as drawn by QPdfWriter: spliced views leave their rectangle to the vector page.
TPreparedPage WithoutSplicedViews(
    const TPreparedPage& APage, const std::vector<TSplice>& ASplices, size_t AFirst)
{
    TPreparedPage page = APage;
    for (size_t s = AFirst; s < ASplices.size() && ASplices[s].Page == ASplices[AFirst].Page; ++s)
        for (TPreparedObject& object : page.Objects)
            if (object.Kind == pkPageSet && object.Rect == ASplices[s].Rect
                && object.PageSet.get() == static_cast<IPageSet*>(ASplices[s].Source)
                && object.PageNo == ASplices[s].SourcePage) {
                object.Kind = pkMemo;
                object.Text.clear();
                object.PageSet.reset();
            }
    return page;
}

QPageLayout LayoutOf(const TPreparedPage& APage)
{
    const double shorter = std::min(APage.WidthMM, APage.HeightMM);
    const double longer = std::max(APage.WidthMM, APage.HeightMM);
    const QPageSize size(QSizeF(shorter, longer), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    return QPageLayout(size, APage.WidthMM > APage.HeightMM ? QPageLayout::Landscape : QPageLayout::Portrait,
        QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

QByteArray RenderPages(const TPreparedReport& APrepared, const std::vector<TSplice>& ASplices,
    const TPdfExportOptions& AOptions, bool APdfA)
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
        size_t splice = 0;
        for (size_t i = 0; i < APrepared.Pages.size(); ++i) {
            if (i > 0) {
                writer.setPageLayout(LayoutOf(APrepared.Pages[i]));
                writer.newPage();
            }
            while (splice < ASplices.size() && ASplices[splice].Page < int(i))
                ++splice;
            if (splice < ASplices.size() && ASplices[splice].Page == int(i))
                RenderPreparedPage(painter, WithoutSplicedViews(APrepared.Pages[i], ASplices, splice), 1);
            else
                RenderPreparedPage(painter, APrepared.Pages[i], 1);
        }
        painter.end();
    }
    return buffer.data();
}

// The matrix that puts the box `ABox` onto `ATarget` (both in points, y up), stretched, and
// turned a quarter clockwise when asked.
QPDFMatrix PlacementMatrix(
    const QPDFObjectHandle::Rectangle& ABox, const QPDFObjectHandle::Rectangle& ATarget, bool ATurn)
{
    const double bw = std::max(1e-6, ABox.urx - ABox.llx), bh = std::max(1e-6, ABox.ury - ABox.lly);
    const double tw = ATarget.urx - ATarget.llx, th = ATarget.ury - ATarget.lly;
    if (!ATurn)
        return QPDFMatrix(
            tw / bw, 0, 0, th / bh, ATarget.llx - ABox.llx * tw / bw, ATarget.lly - ABox.lly * th / bh);
    // The box's top edge goes to the right, its left edge to the top.
    return QPDFMatrix(
        0, -th / bw, tw / bh, 0, ATarget.llx - ABox.lly * tw / bh, ATarget.ury + ABox.llx * th / bw);
}

void Splice(QPDF& APdf, std::vector<QPDFPageObjectHelper>& APages, const std::vector<TSplice>& ASplices,
    std::map<IPdfPageSet*, TSource>& ASources, const TPreparedReport& APrepared)
{
    std::map<std::pair<IPdfPageSet*, int>, QPDFObjectHandle> forms;
    int lastPage = -1;
    QPDFObjectHandle xobjects;
    int suffix = 0;
    std::string drawing;
    auto finishPage = [&] {
        if (lastPage < 0)
            return;
        QPDFPageObjectHelper& page = APages[size_t(lastPage)];
        page.addPageContents(QPDFObjectHandle::newStream(&APdf, "q\n"), true);
        page.addPageContents(QPDFObjectHandle::newStream(&APdf, "Q\n" + drawing), false);
        drawing.clear();
    };
    for (const TSplice& splice : ASplices) {
        if (splice.Page != lastPage) {
            finishPage();
            lastPage = splice.Page;
            suffix = 0;
            QPDFObjectHandle pageObject = APages[size_t(lastPage)].getObjectHandle();
            QPDFObjectHandle resources = pageObject.getKey("/Resources");
            resources
                = resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
            xobjects = resources.getKey("/XObject");
            xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
            pageObject.replaceKey("/Resources", resources);
        }
        QPDFObjectHandle& form = forms[{splice.Source, splice.SourcePage}];
        if (!form.isInitialized()) {
            TSource& source = ASources[splice.Source];
            QPDFObjectHandle foreign
                = source.Pages[size_t(splice.SourcePage - 1)].getFormXObjectForPage(true);
            form = APdf.copyForeignObject(foreign);
        }
        const std::string name = xobjects.getUniqueResourceName("/Fx", suffix);
        xobjects.replaceKey(name, form);

        // The form's box as its own matrix shows it, onto the view's rectangle in points.
        QPDFObjectHandle::Rectangle box = form.getDict().getKey("/BBox").getArrayAsRectangle();
        QPDFObjectHandle matrix = form.getDict().getKey("/Matrix");
        if (matrix.isArray())
            box = QPDFMatrix(matrix.getArrayAsMatrix()).transformRectangle(box);
        const double pageHeight = APrepared.Pages[size_t(splice.Page)].HeightMM * 72 / 25.4;
        const double k = 72.0 / 96;
        const QPDFObjectHandle::Rectangle target(splice.Rect.left() * k,
            pageHeight - splice.Rect.bottom() * k, splice.Rect.right() * k,
            pageHeight - splice.Rect.top() * k);
        const QPDFMatrix place = PlacementMatrix(box, target, splice.Turn);
        drawing += "q " + QPDFObjectHandle::newReal(target.llx, 3).unparse() + " "
            + QPDFObjectHandle::newReal(target.lly, 3).unparse() + " "
            + QPDFObjectHandle::newReal(target.urx - target.llx, 3).unparse() + " "
            + QPDFObjectHandle::newReal(target.ury - target.lly, 3).unparse() + " re W n " + place.unparse()
            + " cm " + name + " Do Q\n";
    }
    finishPage();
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

QPDFObjectHandle Destination(QPDFPageObjectHelper& APage)
{
    const QPDFObjectHandle::Rectangle box = APage.getMediaBox().getArrayAsRectangle();
    return QPDFObjectHandle::newArray({APage.getObjectHandle(), QPDFObjectHandle::newName("/XYZ"),
        QPDFObjectHandle::newNull(), QPDFObjectHandle::newReal(box.ury, 2), QPDFObjectHandle::newNull()});
}

// Writes the bookmark list as the document's outline tree; answers how many entries.
int WriteOutline(QPDF& APdf, std::vector<QPDFPageObjectHelper>& APages, const TPdfBookmarks& ABookmarks)
{
    if (!ABookmarks.OutlinesOn || ABookmarks.Entries.empty())
        return 0;
    const size_t count = ABookmarks.Entries.size();
    QPDFObjectHandle root = APdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    std::vector<QPDFObjectHandle> items(count);
    std::vector<std::vector<size_t>> children(count + 1); // index count: the root
    for (size_t i = 0; i < count; ++i) {
        const TPdfBookmark& entry = ABookmarks.Entries[i];
        items[i] = APdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        items[i].replaceKey("/Title", QPDFObjectHandle::newUnicodeString(Utf8(entry.Title)));
        items[i].replaceKey("/Dest", Destination(APages[size_t(entry.PageIndex)]));
        children[entry.Parent < 0 ? count : size_t(entry.Parent)].push_back(i);
    }
    // Descendants counted from the last entry back: children always follow their parents.
    std::vector<int> descendants(count + 1, 0);
    for (size_t i = count; i-- > 0;) {
        const int parent = ABookmarks.Entries[i].Parent;
        descendants[parent < 0 ? count : size_t(parent)] += 1 + descendants[i];
    }
    for (size_t p = 0; p <= count; ++p) {
        const std::vector<size_t>& kids = children[p];
        QPDFObjectHandle parent = p == count ? root : items[p];
        if (kids.empty())
            continue;
        parent.replaceKey("/First", items[kids.front()]);
        parent.replaceKey("/Last", items[kids.back()]);
        parent.replaceKey("/Count", QPDFObjectHandle::newInteger(descendants[p]));
        for (size_t k = 0; k < kids.size(); ++k) {
            items[kids[k]].replaceKey("/Parent", parent);
            if (k > 0)
                items[kids[k]].replaceKey("/Prev", items[kids[k - 1]]);
            if (k + 1 < kids.size())
                items[kids[k]].replaceKey("/Next", items[kids[k + 1]]);
        }
    }
    QPDFObjectHandle catalog = APdf.getRoot();
    catalog.replaceKey("/Outlines", root);
    catalog.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
    return int(count);
}

void WriteInfo(QPDF& APdf, const TPdfExportOptions& AOptions, bool APdfA)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString producer
        = QStringLiteral("Tenvora (Qt %1, qpdf %2)")
              .arg(QString::fromLatin1(qVersion()), QString::fromStdString(QPDF::QPDFVersion()));
    QPDFObjectHandle trailer = APdf.getTrailer();
    QPDFObjectHandle info = APdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    auto text = [&](const char* key, const QString& value) {
        if (!value.isEmpty())
            info.replaceKey(key, QPDFObjectHandle::newUnicodeString(Utf8(value)));
    };
    text("/Title", AOptions.Title);
    text("/Author", AOptions.Author);
    text("/Subject", AOptions.Subject);
    text("/Creator", AOptions.Creator);
    text("/Producer", producer);
    info.replaceKey("/CreationDate", QPDFObjectHandle::newString(Utf8(PdfDate(now))));
    info.replaceKey("/ModDate", QPDFObjectHandle::newString(Utf8(PdfDate(now))));
    trailer.replaceKey("/Info", info);

    QPDFObjectHandle catalog = APdf.getRoot();
    if (APdfA) {
        QPDFObjectHandle metadata = QPDFObjectHandle::newStream(&APdf, XmpPacket(AOptions, now, producer));
        metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
        metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
        catalog.replaceKey("/Metadata", metadata);
    } else {
        catalog.removeKey("/Metadata");
    }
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
    try {
        std::map<IPdfPageSet*, TSource> sources;
        std::vector<TSplice> splices;
        if (AOptions.SplicePdfPages)
            splices = PlanSplices(APrepared, sources, AResult);
        const bool pdfA = AOptions.PdfA && splices.empty();
        const QByteArray drawn = RenderPages(APrepared, splices, AOptions, pdfA);

        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("export.pdf", drawn.constData(), size_t(drawn.size()));
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        if (pages.size() != APrepared.Pages.size())
            throw std::runtime_error("page count");
        Splice(pdf, pages, splices, sources, APrepared);
        if (AOutline)
            AResult.Bookmarks = WriteOutline(pdf, pages, CollectPdfBookmarks(*AOutline, int(pages.size())));
        WriteInfo(pdf, AOptions, pdfA);

        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        // PDF/A-1 knows no object streams; plain files keep Qt's layout too.
        writer.setObjectStreamMode(qpdf_o_disable);
        if (!pdfA)
            for (const auto& [set, source] : sources)
                if (source.Pdf)
                    writer.setMinimumPDFVersion(source.Pdf->getPDFVersion());
        writer.write();
        std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        AResult.Pages = int(pages.size());
        AResult.SplicedPages = int(splices.size());
        AResult.PdfA = pdfA;
        AResult.Ok = true;
        return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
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
