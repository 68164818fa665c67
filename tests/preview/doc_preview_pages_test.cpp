// The preview's page operations: page groups and their check list, deleting pages with the
// current page kept in place, copy and paste between documents, blank and picture pages.
#include "doc_preview_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

using namespace previewdoc;

namespace {

// Template pages P1.. each printing `counts[i]` pages (one row a page) with memo M<i+1>.
void PagesOfRows(TReport& report, const QList<int>& counts)
{
    // The bands have kPageBandHeight, so the row count is the page count: {2, 3, 1} prints P1 on
    // pages 1 to 2, P2 on 3 to 5 and P3 on 6. The group captions in the tests follow from this.
    for (int i = 0; i < counts.size(); ++i) {
        TReportPage* page = AddPage(report, QStringLiteral("P%1").arg(i + 1));
        TReportBand* band = AddBand(report, page, bkMasterData, kPageBandHeight, {}, counts[i]);
        AddMemo(report, band, QStringLiteral("页%1").arg(i + 1), QStringLiteral("M%1").arg(i + 1));
    }
}

QStringList TemplatePageNames(TReport& report)
{
    // Names are listed in template order, so comparing two lists also checks that pages were
    // inserted or removed at the right place.
    QStringList names;
    for (int i = 0; i < report.PageCount(); ++i)
        names << report.Page(i)->Name();
    return names;
}

// The template stored in the document, loaded.
QStringList StoredPageNames(TPreviewDoc& doc)
{
    std::unique_ptr<QBuffer> data = doc.vf().ReadFileData(DocTemplateCode);
    TReport stored;
    LoadReportFromXml(stored, data->data());
    return TemplatePageNames(stored);
}

} // namespace

// ---- page groups

TEST(DocPreviewPageGroups, GroupsRunOverPagesOfOneTemplatePageAndSkipUnknownPages)
{
    TReport report;
    PagesOfRows(report, {2, 3, 1});
    TPreparedReport pages = PrepareReport(report);
    ASSERT_EQ(pages.Pages.size(), 6u);

    // The existing entry shows that ListPageGroups adds the caption of the current group to the
    // list without clearing it. Page 4 lies in the group of pages 3 to 5.
    QStringList checked {QStringLiteral("x")};
    TPageGroups groups = ListPageGroups(report, pages, 4, &checked);
    EXPECT_EQ(groups.Captions,
        (QStringList {
            QStringLiteral("第1页~第2页"), QStringLiteral("第3页~第5页"), QStringLiteral("第6页")}));
    EXPECT_EQ(groups.Current, QStringLiteral("第3页~第5页"));
    EXPECT_EQ(checked, (QStringList {QStringLiteral("x"), QStringLiteral("第3页~第5页")}));
    // Groups are looked up by caption and lead back to the template page; page 6 comes from the
    // third one, index 2.
    EXPECT_EQ(groups.Pages.value(QStringLiteral("第6页")), report.Page(2));
    EXPECT_EQ(groups.PageCounts.value(QStringLiteral("第3页~第5页")), 3);

    // A page of no template page stays in the group before it; before the first group it is in
    // none, and no page current leaves the current group empty.
    pages.Pages[2].TemplateName = QStringLiteral("Gone");
    // Prepared pages 1 and 3 now match no template page. Page 2 opens the first group, page 3
    // joins it, and page 1 is left out, so the captions start at page 2.
    pages.Pages[0].TemplateName = QStringLiteral("Gone");
    groups = ListPageGroups(report, pages, 0);
    EXPECT_EQ(groups.Captions,
        (QStringList {
            QStringLiteral("第2页~第3页"), QStringLiteral("第4页~第5页"), QStringLiteral("第6页")}));
    // The count includes the unmatched page 3, in step with the range in the caption.
    EXPECT_EQ(groups.PageCounts.value(QStringLiteral("第2页~第3页")), 2);
    EXPECT_TRUE(groups.Current.isEmpty());
}

