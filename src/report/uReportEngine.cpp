// The preparation engine: walks each template page's bands (title, page header and footer,
// master and detail records, footers) over the datasets and lays them out into prepared pages,
// stretching memos, splitting bands at line boundaries and numbering lines and pages.
#include "uReportEngine.h"

#include "uFonts.h"
#include "uNumberText.h"
#include "uPdfPageView.h"
#include "uRichExpr.h"
#include "uRtfReader.h"
#include "uRtfWriter.h"
#include "uSSDataSet_Row.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// A 96-dpi device: fonts measured on it give their sizes in units.
QPaintDevice* MeasureDevice()
{
    // Built once, on the first call, and shared from then on, so the returned pointer stays valid
    // for the rest of the run. QImage takes its resolution in dots per metre: 96 / 0.0254 rounds
    // to 3780.
    static QImage image = [] {
        QImage result(1, 1, QImage::Format_ARGB32);
        result.setDotsPerMeterX(qRound(96 / 0.0254));
        result.setDotsPerMeterY(qRound(96 / 0.0254));
        return result;
    }();
    return &image;
}

const QString PageNoName = QStringLiteral("Page#");
const QString TotalPagesName = QStringLiteral("TotalPages#");
const QString LineNoName = QStringLiteral("Line#");

// A band's content for one record: objects relative to the band's top-left corner, memos
// holding their wrapped lines so the band can split between them.
struct TBandObject {
    TPreparedObject Object;
    // Filled by Build for memos of a Stretched band. When it is empty, Split cannot break the
    // object between lines and cuts its rectangle instead.
    QStringList Lines; // memos only
    double LineHeight = 0;
    bool NeedsTotal = false; // the text uses TotalPages#
};

struct TBandContent {
    const TReportBand* Band = nullptr;
    // Starts as the designed band height and can only grow from there in Build; after a Split it
    // is the height of one part.
    double Height = 0;
    std::vector<TBandObject> Objects;
};

class TEngine {
public:
    explicit TEngine(TReport& AReport)
        : FReport(AReport)
    {
    }

    TPreparedReport Run();
    // Evaluation of one template view into a prepared object (text, checked state).
    void Evaluate(const TReportView& AView, TPreparedObject& AObject);

private:
    // Holds indices, not pointers: both the page list and a page's object list keep growing during
    // layout, and a reallocation would leave pointers dangling.
    struct TLater {
        size_t Page;
        size_t Object;
    };

    void RunPage(const TReportPage& APage);
    void NewPage();
    void ClosePage();
    void PrintBand(const TReportBand& ABand);
    void PrintGroup(const TReportBand& AMaster, const std::vector<const TReportBand*>& ADetails,
        const TReportBand* AFooter);
    // Prints a band once per record of its dataset (or RowCount times), `AEach` after each.
    void PrintRecords(const TReportBand& ABand, const std::function<void()>& AEach);
    TBandContent Build(const TReportBand& ABand);
    void ShiftBelowGrown(TBandContent& AContent, const TReportBand& ABand);
    void Place(TBandContent AContent, double ATop, double AClipHeight = -1);
    // Splits `AContent` at `AHeight`: answers the part that fits, leaves the rest in AContent.
    TBandContent Split(TBandContent& AContent, double AHeight);
    QString EvaluateText(const TReportMemoView& AMemo);
    QString EvaluateRich(const TReportRichView& ARich);
    void PreparePageSet(TPDFPageView& AView, TPreparedObject& AObject);
    void Fail(const TReportComponent& AObject, const QString& AMessage);
    bool Stopped() const { return FReport.Terminated; }

    TReport& FReport;
    TPreparedReport FResult;
    const TReportPage* FPage = nullptr;
    // Bands of the current template page, sorted by kind in RunPage. The pointers belong to the
    // template, so the report has to outlive the run.
    std::vector<const TReportBand*> FHeaders, FFooters, FTitles;
    // FCurY is where the next band goes and FBodyBottom is where the footers start, both in units
    // from the top edge of the paper.
    double FBodyTop = 0, FBodyBottom = 0, FCurY = 0;
    // FBodyEmpty tells PrintBand whether a page break could gain any room: it is reset by NewPage
    // and cleared by each band PrintBand places. Page headers do not clear it.
    bool FPageOpen = false, FFirstPage = true, FBodyEmpty = true;
    std::vector<TLater> FTotals;
};

