// The outline of prepared pages: chapter numbers, repeated headings, the heading rules, the
// table-of-contents page, path keys, the "目录" dataset, page navigation and the bookmark walk.
#include "report_test_helpers.h"
#include "uReportOutline.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a text object at a fixed left edge and width. `tag` is the heading level that
// BuildReportOutline reads; the cover memo below has tag 0 and gives no heading. The default
// height of 30 is low enough for a heading, while a memo 400 high is passed over.
TPreparedObject Memo(const QString& text, int tag, double top = 100, double height = 30)
{
    TPreparedObject memo;
    memo.Kind = pkMemo;
    memo.Text = text;
    memo.Tag = tag;
    memo.Rect = QRectF(40, top, 400, height);
    return memo;
}

// `outlineText` is an expression, not plain text, so literals carry their own single quotes:
// "'第一章'" gives the heading 第一章. An empty one, or tag 0, leaves the page without a heading of its
// own.
TPreparedPage Page(
    const QString& name, int tag, const QString& outlineText, std::vector<TPreparedObject> objects)
{
    TPreparedPage page;
    page.TemplateName = name;
    page.Tag = tag;
    page.OutlineText = outlineText;
    page.Objects = std::move(objects);
    return page;
}

struct TBuilt {
    std::vector<TOutlineItem> Items;
    QHash<QString, int> Paths;
    int TocPages = 0;
};

// Fills `outline` and returns the other results by value. With `dataSet` left null, no page is
// taken for a contents page.
TBuilt Build(TReport& report, const TPreparedReport& prepared, TReportOutline& outline,
    TOutlineDataSet* dataSet = nullptr)
{
    TBuilt built;
    BuildReportOutline(report, prepared, outline, dataSet, built.TocPages, &built.Items, &built.Paths);
    return built;
}

// The outline as indented lines "text@page".
QStringList Dump(const TReportOutline& outline)
{
    QStringList lines;
    // A std::function rather than a plain lambda, because the walk calls itself through the
    // captured name.
    std::function<void(const TReportOutlineNode*, int)> walk
        = [&](const TReportOutlineNode* node, int depth) {
              for (int i = 0; i < node->ChildCount(); ++i) {
                  const TReportOutlineNode* child = node->Child(i);
                  lines.append(QString(depth * 2, u' ') + child->Text + u'@' + QString::number(child->Page));
                  walk(child, depth + 1);
              }
          };
    walk(outline.Root(), 0);
    return lines;
}

// Writes the flat bookmark list in the same form as the tree dump, indenting by Level, so both can
// be compared with the same kind of expected lines.
QStringList Dump(const TPdfBookmarks& bookmarks)
{
    QStringList lines;
    for (const TPdfBookmark& entry : bookmarks.Entries)
        lines.append(QString(entry.Level * 2, u' ') + entry.Title + u'@' + QString::number(entry.PageIndex));
    return lines;
}

// Stands in for the preview window. `Current` counts from 1, and it can be set outside the
// document to try page numbers that do not exist.
class TPreviewStub : public IReportPreview {
public:
    const TPreparedReport* Pages = nullptr;
    int Current = 0;
    const TPreparedReport* PreviewPages() const override { return Pages; }
    int PageNo() const override { return Current; }
    void SetPageNo(int APageNo) override { Current = APageNo; }
};

} // namespace

