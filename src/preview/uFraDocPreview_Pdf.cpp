// The preview's PDF pages: inserting chosen pages of another PDF file, embedded once per file
// (by its MD5) and shown through PDF page views, or converted into page pictures; deleting the
// embedded files again.
#include "uFraDocPreview.h"

#include "uDialogUtils.h"
#include "uException.h"
#include "uFileHelpers.h"
#include "uFileSystem.h"
#include "uFraCheckList.h"
#include "uFraInsertPdfOption.h"
#include "uHourglass.h"
#include "uPageSet.h"
#include "uPdfPageView.h"
#include "uPdfComponent.h"

#include <QAction>
#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMenu>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

const QString PdfDialogTitle = QStringLiteral("选择要插入的PDF文档");
const QString PdfDialogFilter = QStringLiteral("PDF文档(*.pdf)|*.pdf");
const QString PdfNoPagesMsg = QStringLiteral("该PDF文档无可用页面");
// The captions are listed in page order, so a caption's position plus one is its page number in
// InsertPdfPagesAt.
const QString PdfPageCaption = QStringLiteral("第%1页");
const QString PdfPagesTitle = QStringLiteral("选择PDF文档中的页面");
const QString DeletePdfTitle = QStringLiteral("选择要删除内嵌Pdf文件");
const QString PdfUnreadableMsg = QStringLiteral("无法读取PDF文档 %1：%2");
const QString PdfTooLargeMsg = QStringLiteral("PDF文档 %1 过大（%2 MB），无法插入。");
const QString PdfInsertFailedMsg = QStringLiteral("插入PDF文档页面失败：%1");

// Screen pixels per point: the screen's pixels per inch over 72.
double PdfPixelFactor()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen, or with one that reports no usable resolution, 96 dots per inch are
    // assumed, which gives a factor of 96 / 72, about 1.33.
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return (dpi > 0 ? dpi : 96.0) / 72.0;
}

// "1-3" for a run of pages, "5" for one.
QString RunText(const QList<int>& ARun)
{
    // The run must not be empty, since first() and last() need an element; closeRun checks this
    // before calling.
    return ARun.size() == 1 ? QString::number(ARun.first())
                            : QStringLiteral("%1-%2").arg(ARun.first()).arg(ARun.last());
}

// What recompressing a PDF may decode: recompressing is worth its time for files of tender size.
constexpr qint64 RecompressDecodeCap = qint64(256) << 20;

// The PDF recompressed by qpdf (object streams, streams compressed again); the bytes as they
// were when qpdf cannot read them, its streams pass RecompressDecodeCap, or the result is not
// smaller, or the PDF component is missing.
QByteArray RecompressPdf(const QByteArray& AData)
{
    IPdfComponent* pdf = PdfComponent();
    if (!pdf)
        return AData;
    // The string is a plain byte container here. An empty one means there is no usable result, and
    // the caller's bytes are kept.
    const std::string out
        = pdf->Recompressed(AData.constData(), size_t(AData.size()), size_t(RecompressDecodeCap));
    return out.empty() ? AData : QByteArray(out.data(), qsizetype(out.size()));
}

// The PNG bytes of a picture at the highest compression.
QByteArray PngBytes(const QImage& AImage)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    writer.setQuality(0); // zlib level 9
    writer.write(AImage);
    return data;
}

} // namespace