TPreparedReport TEngine::Run()
{
    // The total is unknown during layout, so expressions see 0 at first. Objects that mention it
    // are listed in FTotals by Place and get their text in the second pass below.
    FReport.Script().SetVariable(TotalPagesName, TSVariant(0));
    FReport.Script().SetVariable(LineNoName, TSVariant(0));
    for (int i = 0; i < FReport.PageCount() && !Stopped(); ++i)
        RunPage(*FReport.Page(i));
    // Page numbers out of the total are known only now: those memos are evaluated again.
    const int total = int(FResult.Pages.size());
    FReport.Script().SetVariable(TotalPagesName, TSVariant(total));
    for (const TLater& later : FTotals) {
        // Page# still holds the number of the last page here, so it is set back to the page the
        // object sits on. Page indices start at 0 and printed numbers at 1.
        FReport.Script().SetVariable(PageNoName, TSVariant(int(later.Page) + 1));
        ReevaluatePreparedObject(FReport, FResult.Pages[later.Page].Objects[later.Object]);
    }
    // FResult is a member, so a plain return would copy all pages. The move leaves the engine
    // spent: one engine serves one Run.
    return std::move(FResult);
}

void TEngine::RunPage(const TReportPage& APage)
{
    FPage = &APage;
    FFirstPage = true;
    FHeaders.clear();
    FFooters.clear();
    FTitles.clear();
    std::vector<const TReportBand*> body;
    for (int i = 0; i < APage.ChildCount(); ++i) {
        // Children that are not bands are passed over. Within each list bands keep their child
        // order, and that order, not their designed Top, decides the printing order.
        const auto* band = dynamic_cast<const TReportBand*>(APage.Child(i));
        if (!band)
            continue;
        switch (band->Kind) {
        case bkReportTitle:
            FTitles.push_back(band);
            break;
        case bkPageHeader:
            FHeaders.push_back(band);
            break;
        case bkPageFooter:
            FFooters.push_back(band);
            break;
        default:
            body.push_back(band);
        }
    }
    // Opened before looking at the body, so a template page without any body band still gives one
    // prepared page with its title, headers and footers.
    NewPage();
    for (size_t i = 0; i < body.size() && !Stopped(); ++i) {
        const TReportBand* band = body[i];
        if (band->Kind != bkMasterData) {
            PrintRecords(*band, {});
            continue;
        }
        // Detail bands and one footer after a master band belong to it.
        std::vector<const TReportBand*> details;
        const TReportBand* footer = nullptr;
        // The look-ahead moves i itself, so the outer loop goes on after the group. For master,
        // detail, detail, footer, i ends on the footer and all four bands print as one group. A
        // detail with no master before it is printed on its own by the branch above.
        while (i + 1 < body.size() && body[i + 1]->Kind == bkDetailData)
            details.push_back(body[++i]);
        if (i + 1 < body.size() && body[i + 1]->Kind == bkFooter)
            footer = body[++i];
        PrintGroup(*band, details, footer);
    }
    // NewPage closes the pages before it, but nothing follows the last page, so its footers are
    // printed here.
    ClosePage();
}

void TEngine::PrintGroup(
    const TReportBand& AMaster, const std::vector<const TReportBand*>& ADetails, const TReportBand* AFooter)
{
    // The callback runs after each master record while the master's dataset still stands on it, so
    // the details can read that record. Each detail dataset is walked again from its first record
    // every time.
    PrintRecords(AMaster, [&] {
        // Details count from 1 in the same Line# variable, so the master's number is saved here
        // and put back after them.
        TSVariant masterLine;
        FReport.Script().FindVariable(LineNoName, masterLine);
        for (const TReportBand* detail : ADetails)
            PrintRecords(*detail, {});
        FReport.Script().SetVariable(LineNoName, masterLine);
    });
    if (AFooter && !Stopped())
        PrintRecords(*AFooter, {});
}

void TEngine::PrintRecords(const TReportBand& ABand, const std::function<void()>& AEach)
{
    // Line# has to be set before PrintBand, because Build evaluates the expressions right away.
    auto one = [&](int line) {
        FReport.Script().SetVariable(LineNoName, TSVariant(line));
        PrintBand(ABand);
        if (AEach)
            AEach();
    };
    // A footer is not repeated per record even when it names a dataset; it prints RowCount times
    // like a band without data. A RowCount of 0 prints nothing.
    if (ABand.DataSetName.isEmpty() || ABand.Kind == bkFooter) {
        for (int line = 1; line <= ABand.RowCount && !Stopped(); ++line)
            one(line);
        return;
    }
    TReportDataSet* dataSet = FReport.FindDataSet(ABand.DataSetName);
    if (!dataSet) {
        // In silent mode Fail returns, and the band is then left out while the rest of the report
        // goes on.
        Fail(ABand, QStringLiteral("数据集 %1 不存在").arg(ABand.DataSetName));
        return;
    }
    int line = 1;
    // The dataset's own cursor is the loop state: memos read the record it stands on, and anything
    // in the callback that moves it changes which record comes next. An empty dataset prints
    // nothing, so a master without records prints no details either.
    for (dataSet->First(); !dataSet->Eof() && !Stopped(); dataSet->Next())
        one(line++);
}