TEST(DocPreviewPageGroups, SelectionCopiesCheckedGroupsWithTheTemplateFunctions)
{
    TPreviewDoc doc(kDict);
    TReport report;
    PagesOfRows(report, {2, 3, 1});
    // The function belongs to the report, not to a page, so a copy of selected pages has to carry
    // it along for the memo on P3 to be evaluated.
    report.SetFunction({QStringLiteral("Twice"), {QStringLiteral("X")}, QStringLiteral("X*2")});
    static_cast<TReportMemoView*>(report.Page(2)->Child(0)->Child(0))->Text = QStringLiteral("[Twice(21)]");
    TFraDocPreview& frame = doc.Open(report);
    // Page 4 belongs to the middle group, which is why the dialog is expected to open with index 1
    // current and checked.
    frame.SetDocPageNo(4);
    TPreviewDoc::IdleAll();

    // Answers are queued before the call because SelectPagesAsReport opens the dialog itself and
    // returns only once it is closed. The answer's state is kept in seen for the checks below.
    TCheckAnswer seen;
    doc.dialogs.ModalActions.push_back(CheckAndOk(
        {QStringLiteral("第1页~第2页"), QStringLiteral("第6页")}, &seen, QStringLiteral("page_groups")));
    std::unique_ptr<TReport> chosen = frame.SelectPagesAsReport(QStringLiteral("选择要复制的页"), false);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(seen.Title, QStringLiteral("选择要复制的页"));
    EXPECT_EQ(seen.Checked, QStringList {QStringLiteral("第3页~第5页")});
    EXPECT_EQ(seen.Current, 1);
    // The group checked beforehand, P2, is missing here: the answer's choice replaces the
    // preselection.
    EXPECT_EQ(TemplatePageNames(*chosen), (QStringList {QStringLiteral("P1"), QStringLiteral("P3")}));
    frame.PrepareReportExt(*chosen);
    const TPreparedReport pages = PrepareReport(*chosen);
    // P1 gives two pages and P3 one. The third page shows 42, that is Twice(21), only if the
    // function came along with the copied pages.
    ASSERT_EQ(pages.Pages.size(), 3u);
    EXPECT_EQ(pages.Pages[2].Objects[0].Text, QStringLiteral("42"));

    // Every group preselected and kept: the whole template.
    doc.dialogs.ModalActions.push_back([&](QDialog& dialog) {
        // Passing true as the second argument checks every group in advance, where false checked
        // only the current one.
        EXPECT_EQ(ui::CheckedTexts(*CheckList(dialog).CheckListBox1).size(), 3);
        static_cast<ui::TFrmConfirm&>(dialog).btnOk()->click();
    });
    chosen = frame.SelectPagesAsReport(QStringLiteral("选择要导出的页"), true);
    ASSERT_TRUE(chosen);
    // Comparing the saved XML covers the whole template, not just the page names.
    EXPECT_EQ(SaveReportToXml(*chosen), SaveReportToXml(frame.Report()));

    // Cancelled: nothing.
    EXPECT_FALSE(frame.SelectPagesAsReport(QStringLiteral("选择要复制的页"), false));
}

// ---- deleting pages

TEST(DocPreviewDeletePages, CurrentPageMovesBackByTheDeletedPagesBeforeIt)
{
    // In the first case two pages before page 5 go, giving 5 - 2 = 3. In the second nothing before
    // page 3 goes. In the last, 4 - 2 = 2, but P3 leaves just one page, so the check below caps
    // the number at 1.
    struct Case {
        const char* name;
        int currentPage;
        QStringList deleted;
        int expectedPage;
        QStringList remaining;
    } cases[] = {
        {"a group before the current page", 5, {QStringLiteral("第1页~第2页")}, 3,
            {QStringLiteral("P2"), QStringLiteral("P3")}},
        {"a group after the current page", 3, {QStringLiteral("第6页")}, 3,
            {QStringLiteral("P1"), QStringLiteral("P2")}},
        {"the current group and one before", 4,
            {QStringLiteral("第1页~第2页"), QStringLiteral("第3页~第5页")}, 2, {QStringLiteral("P3")}},
    };
    // Deleting changes the stored template, so each case builds its own document.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPreviewDoc doc(kDict);
        TReport report;
        PagesOfRows(report, {2, 3, 1});
        TFraDocPreview& frame = doc.Open(report);
        frame.SetDocPageNo(c.currentPage);
        // Idle jobs from opening and moving run first, so that page events counted after this
        // point come from the deletion.
        TPreviewDoc::IdleAll();
        const int eventsBefore = doc.pageChangedEvents;

        TCheckAnswer seen;
        doc.dialogs.ModalActions.push_back(CheckAndOk(c.deleted, &seen));
        frame.ActionDeletePage()->trigger();
        EXPECT_EQ(seen.Title, QStringLiteral("选择好删除的页"));
        // Unlike the copy dialog, the delete dialog starts with nothing checked, not even the
        // current group.
        EXPECT_TRUE(seen.Checked.isEmpty());
        EXPECT_EQ(TemplatePageNames(frame.Report()), c.remaining);
        // The deletion must reach the template embedded in the document as well as the report in
        // the frame.
        EXPECT_EQ(StoredPageNames(doc), c.remaining);
        // Deleting the current group itself leaves the number as it was, within the pages left.
        EXPECT_EQ(frame.DocPageNo(), std::min(c.expectedPage, frame.DocPageCount()));
        EXPECT_EQ(frame.Preview()->PageNo(), frame.DocPageNo());
        EXPECT_GT(doc.pageChangedEvents, eventsBefore);
    }
}

