// The document preview's highlighting of variables, its search over the prepared pages and its
// navigation by variable, outline text and chapter path. All of it reads prepared pages only.
#include "uFraDocPreview.h"

#include "uRtfReader.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <cmath>

namespace {

// Finds where variables, outlines and search text occur on the prepared pages, moves the preview
// there and blinks the matching objects. FindVarViews and CollectSearchedViews produce references
// made of page and object index; HintViews scrolls to the first of them and leaves a flag, from
// which StartHintingOnIdle starts the blinking. The timer then alternates fill colours until
// StopHinting puts the saved ones back. References are valid only for the current pages, so hints
// must be stopped before the pages are replaced.
const QString HintYellow = QStringLiteral("#ffff00"); // 0x00FFFF
const QString HintWhite = QStringLiteral("#ffffff"); // 0xFFFFFF
constexpr int HintTicks = 6;
// Scrolling keeps a highlighted view this far above the workspace's bottom.
constexpr int HintBottomMargin = 75;

// The brackets make the match exact: Code is found in [Code] or <Code>, but not in [Codes]. Case
// matters here.
bool ContainsBracketed(const QString& AText, const QString& AVarName)
{
    return AText.contains(u'<' + AVarName + u'>') || AText.contains(u'[' + AVarName + u']');
}

// Runs the rich text through a document so that a search sees its words and not its markup.
QString RichPlainText(const QString& ARich)
{
    QTextDocument document;
    SetRichText(document, ARich);
    return document.toPlainText();
}

} // namespace

// Returns null for an index outside the current pages, which lets callers hold references and
// check them at use. The pointer goes into the page's object list, so it must not be kept across a
// new preparation.
TPreparedObject* TFraDocPreview::ObjectOf(const TPreviewObjectRef& ARef)
{
    if (ARef.Page < 0 || ARef.Page >= int(FPrepared.Pages.size()))
        return nullptr;
    auto& objects = FPrepared.Pages[size_t(ARef.Page)].Objects;
    return ARef.Object >= 0 && ARef.Object < int(objects.size()) ? &objects[size_t(ARef.Object)] : nullptr;
}

// Also false while the document is being prepared, which keeps navigation and highlighting away
// from pages in progress.
bool TFraDocPreview::HasReport() const
{
    return !FDocPreparing && !FPrepared.Pages.empty();
}

bool TFraDocPreview::MemoShowsVar(const TPreparedObject& AObject, const QString& AVarName) const
{
    const auto found = FMemoExprDict.constFind(AObject.TemplateName);
    // An entry that exists but is empty matches any variable. Only a memo without an entry is
    // judged by its tag.
    if (found != FMemoExprDict.cend())
        return found->isEmpty() || ContainsBracketed(*found, AVarName);
    if (AObject.TagStr.isEmpty())
        return false;
    // The tag may be the bare name, compared without regard to case, or a text holding the name in
    // brackets, where case matters.
    return AObject.TagStr.compare(AVarName, Qt::CaseInsensitive) == 0
        || ContainsBracketed(AObject.TagStr, AVarName);
}

bool TFraDocPreview::ViewShowsVar(const TPreparedObject& AObject, const QString& AVarName) const
{
    if (AObject.Kind == pkMemo)
        return MemoShowsVar(AObject, AVarName);
    if (AObject.Kind == pkCheckBox) {
        const auto* box = dynamic_cast<const TReportCheckBoxView*>(FReport->FindObject(AObject.TemplateName));
        return box && !box->Expression.isEmpty() && ContainsBracketed(box->Expression, AVarName);
    }
    return false;
}

// Looks for a variable on one page, given by its zero-based index. With AWithBands a band whose
// data set has that name counts as a match but adds no reference, so the result can be true with
// AViews still empty. References are appended; the list is not cleared first.
bool TFraDocPreview::FindVarViews(
    int AIndex, const QString& AVarName, bool AWithBands, std::vector<TPreviewObjectRef>* AViews)
{
    if (AIndex < 0 || AIndex >= GetDocPageCount() || AVarName.isEmpty())
        return false;
    const TPreparedPage& page = FPrepared.Pages[size_t(AIndex)];
    bool found = false;
    if (AWithBands) {
        for (const TPreparedBand& band : page.Bands) {
            const auto* templ = dynamic_cast<const TReportBand*>(FReport->FindObject(band.TemplateName));
            if (templ && !templ->DataSetName.isEmpty()
                && templ->DataSetName.compare(AVarName, Qt::CaseInsensitive) == 0) {
                found = true;
                break;
            }
        }
    }
    for (int i = 0; i < int(page.Objects.size()); ++i) {
        if (ViewShowsVar(page.Objects[size_t(i)], AVarName)) {
            found = true;
            if (AViews)
                AViews->push_back({AIndex, i});
        }
    }
    return found;
}