void TEngine::NewPage()
{
    // The old page must be closed before Page# changes below, or its footers would show the number
    // of the new page.
    if (FPageOpen)
        ClosePage();
    TPreparedPage page;
    page.TemplateName = FPage->Name();
    page.WidthMM = FPage->PaperWidth;
    page.HeightMM = FPage->PaperHeight;
    // Swaps the sides when the paper's shape disagrees with the orientation. Paper of 210 x 297
    // set to landscape gives true != false and becomes 297 x 210; in portrait both sides are false
    // and it stays.
    if ((FPage->Orientation == roLandscape) != (page.WidthMM > page.HeightMM))
        std::swap(page.WidthMM, page.HeightMM);
    page.Orientation = FPage->Orientation;
    page.LeftMarginMM = FPage->LeftMargin;
    page.TopMarginMM = FPage->TopMargin;
    page.RightMarginMM = FPage->RightMargin;
    page.BottomMarginMM = FPage->BottomMargin;
    page.Tag = FPage->Tag;
    page.OutlineText = FPage->OutlineText;
    page.BackgroundColor = FPage->BackgroundColor;
    page.BackgroundPicture = FPage->BackgroundPicture;
    FResult.Pages.push_back(std::move(page));
    FPageOpen = true;
    // Counts all prepared pages so far, so numbering runs on from one template page to the next.
    FReport.Script().SetVariable(PageNoName, TSVariant(int(FResult.Pages.size())));

    const TPreparedPage& current = FResult.Pages.back();
    FCurY = FPage->TopMargin * ReportUnitsPerMM;
    FBodyBottom = current.HeightUnits() - FPage->BottomMargin * ReportUnitsPerMM;
    // Footers reserve their designed height, the same height ClosePage gives them, so the body and
    // the footers meet exactly at FBodyBottom.
    for (const TReportBand* footer : FFooters)
        FBodyBottom -= footer->Height;
    FBodyEmpty = true;
    // The report title opens the first page, above the page header.
    if (FFirstPage) {
        // Cleared before the titles are printed, because PrintBand can call NewPage again and the
        // titles would then start over.
        FFirstPage = false;
        for (const TReportBand* title : FTitles)
            if (!Stopped())
                PrintBand(*title);
    }
    // Headers are placed directly and not through PrintBand: a header that did not fit would make
    // PrintBand call NewPage, which prints the headers again without end. They are clipped at the
    // start of the footers instead.
    for (const TReportBand* header : FHeaders) {
        TBandContent content = Build(*header);
        const double height = content.Height;
        Place(std::move(content), FCurY, std::min(height, std::max(0.0, FBodyBottom - FCurY)));
        FCurY += height;
    }
    FBodyTop = FCurY;
}

void TEngine::ClosePage()
{
    // Makes a second call harmless: the footers of a page are printed once.
    if (!FPageOpen)
        return;
    FPageOpen = false;
    double y = FBodyBottom;
    for (const TReportBand* footer : FFooters) {
        TBandContent content = Build(*footer);
        const double height = footer->Height;
        // Clipped to the designed height, since a footer that stretched would otherwise run past
        // the room NewPage kept for it.
        Place(std::move(content), y, height);
        y += height;
    }
}