TEST(DocPreviewDeletePages, CancelChangesNothingAndTheActionNeedsPages)
{
    TPreviewDoc doc(kDict);
    TReport report;
    PagesOfRows(report, {1, 1});
    TFraDocPreview& frame = doc.Open(report);
    const QByteArray before = SaveReportToXml(frame.Report());
    frame.ActionDeletePage()->trigger(); // no answer: the dialog is cancelled
    EXPECT_EQ(SaveReportToXml(frame.Report()), before);
    EXPECT_EQ(frame.DocPageCount(), 2);
    // The enabled state is checked after UpdatePageActions, here with two pages and below with a
    // template that has none.
    frame.UpdatePageActions();
    EXPECT_TRUE(frame.ActionDeletePage()->isEnabled());

    TPreviewDoc empty(kDict);
    TReport none;
    TFraDocPreview& emptyFrame = empty.Open(none);
    emptyFrame.UpdatePageActions();
    EXPECT_FALSE(emptyFrame.ActionDeletePage()->isEnabled());
}

// ---- copy and paste

namespace {

// The clipboard gets file links together with text that looks like a template. If a paste fell
// through from the files to the text, the tests could notice it.
void SetClipboardFiles(const QStringList& files)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& file : files)
        urls << QUrl::fromLocalFile(file);
    mime->setUrls(urls);
    mime->setText(QStringLiteral("<Report/>"));
    // The clipboard takes ownership of the mime data, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
}

// Tests tell pictures apart by their pixel size, so the size matters and the content does not. The
// fill is needed because a new QImage has undefined pixels.
QByteArray PngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Pictures are looked for exactly two levels down, among the views of the page's bands. The
// pointers still belong to the report and must not outlive the page.
std::vector<TReportPictureView*> PicturesOf(TReportPage* page)
{
    std::vector<TReportPictureView*> views;
    for (int b = 0; b < page->ChildCount(); ++b)
        for (int v = 0; v < page->Child(b)->ChildCount(); ++v)
            if (auto* view = dynamic_cast<TReportPictureView*>(page->Child(b)->Child(v)))
                views.push_back(view);
    return views;
}

} // namespace