// Decides how many template pages the embedded PDF needs: one for each stretch of chosen pages
// that share an orientation. Of six pages with 1, 2, 3 and 5 chosen and page 3 landscape, the plan
// is "1-2" portrait, "3" landscape and "5" portrait. An empty page text stands for the whole file.
std::vector<TPdfEmbedPage> PlanPdfEmbedPages(
    const std::vector<QSizeF>& ASizes, const QList<int>& AChecked, bool AAllPortrait, double AFactor)
{
    const int count = int(ASizes.size());
    // An empty choice means the whole file, just as a choice of all its pages does.
    const bool some = !AChecked.isEmpty() && AChecked.size() < count;
    // A page whose size could not be read arrives as an invalid size. It has no orientation to
    // judge and is left out of the grouping.
    auto hasObject
        = [&](int AIndex) { return ASizes[size_t(AIndex)].isValid() && !ASizes[size_t(AIndex)].isEmpty(); };
    auto landscape = [&](int AIndex) {
        const QSizeF& size = ASizes[size_t(AIndex)];
        return !AAllPortrait && size.width() * AFactor > size.height() * AFactor;
    };

    // Set once a page lies differently from the first page that has a size; the loop then stops,
    // as one difference is enough.
    bool mixed = false;
    int first = -1;
    for (int i = 0; i < count && !mixed; ++i) {
        if (!hasObject(i))
            continue;
        const bool wide = ASizes[size_t(i)].width() > ASizes[size_t(i)].height();
        if (first < 0)
            first = i;
        else
            mixed = wide != (ASizes[size_t(first)].width() > ASizes[size_t(first)].height());
    }
    std::vector<TPdfEmbedPage> plan;
    // The whole file in one orientation needs one template page: ten portrait pages give a single
    // entry with an empty text and 10 rows.
    if (!some && (AAllPortrait || !mixed)) {
        const bool wide
            = !AAllPortrait && first >= 0 && ASizes[size_t(first)].width() > ASizes[size_t(first)].height();
        plan.push_back({wide, QString(), count});
        return plan;
    }

    // A working copy that shrinks as pages are met, so the loop can stop after the last chosen
    // page.
    QList<int> remaining = AChecked;
    QStringList list;
    QList<int> run;
    int groupPages = 0;
    bool groupLandscape = false;
    // Ends a run of page numbers but not the group, so portrait pages 1, 2 and 5 share one entry
    // with the text "1-2,5".
    auto closeRun = [&] {
        if (!run.isEmpty())
            list << RunText(run);
        run.clear();
    };
    auto closeGroup = [&] {
        closeRun();
        if (groupPages > 0) {
            const QString text = list.join(u',');
            // Rows is counted from the finished text by the list parser, so it agrees with what
            // that parser reads from the same text.
            plan.push_back({groupLandscape, text, int(ParseVisiblePageList(text).size())});
        }
        list.clear();
        groupPages = 0;
    };
    for (int i = 0; i < count; ++i) {
        const int pageNo = i + 1;
        if (some) {
            if (!remaining.contains(pageNo)) {
                closeRun();
                continue;
            }
            remaining.removeAll(pageNo);
        }
        if (hasObject(i)) {
            const bool wide = landscape(i);
            // A change of orientation needs a new template page, because a page has just one
            // orientation.
            if (groupPages > 0 && wide != groupLandscape)
                closeGroup();
            groupLandscape = wide;
            run << pageNo;
            ++groupPages;
        }
        if (some && remaining.isEmpty())
            break;
    }
    // The last group has no following page to close it; with no pages collected this adds nothing.
    closeGroup();
    return plan;
}

void TFraDocPreview::CreatePdfActions()
{
    auto action = [this](const QString& ACaption, std::function<void()> ACommand) {
        auto* act = new QAction(ACaption, this);
        connect(act, &QAction::triggered, this, [ACommand] { RunPreviewCommand(ACommand); });
        return act;
    };
    FActInsertPDF = action(QStringLiteral("在当前页前面"), [this] { InsertPdf(false); });
    FActAppendPDF = action(QStringLiteral("在当前页后面"), [this] { InsertPdf(true); });
    FActDeletePdf = action(QStringLiteral("删除内嵌Pdf文件"), [this] { DeletePdfFiles(); });
    QMenu* menu = FPopup->addMenu(QStringLiteral("插入其他PDF文档页面"));
    menu->addAction(FActInsertPDF);
    menu->addAction(FActAppendPDF);
    FPopup->addAction(FActDeletePdf);
    connect(FPopup, &QMenu::aboutToShow, this, [this] { UpdatePdfActions(); });
    // Sets the states once at creation as well, so they are right before the popup has been shown
    // for the first time.
    UpdatePdfActions();
}

void TFraDocPreview::UpdatePdfActions()
{
    const bool hasStore = FValueFile != nullptr;
    FActInsertPDF->setEnabled(hasStore);
    FActAppendPDF->setEnabled(hasStore);
    // Deleting depends on embedded files being present, while inserting needs the document's
    // store.
    FActDeletePdf->setEnabled(!FPdfPageSets.empty());
}

bool TFraDocPreview::ChoosePdfFile(QString& AFileName)
{
    return ui::Dialog::OpenFile(PdfDialogTitle, PdfDialogFilter, AFileName);
}

void TFraDocPreview::InsertPdf(bool AAfter)
{
    QString file;
    if (!ChoosePdfFile(file))
        return;
    InsertPdfPagesAt(InsertIndex(AAfter), file);
}

