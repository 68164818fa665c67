// The outline of a prepared report: headings scanned from page, band and memo tags, chapter
// numbers, the path dictionary, the "目录" dataset and the page-by-page PDF bookmark walk.
#include "uReportOutline.h"

#include <algorithm>

// ---- the tree

TReportOutlineNode* TReportOutlineNode::NextSibling() const
{
    // Children are only ever appended or all removed together, so a node's FIndex stays its
    // position in the parent's list, and the next sibling is one place further on.
    if (!FParent || FIndex + 1 >= FParent->ChildCount())
        return nullptr;
    return FParent->Child(FIndex + 1);
}

int TReportOutlineNode::Depth() const
{
    // The walk counts the root as an ancestor too, so it starts at -1: a top-level heading gives
    // 0, its child 1. The root itself has no ancestor and would give -1, hence the clamp.
    int depth = -1;
    for (const TReportOutlineNode* node = FParent; node; node = node->FParent)
        ++depth;
    return std::max(depth, 0);
}

TReportOutline::TReportOutline()
    : FRoot(std::make_unique<TReportOutlineNode>())
    , FCur(FRoot.get())
{
    FRoot->Text = QStringLiteral("outline");
}

void TReportOutline::Clear()
{
    // This destroys every heading, so node pointers held elsewhere dangle, and the cursor has to
    // leave its old node. The root object itself survives.
    FRoot->FChildren.clear();
    FCur = FRoot.get();
}

void TReportOutline::LevelUp()
{
    if (FCur->FParent)
        FCur = FCur->FParent;
}

TReportOutlineNode* TReportOutline::AddItem(const QString& AText, double ATop)
{
    auto node = std::make_unique<TReportOutlineNode>();
    node->Text = AText;
    node->Top = ATop;
    node->FParent = FCur;
    // Read before the push, when the child count equals the position the new node is about to
    // take.
    node->FIndex = FCur->ChildCount();
    FCur->FChildren.push_back(std::move(node));
    // The vector owns nodes through unique_ptr, so its growth moves the owners and not the nodes;
    // this pointer and each child's FParent stay valid.
    FCur = FCur->FChildren.back().get();
    return FCur;
}

int TReportOutline::Count() const
{
    int count = 0;
    // Each visited node contributes its number of children, so the root is not counted. A root
    // with two headings, the first of them with three children, gives 2 + 3 = 5.
    std::vector<const TReportOutlineNode*> stack {FRoot.get()};
    while (!stack.empty()) {
        const TReportOutlineNode* node = stack.back();
        stack.pop_back();
        count += node->ChildCount();
        for (int i = 0; i < node->ChildCount(); ++i)
            stack.push_back(node->Child(i));
    }
    return count;
}

// ---- the dataset

