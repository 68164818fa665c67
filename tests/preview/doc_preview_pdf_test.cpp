// The preview's PDF pages: the embedding plan, the option dialog's proposal, embedding once per
// file, converting pages into pictures, deleting embedded files, and refused files.
#include "doc_preview_dialogs.h"
#include "doc_preview_pdf_fixtures.h"
#include "uFileHelpers.h"
#include "uFraInsertPdfOption.h"
#include "uPdfPageView.h"

#include <QBuffer>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

using namespace previewdoc;

namespace {

const QString kPdf = QStringLiteral("/t/附件.pdf");
const QString kOptionTitle = QStringLiteral("插入PDF选项");

// A PDF of A4 pages, landscape where `wide` says so; each page black on its left quarter.
QByteArray MakePdf(const QList<bool>& wide)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots an inch one device pixel is one PDF point, so an upright A4 page measures about
    // 595 by 842.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // The first page begins together with the painter, so its orientation has to be set before
    // that. For an empty list value(0) gives false, and one blank upright page comes out.
    writer.setPageOrientation(wide.value(0) ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPainter painter(&writer);
    for (int i = 0; i < wide.size(); ++i) {
        if (i > 0) {
            writer.setPageOrientation(wide[i] ? QPageLayout::Landscape : QPageLayout::Portrait);
            // The new orientation holds from the next page on, so it is set before newPage() and
            // not after it.
            writer.newPage();
        }
        // Read again for each page, because width and height change places when the orientation
        // changes.
        const QRect page = painter.viewport();
        painter.fillRect(QRect(0, 0, page.width() / 4, page.height()), Qt::black);
        painter.drawText(page.center(), QString::number(i + 1));
    }
    // Ending the painter finishes the PDF and its closing tables; until then `bytes` holds an
    // incomplete file.
    painter.end();
    return bytes;
}

QByteArray Portrait(int count)
{
    return MakePdf(QList<bool>(count, false));
}

// A one-page template the PDF pages go beside.
TFraDocPreview& OpenOnePage(TPreviewDoc& doc)
{
    TReport report;
    TReportPage* page = AddPage(report, QStringLiteral("P1"));
    AddMemo(report, AddBand(report, page), QStringLiteral("正文"), QStringLiteral("M1"));
    return doc.Open(report);
}

// The option dialog's answer: what it proposed is kept, then the choices given are pressed.
struct TOptionAnswer {
    // SawZip starts as true and the test expects false, so a dialog action that never ran cannot
    // pass for a hidden check box.
    bool SawConvert = false, SawAllPortrait = false, SawZip = true;
};
ui::TScriptedDialogs::TModalAction AnswerOptions(
    bool convert, bool allPortrait, TOptionAnswer* seen = nullptr, const QString& shot = {})
{
    // Captures by value because the action runs later, when the parameters are gone. What `seen`
    // points to must still be alive then.
    return [=](QDialog& dialog) {
        auto* frame = dialog.findChild<TFraInsertPdfOption*>();
        // Read before anything is pressed below, so these are the dialog's own proposals and not
        // the test's choices.
        if (seen) {
            seen->SawConvert = frame->rbConvertImage->isChecked();
            seen->SawAllPortrait = frame->ckbAllPortrait->isChecked();
            seen->SawZip = frame->ckbZip->isVisible();
        }
        if (!shot.isEmpty())
            testsupport::SaveScreenshot(dialog, shot);
        frame->SelectConvert(convert);
        frame->ckbAllPortrait->setChecked(allPortrait);
        static_cast<ui::TFrmConfirm&>(dialog).btnOk()->click();
    };
}

// Gives the captions by which the page list is answered, in the order of the numbers: {2, 7}
// becomes 第2页 and 第7页.
QStringList PageCaptions(const QList<int>& pages)
{
    QStringList captions;
    for (int page : pages)
        captions << QStringLiteral("第%1页").arg(page);
    return captions;
}

struct TPdfPageOf {
    TReportBand* Band = nullptr;
    TPDFPageView* View = nullptr;
};
// Expects the shape an embedded page has: a band as the page's first child and the PDF view as the
// band's first child. View stays null when either is of another type, so a test should assert it
// before use.
TPdfPageOf PdfViewOf(TReportPage* page)
{
    TPdfPageOf result;
    result.Band = dynamic_cast<TReportBand*>(page->Child(0));
    result.View = result.Band ? dynamic_cast<TPDFPageView*>(result.Band->Child(0)) : nullptr;
    return result;
}

// The document may have no row for PDF files at all, which counts as zero files.
int StoredPdfFiles(TPreviewDoc& doc)
{
    TSFRowItem* files = doc.vf().FindPDFFiles();
    return files ? files->Count() : 0;
}

} // namespace