void TEngine::PrintBand(const TReportBand& ABand)
{
    TBandContent content = Build(ABand);
    // Each turn either places something or opens a fresh page once, so the loop ends.
    bool freshPage = false;
    for (;;) {
        const double room = FBodyBottom - FCurY;
        // The small tolerance keeps a band that fills the page exactly from being pushed to the
        // next one by rounding.
        if (content.Height <= room + 1e-6) {
            const double height = content.Height;
            Place(std::move(content), FCurY);
            FCurY += height;
            FBodyEmpty = false;
            return;
        }
        if (ABand.AllowSplit && room > 0) {
            TBandContent part = Split(content, room);
            // An empty part with objects left over means nothing fits above the cut, so the split
            // is given up and the whole band may move to a new page. If both are empty the band
            // has no objects, and its blank area is simply cut at the page end.
            if (!part.Objects.empty() || content.Objects.empty()) {
                Place(std::move(part), FCurY);
                FCurY = FBodyBottom;
                FBodyEmpty = false;
                // With no objects left there is nothing to continue, so blank space at the foot of
                // the band does not open a page of its own.
                if (content.Objects.empty())
                    return;
                NewPage();
                freshPage = true;
                continue;
            }
        }
        // Moves the band on if that can help. With 40 units of room and a band of 60, the next
        // page takes it; but if no body band is on this page yet, or a page was just opened,
        // another page would offer no more room.
        if (!FBodyEmpty && !freshPage) {
            NewPage();
            freshPage = true;
            continue;
        }
        // Taller than a whole page and not to be split: placed once, clipped.
        Place(std::move(content), FCurY, std::max(0.0, room));
        // Marks the page as full, so the next band with any height goes to a new page.
        FCurY = FBodyBottom;
        FBodyEmpty = false;
        return;
    }
}

TBandContent TEngine::Build(const TReportBand& ABand)
{
    TBandContent content;
    content.Band = &ABand;
    content.Height = ABand.Height;
    for (int i = 0; i < ABand.ChildCount(); ++i) {
        const auto* view = dynamic_cast<const TReportView*>(ABand.Child(i));
        if (!view)
            continue;
        TBandObject item;
        TPreparedObject& object = item.Object;
        object.OutlineText = ABand.OutlineText;
        // The order matters: this call fills in the kind, font and designed rectangle, and the
        // steps below evaluate the content and then measure it using those values.
        if (!ReportViewObject(*view, object))
            continue; // a view class this engine does not draw
        // The test looks at the template text, not the result, because after evaluation the name
        // has been replaced by its value.
        if (const auto* memo = dynamic_cast<const TReportMemoView*>(view))
            item.NeedsTotal = memo->Text.contains(TotalPagesName, Qt::CaseInsensitive);
        else if (const auto* pdf = dynamic_cast<const TPDFPageView*>(view))
            PreparePageSet(const_cast<TPDFPageView&>(*pdf), object);
        Evaluate(*view, object);
        if (ABand.Stretched && object.Kind == pkMemo) {
            const QFont font = ReportMemoFont(object.FontName, object.FontSize, object.FontBold);
            item.Lines = ReportTextLines(
                object.Text, font, object.Rect.width() - 2 * ReportMemoPadding, object.WordWrap);
            item.LineHeight = ReportLineHeight(font);
            // The height is lines times line height plus padding above and below: 3 lines of 20
            // with a padding of 2 need 64. A shorter text leaves the designed height as it is.
            const double needed = item.Lines.size() * item.LineHeight + 2 * ReportMemoPadding;
            if (needed > object.Rect.height())
                object.Rect.setHeight(needed);
        } else if (ABand.Stretched && object.Kind == pkRich) {
            // Rich text has no line list, so it is laid out in a document to get its height. The
            // margin, device and width have to be set before size() is read, as each of them
            // affects the wrapping.
            QTextDocument document;
            document.setDocumentMargin(ReportMemoPadding);
            document.documentLayout()->setPaintDevice(MeasureDevice());
            SetRichText(document, object.RichHtml);
            document.setTextWidth(object.Rect.width());
            object.Rect.setHeight(std::max(object.Rect.height(), document.size().height()));
        }
        content.Height = std::max(content.Height, object.Rect.bottom());
        content.Objects.push_back(std::move(item));
    }
    // Runs after the loop because the shifts depend on how much each object in the band has grown.
    if (ABand.Stretched)
        ShiftBelowGrown(content, ABand);
    return content;
}