namespace {

struct TOutlineField {
    const char16_t* Name;
    TReportFieldType Type;
    int Width;
};

// The order of the rows is bound to the case numbers in GetValue, and their number to the 4 in
// OutlineFieldIndex and FieldsCount.
constexpr TOutlineField OutlineFields[] = {
    {u"ZjNo", fftString, 100},
    {u"Level", fftNumeric, 20},
    {u"ZjName", fftString, 200},
    {u"PageNo", fftString, 50},
};

int OutlineFieldIndex(const QString& AName)
{
    for (int i = 0; i < 4; ++i)
        if (AName.compare(QString::fromUtf16(OutlineFields[i].Name), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

// Only the pointer to the list is kept, so the list must outlive the dataset.
TOutlineDataSet::TOutlineDataSet(const std::vector<TOutlineItem>* AItems)
    : FItems(AItems)
{
    SetUserName(OutlineDataSetName);
}

bool TOutlineDataSet::Eof()
{
    // A negative index counts as the end as well, because Prior can step before the first record.
    // The size is read anew at each call, so GetValue never indexes past a list that has shrunk.
    return FIndex < 0 || FIndex >= RecordCount();
}

int TOutlineDataSet::RecordCount()
{
    return FItems ? int(FItems->size()) : 0;
}

void TOutlineDataSet::GetFieldList(QStringList& AList)
{
    AList.clear();
    for (const TOutlineField& field : OutlineFields)
        AList.append(QString::fromUtf16(field.Name));
}

TSVariant TOutlineDataSet::GetValue(const QString& AFieldName)
{
    const int field = OutlineFieldIndex(AFieldName);
    if (field < 0 || Eof())
        return TSVariant::Null();
    const TOutlineItem& item = (*FItems)[size_t(FIndex)];
    switch (field) {
    case 0:
        return TSVariant(item.FZjNo);
    case 1:
        return TSVariant(item.FLevel);
    case 2:
        return TSVariant(item.FZjName);
    default:
        return TSVariant(item.FPageNo);
    }
}

int TOutlineDataSet::GetDisplayWidth(const QString& AFieldName)
{
    const int field = OutlineFieldIndex(AFieldName);
    return field < 0 ? 0 : OutlineFields[field].Width;
}

TReportFieldType TOutlineDataSet::GetFieldType(const QString& AFieldName)
{
    const int field = OutlineFieldIndex(AFieldName);
    return field < 0 ? fftString : OutlineFields[field].Type;
}

// ---- building

namespace {

QString WithoutTrailingBreaks(QString AText)
{
    while (!AText.isEmpty() && (AText.back() == u'\r' || AText.back() == u'\n'))
        AText.chop(1);
    return AText;
}

QString FirstLine(const QString& AText)
{
    // Cutting at the line feed leaves the carriage return of a CRLF pair, which the trimming then
    // removes: "A\r\nB" becomes "A\r", then "A".
    qsizetype end = AText.indexOf(u'\n');
    QString line = end < 0 ? AText : AText.left(end);
    return WithoutTrailingBreaks(line);
}

// One builder serves a whole build. Its level stack and the outline's cursor carry over from page
// to page, so a heading can nest under one from an earlier page.
class TOutlineBuilder {
public:
    TOutlineBuilder(TReport& AReport, TReportOutline& AOutline, std::vector<TOutlineItem>* AItems,
        QHash<QString, int>* APaths)
        : FReport(AReport)
        , FOutline(AOutline)
        , FItems(AItems)
        , FPaths(APaths)
    {
    }

    void ScanPage(const TPreparedPage& APage, int APageIndex);

private:
    bool AddExpression(const QString& AExpr, int ALevel, double ATop, int APageIndex);
    bool Add(const QString& AText, int ALevel, double ATop, int APageIndex);
    void Up()
    {
        // The cursor and FLevels move together: FLevels holds one level for each heading from the
        // top down to the current item. Call it only while FLevels is not empty.
        FOutline.LevelUp();
        FLevels.pop_back();
    }

    TReport& FReport;
    TReportOutline& FOutline;
    std::vector<TOutlineItem>* FItems;
    QHash<QString, int>* FPaths;
    std::vector<int> FLevels;
    // Both maps are keyed by node address, so the outline must not be cleared while the builder is
    // in use.
    QHash<const TReportOutlineNode*, QString> FNodePaths;
    QHash<const TReportOutlineNode*, QString> FNodeNumbers;
};

bool TOutlineBuilder::AddExpression(const QString& AExpr, int ALevel, double ATop, int APageIndex)
{
    if (AExpr.isEmpty())
        return false;
    TSVariant value;
    QString message;
    // Prepared pages and bands keep the raw expression, so it is evaluated here, during the scan.
    // A failure is logged and adds no heading, leaving the cursor and levels as they were.
    if (!FReport.Script().Calc(AExpr, value, message)) {
        FReport.Errors().append(QStringLiteral("OutlineText：") + message);
        return false;
    }
    return Add(WithoutTrailingBreaks(ScriptValueToText(value)), ALevel, ATop, APageIndex);
}

// Adds one heading under the stack of levels; false when it repeats the current one.
bool TOutlineBuilder::Add(const QString& AText, int ALevel, double ATop, int APageIndex)
{
    // Closes deeper headings, which keeps FLevels strictly rising. With levels 1, 3 open, a new
    // level 2 closes 3 and goes under 1; the skipped level leaves no gap in the tree.
    while (!FLevels.empty() && ALevel < FLevels.back())
        Up();
    if (!FLevels.empty() && FLevels.back() == ALevel) {
        // A heading repeated on following pages stays one entry with its first page. Only the open
        // heading of the same level is compared, so A, B, A gives three entries.
        if (FOutline.CurItem()->Text == AText)
            return false;
        Up();
    }
    // The parent must be taken before AddItem, which moves the cursor to the new node.
    TReportOutlineNode* parent = FOutline.CurItem() == FOutline.Root() ? nullptr : FOutline.CurItem();
    QString number;
    if (FItems) {
        const QString parentNumber = parent ? FNodeNumbers.value(parent) : QString();
        if (!parentNumber.isEmpty())
            number = parentNumber + u'.';
        // Numbers count siblings and do not use ALevel: the third child of "2" is "2.3", and a
        // level 3 heading directly under chapter "1" starts at "1.1".
        number += QString::number(FOutline.CurItem()->ChildCount() + 1);
        FItems->emplace_back(number, ALevel, AText, APageIndex + 1);
    }
    FLevels.push_back(ALevel);
    TReportOutlineNode* node = FOutline.AddItem(AText, ATop);
    node->Page = APageIndex;
    if (FPaths) {
        const QString parentPath = parent ? FNodePaths.value(parent) : QString();
        const QString path = parentPath.isEmpty() ? AText : parentPath + u'\\' + AText;
        FNodePaths.insert(node, path);
        // Inserting replaces an earlier value, so when two headings share a path, the dictionary
        // leads to the later one.
        FPaths->insert(path, APageIndex);
    }
    if (FItems)
        FNodeNumbers.insert(node, number);
    return true;
}

void TOutlineBuilder::ScanPage(const TPreparedPage& APage, int APageIndex)
{
    // A page tag of zero or less counts as level 1.
    const int level = std::max(APage.Tag, 1);
    int threshold = 1;
    if (!APage.OutlineText.isEmpty()) {
        AddExpression(APage.OutlineText, level, 0, APageIndex);
        // Raised even when the page's heading was a repeat or failed, so continuation pages filter
        // their bands and memos alike. After a level 1 page heading, tags below 2 are ignored on
        // this page.
        threshold = level + 1;
    }
    // On paper 297 mm high the limit is 99 mm, about 374 units.
    const double maxHeight = APage.HeightMM * ReportUnitsPerMM * OutlineMaxHeadingPaperPart;

    bool anyBand = false;
    for (const TPreparedBand& band : APage.Bands) {
        if (band.Tag < threshold || band.OutlineText.isEmpty())
            continue;
        anyBand = true;
        // An added band heading shuts out later bands of higher rank on the page: after tag 2,
        // another 2 still passes but a 1 does not. Repeats and failures leave the threshold alone.
        if (AddExpression(band.OutlineText, band.Tag, band.Top, APageIndex))
            threshold = std::max(threshold, band.Tag);
    }
    // Memos must lie deeper than the band headings: with no page heading and a band of tag 2
    // added, the threshold goes from 1 to 2 and then to 3, so a memo tagged 2 is not listed.
    if (anyBand)
        ++threshold;

    for (const TPreparedObject& object : APage.Objects) {
        if (object.Kind != pkMemo || object.Tag < threshold || object.Text.isEmpty())
            continue;
        const QString line = FirstLine(object.Text);
        // A memo showing the page's own heading (a quoted text as outline expression) is skipped.
        const bool pageHeading
            = !APage.OutlineText.isEmpty() && QStringLiteral("'%1'").arg(line) == APage.OutlineText;
        // These limits apply to memos only; headings from page and band expressions pass at any
        // length.
        if (line.size() > OutlineMaxHeadingLength || pageHeading || object.Rect.height() > maxHeight)
            continue;
        Add(line, object.Tag, object.Rect.top(), APageIndex);
    }
}

bool IsTocPage(TReport& AReport, const TPreparedPage& APage, const TOutlineDataSet& ADataSet)
{
    // A name that finds no object, or one that is not a page, ends in a null pointer here, and the
    // page is scanned as an ordinary one.
    const auto* page = dynamic_cast<const TReportPage*>(AReport.FindObject(APage.TemplateName));
    if (!page)
        return false;
    for (int i = 0; i < page->ChildCount(); ++i) {
        const auto* band = dynamic_cast<const TReportBand*>(page->Child(i));
        // The first master band decides alone, and later ones are not looked at. A band without a
        // dataset name never matches.
        if (band && band->Kind == bkMasterData)
            return !band->DataSetName.isEmpty()
                && band->DataSetName.compare(ADataSet.UserName(), Qt::CaseInsensitive) == 0;
    }
    return false;
}

} // namespace

void BuildReportOutline(TReport& AReport, const TPreparedReport& APrepared, TReportOutline& AOutline,
    TOutlineDataSet* ADataSet, int& ATocPages, std::vector<TOutlineItem>* AItems, QHash<QString, int>* APaths)
{
    AOutline.Clear();
    if (AItems)
        AItems->clear();
    if (APaths)
        APaths->clear();
    TOutlineBuilder builder(AReport, AOutline, AItems, APaths);
    for (size_t i = 0; i < APrepared.Pages.size(); ++i) {
        const TPreparedPage& page = APrepared.Pages[i];
        if (ADataSet && IsTocPage(AReport, page, *ADataSet)) {
            // Added to the caller's value, which is not reset here.
            ++ATocPages;
            // Skipped pages still use up their index: with one contents page in front, a heading
            // on the next page has Page 1 and FPageNo 2.
            continue;
        }
        builder.ScanPage(page, int(i));
    }
}

void BuildOutline(TReport& AReport, const TPreparedReport& APrepared, TReportOutline& AOutline,
    QHash<QString, int>& APaths, std::vector<TOutlineItem>& AItems)
{
    int tocPages = 0;
    // Without a dataset no page is taken for a contents page, so the count stays 0 and is dropped.
    BuildReportOutline(AReport, APrepared, AOutline, nullptr, tocPages, &AItems, &APaths);
}

// ---- preview navigation

QString GetPreviewPageName(const IReportPreview& APreview)
{
    const TPreparedReport* pages = APreview.PreviewPages();
    const int pageNo = APreview.PageNo();
    if (!pages || pageNo < 1 || pageNo > int(pages->Pages.size()))
        return {};
    return pages->Pages[size_t(pageNo - 1)].TemplateName;
}

bool LocatePreviewPage(IReportPreview& APreview, const QString& AName)
{
    const TPreparedReport* pages = APreview.PreviewPages();
    if (!pages)
        return false;
    for (size_t i = 0; i < pages->Pages.size(); ++i)
        if (pages->Pages[i].TemplateName == AName) {
            APreview.SetPageNo(int(i) + 1);
            return true;
        }
    return false;
}

// ---- bookmarks

TSyncPDFOutlineHandler::TSyncPDFOutlineHandler(const TReportOutline& AOutline,
    const TReportOutlineNode* ARptItem, int APdfEntry, int APageIndex, TPdfBookmarks& APdfDocument)
    : FOutline(AOutline)
    , FRptItem(ARptItem)
    , FPdfEntry(APdfEntry)
    , FPageIndex(APageIndex)
    , FPdfDocument(APdfDocument)
{
}

int TSyncPDFOutlineHandler::ParentOf(int AEntry) const
{
    // Both negative markers give RootEntry, so the result is a valid index or the root.
    return AEntry >= 0 ? FPdfDocument.Entries[size_t(AEntry)].Parent : RootEntry;
}

void TSyncPDFOutlineHandler::Execute()
{
    const TReportOutlineNode* root = FOutline.Root();
    // Pages are scanned in ascending order, so Page never falls along the outline order and the
    // walk can stop at the first heading of a later page.
    while (FRptItem && FRptItem->Page <= FPageIndex) {
        if (FPdfEntry == NoEntry) {
            FPdfDocument.OutlinesOn = true;
            FPdfEntry = RootEntry;
        }
        const int depth = FRptItem->Depth();
        TPdfBookmark entry;
        // A heading deeper than the current entry becomes its child, otherwise its sibling. For A
        // with child B, then C: A goes under the root, B under entry 0, and C, after the climb
        // back to A, under the root again.
        if (FPdfEntry == RootEntry)
            entry.Parent = RootEntry;
        else if (FPdfDocument.Entries[size_t(FPdfEntry)].Level < depth)
            entry.Parent = FPdfEntry;
        else
            entry.Parent = ParentOf(FPdfEntry);
        entry.Level = entry.Parent == RootEntry ? 0 : FPdfDocument.Entries[size_t(entry.Parent)].Level + 1;
        entry.Title = FRptItem->Text;
        entry.PageIndex = FPageIndex;
        FPdfDocument.Entries.push_back(entry);
        FPdfEntry = int(FPdfDocument.Entries.size()) - 1;

        // The child goes through the page test again. If it lies on a later page, the walk pauses
        // with FPdfEntry still at its parent's entry, ready for the next handler.
        if (FRptItem->ChildCount() > 0) {
            FRptItem = FRptItem->Child(0);
            continue;
        }
        const TReportOutlineNode* next = FRptItem->NextSibling();
        // Climbs until an ancestor has a next sibling. FPdfEntry climbs in step with FRptItem;
        // otherwise the next heading would be attached at the wrong depth.
        while (!next) {
            FRptItem = FRptItem->Parent();
            if (!FRptItem || FRptItem == root) {
                FRptItem = nullptr;
                return;
            }
            FPdfEntry = ParentOf(FPdfEntry);
            next = FRptItem->NextSibling();
        }
        FRptItem = next;
    }
}

TPdfBookmarks CollectPdfBookmarks(const TReportOutline& AOutline, int APageCount)
{
    TPdfBookmarks bookmarks;
    // An outline without headings leaves the item null, so the loop does not run and OutlinesOn
    // stays false.
    const TReportOutlineNode* item = AOutline.Root()->ChildCount() ? AOutline.Root()->Child(0) : nullptr;
    int entry = TSyncPDFOutlineHandler::NoEntry;
    for (int page = 0; page < APageCount && item; ++page) {
        TSyncPDFOutlineHandler handler(AOutline, item, entry, page, bookmarks);
        handler.Execute();
        // A handler lives for one page, so its position is carried over here. Headings on pages
        // from APageCount on are left out.
        item = handler.FRptItem;
        entry = handler.FPdfEntry;
    }
    return bookmarks;
}