bool TFraDocPreview::PageShowsVar(int AIndex, const QString& AVarName)
{
    return FindVarViews(AIndex, AVarName, true, nullptr);
}

bool TFraDocPreview::ExistsVarOnCurrPage(const QString& AVarName)
{
    if (!HasReport())
        return false;
    // While a page move is still pending the preview reports the old page, so the requested number
    // is used. Both are one-based, hence the subtraction below.
    const int page = FNeedSyncPageNo ? FPageNo : FRptPreview->PageNo();
    if (page < 1 || page > GetDocPageCount())
        return false;
    return PageShowsVar(page - 1, AVarName);
}

// ---- the blink

void TFraDocPreview::ClearHinting()
{
    // Forgets the highlight without restoring colours. It suits pages about to be replaced;
    // elsewhere StopHinting has to run first.
    FHintingViews.clear();
    FViewColorDict.clear();
    FStartHintingViewOnIdle = false;
    FHintTimer->stop();
}

void TFraDocPreview::StopHinting()
{
    FHintTimer->stop();
    // Restores the colour each object had before its first blink. References that no longer
    // resolve are skipped.
    for (auto page = FViewColorDict.cbegin(); page != FViewColorDict.cend(); ++page)
        for (auto object = page->cbegin(); object != page->cend(); ++object)
            if (TPreparedObject* view = ObjectOf({page.key(), object.key()}))
                view->FillColor = object.value();
    FViewColorDict.clear();
    FHintingViews.clear();
    FRptPreview->RepaintPages();
}

void TFraDocPreview::HintViews(const std::vector<TPreviewObjectRef>& AViews)
{
    // Ends the previous highlight first, so its objects regain their colours before the new ones
    // are remembered.
    StopHinting();
    FHintingViews.clear();
    if (AViews.empty())
        return;
    // Bring the first view into sight, keeping a margin above the bottom.
    const TPreviewObjectRef first = AViews.front();
    if (const TPreparedObject* view = ObjectOf(first)) {
        const TPreparedPage& page = FPrepared.Pages[size_t(first.Page)];
        const QRect pageRect = FRptPreview->PageRect(first.Page);
        // Object positions are in page units and the page rectangle in pixels; the ratio of the
        // widths converts between them, with 1 as a guard against division by a zero width.
        const double scale = page.WidthUnits() > 0 ? pageRect.width() / page.WidthUnits() : 1;
        const int viewTop = pageRect.top() + int(view->Rect.top() * scale);
        const int viewBottom = pageRect.top() + int(view->Rect.bottom() * scale);
        const int top = FRptPreview->WorkspaceTop();
        const int height = FRptPreview->Workspace()->viewport()->height();
        // Scrolls only if the view is not fully inside the visible part. With the workspace top at
        // 1000 and a height of 600, its bottom may reach 1525 at most.
        if (viewTop < top || viewBottom > top + height - HintBottomMargin) {
            // Raised just around the call, so this page change can be told apart from others.
            FPageNoChanging = true;
            FRptPreview->SetPosition(first.Page + 1, std::round(view->Rect.top()));
            FPageNoChanging = false;
            // Already there: a pending move to the page's top would lose the view again.
            if (FNeedSyncPageNo && FPageNo == first.Page + 1)
                FNeedSyncPageNo = false;
        }
    }
    FHintingViews = AViews;
    // Blinking does not start here; the flag leaves it to StartHintingOnIdle, after the scrolling
    // above.
    FStartHintingViewOnIdle = true;
}

void TFraDocPreview::StartHintingOnIdle()
{
    // The tag restarts at 0, so the first colour is yellow, and the direct call to Blink shows it
    // without waiting for the first tick.
    FHintTag = 0;
    FHintTimer->start();
    FStartHintingViewOnIdle = false;
    Blink();
}

void TFraDocPreview::Blink()
{
    const QString& colour = FHintTag % 2 == 0 ? HintYellow : HintWhite;
    for (const TPreviewObjectRef& ref : FHintingViews) {
        TPreparedObject* view = ObjectOf(ref);
        if (!view)
            continue;
        auto& saved = FViewColorDict[ref.Page];
        // Saved only once per object. On later blinks the fill is already a highlight colour, and
        // saving that would make it permanent.
        if (!saved.contains(ref.Object))
            saved.insert(ref.Object, view->FillColor);
        view->FillColor = colour;
    }
    FRptPreview->RepaintPages();
}