TEST(DocPreviewCopyPaste, CopiedGroupPastesIntoAnotherDocumentWithClashingNamesRenumbered)
{
    TPreviewDoc source(kDict);
    TReport report;
    PagesOfRows(report, {1, 2});
    // The name is chosen to clash with a memo of the target document, and its text is an
    // expression whose value differs between the two documents.
    report.Rename(report.Page(1)->Child(0)->Child(0), QStringLiteral("Memo12"));
    static_cast<TReportMemoView*>(report.Page(1)->Child(0)->Child(0))->Text = QStringLiteral("[A1]");
    source.Set(QStringLiteral("A1"), QStringLiteral("工程甲"));
    TFraDocPreview& from = source.Open(report);
    from.SetDocPageNo(2);
    TPreviewDoc::IdleAll();
    // In the source, P2 prints on pages 2 to 3, after the single page of P1.
    source.dialogs.ModalActions.push_back(CheckAndOk({QStringLiteral("第2页~第3页")}));
    from.ActionCopyPage()->trigger();
    const QString copied = QGuiApplication::clipboard()->text();
    ASSERT_TRUE(copied.startsWith(u'<'));
    EXPECT_EQ(from.Report().PageCount(), 2) << "copying leaves the document alone";

    // The second document holds Memo12 and Memo13 already, and a page named like the copy's.
    TPreviewDoc target(kDict);
    TReport other;
    TReportPage* page = AddPage(other, QStringLiteral("P2"));
    TReportBand* band = AddBand(other, page, bkMasterData, kPageBandHeight);
    AddMemo(other, band, QStringLiteral("甲"), QStringLiteral("Memo12"));
    AddMemo(other, band, QStringLiteral("乙"), QStringLiteral("Memo13"));
    target.Set(QStringLiteral("A1"), QStringLiteral("工程乙"));
    TFraDocPreview& to = target.Open(other);
    TCheckAnswer seen;
    // The paste dialog numbers the pages of the copied template alone, so the group that was pages
    // 2 to 3 in the source is offered here as pages 1 to 2.
    target.dialogs.ModalActions.push_back(CheckAndOk({QStringLiteral("第1页~第2页")}, &seen));
    to.ActionAppendFromClipbrd()->trigger();
    EXPECT_EQ(seen.Title, QStringLiteral("选择要粘贴的页"));
    EXPECT_TRUE(seen.Checked.isEmpty());
    ASSERT_EQ(to.Report().PageCount(), 2);
    TReportPage* pasted = to.Report().Page(1);
    // The target already has a P2, so the pasted page needs another name. Lower case is compared
    // so that a name differing only in case is refused too.
    EXPECT_NE(pasted->Name().toLower(), QStringLiteral("p2"));
    // Memo12 and Memo13 are taken in the target, so the next free number is 14.
    EXPECT_EQ(pasted->Child(0)->Child(0)->Name(), QStringLiteral("Memo14"));
    EXPECT_EQ(StoredPageNames(target), TemplatePageNames(to.Report()));
    // One page was there and the pasted template page prints two rows, a page each.
    ASSERT_EQ(to.DocPageCount(), 3);
    EXPECT_EQ(to.DocPageNo(), 2) << "the first pasted page is shown";
    // The pasted memo shows the target's value of A1, so values are not carried over with the
    // pages.
    EXPECT_EQ(target.MemoText(2, QStringLiteral("Memo14")), QStringLiteral("工程乙"));
}

TEST(DocPreviewCopyPaste, ClipboardFormsDecideWhatIsPasted)
{
    TPreviewDoc doc(kDict);
    TReport report;
    PagesOfRows(report, {1});
    TFraDocPreview& frame = doc.Open(report);
    doc.fs.setContent(QStringLiteral("/t/说明.txt"), "text");
    // The picture is 40 wide and the bitmap used later 20, so the widths of the views show which
    // page is which.
    doc.fs.setContent(QStringLiteral("/t/IMG_0001.JPG"), PngOf(40, 30));

    QGuiApplication::clipboard()->clear();
    frame.ActionAppendFromClipbrd()->trigger();
    ASSERT_EQ(doc.dialogs.Messages.size(), 1u);
    EXPECT_EQ(doc.dialogs.Messages[0].Text, QStringLiteral("剪切板为空"));

    // A file list holding a text file: nothing, and its text is not tried as pages.
    SetClipboardFiles({QStringLiteral("/t/说明.txt")});
    // No answer is queued, and the list of modal titles stays empty: the paste must stop before it
    // offers any pages.
    frame.ActionAppendFromClipbrd()->trigger();
    EXPECT_EQ(frame.Report().PageCount(), 1);
    EXPECT_TRUE(doc.dialogs.ModalTitles.isEmpty());

    // A picture file in capitals, then a bitmap: a picture page each, after the current page.
    SetClipboardFiles({QStringLiteral("/t/IMG_0001.JPG")});
    frame.ActionAppendFromClipbrd()->trigger();
    QGuiApplication::clipboard()->setImage(QImage::fromData(PngOf(20, 10)));
    // Pasting the file has moved the current page to the new one. Going back to page 1 puts the
    // bitmap between it and the earlier picture, giving the order P1, bitmap, file.
    frame.SetDocPageNo(1);
    TPreviewDoc::IdleAll();
    frame.ActionAppendFromClipbrd()->trigger();
    ASSERT_EQ(frame.Report().PageCount(), 3);
    ASSERT_EQ(PicturesOf(frame.Report().Page(1)).size(), 1u);
    EXPECT_EQ(PicturesOf(frame.Report().Page(1))[0]->Width, 20) << "the bitmap went right after page 1";
    EXPECT_EQ(PicturesOf(frame.Report().Page(2))[0]->Width, 40);
    EXPECT_EQ(frame.DocPageCount(), 3);
    // The bitmap's page is the second, and it is the one shown after the paste.
    EXPECT_EQ(frame.DocPageNo(), 2);
}