void TEngine::ShiftBelowGrown(TBandContent& AContent, const TReportBand& ABand)
{
    // A memo that grew to its whole text pushes down everything that stood below it, labels
    // beside the value included, so nothing overlaps and the rows keep their order. Rows that
    // grew side by side push by the most any of them grew.
    struct TRow {
        double Top, Bottom, Growth, Shift;
    };
    std::vector<TRow> rows;
    double designedBottom = 0;
    for (const TBandObject& item : AContent.Objects) {
        // The object's rectangle may have grown already, so the designed height is looked up in
        // the band by name. The first match counts, so names should be unique within a band.
        // Without a match the growth comes out as 0.
        const TReportView* view = nullptr;
        for (int i = 0; i < ABand.ChildCount() && !view; ++i) {
            const auto* each = dynamic_cast<const TReportView*>(ABand.Child(i));
            if (each && each->Name() == item.Object.TemplateName)
                view = each;
        }
        const double top = item.Object.Rect.top();
        const double designed = view ? view->Height : item.Object.Rect.height();
        rows.push_back({top, top + designed, std::max(0.0, item.Object.Rect.height() - designed), 0});
        designedBottom = std::max(designedBottom, top + designed);
    }
    // Sorts indices and leaves rows in place, because rows[i] has to keep matching
    // AContent.Objects[i].
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rows[a].Top < rows[b].Top; });
    bool shifted = false;
    double bottom = 0;
    for (size_t n = 0; n < order.size(); ++n) {
        TRow& row = rows[order[n]];
        // Objects are handled from top to bottom, so the shift of each one above is final. Say A
        // spans 0-20 and grows 30, B spans 25-45 and grows 10, and C starts at 50. B moves by 30;
        // C gets 30 from A and 30 + 10 from B, and moves by 40.
        for (size_t m = 0; m < n; ++m) {
            const TRow& above = rows[order[m]];
            // Compares designed positions, so objects that stand side by side or overlap do not
            // push each other.
            if (above.Bottom <= row.Top + 1e-6)
                row.Shift = std::max(row.Shift, above.Shift + above.Growth);
        }
        if (row.Shift > 0) {
            AContent.Objects[order[n]].Object.Rect.translate(0, row.Shift);
            shifted = true;
        }
        bottom = std::max(bottom, AContent.Objects[order[n]].Object.Rect.bottom());
    }
    // For a band of 50 whose lowest object was designed to end at 45 and now ends at 75, the
    // height becomes 75 + 5 = 80.
    if (shifted || bottom > designedBottom)
        // The band keeps the room it had under its lowest object.
        AContent.Height = std::max(AContent.Height, bottom + std::max(0.0, ABand.Height - designedBottom));
}

TBandContent TEngine::Split(TBandContent& AContent, double AHeight)
{
    TBandContent first, rest;
    first.Band = rest.Band = AContent.Band;
    for (TBandObject& item : AContent.Objects) {
        QRectF& rect = item.Object.Rect;
        if (rect.bottom() <= AHeight + 1e-6) {
            first.Objects.push_back(std::move(item));
            continue;
        }
        // Lies wholly below the cut: it moves to the rest, with its top counted from the cut.
        if (rect.top() >= AHeight) {
            rect.translate(0, -AHeight);
            rest.Objects.push_back(std::move(item));
            continue;
        }
        if (!item.Lines.isEmpty()) {
            // A stretched memo continues at a line boundary.
            const int fit = std::max(
                0, int(std::floor((AHeight - rect.top() - 2 * ReportMemoPadding) / item.LineHeight + 1e-6)));
            // Example: with the cut at 100, a top of 10, lines of 20 and a padding of 2, (100 - 10
            // - 4) / 20 = 4.3, so 4 lines stay. Of 7 lines, 3 go on in a rectangle of 3 * 20 + 4 =
            // 64.
            TBandObject head = item;
            head.Lines = item.Lines.mid(0, fit);
            // Joining with line feeds turns the wrapped breaks into fixed ones, so both parts keep
            // the lines that were measured.
            head.Object.Text = head.Lines.join(QLatin1Char('\n'));
            head.Object.Rect.setHeight(AHeight - rect.top());
            item.Lines = item.Lines.mid(fit);
            item.Object.Text = item.Lines.join(QLatin1Char('\n'));
            rect = QRectF(
                rect.left(), 0, rect.width(), item.Lines.size() * item.LineHeight + 2 * ReportMemoPadding);
            // When not even one line fits, no empty head is left behind and the whole text goes to
            // the rest.
            if (!head.Lines.isEmpty())
                first.Objects.push_back(std::move(head));
            rest.Objects.push_back(std::move(item));
            continue;
        }
        // Anything else is cut where the page ends.
        rect.setBottom(AHeight);
        // Goes to the first part alone; what lay below the cut is not continued on the next page.
        first.Objects.push_back(std::move(item));
    }
    first.Height = AHeight;
    // The rest is as high as its lowest object, so blank space at the foot of the band is not
    // carried over.
    for (const TBandObject& item : rest.Objects)
        rest.Height = std::max(rest.Height, item.Object.Rect.bottom());
    // The loop moved objects out of AContent through references, so it can be replaced only after
    // the loop ends.
    AContent = std::move(rest);
    return first;
}

