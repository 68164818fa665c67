// The document preview frame: where its template comes from, the refresh cycle with its error
// panel and run-line guard, values updated in place, page moves at idle and the PDF export.
#include "doc_preview_fixture.h"
#include "uWidgetTest.h"

#include <QLabel>
#include <QPdfDocument>
#include <QTimer>

#include <gtest/gtest.h>

using namespace previewdoc;

namespace {

// One template page per text, each holding one memo named M<page>.
void PagesWithMemos(TReport& report, const QStringList& texts)
{
    // Pages and memos are numbered from 1, so the first text lands in M1 on P1 and can be found by
    // its page number.
    for (int i = 0; i < texts.size(); ++i) {
        TReportPage* page = AddPage(report, QStringLiteral("P%1").arg(i + 1));
        AddMemo(report, AddBand(report, page), texts[i], QStringLiteral("M%1").arg(i + 1));
    }
}

} // namespace

// ---- where the template comes from

TEST(DocPreviewLoading, OneLibraryTemplateAndNoUserTemplatesLoadsDirectly)
{
    TPreviewDoc doc(kDict);
    TReport report;
    PagesWithMemos(report, {QStringLiteral("[A1]")});
    doc.AddSystemTemplate(report, QStringLiteral("标准"));
    doc.Set(QStringLiteral("A1"), QStringLiteral("工程甲"));
    TFraDocPreview& frame = doc.Open();

    // With one candidate in the library and none from the user there is nothing to choose, so the
    // template is loaded within Open().
    EXPECT_FALSE(frame.NeedPopLoadTemplate());
    ASSERT_EQ(frame.DocPageCount(), 1);
    EXPECT_EQ(doc.MemoText(1, QStringLiteral("M1")), QStringLiteral("工程甲"));
    // The chooser would run at idle, so its count means something only after the idle work is
    // done.
    TPreviewDoc::IdleAll();
    EXPECT_EQ(doc.chooserRuns, 0);
    // Loaded from the library: neither named nor embedded in the document.
    EXPECT_EQ(doc.vf().FindPropRow(doc.vf().sd_StrProp_Code, DocTemplateNameCode), nullptr);
    EXPECT_FALSE(doc.vf().HasFileData(DocTemplateCode));
}