TEST(DocPreviewCopyPaste, TextThatIsNoTemplateInsertsNothingAndSaysWhy)
{
    TPreviewDoc doc(kDict);
    TReport report;
    PagesOfRows(report, {1});
    TFraDocPreview& frame = doc.Open(report);
    const QByteArray before = SaveReportToXml(frame.Report());

    // This text is a closed Report element with 100,000 pages in it, unlike the HTML fragment
    // tried first, and it must be turned down in the same way.
    QString huge = QStringLiteral("<Report>");
    huge.reserve(6'000'000);
    for (int i = 0; i < 100'000; ++i)
        huge += QStringLiteral("<Page Name=\"P%1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" "
                               "TopMargin=\"10\" RightMargin=\"10\" BottomMargin=\"10\" Tag=\"0\" "
                               "OutlineText=\"\" BackgroundColor=\"\"/>")
                    .arg(i);
    huge += QStringLiteral("</Report>");
    for (const QString& text : {QStringLiteral("<html><b>粗体</b>"), huge}) {
        // Messages gather across the loop, so they are cleared for the count of one to hold for
        // each text.
        doc.dialogs.Messages.clear();
        QGuiApplication::clipboard()->setText(text);
        frame.ActionAppendFromClipbrd()->trigger();
        EXPECT_EQ(SaveReportToXml(frame.Report()), before);
        ASSERT_EQ(doc.dialogs.Messages.size(), 1u);
        // Only the start of the message is fixed. On failure just its first 80 characters are
        // printed.
        EXPECT_TRUE(doc.dialogs.Messages[0].Text.startsWith(QStringLiteral("模板文件不可识别或已损坏！")))
            << doc.dialogs.Messages[0].Text.left(80).toStdString();
    }
    // Neither text may get as far as the dialog for choosing pages.
    EXPECT_TRUE(doc.dialogs.ModalTitles.isEmpty());
}

// ---- blank and picture pages

TEST(DocPreviewInsertPages, BlankPageGoesBeforeOrAfterTheCurrentTemplatePage)
{
    TPreviewDoc doc(kDict);
    TReport report;
    PagesOfRows(report, {2, 1});
    TFraDocPreview& frame = doc.Open(report);
    frame.SetDocPageNo(2); // the second page of P1
    TPreviewDoc::IdleAll();
    // Printed page 2 still comes from P1, template index 0. Inserting before it therefore gives 0
    // and after it 1, so a template page is never split between its printed pages.
    EXPECT_EQ(frame.InsertIndex(false), 0);
    EXPECT_EQ(frame.InsertIndex(true), 1);

    frame.UpdatePageActions();
    ASSERT_TRUE(frame.ActionAppendPage()->isEnabled());
    frame.ActionAppendPage()->trigger();
    ASSERT_EQ(frame.Report().PageCount(), 3);
    TReportPage* blank = frame.Report().Page(1);
    auto* band = static_cast<TReportBand*>(blank->Child(0));
    // An A4 sheet has 190 by 277 mm inside margins of 10 mm. The band starts 5 mm down and loses
    // that from its height, leaving 272 mm.
    EXPECT_NEAR(band->Top, 5 * ReportUnitsPerMM, 1e-9);
    EXPECT_NEAR(band->Width, 190 * ReportUnitsPerMM, 1e-9);
    EXPECT_NEAR(band->Height, 277 * ReportUnitsPerMM - band->Top, 1e-9);
    EXPECT_TRUE(band->Stretched);
    auto* rich = dynamic_cast<TReportRichView*>(band->Child(0));
    ASSERT_TRUE(rich);
    EXPECT_EQ(rich->Width, band->Width);
    EXPECT_EQ(rich->Height, band->Height);
    // P1 prints on pages 1 and 2, so the blank page is page 3 and the old second template page
    // moves to 4.
    EXPECT_EQ(frame.DocPageNo(), 3) << "the new page is shown";
    EXPECT_EQ(StoredPageNames(doc), TemplatePageNames(frame.Report()));

    // The new page takes template index 1 and pushes the blank one to index 2. It also takes over
    // page number 3, so the number shown stays while the total grows to 2 + 1 + 1 + 1 = 5.
    frame.ActionInsertPage()->trigger(); // before the page shown, the blank one
    EXPECT_EQ(frame.Report().Page(2), blank);
    EXPECT_EQ(frame.DocPageNo(), 3);
    EXPECT_EQ(frame.DocPageCount(), 5);
}

TEST(DocPreviewInsertPages, PicturesFitTheirBandWithTheirAspect)
{
    // The expected sizes use the smallest of 1, band width / width and band height / height as the
    // scale, and the left edge is half of the width left over. For 700 x 2000 the scale is 1000 /
    // 2000 = 0.5, so the view is 350 x 1000 and starts at (700 - 350) / 2 = 175. With no width the
    // view is empty and sits at the middle, 350.
    struct Case {
        int width, height;
        double left, viewWidth, viewHeight;
    } cases[] = {
        {100, 100, 300, 100, 100}, // natural size, centred
        {1400, 700, 0, 700, 350}, // scaled to the band's width
        {1400, 1400, 100, 500, 500}, // square: limited by the height, still square
        {700, 2000, 175, 350, 1000}, // tall: limited by the height
        {0, 50, 350, 0, 0}, // no width
    };
    TReport report;
    TReportBand* band = AddBand(report, AddPage(report), bkMasterData, 1000);
    band->Width = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // Only the square case gets the lower band: at height 1000 the width would limit it to
        // 700, while at 500 the height does, giving 500 x 500 with 100 left on either side.
        band->Height = c.width == 1400 && c.height == 1400 ? 500 : 1000;
        TReportPictureView view;
        FitPictureView(view, *band, c.width, c.height);
        EXPECT_DOUBLE_EQ(view.Left, c.left);
        EXPECT_DOUBLE_EQ(view.Width, c.viewWidth);
        EXPECT_DOUBLE_EQ(view.Height, c.viewHeight);
    }
}