TEST(ReportOutline, ChapterNumbersRepeatsAndHeadingRules)
{
    TReport report;
    TPreparedReport prepared;
    // One character past the longest heading accepted: 101 characters give no item, while the memo
    // of 100 below does.
    const QString long101(101, u'长');
    prepared.Pages.push_back(Page(u"封面"_s, 0, {}, {Memo(u"招标文件"_s, 0)}));
    // Three of these seven memos give no item: the one repeating the chapter's own text, the one
    // of 101 characters and the one 400 high. Of the memo with two lines, the first line alone
    // becomes the heading.
    prepared.Pages.push_back(Page(u"第一章"_s, 1, u"'第一章'"_s,
        {Memo(u"第一章"_s, 2, 20), Memo(u"一、概况\r\n正文第二行"_s, 2, 60), Memo(u"1. 工程名称"_s, 3, 120),
            Memo(long101, 3, 160), Memo(QString(100, u'百'), 3, 200), Memo(u"太高的备注"_s, 3, 240, 400),
            Memo(u"二、范围"_s, 2, 700)}));
    // The same chapter on the next page: counted once; its sections continue under it.
    prepared.Pages.push_back(Page(u"第一章"_s, 1, u"'第一章'"_s, {Memo(u"三、工期"_s, 2, 80)}));
    prepared.Pages.push_back(
        Page(u"第二章"_s, 1, u"'第二章' + '　投标须知'"_s, {Memo(u"一、总则"_s, 2, 40)}));

    TReportOutline outline;
    const TBuilt built = Build(report, prepared, outline);
    // Number, level, name and page counted from 1. Rejected memos use up no number: the
    // 101-character memo stands between 1.1.1 and 1.1.2. Section 1.3 shows that numbering runs on
    // over the page break, although that page states its chapter again.
    const std::vector<TOutlineItem> expected {
        {u"1"_s, 1, u"第一章"_s, 2},
        {u"1.1"_s, 2, u"一、概况"_s, 2},
        {u"1.1.1"_s, 3, u"1. 工程名称"_s, 2},
        {u"1.1.2"_s, 3, QString(100, u'百'), 2},
        {u"1.2"_s, 2, u"二、范围"_s, 2},
        {u"1.3"_s, 2, u"三、工期"_s, 3},
        {u"2"_s, 1, u"第二章　投标须知"_s, 4},
        {u"2.1"_s, 2, u"一、总则"_s, 4},
    };
    EXPECT_EQ(built.Items, expected);
    // Equal to the number of items, so the root node is not counted.
    EXPECT_EQ(outline.Count(), 8);
    // Memo headings record the memo's top, page headings the top of the page.
    EXPECT_EQ(outline.Root()->Child(0)->Top, 0);
    // The memo at 20 repeats the chapter and was dropped, so the first child is the one at 60.
    EXPECT_EQ(outline.Root()->Child(0)->Child(0)->Top, 60);

    // Path keys, joined with "\"; a later heading of the same path overwrites.
    EXPECT_EQ(built.Paths.value(u"第一章"_s, -1), 1);
    EXPECT_EQ(built.Paths.value(u"第一章\\一、概况\\1. 工程名称"_s, -1), 1);
    EXPECT_EQ(built.Paths.value(u"第一章\\三、工期"_s, -1), 2);
    EXPECT_EQ(built.Paths.value(u"第二章　投标须知\\一、总则"_s, -1), 3);
    EXPECT_EQ(built.Paths.size(), 8);
}

TEST(ReportOutline, BandHeadingsComeFirstAndRaiseTheThreshold)
{
    TReport report;
    TPreparedReport prepared;
    // Tag 0 and no outline text: the page adds no heading, so what follows comes from its bands
    // and memos alone.
    TPreparedPage page
        = Page(u"P"_s, 0, {}, {Memo(u"章标题"_s, 1, 10), Memo(u"节标题"_s, 2, 50), Memo(u"小节"_s, 3, 90)});
    page.Bands.push_back({u"Band1"_s, 300, 40, 2, u"'分部：' + '土方'"_s});
    page.Bands.push_back({u"Band2"_s, 340, 40, 2, {}}); // no outline text: no heading
    prepared.Pages.push_back(page);

    TReportOutline outline;
    const TBuilt built = Build(report, prepared, outline);
    // The band heading (level 2) is added first; memos then need a tag of at least 3.
    EXPECT_EQ(Dump(outline), (QStringList {u"分部：土方@0"_s, u"  小节@0"_s}));
    EXPECT_EQ(outline.Root()->Child(0)->Top, 300);
    // The number follows the depth in the tree, not the tag: a level 3 memo right under a top node
    // is 1.1, with two parts.
    EXPECT_EQ(built.Items.back().FZjNo, u"1.1"_s);
}