// Forgets an embedded file in memory: first the preview's list, then the views that show it. The
// stored copy is not touched here; callers delete it from the store themselves.
void TFraDocPreview::DropPdfPageSet(const QString& AKey)
{
    std::erase_if(FPdfPageSets, [&](const auto& ASet) { return ASet->PdfFileKey() == AKey; });
    // Views keep the set they were given: they go back to looking it up, and find nothing.
    for (TReportComponent* object : FReport->AllObjects())
        if (auto* view = dynamic_cast<TPDFPageView*>(object); view && view->PDFFile == AKey)
            view->SetPageSet(nullptr);
}

TReportPage* TFraDocPreview::NewPdfPage(int& AIndex, const TPdfEmbedPage& APlan, const QString& AKey)
{
    // AIndex is passed by reference and moves on by one, so that the next planned page lands
    // behind this one.
    TReportPage* page = NewTemplatePageAt(AIndex++);
    page->LeftMargin = page->TopMargin = page->RightMargin = page->BottomMargin = 0;
    page->Orientation = APlan.Landscape ? roLandscape : roPortrait;
    // Short and long sides are taken by size instead of trusting width and height, so the band
    // comes out right whether or not setting the orientation swaps the paper's two measures.
    const double shortSide = std::min(page->PaperWidth, page->PaperHeight) * ReportUnitsPerMM;
    const double longSide = std::max(page->PaperWidth, page->PaperHeight) * ReportUnitsPerMM;
    TReportBand* band = FReport->AddBand(page, bkMasterData);
    band->Top = 0;
    band->Width = APlan.Landscape ? longSide : shortSide;
    band->Height = APlan.Landscape ? shortSide : longSide;
    // A row fills the whole paper and must not be divided, so each PDF page stays in one piece on
    // its own sheet.
    band->AllowSplit = false;
    // One row per PDF page: the band repeats, and the view on it covers the pages of its visible
    // list.
    band->RowCount = APlan.Rows;
    auto* view = static_cast<TPDFPageView*>(FReport->AddView(band, QStringLiteral("PDFPageView")));
    view->Left = 0;
    view->Top = 0;
    view->Width = band->Width;
    view->Height = band->Height;
    view->PDFFile = AKey;
    view->SetVisiblePageList(APlan.VisibleList);
    return page;
}