TEST(DocPreviewLoading, ChooserRunsAtFirstIdleWhenTheLibraryCannotDecide)
{
    // One system template decides the matter only when no user template stands beside it; two of
    // them, or none, leave it to the user.
    struct Case {
        const char* name;
        int systemTemplates;
        bool userTemplate;
    } cases[] = {
        {"a user template beside the one system template", 1, true},
        {"two system templates", 2, false},
        {"no template at all", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPreviewDoc doc(kDict);
        TReport report;
        PagesWithMemos(report, {QStringLiteral("[A1]")});
        for (int i = 0; i < c.systemTemplates; ++i)
            doc.AddSystemTemplate(report, QStringLiteral("模板%1").arg(i));
        if (c.userTemplate) {
            // The user template is an XML file in the user folder, so the folder has to exist
            // before the frame opens.
            doc.fs.makeDirectories(doc.UserFolder());
            doc.fs.setContent(doc.UserFolder() + QStringLiteral("我的.xml"), SaveReportToXml(report));
        }
        TFraDocPreview& frame = doc.Open();
        EXPECT_TRUE(frame.NeedPopLoadTemplate());
        // Until a template is chosen there is nothing to prepare, and the preview stays empty.
        EXPECT_EQ(frame.DocPageCount(), 0);
        EXPECT_EQ(doc.chooserRuns, 0);
        // Open() only notes that a choice is needed. The chooser itself waits for the first idle,
        // and later idles must not bring it up again.
        TPreviewDoc::Idle();
        EXPECT_EQ(doc.chooserRuns, 1);
        TPreviewDoc::IdleAll();
        EXPECT_EQ(doc.chooserRuns, 1);
    }
}

TEST(DocPreviewLoading, TheListFileNamesTheSystemTemplates)
{
    TPreviewDoc doc(kDict);
    TReport report;
    PagesWithMemos(report, {QStringLiteral("列表模板")});
    doc.AddSystemTemplate(report, QStringLiteral("乙"));
    TReport other;
    PagesWithMemos(other, {QStringLiteral("未列出")});
    // The two templates differ in their text, so the memo at the end tells which one was loaded.
    doc.AddSystemTemplate(other, QStringLiteral("甲"));
    // A list file in GB18030 with one name: that template loads although the folder holds two.
    const QString list
        = kProgram + QStringLiteral("Jsb/NewFile/") + doc.KindWord() + QStringLiteral("PDF模板库.txt");
    doc.fs.makeDirectories(kProgram + QStringLiteral("Jsb/NewFile"));
    // The blank line after the name must not count as a second name, or the list would no longer
    // decide on one template.
    doc.fs.setContent(list, QByteArray("\xd2\xd2\r\n\r\n")); // "乙"
    EXPECT_EQ(SystemTemplateNames(doc.folders, vfkTb), QStringList {QStringLiteral("乙")});
    doc.Open();
    EXPECT_EQ(doc.MemoText(1, QStringLiteral("M1")), QStringLiteral("列表模板"));
}

TEST(DocPreviewLoading, EmbeddedTemplateWinsAndAForeignOneCountsAsNone)
{
    TPreviewDoc doc(kDict);
    TReport library;
    PagesWithMemos(library, {QStringLiteral("库")});
    doc.AddSystemTemplate(library, QStringLiteral("标准"));
    TReport own;
    PagesWithMemos(own, {QStringLiteral("自带")});
    // A template embedded in the document is used without a look at the library, even though the
    // library could decide on its own.
    doc.Open(own);
    EXPECT_EQ(doc.MemoText(1, QStringLiteral("M1")), QStringLiteral("自带"));

    // Bytes of the earlier program's format: the library decides, the blob stays untouched.
    TPreviewDoc old(kDict);
    const QByteArray foreign("object frxReport1: TfrxReport\r\n  Version = '4.9'\r\nend\r\n");
    old.EmbedTemplate(foreign);
    old.AddSystemTemplate(library, QStringLiteral("甲"));
    // Two library templates, so that falling back to the library shows itself as a run of the
    // chooser.
    old.AddSystemTemplate(library, QStringLiteral("乙"));
    TFraDocPreview& frame = old.Open();
    EXPECT_TRUE(frame.NeedPopLoadTemplate());
    TPreviewDoc::Idle();
    EXPECT_EQ(old.chooserRuns, 1);
    // The user is told once that page changes made in the old template are not carried over.
    ASSERT_EQ(old.dialogs.Messages.size(), 1u);
    EXPECT_TRUE(old.dialogs.Messages[0].Text.contains(QStringLiteral("页面修改不会被带入")));
    // Opening must not overwrite the foreign bytes, although they cannot be used.
    EXPECT_EQ(old.vf().ReadFileData(DocTemplateCode)->data(), foreign);
}

TEST(DocPreviewLoading, DataSetsPerTableWithMasterLinksAndEmptyPdfDataSkipped)
{
    TPreviewDoc doc(kDict);
    doc.AddRecord(QStringLiteral("T"), {QStringLiteral("K=1"), QStringLiteral("N=甲")});
    doc.AddRecord(QStringLiteral("T"), {QStringLiteral("K=2"), QStringLiteral("N=乙")});
    // The detail record points at K=2 through TK, so it belongs to the second master record alone.
    doc.AddRecord(QStringLiteral("D"), {QStringLiteral("TK=2"), QStringLiteral("X=乙的子项")});
    // An entry for a PDF file with no bytes in it: loading has to pass over it without reporting
    // an error.
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    doc.vf().SaveAsPDFFile(QStringLiteral("PDF1"), QStringLiteral("/x.pdf"), empty);

    TReport report;
    TReportPage* page = AddPage(report, QStringLiteral("P1"));
    TReportBand* master = AddBand(report, page, bkMasterData, 24, QStringLiteral("T"));
    TReportMemoView* name = AddMemo(report, master, {}, QStringLiteral("MN"));
    name->DataSetName = QStringLiteral("T");
    name->DataField = QStringLiteral("N");
    TReportBand* detail = AddBand(report, page, bkDetailData, 24, QStringLiteral("D"));
    TReportMemoView* x = AddMemo(report, detail, {}, QStringLiteral("MX"));
    x->DataSetName = QStringLiteral("D");
    x->DataField = QStringLiteral("X");
    // A PDF view that names no file, so preparing the report must also cope with a view that has
    // nothing to show.
    auto* view = report.AddView(AddBand(report, page), QStringLiteral("PDFPageView"));
    view->Width = 100;
    view->Height = 140;
    doc.Open(report);

    QStringList texts;
    // Just the memos are collected, because the PDF view prints an object of its own on the same
    // page.
    for (const TPreparedObject& object : doc.frame->Pages().Pages[0].Objects)
        if (object.Kind == pkMemo)
            texts << object.Text;
    // The detail follows its own master. Without the link it would be printed below 甲 as well.
    EXPECT_EQ(texts, (QStringList {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("乙的子项")}));
    EXPECT_TRUE(doc.frame->ErrorPanel()->isHidden()) << doc.frame->ErrorPanelText().toStdString();
}

// ---- the refresh cycle

TEST(DocPreviewRefresh, PageNumberAfterARefresh)
{
    // P1, then a page per record of T, then P3 (the page the view stays with).
    TPreviewDoc doc(kDict);
    doc.AddRecord(QStringLiteral("T"), {QStringLiteral("N=甲")});
    TReport report;
    PagesWithMemos(report, {QStringLiteral("封面")});
    TReportPage* records = AddPage(report, QStringLiteral("P2"));
    // The band is as high as a page, so each record of T takes a page of its own and the page
    // count follows the record count.
    AddMemo(report, AddBand(report, records, bkMasterData, kPageBandHeight, QStringLiteral("T")),
        QStringLiteral("记录"));
    TReportPage* last = AddPage(report, QStringLiteral("P3"));
    AddMemo(report, AddBand(report, last), QStringLiteral("末页"), QStringLiteral("M3"));
    TFraDocPreview& frame = doc.Open(report);
    ASSERT_EQ(frame.DocPageCount(), 3);
    frame.SetDocPageNo(3);
    // The move to page 3 is carried out at idle, so the preview's own number is right only after
    // this.
    TPreviewDoc::IdleAll();
    ASSERT_EQ(frame.Preview()->PageNo(), 3);

    // The same page count: the number stays.
    frame.StartRefreshReport(true);
    EXPECT_EQ(frame.DocPageNo(), 3);
    EXPECT_EQ(frame.Preview()->PageNo(), 3);

    // Two more records: the first page of P3 is now page 5.
    doc.AddRecord(QStringLiteral("T"), {QStringLiteral("N=乙")});
    doc.AddRecord(QStringLiteral("T"), {QStringLiteral("N=丙")});
    frame.StartRefreshReport(true);
    // The cover, three records and the last page. The view was on the page made from P3, which has
    // moved from 3 to 5, and the number follows it.
    EXPECT_EQ(frame.DocPageCount(), 5);
    EXPECT_EQ(frame.DocPageNo(), 5);
    EXPECT_EQ(frame.Preview()->PageNo(), 5);

    // The page count changes and no page comes from the page shown: the number stays.
    frame.Report().Rename(frame.Report().FindObject(QStringLiteral("P3")), QStringLiteral("P9"));
    // Four records now give 1 + 4 + 1 = 6 pages. The page shown came from P3, which is now called
    // P9, so no match is found and the number stays 5 instead of moving to 6.
    doc.AddRecord(QStringLiteral("T"), {QStringLiteral("N=丁")});
    frame.StartRefreshReport(true);
    EXPECT_EQ(frame.DocPageCount(), 6);
    EXPECT_EQ(frame.DocPageNo(), 5);
}

TEST(DocPreviewRefresh, RunLineGuardStopsARecursiveFunctionAndThePanelNamesIt)
{
    TPreviewDoc doc(kDict);
    TReport report;
    // Calls itself until N reaches 0, so Depth(50) runs the line for 50 down to 0, which is 51
    // times.
    report.SetFunction(
        {QStringLiteral("Depth"), {QStringLiteral("N")}, QStringLiteral("IIF(N > 0, Depth(N - 1) + 1, 0)")});
    TReportPage* page = AddPage(report, QStringLiteral("P1"));
    AddMemo(report, AddBand(report, page, bkMasterData, 20, {}, 300), QStringLiteral("[Depth(50)]"),
        QStringLiteral("M1"));
    TFraDocPreview& frame = doc.Open(report);

    EXPECT_FALSE(frame.ErrorPanel()->isHidden());
    // The line is named by "Functions_" and the function's name, and it is listed once however
    // often the limit is passed.
    EXPECT_EQ(frame.EndLessLines(), QStringList {QStringLiteral("Functions_Depth")});
    // 51 runs a record: the guard fired within the 197th record and the rest was not printed.
    int printed = 0;
    // Each record prints one memo, so the objects on all pages give the number of records printed.
    for (const TPreparedPage& p : frame.Pages().Pages)
        printed += int(p.Objects.size());
    EXPECT_LT(printed, 300);
    // 196 records take 196 * 51 = 9996 runs, and the limit of 10000 is passed a few calls into the
    // next one. The lower bound leaves a little room for how the record that was cut off is
    // counted.
    EXPECT_GE(printed, 195);
    frame.ShowErrorPanelText();
    ASSERT_EQ(doc.dialogs.Messages.size(), 1u);
    EXPECT_EQ(doc.dialogs.Messages[0].Text,
        QStringLiteral("脚本行[Functions_Depth]被执行了超过10000次,可能无限递归！"));

    // A refresh starts counting afresh.
    frame.Report().ClearFunctions();
    // The new function has the name of the old one, so a count or an entry left over from before
    // would show up here.
    frame.Report().SetFunction({QStringLiteral("Depth"), {QStringLiteral("N")}, QStringLiteral("N")});
    frame.StartRefreshReport(true);
    EXPECT_TRUE(frame.ErrorPanel()->isHidden());
    EXPECT_TRUE(frame.EndLessLines().isEmpty());
}

// A table of contents on "目录" (one heading per 400-unit band, two to a page) before three
// chapter pages whose memos each call G forty times per row of a 100-row band.
void TocTemplate(TReport& report, bool withCalls)
{
    // The contents band runs over the outline's own data set, which is empty until a first
    // preparation has found the chapters.
    TReportPage* toc = AddPage(report, QStringLiteral("Toc"));
    TReportBand* tocBand = AddBand(report, toc, bkMasterData, 400, OutlineDataSetName);
    TReportMemoView* line = AddMemo(report, tocBand, {}, QStringLiteral("TocLine"));
    line->DataSetName = OutlineDataSetName;
    line->DataField = QStringLiteral("ZjName");
    report.SetFunction({QStringLiteral("G"), {QStringLiteral("N")}, QStringLiteral("N")});
    QStringList calls;
    for (int i = 1; i <= 40; ++i)
        calls << QStringLiteral("G(%1)").arg(i);
    for (int c = 1; c <= 3; ++c) {
        TReportPage* chapter = AddPage(report, QStringLiteral("C%1").arg(c));
        // The outline text is an expression, so the title is put in quotes to be taken as plain
        // text.
        chapter->OutlineText = QStringLiteral("'第%1章'").arg(c);
        // With calls, the first chapter runs G 40 * 100 = 4000 times in one preparation; the other
        // two chapters stay at a single plain row.
        TReportBand* band = AddBand(report, chapter, bkMasterData, 8, {}, c == 1 && withCalls ? 100 : 1);
        AddMemo(report, band,
            withCalls && c == 1 ? QStringLiteral("[%1]").arg(calls.join(u'+')) : QStringLiteral("正文"),
            QStringLiteral("Body%1").arg(c), 0, 8);
    }
}

TEST(DocPreviewRefresh, IndexPagesArePreparedAgainUntilTheirCountIsStable)
{
    TPreviewDoc doc(kDict);
    TReport report;
    TocTemplate(report, false);
    TFraDocPreview& frame = doc.Open(report);
    EXPECT_TRUE(frame.HasIndexPage());
    const int before = frame.PrepareCount();
    ASSERT_EQ(frame.DocPageCount(), 4); // an empty contents page and three chapters

    frame.ActionSyncIndexPages()->trigger();
    EXPECT_TRUE(frame.ActionSyncIndexPages()->isChecked());
    // The contents grew to two pages, then stayed: two more preparations.
    EXPECT_EQ(frame.PrepareCount() - before, 2);
    // Three headings at two to a page make two contents pages, and the three chapters follow.
    EXPECT_EQ(frame.DocPageCount(), 5);
    ASSERT_EQ(frame.OutlineItems().size(), 3u);
    // The outline item counts pages from 1: chapter 1 stands on page 3, behind the two contents
    // pages.
    EXPECT_EQ(frame.OutlineItems()[0], TOutlineItem(QStringLiteral("1"), 1, QStringLiteral("第1章"), 3));
    // The dictionary counts from 0, so chapter 3 on the fifth page has the value 4.
    EXPECT_EQ(frame.PageDict().value(QStringLiteral("第3章")), 4);

    // A click on the checked action unchecks it; without index pages it says so.
    frame.ActionSyncIndexPages()->trigger();
    EXPECT_FALSE(frame.ActionSyncIndexPages()->isChecked());
    TPreviewDoc plain(kDict);
    TReport noToc;
    PagesWithMemos(noToc, {QStringLiteral("正文")});
    plain.Open(noToc).ActionSyncIndexPages()->trigger();
    // The action must not stay checked when the template has no contents page to keep in step.
    EXPECT_FALSE(plain.frame->ActionSyncIndexPages()->isChecked());
    ASSERT_EQ(plain.dialogs.Messages.size(), 1u);
    EXPECT_EQ(plain.dialogs.Messages[0].Text, QStringLiteral("文档模板中没有目录索引页"));
}

TEST(DocPreviewRefresh, RunCountsAddUpOverTheOutlinePreparationsOfOneRefresh)
{
    TPreviewDoc doc(kDict);
    TReport report;
    TocTemplate(report, true);
    TFraDocPreview& frame = doc.Open(report);
    // One preparation stays well below the limit of 10000, so the panel is still hidden.
    EXPECT_TRUE(frame.ErrorPanel()->isHidden()); // 4,000 runs
    frame.ActionSyncIndexPages()->setChecked(true);
    frame.Report().Variables().clear();
    frame.AfterTemplateLoaded(); // a refresh that rebuilds the outline twice
    // Three preparations add up to 12000 runs and pass the limit. If the count started again with
    // each preparation, it would stay at 4000 and the guard would never fire.
    EXPECT_EQ(frame.EndLessLines(), QStringList {QStringLiteral("Functions_G")});
    EXPECT_FALSE(frame.ErrorPanel()->isHidden());
}

TEST(DocPreviewRefresh, ThousandAndFivePagesArePreparedWhole)
{
    TPreviewDoc doc(kDict);
    TReport report;
    TReportPage* page = AddPage(report, QStringLiteral("P1"));
    // One full-page row for each of 1005 lines, so the page count and the line number on the last
    // page must agree.
    AddMemo(report, AddBand(report, page, bkMasterData, kPageBandHeight, {}, 1005), QStringLiteral("[Line#]"),
        QStringLiteral("M1"));
    TFraDocPreview& frame = doc.Open(report);
    EXPECT_EQ(frame.DocPageCount(), 1005);
    // The text of the last page is checked as well, since a right page count alone would not show
    // that its content was prepared.
    EXPECT_EQ(doc.MemoText(1005, QStringLiteral("M1")), QStringLiteral("1005"));
}

TEST(DocPreviewRefresh, BrokenTemplatesShowThePanelAndNothingEscapes)
{
    // A memo whose expression fails: the panel lists the error.
    TPreviewDoc doc(kDict);
    TReport report;
    // The function does not exist, so evaluating the memo fails while the report itself loads
    // well.
    PagesWithMemos(report, {QStringLiteral("[NoSuchFunction(1)]")});
    TFraDocPreview& frame = doc.Open(report);
    EXPECT_FALSE(frame.ErrorPanel()->isHidden());
    EXPECT_TRUE(frame.ErrorPanelText().startsWith(QStringLiteral("报表中发现以下错误：\n")));
    frame.ShowErrorPanelText();
    ASSERT_EQ(doc.dialogs.Messages.size(), 1u);
    EXPECT_EQ(doc.dialogs.Messages[0].Title, QStringLiteral("错误"));
    testsupport::SaveScreenshot(frame, QStringLiteral("doc_preview_error_panel"));

    // The only library template does not parse: the panel, and its click explains.
    TPreviewDoc bad(kDict);
    bad.fs.makeDirectories(bad.SysFolder());
    // The XML breaks off inside a tag. Being the only library template it is loaded without a
    // choice, so the error arises within Open().
    bad.fs.setContent(bad.SysFolder() + QStringLiteral("坏.xml"), QByteArray("<Report><Page"));
    // Open() must return a usable frame here: the parse error goes to the panel and is not thrown
    // at the caller.
    TFraDocPreview& badFrame = bad.Open();
    EXPECT_FALSE(badFrame.ErrorPanel()->isHidden());
    EXPECT_TRUE(badFrame.ErrorPanelText().contains(QStringLiteral("模板文件不可识别或已损坏")));
}

// ---- values and pages

TEST(DocPreviewValues, UpdatePropValueReevaluatesTheCurrentPageAndItsNeighbours)
{
    // The list gives the order as well: the current page first, then the one before it, then the
    // one after it. At either end the missing neighbour is left out, so page 3 of three gives {2,
    // 1}.
    struct Case {
        int page;
        QList<int> updated; // 0-based
    } cases[] = {{1, {0, 1}}, {2, {1, 0, 2}}, {3, {2, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        TPreviewDoc doc(kDict);
        doc.Set(QStringLiteral("A1"), QStringLiteral("旧"));
        TReport report;
        PagesWithMemos(report, {QStringLiteral("[A1]"), QStringLiteral("[A1]"), QStringLiteral("[A1]")});
        TFraDocPreview& frame = doc.Open(report);
        frame.SetDocPageNo(c.page);
        // Lets the pending page move finish, so that it cannot mix with the update being measured.
        TPreviewDoc::IdleAll();
        const int prepared = frame.PrepareCount();
        frame.UpdatePropValue(QStringLiteral("A1"), QStringLiteral("新"));
        EXPECT_EQ(frame.LastUpdatedPages(), c.updated);
        // The value is put into the pages already prepared; a full preparation would raise this
        // count and change all three pages.
        EXPECT_EQ(frame.PrepareCount(), prepared);
        // A page out of reach keeps its old text: with page 1 current, page 3 still shows 旧.
        for (int p = 1; p <= 3; ++p)
            EXPECT_EQ(doc.MemoText(p, QStringLiteral("M%1").arg(p)),
                c.updated.contains(p - 1) ? QStringLiteral("新") : QStringLiteral("旧"))
                << "page " << p;
    }
}

TEST(DocPreviewValues, CheckBoxesFollowTheirItem)
{
    TPreviewDoc doc(kDict);
    doc.Set(QStringLiteral("YN"), QStringLiteral("否"));
    TReport report;
    TReportPage* page = AddPage(report, QStringLiteral("P1"));
    // The box is checked while its expression is true, so it follows the item's value and holds no
    // state of its own.
    AddCheckBox(report, AddBand(report, page), QStringLiteral("<YN> = '是'"), QStringLiteral("Box"));
    TFraDocPreview& frame = doc.Open(report);
    ASSERT_EQ(frame.Pages().Pages[0].Objects.size(), 1u);
    EXPECT_FALSE(frame.Pages().Pages[0].Objects[0].Checked);
    // No refresh is started here. Updating the value alone has to evaluate the box again.
    frame.UpdatePropValue(QStringLiteral("YN"), QStringLiteral("是"));
    EXPECT_TRUE(frame.Pages().Pages[0].Objects[0].Checked);
}

TEST(DocPreviewPages, PageMovesWaitForIdleAndARunMovesOnce)
{
    TPreviewDoc doc(kDict);
    TReport report;
    PagesWithMemos(
        report, {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四")});
    TFraDocPreview& frame = doc.Open(report);
    // Two counters are kept apart: this one counts moves of the preview control, the other counts
    // the events the frame passes on to its user.
    int moves = 0;
    QObject::connect(frame.Preview(), &TReportPreviewControl::PageChanged, [&moves](int) { ++moves; });
    doc.pageChangedEvents = 0;
    frame.SetDocPageNo(2);
    // The second call replaces the first before idle comes, so the preview goes from page 1
    // straight to page 4 in one move.
    frame.SetDocPageNo(4);
    EXPECT_EQ(frame.Preview()->PageNo(), 1);
    TPreviewDoc::Idle();
    EXPECT_EQ(frame.Preview()->PageNo(), 4);
    EXPECT_EQ(moves, 1);
    // The frame's own move raises no page event; the user's scroll does.
    EXPECT_EQ(doc.pageChangedEvents, 0);
    frame.Preview()->SetPageNo(2);
    // A move made in the control itself is taken over into the frame's number at once, without
    // waiting for idle.
    EXPECT_EQ(frame.DocPageNo(), 2);
    EXPECT_EQ(doc.pageChangedEvents, 1);
}

TEST(DocPreviewPages, GetPropValueAnswersItemSourceValues)
{
    TPreviewDoc doc(kDict);
    doc.Set(QStringLiteral("A2"), QStringLiteral("12"));
    doc.Set(QStringLiteral("A1"), QStringLiteral("甲"));
    TReport report;
    PagesWithMemos(report,
        {QStringLiteral("[GetPropValue('A2')]|[GetPropValue('A1')]|[GetPropValue('T')]|[GetPropValue('')]")});
    doc.Open(report);
    // The bars keep the four answers apart. The last two names have no value to give, and they
    // answer with empty text instead of an error.
    EXPECT_EQ(doc.MemoText(1, QStringLiteral("M1")), QStringLiteral("12|甲||"));
}

// ---- export

TEST(DocPreviewExport, PdfCarriesAuthorAndSubjectAndAnUnwritableTargetAnswersFalse)
{
    TPreviewDoc doc(kDict);
    // The author comes from the options, so it has to be written there before the export reads it.
    doc.options.WriteString(PdfAuthorSection, PdfAuthorKey, QStringLiteral("某某建设集团"));
    doc.Set(QStringLiteral("A1"), QStringLiteral("导出的工程"));
    TReport report;
    PagesWithMemos(report, {QStringLiteral("[A1]"), QStringLiteral("第二页")});
    // The outline text is an expression, hence the inner quotes.
    report.Page(1)->OutlineText = QStringLiteral("'第二章'");
    TFraDocPreview& frame = doc.Open(report);
    doc.fs.makeDirectories(QStringLiteral("/out"));
    ASSERT_TRUE(frame.ExportToPDFFile(QStringLiteral("/out/doc.pdf")));
    // A missing file gives empty bytes, so the check of the header below fails cleanly instead of
    // reading an empty optional.
    const QByteArray pdf = doc.fs.content(QStringLiteral("/out/doc.pdf")).value_or(QByteArray());
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    // The reader works on the buffer and does not own it. Being declared after the buffer, it is
    // destroyed first.
    QPdfDocument reader;
    reader.load(&buffer);
    EXPECT_EQ(reader.metaData(QPdfDocument::MetaDataField::Subject).toString(), QStringLiteral("施工标"));
    EXPECT_EQ(
        reader.metaData(QPdfDocument::MetaDataField::Author).toString(), QStringLiteral("某某建设集团"));
    EXPECT_EQ(reader.pageCount(), 2);

    doc.fs.setReadOnly(QStringLiteral("/out"));
    // A target that cannot be written answers false, leaves no file behind and shows no message,
    // so telling the user is up to the caller.
    EXPECT_FALSE(frame.ExportToPDFFile(QStringLiteral("/out/again.pdf")));
    EXPECT_FALSE(doc.fs.exists(QStringLiteral("/out/again.pdf")));
    EXPECT_TRUE(doc.dialogs.Messages.empty());
}

TEST(DocPreviewScreens, PreviewWithItsOutlinePanel)
{
    TPreviewDoc doc(kDict);
    doc.Set(QStringLiteral("A1"), QStringLiteral("城南污水处理厂工程"));
    TReport report;
    PagesWithMemos(report, {QStringLiteral("[A1]"), QStringLiteral("施工方案"), QStringLiteral("质量保证")});
    report.Page(1)->OutlineText = QStringLiteral("'第一章 施工方案'");
    report.Page(2)->OutlineText = QStringLiteral("'第二章 质量保证'");
    TFraDocPreview& frame = doc.Open(report);
    // The dictionary counts from 0: the second chapter stands on the third page and has the value
    // 2.
    EXPECT_EQ(frame.PageDict().value(QStringLiteral("第二章 质量保证")), 2);
    testsupport::SaveScreenshot(frame, QStringLiteral("doc_preview_outline"));
}