// ---- the plan and the proposal

TEST(DocPreviewPdf, EmbeddingPlanGroupsRunsOfOneOrientation)
{
    // `none` is a default QSizeF, which is invalid, and stands for a page without a page object.
    const QSizeF p(595, 842), l(842, 595), none;
    // An expected entry holds the landscape flag, the page list and the number of pages. An empty
    // list stands for the whole file, whether nothing was checked or all pages were. Runs are not
    // merged across a change of orientation: pages 1, 2 and 4 with page 2 landscape give three
    // entries, although 1 and 4 are both upright. A page without a size does not break the run
    // around it and still counts, so 1 to 3 stays "1-3" with 3 pages.
    struct Case {
        const char* Name;
        std::vector<QSizeF> Sizes;
        QList<int> Checked;
        bool AllPortrait;
        std::vector<TPdfEmbedPage> Expected;
    } cases[] = {
        {"some pages upright", {p, p, p, p, p, p, p}, {1, 2, 5, 6, 7}, true, {{false, "1-2,5-7", 5}}},
        {"all, mixed, kept as they are", {p, p, p, l, l}, {}, false, {{false, "1-3", 3}, {true, "4-5", 2}}},
        {"all, mixed, turned upright", {p, p, p, l, l}, {}, true, {{false, "", 5}}},
        {"all landscape", {l, l}, {}, false, {{true, "", 2}}},
        {"single pages", {p, p, p, p, p, p, p, p, p, p}, {2, 7}, true, {{false, "2,7", 2}}},
        {"some, mixed", {p, l, l, p}, {1, 2, 4}, false, {{false, "1", 1}, {true, "2", 1}, {false, "4", 1}}},
        {"a page without page object is skipped", {p, none, p}, {1, 2, 3}, false, {{false, "", 3}}},
        {"skipped inside a run", {p, none, p, p}, {1, 2, 3}, true, {{false, "1-3", 3}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlanPdfEmbedPages(c.Sizes, c.Checked, c.AllPortrait, 96.0 / 72), c.Expected) << c.Name;
}

TEST(DocPreviewPdf, ConvertIsProposedForFewPagesOfALargeFile)
{
    // The size is shared out over the checked pages, not over all pages of the file. Two checked
    // pages put the limit at 2 * 102400 = 204800 bytes: that size still embeds, and 204801
    // converts. With ten pages as the divisor the fourth case would come to about 20 KB a page and
    // embed.
    struct Case {
        int Checked, Pages;
        int64_t Size;
        bool Convert;
    } cases[] = {
        {2, 10, 50 << 20, true},
        {10, 10, 50 << 20, false}, // every page: embed
        {2, 10, 2 * 102400, false}, // exactly 100 KB a page is not more
        {2, 10, 2 * 102400 + 1, true},
        {0, 0, 1 << 30, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProposeConvertPdf(c.Checked, c.Pages, c.Size), c.Convert) << c.Checked << "/" << c.Pages;
}

TEST(DocPreviewPdf, OptionDialogProposesByTheChosenPagesOfA50MBFile)
{
    TPreviewDoc doc(kDict);
    TFraDocPreview& frame = OpenOnePage(doc);
    // The padding alone brings the file to 50 MB, so two chosen pages come to about 25 MB each,
    // far above the 100 KB limit.
    doc.fs.setContent(kPdf, Padded(MakePdf(QList<bool>(10, false)), 50u << 20));

    TOptionAnswer seen;
    // The answers are used in the order they are queued: first the page list, then the options.
    doc.dialogs.ModalActions.push_back(CheckAndOk(PageCaptions({2, 7})));
    doc.dialogs.ModalActions.push_back([&](QDialog& dialog) {
        // The helper presses OK and the reject follows it. The later result counts, so the
        // proposals are recorded and the insertion is still called off.
        AnswerOptions(false, true, &seen, QStringLiteral("preview/pdf_option_dialog"))(dialog);
        dialog.reject();
    });
    EXPECT_EQ(frame.InsertPdfPagesAt(1, kPdf), 0);
    EXPECT_TRUE(seen.SawConvert);
    EXPECT_TRUE(seen.SawAllPortrait);
    EXPECT_FALSE(seen.SawZip); // the convert button hides the compression

    // With all ten pages chosen, embedding is proposed however large the file is.
    doc.dialogs.ModalActions.push_back(CheckAndOk(PageCaptions({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})));
    doc.dialogs.ModalActions.push_back([&](QDialog& dialog) {
        seen.SawConvert = dialog.findChild<TFraInsertPdfOption*>()->rbConvertImage->isChecked();
        dialog.reject();
    });
    EXPECT_EQ(frame.InsertPdfPagesAt(1, kPdf), 0);
    // SawConvert was left true by the first round, so false here also shows that the second action
    // ran.
    EXPECT_FALSE(seen.SawConvert);
    EXPECT_EQ(frame.Report().PageCount(), 1); // cancelled: nothing changed
    EXPECT_EQ(StoredPdfFiles(doc), 0);
}

// ---- embedding

TEST(DocPreviewPdf, EmbeddedPagesShowChosenRunsAndAreStoredOnce)
{
    TPreviewDoc doc(kDict);
    TFraDocPreview& frame = OpenOnePage(doc);
    const QByteArray pdf = Portrait(7);
    doc.fs.setContent(kPdf, pdf);

    TCheckAnswer pages;
    doc.dialogs.ModalActions.push_back(CheckAndOk(PageCaptions({1, 2, 5, 6, 7}), &pages));
    doc.dialogs.ModalActions.push_back(AnswerOptions(false, true));
    // The result counts template pages, not PDF pages: five chosen pages of one orientation share
    // a single template page.
    EXPECT_EQ(frame.InsertPdfPagesAt(1, kPdf), 1);
    EXPECT_EQ(pages.Title, QStringLiteral("选择PDF文档中的页面"));
    EXPECT_EQ(pages.Checked, pages.Items); // all pages checked at first
    ASSERT_EQ(frame.Report().PageCount(), 2);
    const TPdfPageOf made = PdfViewOf(frame.Report().Page(1));
    ASSERT_TRUE(made.View);
    // The stored file goes by the MD5 of its original bytes, which is how the same file is
    // recognised when it is inserted again.
    const QString key = MD5OfBytes(pdf);
    EXPECT_EQ(made.View->PDFFile, key);
    EXPECT_EQ(made.View->VisiblePageList(), QStringLiteral("1-2,5-7"));
    // One row for each chosen PDF page, so the single template page prints as five document pages.
    EXPECT_EQ(made.Band->RowCount, 5);
    EXPECT_FALSE(made.Band->AllowSplit);
    EXPECT_EQ(frame.Report().Page(1)->LeftMargin, 0);
    // The text page and the five PDF pages.
    EXPECT_EQ(frame.DocPageCount(), 6);
    EXPECT_EQ(frame.DocPageNo(), 2); // the first inserted page is shown
    // Index 5 is the sixth document page. It shows the last entry of "1-2,5-7", so the view
    // follows the list and does not count on from its first page.
    EXPECT_EQ(frame.Pages().Pages[5].Objects.at(0).PageNo, 7);
    EXPECT_EQ(StoredPdfFiles(doc), 1);
    // Without the zip option the file is stored byte for byte.
    EXPECT_EQ(doc.vf().ReadFileData(key)->data(), pdf);
    frame.Preview()->SetZoom(0.25);
    testsupport::SaveScreenshot(frame, QStringLiteral("preview/pdf_inserted_pages"));

    // The same file again: no options, nothing stored again, embedded upright.
    doc.dialogs.ModalTitles.clear();
    // Just the page list is answered this time. The options are not asked again for a file that is
    // already stored.
    doc.dialogs.ModalActions.push_back(CheckAndOk(PageCaptions({3})));
    EXPECT_EQ(frame.InsertPdfPagesAt(0, kPdf), 1);
    EXPECT_FALSE(doc.dialogs.ModalTitles.contains(kOptionTitle));
    EXPECT_EQ(StoredPdfFiles(doc), 1);
    // Both views share one page set, since they refer to the same stored file.
    EXPECT_EQ(frame.PdfPageSets().size(), 1u);
    EXPECT_EQ(PdfViewOf(frame.Report().Page(0)).View->VisiblePageList(), QStringLiteral("3"));

    // Reopened, the pages come from the stored file.
    doc.frame.reset();
    TFraDocPreview& again = doc.Open();
    // One page for the second insertion, the text page and the five pages of the first insertion.
    ASSERT_EQ(again.DocPageCount(), 7);
    EXPECT_TRUE(again.Pages().Pages[0].Objects.at(0).PageSet);
}

TEST(DocPreviewPdf, MixedFileKeepsOrientationsAsTwoPagesInOrder)
{
    TPreviewDoc doc(kDict);
    TFraDocPreview& frame = OpenOnePage(doc);
    doc.fs.setContent(kPdf, MakePdf({false, false, false, true, true}));
    doc.dialogs.ModalActions.push_back(CheckAndOk(PageCaptions({1, 2, 3, 4, 5})));
    doc.dialogs.ModalActions.push_back(AnswerOptions(false, false));
    // Two runs of different orientation need two template pages, because a template page has one
    // orientation.
    EXPECT_EQ(frame.InsertPdfPagesAt(1, kPdf), 2);
    ASSERT_EQ(frame.Report().PageCount(), 3);
    struct Expect {
        int Orientation;
        const char* List;
        int Rows;
    } expected[] = {{roPortrait, "1-3", 3}, {roLandscape, "4-5", 2}};
    // Template page 0 is the text page, so the inserted ones start at index 1, in the order of the
    // file.
    for (int i = 0; i < 2; ++i) {
        TReportPage* page = frame.Report().Page(1 + i);
        EXPECT_EQ(page->Orientation, expected[i].Orientation);
        EXPECT_EQ(PdfViewOf(page).View->VisiblePageList(), QString::fromUtf8(expected[i].List));
        EXPECT_EQ(PdfViewOf(page).Band->RowCount, expected[i].Rows);
    }
    EXPECT_EQ(frame.DocPageCount(), 6);
    // Index 4 is the fifth document page: after the text page and three upright pages comes the
    // first landscape one.
    EXPECT_GT(frame.Pages().Pages[4].WidthMM, frame.Pages().Pages[4].HeightMM);
}

// ---- converting

TEST(DocPreviewPdf, LandscapePageConvertedUprightIsTurnedIntoAPortraitPicture)
{
    TPreviewDoc doc(kDict);
    TFraDocPreview& frame = OpenOnePage(doc);
    doc.fs.setContent(kPdf, MakePdf({false, true}));
    doc.dialogs.ModalActions.push_back(CheckAndOk(PageCaptions({2})));
    doc.dialogs.ModalActions.push_back(AnswerOptions(true, true));
    EXPECT_EQ(frame.InsertPdfPagesAt(1, kPdf), 1);
    ASSERT_EQ(frame.Report().PageCount(), 2);
    TReportPage* page = frame.Report().Page(1);
    EXPECT_EQ(page->Orientation, roPortrait);
    // A converted page carries its picture as the page background and has no band or view, unlike
    // an embedded one.
    EXPECT_EQ(page->ChildCount(), 0);
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(page->BackgroundPicture, "PNG"));
    EXPECT_GT(picture.height(), picture.width());
    // The black left quarter of the landscape page lies along the top once turned clockwise.
    EXPECT_LT(qGray(picture.pixel(picture.width() / 2, picture.height() / 10)), 64);
    // The samples lie at a tenth and at nine tenths of the height, inside and outside the black
    // quarter. A turn the other way would put the black at the bottom and fail both checks.
    EXPECT_GT(qGray(picture.pixel(picture.width() / 2, picture.height() * 9 / 10)), 192);
    EXPECT_EQ(StoredPdfFiles(doc), 0); // converted pages need no file
    EXPECT_TRUE(frame.PdfPageSets().empty());
    EXPECT_EQ(frame.DocPageCount(), 2);
}

// ---- deleting

TEST(DocPreviewPdf, DeletingTheOnlyFileEmptiesItsViewsAndDisablesTheAction)
{
    TPreviewDoc doc(kDict);
    TFraDocPreview& frame = OpenOnePage(doc);
    doc.fs.setContent(kPdf, Portrait(2));
    EXPECT_FALSE(frame.ActionDeletePdf()->isEnabled());
    doc.dialogs.ModalActions.push_back(CheckAndOk(PageCaptions({1, 2})));
    doc.dialogs.ModalActions.push_back(AnswerOptions(false, true));
    ASSERT_EQ(frame.InsertPdfPagesAt(1, kPdf), 1);
    // Called by hand so that the action's state is current before it is checked.
    frame.UpdatePdfActions();
    EXPECT_TRUE(frame.ActionDeletePdf()->isEnabled());

    TCheckAnswer seen;
    // Files are listed by a running number and the bare file name, without the folder of kPdf.
    doc.dialogs.ModalActions.push_back(CheckAndOk({QStringLiteral("1.附件.pdf")}, &seen));
    frame.DeletePdfFiles();
    EXPECT_EQ(seen.Title, QStringLiteral("选择要删除内嵌Pdf文件"));
    // Nothing is checked beforehand, unlike in the page list, so pressing OK at once deletes
    // nothing.
    EXPECT_TRUE(seen.Checked.isEmpty());
    // UpdatePdfActions() is not called again here, so the deletion itself has to leave the action
    // disabled.
    EXPECT_FALSE(frame.ActionDeletePdf()->isEnabled());
    EXPECT_EQ(StoredPdfFiles(doc), 0);
    EXPECT_EQ(frame.Report().PageCount(), 2); // the views stay in the template
    // The view still prints one page after its file is gone, with a hint in place of the pages.
    const TPreparedObject& view = frame.Pages().Pages[1].Objects.at(0);
    EXPECT_EQ(view.Kind, pkPageSet);
    EXPECT_FALSE(view.PageSet);
    EXPECT_EQ(view.EmptyHint, QStringLiteral("(请插入PDF文件)"));
}

// ---- refused files

TEST(DocPreviewPdf, UnusableFilesAreToldAndChangeNothing)
{
    // Make runs after the frame is open, because the size limit is set on the frame itself.
    struct Case {
        const char* Name;
        std::function<void(TPreviewDoc&)> Make;
        const char* MessagePart;
    } cases[] = {
        {"missing", [](TPreviewDoc&) {}, "无法读取PDF文档"},
        {"corrupt", [](TPreviewDoc& d) { d.fs.setContent(kPdf, "%PDF-1.4\n garbage \n%%EOF"); },
            "无法读取PDF文档"},
        {"encrypted", [](TPreviewDoc& d) { d.fs.setContent(kPdf, Encrypted(Portrait(1))); }, "加密"},
        {"empty", [](TPreviewDoc& d) { d.fs.setContent(kPdf, QByteArray()); }, "无法读取PDF文档"},
        {"no pages", [](TPreviewDoc& d) { d.fs.setContent(kPdf, WithoutPages(Portrait(1))); },
            "该PDF文档无可用页面"},
        {"too large",
            [](TPreviewDoc& d) {
                d.fs.setContent(kPdf, Portrait(1));
                // A limit low enough that even a one-page file exceeds it.
                d.frame->SetMaxPdfFileSize(100);
            },
            "过大"},
    };
    for (const Case& c : cases) {
        TPreviewDoc doc(kDict);
        TFraDocPreview& frame = OpenOnePage(doc);
        c.Make(doc);
        EXPECT_EQ(frame.InsertPdfPagesAt(1, kPdf), 0) << c.Name;
        // One refusal gives one message, not a second one from a later step.
        ASSERT_EQ(doc.dialogs.Messages.size(), 1u) << c.Name;
        EXPECT_TRUE(doc.dialogs.Messages[0].Text.contains(QString::fromUtf8(c.MessagePart)))
            << c.Name << " " << doc.dialogs.Messages[0].Text.toStdString();
        // The file is refused before the page list or the options are shown; no answers are queued
        // for them.
        EXPECT_TRUE(doc.dialogs.ModalTitles.isEmpty()) << c.Name;
        EXPECT_EQ(frame.Report().PageCount(), 1) << c.Name;
        EXPECT_EQ(StoredPdfFiles(doc), 0) << c.Name;
    }
}

TEST(DocPreviewPdf, AConversionFailingMidwayTakesItsPagesBack)
{
    TPreviewDoc doc(kDict);
    TFraDocPreview& frame = OpenOnePage(doc);
    // Page 1 converts well and page 2 fails, so there is already a finished page to take back.
    doc.fs.setContent(kPdf, WithSpeckPage(Portrait(3), 2));
    doc.dialogs.ModalActions.push_back(CheckAndOk(PageCaptions({1, 2, 3})));
    doc.dialogs.ModalActions.push_back(AnswerOptions(true, true));
    EXPECT_EQ(frame.InsertPdfPagesAt(1, kPdf), 0);
    ASSERT_EQ(doc.dialogs.Messages.size(), 1u);
    EXPECT_TRUE(doc.dialogs.Messages[0].Text.contains(QStringLiteral("第2页")))
        << doc.dialogs.Messages[0].Text.toStdString();
    EXPECT_EQ(frame.Report().PageCount(), 1);
    EXPECT_EQ(frame.DocPageCount(), 1);
    // The template stored in the document is read back too: the half-done insertion must not
    // remain there even when the report in memory is right again.
    std::unique_ptr<QBuffer> stored = doc.vf().ReadFileData(DocTemplateCode);
    TReport report;
    LoadReportFromXml(report, stored->data());
    EXPECT_EQ(report.PageCount(), 1);
}

TEST(DocPreviewPdf, CompressedEmbeddingStoresTheFileSmallerUnderItsOwnKey)
{
    TPreviewDoc doc(kDict);
    TFraDocPreview& frame = OpenOnePage(doc);
    // A megabyte of one repeated letter, stored uncompressed, leaves plenty for the zip option to
    // gain.
    const QByteArray pdf = Padded(Portrait(2), 1u << 20);
    doc.fs.setContent(kPdf, pdf);
    doc.dialogs.ModalActions.push_back(CheckAndOk(PageCaptions({1, 2})));
    doc.dialogs.ModalActions.push_back([](QDialog& dialog) {
        auto* frame = dialog.findChild<TFraInsertPdfOption*>();
        // Both pages of the file are chosen, so embedding is the proposal and the zip box can be
        // used.
        EXPECT_FALSE(frame->rbConvertImage->isChecked());
        frame->ckbZip->setChecked(true);
        static_cast<ui::TFrmConfirm&>(dialog).btnOk()->click();
    });
    ASSERT_EQ(frame.InsertPdfPagesAt(1, kPdf), 1);
    // The key is taken from the bytes before compression. Otherwise the same file would not be
    // found again when it is inserted a second time.
    const QString key = MD5OfBytes(pdf);
    const QByteArray stored = doc.vf().ReadFileData(key)->data();
    EXPECT_LT(stored.size(), pdf.size() / 10);

    doc.frame.reset();
    TFraDocPreview& again = doc.Open();
    ASSERT_EQ(again.PdfPageSets().size(), 1u);
    // The compressed form must still open as the same two pages; with the text page that makes
    // three document pages.
    EXPECT_EQ(again.PdfPageSets()[0]->GetCount(), 2);
    EXPECT_EQ(again.DocPageCount(), 3);
}