TEST(ReportOutline, TableOfContentsPageIsCountedAndSkipped)
{
    TReport report;
    TReportPage* toc = report.AddPage();
    // The names must equal the TemplateName of the prepared pages below, which is what ties those
    // pages to these templates.
    report.Rename(toc, u"目录页"_s);
    // Outline text on a band of the contents template must not turn up as a heading.
    report.AddBand(toc, bkPageHeader)->OutlineText = u"'不是标题'"_s;
    // This name equals the outline dataset's UserName; the body page's band uses another dataset
    // and stays ordinary.
    report.AddBand(toc, bkMasterData)->DataSetName = u"目录"_s;
    TReportPage* body = report.AddPage();
    report.Rename(body, u"正文"_s);
    report.AddBand(body, bkMasterData)->DataSetName = u"清单"_s;

    TPreparedReport prepared;
    prepared.Pages.push_back(Page(u"正文"_s, 1, u"'封面说明'"_s, {}));
    prepared.Pages.push_back(Page(u"目录页"_s, 1, u"'目录'"_s, {Memo(u"第一章 ……… 3"_s, 2)}));
    prepared.Pages.push_back(Page(u"正文"_s, 1, u"'第一章'"_s, {Memo(u"一、概况"_s, 2)}));

    std::vector<TOutlineItem> items;
    // The dataset is given the address of the same vector that the build fills, so the vector is
    // declared first and outlives it.
    TOutlineDataSet dataSet(&items);
    TReportOutline outline;
    int tocPages = 0;
    BuildReportOutline(report, prepared, outline, &dataSet, tocPages, &items, nullptr);
    EXPECT_EQ(tocPages, 1);
    EXPECT_EQ(Dump(outline), (QStringList {u"封面说明@0"_s, u"第一章@2"_s, u"  一、概况@2"_s}));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].FPageNo, 3); // the contents page still counts

    // Without the dataset the same page is an ordinary page.
    tocPages = 0;
    // The same vector is passed again and ends with five items, not eight: a build replaces
    // earlier items. The two extra ones are the contents page's heading and its memo.
    BuildReportOutline(report, prepared, outline, nullptr, tocPages, &items, nullptr);
    EXPECT_EQ(tocPages, 0);
    EXPECT_EQ(items.size(), 5u);
}

TEST(ReportOutline, DataSetFieldsTypesAndWidths)
{
    std::vector<TOutlineItem> items {{u"1"_s, 1, u"第一章"_s, 3}, {u"1.1"_s, 2, u"一、概况"_s, 4}};
    TOutlineDataSet dataSet(&items);
    EXPECT_EQ(dataSet.UserName(), u"目录"_s);
    QStringList fields;
    dataSet.GetFieldList(fields);
    EXPECT_EQ(fields, (QStringList {u"ZjNo"_s, u"Level"_s, u"ZjName"_s, u"PageNo"_s}));
    EXPECT_EQ(dataSet.FieldsCount(), 4);

    struct TCase {
        const char16_t* Field;
        TReportFieldType Type;
        int Width;
        QString Second; // display text on the second record
    };
    // "level" in lower case finds the field Level, so case does not matter. An unknown name gives
    // a string type, width 0 and empty text. PageNo is a string field although the item holds a
    // number.
    const TCase cases[] = {
        {u"ZjNo", fftString, 100, u"1.1"_s},
        {u"level", fftNumeric, 20, u"2"_s},
        {u"ZjName", fftString, 200, u"一、概况"_s},
        {u"PageNo", fftString, 50, u"4"_s},
        {u"Other", fftString, 0, {}},
    };
    dataSet.First();
    dataSet.Next();
    for (const TCase& c : cases) {
        const QString field = QString::fromUtf16(c.Field);
        SCOPED_TRACE(field.toStdString());
        EXPECT_EQ(dataSet.GetFieldType(field), c.Type);
        EXPECT_EQ(dataSet.GetDisplayWidth(field), c.Width);
        EXPECT_EQ(dataSet.GetDisplayText(field), c.Second);
    }
    EXPECT_TRUE(dataSet.GetValue(u"Other"_s).IsNull());
    // Moves past the second and last record. From there even a known field gives a null value,
    // while the record count stays 2.
    dataSet.Next();
    EXPECT_TRUE(dataSet.Eof());
    EXPECT_TRUE(dataSet.GetValue(u"ZjNo"_s).IsNull());
    EXPECT_EQ(dataSet.RecordCount(), 2);
}

TEST(ReportOutline, PreviewPageNameAndLocate)
{
    TPreparedReport prepared;
    for (const QString& name : {u"封面"_s, u"正文"_s, u"正文"_s, u"附件"_s})
        prepared.Pages.push_back(Page(name, 0, {}, {}));
    TPreviewStub preview;
    preview.Pages = &prepared;
    preview.Current = 4;
    EXPECT_EQ(GetPreviewPageName(preview), u"附件"_s);
    // Just before the first page, just past the last of four, and negative: each gives an empty
    // name.
    for (int outside : {0, 5, -1}) {
        preview.Current = outside;
        EXPECT_EQ(GetPreviewPageName(preview), QString());
    }
    // Starts from -1, left by the loop, and stops at the first of the two pages with this name,
    // page 2.
    EXPECT_TRUE(LocatePreviewPage(preview, u"正文"_s));
    EXPECT_EQ(preview.Current, 2);
    // The whole name must match, not its beginning; a failed search leaves the current page alone.
    EXPECT_FALSE(LocatePreviewPage(preview, u"正"_s));
    EXPECT_EQ(preview.Current, 2);
}