void TFraDocPreview::HintTimerTick()
{
    // Ticks one to six blink with tags 0 to 5, alternating yellow and white; the seventh finds the
    // tag at 6 and restores the original colours.
    if (FHintTag >= HintTicks) {
        StopHinting();
        return;
    }
    Blink();
    ++FHintTag;
}

// ---- highlighting and navigation

bool TFraDocPreview::StartHintVarOnCurrPage(const QString& AVarName)
{
    if (!HasReport())
        return false;
    const int page = FRptPreview->PageNo();
    if (page < 1)
        return false;
    std::vector<TPreviewObjectRef> views;
    // A match through a band alone yields no objects: HintViews then only ends the old highlight,
    // yet the result is still true.
    if (FindVarViews(page - 1, AVarName, true, &views)) {
        HintViews(views);
        return true;
    }
    StopHinting();
    FStartHintingViewOnIdle = false;
    return false;
}

void TFraDocPreview::ReHintingViews(const QString& AVarName)
{
    if (!HasReport() || GetDocPageCount() < 2)
        return;
    const int page = FRptPreview->PageNo();
    if (page < 1)
        return;
    std::vector<TPreviewObjectRef> views;
    // Bands are left out since only objects can be highlighted, and without any the present
    // highlight stays as it is.
    FindVarViews(page - 1, AVarName, false, &views);
    if (!views.empty())
        HintViews(views);
}

// Page indexes ordered by distance from the current page, the following page before the preceding
// one: with five pages and index 2 current the order is 2, 3, 1, 4, 0. Without a current page it
// is plain document order.
std::vector<int> TFraDocPreview::NearPageOrder() const
{
    const int count = GetDocPageCount();
    const int current = FRptPreview->PageNo() - 1;
    std::vector<int> order;
    if (current < 0 || count < 2) {
        for (int i = 0; i < count; ++i)
            order.push_back(i);
        return order;
    }
    order.push_back(current);
    for (int distance = 1; distance < count; ++distance) {
        if (current + distance < count)
            order.push_back(current + distance);
        if (current - distance >= 0)
            order.push_back(current - distance);
    }
    return order;
}

bool TFraDocPreview::LocateByFirstVar(const QString& AVarName)
{
    if (!HasReport())
        return false;
    const int current = FRptPreview->PageNo();
    // Stops at the nearest page with a match, so the current page wins and is then not moved.
    for (int index : NearPageOrder()) {
        std::vector<TPreviewObjectRef> views;
        if (!FindVarViews(index, AVarName, true, &views))
            continue;
        if (index + 1 != current)
            SetDocPageNo(index + 1);
        HintViews(views);
        return true;
    }
    StopHinting();
    FStartHintingViewOnIdle = false;
    return false;
}

// Goes to the nearest page whose own outline text, or that of a band on it, equals the given text
// exactly. Nothing is highlighted.
bool TFraDocPreview::LocatePage(const QString& AOutlineText)
{
    if (!HasReport())
        return false;
    const int current = FRptPreview->PageNo();
    for (int index : NearPageOrder()) {
        const TPreparedPage& page = FPrepared.Pages[size_t(index)];
        bool matches = page.OutlineText == AOutlineText;
        for (const TPreparedBand& band : page.Bands)
            matches = matches || band.OutlineText == AOutlineText;
        if (!matches)
            continue;
        if (index + 1 != current)
            SetDocPageNo(index + 1);
        return true;
    }
    return false;
}

bool TFraDocPreview::LocateByOutlines(const QStringList& AOutlines)
{
    // Tries the full path first and then drops levels from its end: A, B, C is looked up as A\B\C,
    // then A\B, then A. A chapter without its own entry thus leads to its closest listed parent.
    for (qsizetype n = AOutlines.size(); n >= 1; --n) {
        const auto found = FPageDict.constFind(AOutlines.first(n).join(u'\\'));
        if (found == FPageDict.cend())
            continue;
        // The dictionary holds zero-based page indexes, while page numbers start at 1.
        SetDocPageNo(*found + 1);
        SyncPageNo();
        return true;
    }
    return false;
}