// Draws one PDF page and makes it the background picture of a new template page. Answers null,
// with AIndex unchanged, when the page's size cannot be read, and throws when it cannot be drawn.
TReportPage* TFraDocPreview::NewConvertedPdfPage(
    int& AIndex, TPdfPageSet& ASet, int APageNo, double AFactor, bool AAllPortrait)
{
    double width = 0, height = 0;
    if (!ASet.GetPageSize(APageNo - 1, width, height))
        return nullptr;
    const double w = width * AFactor;
    const double h = height * AFactor;
    // A landscape page is turned when all pages are to be portrait. A page of 842 by 595 points at
    // a factor of 4/3 measures about 1123 by 793 pixels and is drawn as 793 by 1123.
    const bool turned = AAllPortrait && w > h;
    const QSize size = turned ? QSize(int(std::lround(h)), int(std::lround(w)))
                              : QSize(int(std::lround(w)), int(std::lround(h)));
    // Asked before drawing and again after a failed drawing, since the attempt itself may bring
    // the fault to light. The last check covers a failure that left no fault text.
    if (const QString fault = ASet.PageFault(APageNo); !fault.isEmpty())
        throw Exception(QStringLiteral("%1，无法转换为图片").arg(fault));
    // Rendered before the page is made, so a page that cannot be drawn leaves no page behind.
    const QImage rendered = ASet.RenderPage(APageNo, size, turned);
    if (const QString fault = ASet.PageFault(APageNo); rendered.isNull() && !fault.isEmpty())
        throw Exception(QStringLiteral("%1，无法转换为图片").arg(fault));
    if (rendered.isNull())
        throw Exception(QStringLiteral("第%1页无法转换为图片").arg(APageNo));
    // The drawing is laid on white in a format without alpha, so transparent parts of the PDF page
    // come out white.
    QImage bitmap(size, QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    {
        QPainter painter(&bitmap);
        painter.drawImage(QRect(QPoint(0, 0), size), rendered);
    }
    TReportPage* page = NewTemplatePageAt(AIndex++);
    page->LeftMargin = page->TopMargin = page->RightMargin = page->BottomMargin = 0;
    // A turned page already has portrait measures, so landscape remains for wide pages that were
    // not turned.
    page->Orientation = !AAllPortrait && w > h ? roLandscape : roPortrait;
    page->BackgroundPicture = PngBytes(bitmap);
    return page;
}

// Reads the file and answers its page set, or null once the user has been told why not. AKnown
// says whether the set came from the files already embedded; a new set is not yet entered in the
// list, which is left to EmbedPdfFile.
std::shared_ptr<TPdfPageSet> TFraDocPreview::ReadPdfFile(
    const QString& AFileName, QByteArray& AData, bool& AKnown)
{
    // Read once: the same bytes give the key, the page count and, when embedded, the stored copy.
    try {
        // The size is asked for first, so a file over the limit is refused without being loaded
        // into memory.
        const qint64 size = platform::fileSystem().fileSize(AFileName);
        if (size > FMaxPdfFileSize) {
            ui::TDialogUtils::Show(
                PdfTooLargeMsg.arg(AFileName).arg(size / (1024 * 1024)), ui::MB_OK | ui::MB_ICONERROR);
            return nullptr;
        }
        AData = platform::fileSystem().readAll(AFileName);
    } catch (const platform::FileSystemError& e) {
        ui::TDialogUtils::Show(
            PdfUnreadableMsg.arg(AFileName, QString::fromLocal8Bit(e.what())), ui::MB_OK | ui::MB_ICONERROR);
        return nullptr;
    }
    // The key depends on the content alone, so a copy of an embedded file under another name is
    // recognised and its set is used again.
    const QString key = MD5OfBytes(AData);
    for (const auto& known : FPdfPageSets)
        if (known->PdfFileKey() == key) {
            AKnown = true;
            return known;
        }
    AKnown = false;
    auto set = std::make_shared<TPdfPageSet>(key, AData, AFileName);
    // The PDF library refuses a file without pages; qpdf tells such a file from a broken one
    // (when the component is there to ask).
    IPdfComponent* pdf = PdfComponent();
    // A set that opened is asked for its own count. One that failed to open counts as having no
    // pages if qpdf says so; otherwise the open error is reported below.
    const bool noPages = set->OpenError().isEmpty()
        ? set->GetCount() == 0
        : pdf && pdf->PageCount(AData.constData(), size_t(AData.size())) == 0;
    if (noPages) {
        ui::TDialogUtils::Show(PdfNoPagesMsg);
        return nullptr;
    }
    if (!set->OpenError().isEmpty()) {
        ui::TDialogUtils::Show(
            PdfUnreadableMsg.arg(AFileName, set->OpenError()), ui::MB_OK | ui::MB_ICONERROR);
        return nullptr;
    }
    return set;
}

// Stores the file, recompressed if wanted, and enters its page set in the list. AKey comes from
// the bytes as they were read, not from the recompressed ones, so choosing the same file again
// still finds this entry.
std::shared_ptr<TPdfPageSet> TFraDocPreview::EmbedPdfFile(
    const QString& AKey, const QString& AFileName, const QByteArray& AData, bool AZip)
{
    QBuffer stream;
    stream.setData(AZip ? RecompressPdf(AData) : AData);
    stream.open(QIODevice::ReadOnly);
    FValueFile->SaveAsPDFFile(AKey, AFileName, stream);
    // Built from the bytes that went into the store, so what is shown now comes from the same data
    // as the stored copy. data() gives the whole buffer, however far it has been read.
    auto set = std::make_shared<TPdfPageSet>(AKey, stream.data(), AFileName);
    FPdfPageSets.push_back(set);
    return set;
}

// Runs the whole insertion: read the file, let the user choose pages and options, make the
// template pages, refresh. Answers the number of template pages made, which for an embedded file
// can be lower than the number of PDF pages. A cancelled dialog or a failure gives 0.
int TFraDocPreview::InsertPdfPagesAt(int AIndex, const QString& AFileName)
{
    QByteArray data;
    bool known = false;
    std::shared_ptr<TPdfPageSet> set = ReadPdfFile(AFileName, data, known);
    if (!set)
        return 0;
    const bool isNew = !known;
    const QString key = set->PdfFileKey();
    const int count = set->GetCount();
    if (count <= 0) {
        ui::TDialogUtils::Show(PdfNoPagesMsg);
        return 0;
    }

    QStringList captions;
    for (int i = 1; i <= count; ++i)
        captions << PdfPageCaption.arg(i);
    // All pages start ticked, so confirming the list as it is takes the whole file.
    QStringList checked = captions;
    if (!ui::TFraCheckList::Execute(PdfPagesTitle, captions, checked, false))
        return 0;
    QList<int> chosen;
    for (const QString& caption : checked)
        chosen << int(captions.indexOf(caption)) + 1;
    // Page order counts from here on, not the order in which the list returned the captions.
    std::sort(chosen.begin(), chosen.end());
    const bool some = chosen.size() < count;

    TFraInsertPdfOption::TOptions options;
    // The options are asked for a new file. One that is already embedded skips the dialog and goes
    // on with the option defaults.
    if (isNew) {
        options.Convert = ProposeConvertPdf(int(chosen.size()), count, data.size());
        if (!TFraInsertPdfOption::Execute(options))
            return 0;
    }

    platform::gui::THourglass wait;
    const double factor = PdfPixelFactor();
    // Keeps the pages made so far, so that a failure halfway can take them out again.
    std::vector<TReportPage*> made;
    bool stored = false;
    try {
        int index = AIndex;
        if (options.Convert) {
            for (int pageNo = 1; pageNo <= count; ++pageNo) {
                if (some && !chosen.contains(pageNo))
                    continue;
                if (TReportPage* page = NewConvertedPdfPage(index, *set, pageNo, factor, options.AllPortrait))
                    made.push_back(page);
            }
        } else {
            std::vector<QSizeF> sizes;
            for (int i = 0; i < count; ++i) {
                double width = 0, height = 0;
                // An unreadable size is passed on as an invalid QSizeF, which keeps the list in
                // step with the page numbers.
                sizes.push_back(set->GetPageSize(i, width, height) ? QSizeF(width, height) : QSizeF());
            }
            if (isNew) {
                // Set before the call, so that an embedding which fails partway is cleaned up as
                // well.
                stored = true;
                EmbedPdfFile(key, AFileName, data, options.Zip);
            }
            // The whole file is passed as an empty choice, which allows the plan to use a single
            // template page.
            for (const TPdfEmbedPage& plan :
                PlanPdfEmbedPages(sizes, some ? chosen : QList<int>(), options.AllPortrait, factor))
                made.push_back(NewPdfPage(index, plan, key));
        }
        // One refresh for all the pages, going to the first of them.
        if (!made.empty())
            AfterPagesInserted(AIndex, made.front());
    } catch (const std::exception& e) {
        // Nothing of a failed insertion stays: its pages and the file it stored go again.
        for (TReportPage* page : made)
            FReport->FreePage(page);
        if (stored) {
            DropPdfPageSet(key);
            // A failure while cleaning up is swallowed, here and when storing the template below,
            // so that the user sees the reason for the first failure.
            try {
                FValueFile->DeletePdfFile(key);
            } catch (const std::exception&) {
            }
        }
        const auto* own = dynamic_cast<const Exception*>(&e);
        const QString reason = own ? own->Message() : QString::fromLocal8Bit(e.what());
        try {
            StoreDocTemplate();
        } catch (const std::exception&) {
        }
        // The preview may already show the removed pages if the failure came late, so it is
        // prepared again before the message appears.
        DoRefreshReport();
        ui::TDialogUtils::Show(PdfInsertFailedMsg.arg(reason), ui::MB_OK | ui::MB_ICONERROR);
        return 0;
    }
    return int(made.size());
}

void TFraDocPreview::DeletePdfFiles()
{
    QStringList items;
    // The leading number keeps the items apart when two embedded files share a name, as in
    // "1.a.pdf" and "2.a.pdf"; the lookup below relies on that.
    for (size_t i = 0; i < FPdfPageSets.size(); ++i)
        items << QStringLiteral("%1.%2").arg(i + 1).arg(QFileInfo(FPdfPageSets[i]->PdfFileName()).fileName());
    QStringList checked;
    if (items.isEmpty() || !ui::TFraCheckList::Execute(DeletePdfTitle, items, checked, false))
        return;
    // The keys are gathered before anything is deleted, because each DropPdfPageSet shortens the
    // list and would shift the positions the items stand for.
    QStringList keys;
    for (const QString& item : checked)
        if (const qsizetype at = items.indexOf(item); at >= 0)
            keys << FPdfPageSets[size_t(at)]->PdfFileKey();
    for (const QString& key : keys) {
        // The views let go of the file first, then its stored copy is deleted.
        DropPdfPageSet(key);
        FValueFile->DeletePdfFile(key);
    }
    platform::gui::THourglass wait;
    StartRefreshReport(true);
    // Once the last embedded file is gone, the delete action is switched off.
    UpdatePdfActions();
}