TEST(ReportOutline, BookmarksWaitForTheirPageAndMirrorTheTree)
{
    TReport report;
    TPreparedReport prepared;
    prepared.Pages.push_back(Page(u"封面"_s, 0, {}, {}));
    prepared.Pages.push_back(Page(u"说明"_s, 0, {}, {}));
    prepared.Pages.push_back(
        Page(u"一"_s, 1, u"'第一章'"_s, {Memo(u"一、概况"_s, 2), Memo(u"1. 名称"_s, 3, 150)}));
    prepared.Pages.push_back(Page(u"一"_s, 1, u"'第一章'"_s, {Memo(u"二、范围"_s, 2)}));
    prepared.Pages.push_back(Page(u"二"_s, 1, u"'第二章'"_s, {Memo(u"1. 深"_s, 3)}));
    TReportOutline outline;
    Build(report, prepared, outline);

    // Page by page: nothing for pages 1 and 2; the first bookmark at page 3 points there.
    TPdfBookmarks bookmarks;
    // The handler takes the next outline node and the current bookmark entry, and leaves in
    // FRptItem and FPdfEntry where to go on. Here both stay unchanged until the node's page, index
    // 2, is reached.
    const TReportOutlineNode* item = outline.Root()->Child(0);
    int entry = TSyncPDFOutlineHandler::NoEntry;
    for (int page = 0; page < 2; ++page) {
        TSyncPDFOutlineHandler handler(outline, item, entry, page, bookmarks);
        handler.Execute();
        EXPECT_EQ(handler.FRptItem, item);
        EXPECT_EQ(handler.FPdfEntry, TSyncPDFOutlineHandler::NoEntry);
    }
    EXPECT_FALSE(bookmarks.OutlinesOn);
    TSyncPDFOutlineHandler third(outline, item, entry, 2, bookmarks);
    // One call writes the whole run of headings on this page, down to the third level. The section
    // on index 3 is left for a later page.
    third.Execute();
    EXPECT_TRUE(bookmarks.OutlinesOn);
    EXPECT_EQ(Dump(bookmarks), (QStringList {u"第一章@2"_s, u"  一、概况@2"_s, u"    1. 名称@2"_s}));

    // Indentation follows the tree: the last memo has tag 3 but sits directly under its chapter,
    // so its bookmark is one level deep, not two.
    EXPECT_EQ(Dump(CollectPdfBookmarks(outline, 5)),
        (QStringList {u"第一章@2"_s, u"  一、概况@2"_s, u"    1. 名称@2"_s, u"  二、范围@3"_s, u"第二章@4"_s,
            u"  1. 深@4"_s}));
    // An export with fewer pages writes only what it reached.
    EXPECT_EQ(CollectPdfBookmarks(outline, 3).Entries.size(), 3u);
}

TEST(ReportOutline, TwentyLevelsDeep)
{
    TReport report;
    TPreparedReport prepared;
    std::vector<TPreparedObject> memos;
    // Twenty memos, tags 2 to 21, under a page heading of level 1. Tops 10 apart with a height of
    // 8 keep them from overlapping.
    for (int level = 2; level <= 21; ++level)
        memos.push_back(Memo(u"层"_s + QString::number(level), level, level * 10, 8));
    prepared.Pages.push_back(Page(u"P"_s, 1, u"'顶层'"_s, memos));
    TReportOutline outline;
    const TBuilt built = Build(report, prepared, outline);
    ASSERT_EQ(built.Items.size(), 21u);
    EXPECT_EQ(built.Items.back().FZjNo, QStringList(21, u"1"_s).join(u'.'));
    const TPdfBookmarks bookmarks = CollectPdfBookmarks(outline, 1);
    ASSERT_EQ(bookmarks.Entries.size(), 21u);
    // Bookmark levels count from 0, so the 21st nested heading is at 20.
    EXPECT_EQ(bookmarks.Entries.back().Level, 20);
}