TEST(DocPreviewInsertPages, PictureFilesGivePagesInTheOrderChosen)
{
    TPreviewDoc doc(kDict);
    TReport report;
    PagesOfRows(report, {1, 1});
    TFraDocPreview& frame = doc.Open(report);
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files << QStringLiteral("/t/图%1.png").arg(i);
        // Widths of 700, 701 and 702 mark the files, so the order of the pages can be read back
        // from the pictures.
        doc.fs.setContent(files.back(), PngOf(700 + i, 1200));
    }
    // With false the pages go before the current one, so they take template indexes 0 to 2 and the
    // two original pages follow.
    ASSERT_TRUE(frame.InsertImagePages(files, false));
    ASSERT_EQ(frame.Report().PageCount(), 5);
    for (int i = 0; i < 3; ++i) {
        const auto views = PicturesOf(frame.Report().Page(i));
        ASSERT_EQ(views.size(), 1u);
        QImage image;
        // The stored bytes are decoded rather than reading the view's width, because the view may
        // be scaled to its band while the picture keeps its own pixel size.
        image.loadFromData(views[0]->PictureData);
        EXPECT_EQ(image.width(), 700 + i);
    }
    EXPECT_EQ(frame.DocPageNo(), 3) << "the last new page is shown";
    testsupport::SaveScreenshot(frame, QStringLiteral("picture_page"));
    EXPECT_EQ(StoredPageNames(doc), TemplatePageNames(frame.Report()));

    // An unreadable picture: the pages before it stay, stored; the reason is shown.
    doc.fs.setContent(QStringLiteral("/t/坏.png"), "not a picture");
    doc.dialogs.Messages.clear();
    // The bad file is second of three: the first adds a page, giving 5 + 1 = 6, and the third is
    // not reached. The call returns false although the document has changed.
    EXPECT_FALSE(frame.InsertImagePages({files[0], QStringLiteral("/t/坏.png"), files[1]}, true));
    ASSERT_EQ(doc.dialogs.Messages.size(), 1u);
    EXPECT_TRUE(doc.dialogs.Messages[0].Text.contains(QStringLiteral("坏.png")));
    EXPECT_EQ(frame.Report().PageCount(), 6);
    // The page added before the failure must be in the stored template too, so that the frame and
    // the document still agree.
    EXPECT_EQ(StoredPageNames(doc), TemplatePageNames(frame.Report()));
    EXPECT_EQ(frame.DocPageCount(), 6);
}