QString TFraDocPreview::FindFirstVarName()
{
    if (FPrepared.Pages.empty() || FPageNo < 1 || FPageNo > GetDocPageCount())
        return {};
    const TPreparedPage& page = FPrepared.Pages[size_t(FPageNo - 1)];
    for (const TPreparedBand& band : page.Bands) {
        const auto* templ = dynamic_cast<const TReportBand*>(FReport->FindObject(band.TemplateName));
        if (!templ)
            continue;
        // A band bound to a data set answers with that name at once; only bands without one are
        // searched for a variable in their objects.
        if (!templ->DataSetName.isEmpty())
            return templ->DataSetName;
        for (const TPreparedObject& object : page.Objects) {
            const TReportComponent* source = FReport->FindObject(object.TemplateName);
            // The parent check picks objects of this template band, and the position check picks
            // this printing of it, as one band may appear several times on a page. With top 100
            // and height 50, object tops from 99.5 to 150.5 are accepted, the half unit absorbing
            // rounding.
            if (!source || source->Parent() != templ || object.Rect.top() < band.Top - 0.5
                || object.Rect.top() > band.Top + band.Height + 0.5)
                continue;
            QString name;
            if (object.Kind == pkMemo) {
                const QString text = FMemoExprDict.value(object.TemplateName);
                if (!text.isEmpty())
                    name = VarNameOfText(text);
            } else if (object.Kind == pkCheckBox) {
                if (const auto* box = dynamic_cast<const TReportCheckBoxView*>(source))
                    name = VarNameOfText(box->Expression);
            }
            // Only names known as codes are returned; for other names the search goes on.
            if (!name.isEmpty() && FCodePropDict.contains(name))
                return name;
        }
    }
    return {};
}

// Appends the one-based numbers of pages showing at least one of the names and returns how many
// were added. A page is added once however many names match, and earlier content of the list is
// kept.
int TFraDocPreview::FindPages(const QStringList& AVarNames, QList<uint>& APages)
{
    int added = 0;
    for (int i = 0; i < GetDocPageCount(); ++i) {
        for (const QString& name : AVarNames) {
            if (PageShowsVar(i, name)) {
                APages << uint(i + 1);
                ++added;
                break;
            }
        }
    }
    return added;
}

// ---- search

void TFraDocPreview::CollectSearchedViews()
{
    // Results are appended page by page in object order, which is the order searching steps
    // through; the caller clears the list beforehand. Matching is case-sensitive.
    const QString& text = FSearchingText;
    for (int p = 0; p < GetDocPageCount(); ++p) {
        const auto& objects = FPrepared.Pages[size_t(p)].Objects;
        for (int i = 0; i < int(objects.size()); ++i) {
            const TPreparedObject& object = objects[size_t(i)];
            bool contains = false;
            if (object.Kind == pkMemo)
                contains = object.TemplateName.contains(text) || object.Text.contains(text)
                    || FMemoExprDict.value(object.TemplateName).contains(text);
            else if (object.Kind == pkRich)
                contains = RichPlainText(object.RichHtml).contains(text);
            else if (object.Kind == pkCheckBox) {
                const auto* box
                    = dynamic_cast<const TReportCheckBoxView*>(FReport->FindObject(object.TemplateName));
                contains = object.TemplateName.contains(text) || (box && box->Expression.contains(text));
            }
            if (contains)
                FSearchedViews.push_back({p, i});
        }
    }
}

bool TFraDocPreview::SearchStep(const QString& ASearchText, bool AForward)
{
    // The pages are searched only when the text differs from the last one; repeated steps walk the
    // list already collected.
    if (ASearchText != FSearchingText) {
        FSearchedViews.clear();
        FSearchingText = ASearchText;
        if (HasReport() && !ASearchText.isEmpty())
            CollectSearchedViews();
    }
    if (FSearchedViews.empty()) {
        StopHinting();
        return false;
    }
    int position = -1;
    const int hinted = int(FHintingViews.size());
    for (int k = 0; k < hinted && position < 0; ++k) {
        // The step starts from what is highlighted now: forward from the last highlighted view
        // found among the results, backward from the first. If none is among them, the first
        // result is chosen in either direction.
        const TPreviewObjectRef& view = FHintingViews[size_t(AForward ? hinted - 1 - k : k)];
        const auto found = std::find(FSearchedViews.begin(), FSearchedViews.end(), view);
        if (found != FSearchedViews.end())
            position = int(found - FSearchedViews.begin());
    }
    const int count = int(FSearchedViews.size());
    int next = 0;
    // Wraps at both ends: with three results, forward from index 2 gives 0 and backward from 0
    // gives 2. Adding the count keeps the backward case from going negative.
    if (position >= 0)
        next = AForward ? (position + 1) % count : (position + count - 1) % count;
    const TPreviewObjectRef chosen = FSearchedViews[size_t(next)];
    SetDocPageNo(chosen.Page + 1);
    HintViews({chosen});
    return true;
}

bool TFraDocPreview::SearchNext(const QString& ASearchText)
{
    return SearchStep(ASearchText, true);
}

bool TFraDocPreview::SearchPrev(const QString& ASearchText)
{
    return SearchStep(ASearchText, false);
}