void TEngine::Place(TBandContent AContent, double ATop, double AClipHeight)
{
    TPreparedPage& page = FResult.Pages.back();
    // Horizontally the band keeps its designed Left inside the margin; vertically ATop alone
    // decides, and the designed Top plays no part.
    const double left = FPage->LeftMargin * ReportUnitsPerMM + AContent.Band->Left;
    const double bandHeight = AClipHeight >= 0 ? std::min(AContent.Height, AClipHeight) : AContent.Height;
    page.Bands.push_back(
        {AContent.Band->Name(), ATop, bandHeight, AContent.Band->Tag, AContent.Band->OutlineText});
    for (TBandObject& item : AContent.Objects) {
        QRectF rect = item.Object.Rect;
        // A negative clip height means no clipping. Otherwise objects that start below the limit
        // are dropped and those crossing it are shortened.
        if (AClipHeight >= 0) {
            if (rect.top() >= AClipHeight)
                continue;
            rect.setBottom(std::min(rect.bottom(), AClipHeight));
        }
        item.Object.Rect = rect.translated(left, ATop);
        // The current object count is the index this object is about to get, so the entry has to
        // be made before the push_back.
        if (item.NeedsTotal)
            FTotals.push_back({FResult.Pages.size() - 1, page.Objects.size()});
        page.Objects.push_back(std::move(item.Object));
    }
}

void TEngine::PreparePageSet(TPDFPageView& AView, TPreparedObject& AObject)
{
    AObject.PageSet = AView.GetPageSet();
    // Without a page set the object keeps the empty picture and hint that ReportViewObject gave
    // it.
    if (!AObject.PageSet)
        return;
    TSVariant line;
    FReport.Script().FindVariable(LineNoName, line);
    AView.GetData(line);
    // PageNo is read after GetData has run with the current line number, so these steps must stay
    // in this order.
    AObject.PageNo = AView.PageNo;
    double width = 0, height = 0;
    // PageNo counts from 1 and GetPageSize from 0. A 297 x 210 page on a portrait report gives
    // true != false and is turned; if the size cannot be read, Turn is left alone.
    if (AView.AutoRotate && AObject.PageSet->GetPageSize(AObject.PageNo - 1, width, height))
        AObject.Turn = (width > height) != (FPage->Orientation == roLandscape);
}

QString TEngine::EvaluateText(const TReportMemoView& AMemo)
{
    // A memo bound to a field prints that field and its own Text is ignored. DisplayFormat applies
    // if the value reads as a number; other text is printed as it is.
    if (!AMemo.DataSetName.isEmpty() && !AMemo.DataField.isEmpty()) {
        TReportDataSet* dataSet = FReport.FindDataSet(AMemo.DataSetName);
        if (!dataSet) {
            Fail(AMemo, QStringLiteral("数据集 %1 不存在").arg(AMemo.DataSetName));
            return {};
        }
        QString text = dataSet->GetDisplayText(AMemo.DataField);
        double number = 0;
        if (!AMemo.DisplayFormat.isEmpty() && platform::TryTextToFloat(text.trimmed(), number))
            text = FormatFloat(AMemo.DisplayFormat, number);
        return text;
    }
    const QStringList delimiters = AMemo.ExprDelimiters.split(QLatin1Char(','));
    // "[,]" gives "[" and "]". With a delimiter missing, value() answers an empty string and the
    // text is printed literally.
    const QString open = delimiters.value(0), close = delimiters.value(1);
    if (open.isEmpty() || close.isEmpty())
        return AMemo.Text;
    QString result;
    qsizetype at = 0;
    while (at < AMemo.Text.size()) {
        // Nested pairs of delimiters count, as do quotes: "[F('[A]')]" is one expression.
        const qsizetype start = AMemo.Text.indexOf(open, at);
        QString expr;
        qsizetype last = -1;
        // With no opening delimiter left, or one that is not closed, the remaining text is copied
        // unchanged.
        if (start < 0 || !ExtractBracketed(AMemo.Text, start, open, close, expr, last)) {
            result += AMemo.Text.mid(at);
            break;
        }
        // last is the final character of the closing delimiter and end its first. In "No. [Line#]
        // ok" start is 4 and last is 10, so end is 10 and the scan goes on at 11.
        const qsizetype end = last + 1 - close.size();
        result += AMemo.Text.mid(at, start - at);
        TSVariant value;
        QString message;
        // In silent mode a failing expression adds nothing and the text around it is still
        // printed. DisplayFormat is applied to each numeric result separately, not to the finished
        // text.
        if (!FReport.Script().Calc(expr, value, message))
            Fail(AMemo, message);
        else if (!AMemo.DisplayFormat.isEmpty() && value.IsNumeric())
            result += FormatFloat(AMemo.DisplayFormat, value.ToDouble());
        else
            result += ScriptValueToText(value);
        at = end + close.size();
    }
    return result;
}

// Sets the content and leaves the rectangle and font alone, which is why ReevaluatePreparedObject
// can use it on an object already laid out.
void TEngine::Evaluate(const TReportView& AView, TPreparedObject& AObject)
{
    if (const auto* memo = dynamic_cast<const TReportMemoView*>(&AView)) {
        AObject.Text = EvaluateText(*memo);
    } else if (const auto* check = dynamic_cast<const TReportCheckBoxView*>(&AView)) {
        // The designed state is the fallback: an expression comes before a field, and a failed
        // expression or an unknown dataset leaves this value in place.
        AObject.Checked = check->Checked;
        if (!check->Expression.isEmpty()) {
            TSVariant value;
            QString message;
            if (FReport.Script().Calc(check->Expression, value, message))
                AObject.Checked = ReportValueChecked(value);
            else
                Fail(AView, message);
        } else if (!check->DataSetName.isEmpty() && !check->DataField.isEmpty()) {
            if (TReportDataSet* dataSet = FReport.FindDataSet(check->DataSetName))
                AObject.Checked = ReportValueChecked(dataSet->GetValue(check->DataField));
        }
    } else if (const auto* rich = dynamic_cast<const TReportRichView*>(&AView)) {
        TReportDataSet* dataSet = rich->DataSetName.isEmpty() || rich->DataField.isEmpty()
            ? nullptr
            : FReport.FindDataSet(rich->DataSetName);
        // Without a complete binding, or when the dataset is not found, the view's own text is
        // evaluated instead.
        AObject.RichHtml = dataSet ? dataSet->GetDisplayText(rich->DataField) : EvaluateRich(*rich);
    }
}

QString TEngine::EvaluateRich(const TReportRichView& ARich)
{
    QTextDocument document;
    document.setDefaultFont(ReportRichDefaultFont());
    SetRichText(document, ARich.RichText);
    bool richValue = false;
    const int replaced = ReplaceRichExpressions(
        document, ARich.ExprDelimiters, [&](const QString& AExpr) -> std::optional<QString> {
            TSVariant value;
            QString message;
            if (!FReport.Script().Calc(AExpr, value, message)) {
                Fail(ARich, message);
                return std::nullopt;
            }
            QString text = ScriptValueToText(value);
            // One rich value is enough to decide the output form, so the flag gathers over all
            // expressions.
            richValue |= IsRichValue(text);
            return text;
        });
    if (replaced == 0)
        return ARich.RichText; // printed as stored, without a trip through the document
    // The result keeps the view's own form. HTML holds pictures only by reference, so once a
    // rich value (which may bring pictures) went in, the result is RTF, which carries them.
    if (IsRtf(QStringView(ARich.RichText)) || richValue)
        return WriteRtfText(document);
    return document.toHtml();
}

void TEngine::Fail(const TReportComponent& AObject, const QString& AMessage)
{
    const QString text = QStringLiteral("%1：%2").arg(AObject.Name(), AMessage);
    // Callers must be ready for both outcomes: an exception that ends the preparation, or a logged
    // message after which they go on with some fallback.
    if (!FReport.Silent)
        throw Exception(text);
    FReport.Errors().append(text);
}

} // namespace

bool ReportViewObject(const TReportView& AView, TPreparedObject& AObject)
{
    AObject.TemplateName = AView.Name();
    // Still relative to the band; Place moves it to page coordinates.
    AObject.Rect = QRectF(AView.Left, AView.Top, AView.Width, AView.Height);
    AObject.Tag = AView.Tag;
    if (const auto* memo = dynamic_cast<const TReportMemoView*>(&AView)) {
        AObject.Kind = pkMemo;
        AObject.DataSetName = memo->DataSetName;
        AObject.FontName = memo->FontName;
        AObject.FontSize = memo->FontSize;
        AObject.FontBold = memo->FontBold;
        AObject.HAlign = memo->HAlign;
        AObject.VAlign = memo->VAlign;
        AObject.WordWrap = memo->WordWrap;
    } else if (const auto* check = dynamic_cast<const TReportCheckBoxView*>(&AView)) {
        AObject.Kind = pkCheckBox;
        AObject.DataSetName = check->DataSetName;
        AObject.TagStr = check->TagStr;
    } else if (const auto* picture = dynamic_cast<const TReportPictureView*>(&AView)) {
        AObject.Kind = pkPicture;
        AObject.Picture = picture->PictureData;
        AObject.KeepAspectRatio = picture->KeepAspectRatio;
        AObject.Center = picture->Center;
    } else if (const auto* rich = dynamic_cast<const TReportRichView*>(&AView)) {
        AObject.Kind = pkRich;
        AObject.DataSetName = rich->DataSetName;
    } else if (const auto* line = dynamic_cast<const TReportLineView*>(&AView)) {
        AObject.Kind = pkLine;
        AObject.Diagonal = line->Diagonal;
        AObject.LineWidth = line->LineWidth;
        AObject.Color = line->Color;
    } else if (const auto* pdf = dynamic_cast<const TPDFPageView*>(&AView)) {
        AObject.Kind = pkPageSet;
        AObject.TagStr = pdf->TagStr;
        AObject.DataSetName = pdf->DataSetName;
        AObject.Picture = pdf->EmptyPicture;
        AObject.EmptyHint = pdf->EmptyHint;
        AObject.ShowLogoOnEmpty = pdf->ShowLogoOnEmpty;
    } else {
        // The name, rectangle and tag are already set by now, so a caller that gets false should
        // discard the object, as Build does.
        return false;
    }
    return true;
}

QFont ReportRichDefaultFont()
{
    return ReportMemoFont(QStringLiteral("宋体"), 10.5, false);
}

QFont ReportMemoFont(const QString& AFontName, double APointSize, bool ABold)
{
    QFont font(platform::gui::ResolveFontFamily(AFontName));
    // Qt needs a point size above zero, so a missing or negative one becomes 10.5.
    font.setPointSizeF(APointSize > 0 ? APointSize : 10.5);
    font.setBold(ABold);
    return font;
}

QStringList ReportTextLines(const QString& AText, const QFont& AFont, double AWidth, bool AWordWrap)
{
    QStringList lines;
    QString text = AText;
    // Pairs must be replaced first; otherwise "\r\n" would turn into two line feeds and add a
    // blank line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        // An empty paragraph is kept as a blank line because the line count sets the memo's
        // height. Empty text therefore gives one line, not none.
        if (!AWordWrap || paragraph.isEmpty()) {
            lines.append(paragraph);
            continue;
        }
        QTextLayout layout(paragraph, AFont, MeasureDevice());
        QTextOption option;
        // Breaks between words where possible, and inside a word that is wider than the whole
        // line.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The padding can take up all of a narrow memo, leaving a width of zero or less, so at
            // least one unit is used.
            line.setLineWidth(std::max(1.0, AWidth));
            lines.append(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
    }
    return lines;
}

double ReportLineHeight(const QFont& AFont)
{
    // Chinese faces often declare no leading: a line is at least 1.3 em so lines never touch.
    const QFontMetricsF metrics(AFont, MeasureDevice());
    // At 10.5 points an em is 10.5 * 96 / 72 = 14 units, so the line is at least 18.2 high. Build
    // and Split both count with this height.
    return std::max({metrics.lineSpacing(), metrics.height(), AFont.pointSizeF() * 96 / 72 * 1.3});
}

bool ReportValueChecked(const TSVariant& AValue)
{
    if (AValue.IsClear())
        return false;
    // Any number except zero counts as checked, negative ones included.
    if (AValue.IsNumeric())
        return AValue.ToDouble() != 0;
    const QString text = AValue.ToString().trimmed();
    return text == QStringLiteral("是") || text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0
        || text.compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0;
}

TPreparedReport PrepareReport(TReport& AReport)
{
    // The run works on the report itself: it leaves its script variables changed and the cursors
    // of its datasets moved.
    return TEngine(AReport).Run();
}

bool ReevaluatePreparedObject(TReport& AReport, TPreparedObject& AObject)
{
    const auto* view = dynamic_cast<const TReportView*>(AReport.FindObject(AObject.TemplateName));
    // A name that is not found gives a null view, both casts then fail, and the answer is false.
    // The kind must also match, in case the name now belongs to a different sort of view.
    const bool fits = (AObject.Kind == pkMemo && dynamic_cast<const TReportMemoView*>(view))
        || (AObject.Kind == pkCheckBox && dynamic_cast<const TReportCheckBoxView*>(view));
    if (!fits)
        return false;
    // A fresh engine will do, since Evaluate needs nothing from it but the report. Page#, Line#
    // and the dataset positions are used as the caller left them.
    TEngine(AReport).Evaluate(*view, AObject);
    return true;
}
