// Editing from the preview: memos bound to tables open the table editor, other memos the memo
// editor; check boxes edit their item's value through the value frames as one undo step;
// pictures and PDF views are replaced; a blank page is filled in the rich-text editor and shows
// the values of its expressions on the page, in the PDF and in the Word file; unsupported
// objects are told.
#include "doc_preview_dialogs.h"
#include "uFileHelpers.h"
#include "uFraConfirmMemo.h"
#include "uFraPages.h"
#include "uFraPictureEdit.h"
#include "uFraRichEdit.h"
#include "uFraRichEditAdv.h"
#include "uFraTableData.h"
#include "uFraValueFrames.h"
#include "uPdfPageView.h"
#include "uRtfReader.h"

#include <QBuffer>
#include <QImage>
#include <QInputMethodEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace previewdoc;

namespace {

// UneditableObjectsAreTold compares this with the whole message, so rewording the message in the
// program means changing it here too.
const QString kNotEditable = QStringLiteral("当前所选元素暂不支持编辑");

// YN and DJ take their values from the lists 是否 and 等级, and DEP is computed from YN: with YN at 是,
// "[YN]方" gives 是方. The order within 等级 matters, because OptionGroupWritesOnlyAChangedChoice picks
// buttons by index: 0 is 甲, 1 is 乙, 2 is 丙. TXT is given no value by OpenEditDoc, so a memo
// showing it prints only its label.
const QString kEditDict = QStringLiteral(R"(<模板><数据字典>
    <是否><条目 值="是"/><条目 值="否"/></是否>
    <等级><条目 值="甲"/><条目 值="乙"/><条目 值="丙"/></等级>
  </数据字典><正文><章节 名称="第一章">
    <项 数据项代码="YN" 子目名称="是否联合体" 是否枚举="是" 枚举类型="是否"/>
    <项 数据项代码="DJ" 子目名称="等级" 是否枚举="是" 枚举类型="等级"/>
    <项 数据项代码="DEP" 子目名称="联合" 表达式="[YN]方"/>
    <项 数据项代码="TXT" 子目名称="说明"/>
    <表 数据表代码="T" 子目名称="明细">
      <数据列>
        <列 数据列代码="K" 数据列名称="键" 数据类型="string"/>
        <列 数据列代码="N" 数据列名称="名称" 数据类型="string"/>
      </数据列>
    </表>
    <表 数据表代码="RO" 子目名称="参考表" 只读="是">
      <数据列><列 数据列代码="X" 数据列名称="内容" 数据类型="string"/></数据列>
    </表>
  </章节></正文></模板>)");

// The document of these tests: items with value lists, a dependent item, two tables.
struct TEditDoc : TPreviewDoc {
    // Captions of the transactions in the order they start. Opening the document leaves it empty,
    // so a test can compare the whole list to show that an edit made exactly one step, or none.
    QStringList Steps;
    TEditDoc()
        : TPreviewDoc(QString())
    {
        // The base class is given an empty dictionary, so the real one is put in the file system
        // here and loaded from there. The rows have to exist before default values and code
        // bindings can be made for them.
        fs.setContent(doctest::kTemplate, kEditDict.toUtf8());
        h->Data()->LoadFrom(doctest::kTemplate);
        h->LoadDefaultValues();
        h->BuildCodeRowsBinds();
        vf().sd.EnableLog = true;
        // The handler keeps this object's address, so a TEditDoc has to stay where it was
        // constructed; the tests hold it as a local variable.
        vf().sd.CmdMgr()->SetOnStartTrans([this](const QString& caption, void*) { Steps << caption; });
    }
};

// The expression decides whether the box is shown checked, while the tag holds the code of the
// item a double-click edits. The two are passed separately so that the template can also hold
// boxes where they disagree.
TReportCheckBoxView* AddTaggedBox(
    TReport& report, TReportBand* band, const QString& name, const QString& expr, const QString& tag)
{
    TReportCheckBoxView* box = AddCheckBox(report, band, expr, name);
    box->TagStr = tag;
    return box;
}

// Page 1: check boxes, texts, a picture and a line; page 2: a memo over table T; page 3: a PDF
// page view on a file that is not there.
void BuildEditTemplate(TReport& report)
{
    TReportPage* page = AddPage(report, QStringLiteral("P1"));
    TReportBand* band = AddBand(report, page, bkMasterData, 400);
    // CBYES and CBNO read the same item against opposite values, so one value of YN gives a
    // checked and an unchecked box at once.
    AddTaggedBox(report, band, QStringLiteral("CBYES"), QStringLiteral("<YN> = '是'"), QStringLiteral("YN"));
    AddTaggedBox(report, band, QStringLiteral("CBNO"), QStringLiteral("<YN> = '否'"), QStringLiteral("YN"));
    // DJ starts as 乙, so this box starts unchecked and becomes checked only when 甲 is chosen.
    AddTaggedBox(report, band, QStringLiteral("CBDJ"), QStringLiteral("<DJ> = '甲'"), QStringLiteral("DJ"));
    // Same expression as CBYES; only the tag is missing, so a refusal can come from nothing else.
    AddTaggedBox(report, band, QStringLiteral("CBUNTAGGED"), QStringLiteral("<YN> = '是'"), QString());
    AddTaggedBox(
        report, band, QStringLiteral("CBOTHER"), QStringLiteral("<DJ> = '甲'"), QStringLiteral("YN"));
    AddMemo(report, band, QStringLiteral("[DEP]"), QStringLiteral("MDEP"), 20);
    // MREF and MVAR differ only by the angle brackets, which is what decides between the table
    // editor and the memo editor.
    AddMemo(report, band, QStringLiteral("[T.\"N\"]"), QStringLiteral("MREF"), 40);
    AddMemo(report, band, QStringLiteral("[<T.\"N\">]"), QStringLiteral("MVAR"), 60);
    AddMemo(report, band, QStringLiteral("说明：[TXT]"), QStringLiteral("MTXT"), 80);
    AddMemo(report, band, QStringLiteral("[RO.\"X\"]"), QStringLiteral("MRO"), 100);
    auto* picture = static_cast<TReportPictureView*>(report.AddView(band, QStringLiteral("Picture")));
    report.Rename(picture, QStringLiteral("PIC"));
    picture->Top = 120;
    picture->Width = picture->Height = 50;
    auto* line = report.AddView(band, QStringLiteral("Line"));
    report.Rename(line, QStringLiteral("LINE"));

    TReportPage* tablePage = AddPage(report, QStringLiteral("P2"));
    TReportBand* rows = AddBand(report, tablePage, bkMasterData, 30, QStringLiteral("T"));
    // The memo has no text: its table and column are given by DataSetName and DataField alone, so
    // the double-click has to find them without parsing brackets.
    TReportMemoView* bound = AddMemo(report, rows, QString(), QStringLiteral("MBOUND"));
    bound->DataSetName = QStringLiteral("T");
    bound->DataField = QStringLiteral("N");

    TReportPage* pdfPage = AddPage(report, QStringLiteral("P3"));
    TReportBand* pdfBand = AddBand(report, pdfPage, bkMasterData, kPageBandHeight);
    auto* view = static_cast<TPDFPageView*>(report.AddView(pdfBand, QStringLiteral("PDFPageView")));
    report.Rename(view, QStringLiteral("PDFVIEW"));
    // No file is stored under this name, which makes the double-click ask for one. The page list
    // is set to "2" so that the test can see it emptied once a file is chosen.
    view->PDFFile = QStringLiteral("GONE");
    view->SetVisiblePageList(QStringLiteral("2"));
    view->Width = 300;
    view->Height = 400;
}

TFraDocPreview& OpenEditDoc(TEditDoc& doc)
{
    // Values and records go in before Open, so the pages are prepared with them.
    doc.Set(QStringLiteral("YN"), QStringLiteral("是"));
    doc.Set(QStringLiteral("DJ"), QStringLiteral("乙"));
    // DEP depends on YN, so it is recomputed after YN is set; the tests expect MDEP to read 是方
    // from the start.
    doc.h->UpdateRelatedCells(QStringLiteral("YN"));
    doc.AddRecord(QStringLiteral("T"), {QStringLiteral("K=1"), QStringLiteral("N=甲方")});
    // This report ends with the function. Tests reach template objects through frame.Report(),
    // never through pointers taken while building.
    TReport report;
    BuildEditTemplate(report);
    return doc.Open(report);
}

// The first prepared object made from the template object of that name.
TPreviewObjectRef RefOf(TFraDocPreview& frame, const QString& name)
{
    // Goes through the pages in order and stops at the first match. The result is a pair of
    // positions, valid only for the pages as now prepared, so the tests look it up again after
    // each edit. A name that is not found gives a default reference.
    const auto& pages = frame.Pages().Pages;
    for (size_t p = 0; p < pages.size(); ++p)
        for (size_t o = 0; o < pages[p].Objects.size(); ++o)
            if (pages[p].Objects[o].TemplateName == name)
                return {int(p), int(o)};
    return {};
}

// The name has to be on a prepared page, because the reference is used as an index without a
// check. The result refers into the frame's pages, so it is read at once and not kept across an
// edit.
const TPreparedObject& ObjectAt(TFraDocPreview& frame, const QString& name)
{
    const TPreviewObjectRef ref = RefOf(frame, name);
    return frame.Pages().Pages[size_t(ref.Page)].Objects[size_t(ref.Object)];
}

// The cast is unchecked: it holds only for dialogs that are a TFrmConfirm, as the editors opened
// in these tests are.
ui::TFrmConfirm& Host(QDialog& dialog)
{
    return static_cast<ui::TFrmConfirm&>(dialog);
}

// An unknown code gives an empty string, just as an empty value does, so compare the result with a
// text that is not empty.
QString Stored(TEditDoc& doc, const QString& code)
{
    TSFRowItem* row = doc.vf().FindPropRow(doc.vf().sd_StrProp_Code, code);
    return row ? doc.vf().GetValue(row) : QString();
}

// Chinese text arrives as an input method's commit, as typing through one does.
void CommitText(QWidget& target, const QString& text)
{
    // sendEvent delivers the event before it returns and does not take ownership, so the event can
    // live on the stack and the text is in place for the next call.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(&target, &commit);
}

// The template stored in the document, loaded.
std::unique_ptr<TReport> StoredTemplate(TPreviewDoc& doc)
{
    // Parses the stored bytes into a new report, which shows what was saved as opposed to what
    // frame.Report() holds in memory. The document must already contain a template. Objects found
    // in the report live only as long as the returned pointer.
    auto report = std::make_unique<TReport>();
    LoadReportFromXml(*report, doc.vf().ReadFileData(DocTemplateCode)->data());
    return report;
}

} // namespace

// The table is what stands between the opening bracket and the dot, and text around the brackets
// does not matter: 合计[T."N"]元 gives T and N just as the bare reference does.
TEST(DocPreviewEdit, MemoTextsReferringToTablesAreParsedByTheirBrackets)
{
    struct Case {
        const char* Text;
        bool Found;
        const char* Table;
        const char* Field;
    } cases[] = {
        {"[T.\"N\"]", true, "T", "N"}, {"合计[T.\"N\"]元", true, "T", "N"},
        {"[<T.\"N\">]", false, "", ""}, // a variable in angle brackets
        {"T.\"N\"", false, "", ""}, // no bracket
        {".\"N\"]", false, "", ""}, // the dot first
        {"[T.\"N\"", false, "", ""}, // no closing bracket
        {"[T.]", true, "T", "]"}, {"[.\"N\"]", false, "", ""}, // no table
    };
    for (const Case& c : cases) {
        QString table, field;
        EXPECT_EQ(ParseMemoTableRef(QString::fromUtf8(c.Text), table, field), c.Found) << c.Text;
        // The outputs are compared only on a hit; nothing here fixes what they hold after a miss.
        if (c.Found) {
            EXPECT_EQ(table, QString::fromUtf8(c.Table)) << c.Text;
            EXPECT_EQ(field, QString::fromUtf8(c.Field)) << c.Text;
        }
    }
}

TEST(DocPreviewEdit, BoundMemosOpenTheTableEditorAndOthersTheMemoEditor)
{
    TEditDoc doc;
    TFraDocPreview& frame = OpenEditDoc(doc);
    int valueEvents = 0;
    frame.OnValueChanged = [&](TFraDocPreview*) { ++valueEvents; };

    // Dataset and field: the table editor on that column; OK refreshes the document.
    QString defaultField;
    // Starts as false, so the later check also fails if the dialog never opened and the action
    // never ran.
    bool okOffered = false;
    // The dialog runs inside RespRptPreviewDblClick, so its answer has to be queued before the
    // call. The captured locals are filled by the time the call returns.
    doc.dialogs.ModalActions.push_back([&](QDialog& dialog) {
        defaultField = dialog.findChild<panes::TFraTableData*>()->DefaultFieldName();
        okOffered = Host(dialog).OkAvailable();
        Host(dialog).btnOk()->click();
    });
    // Taken before the edit. Only growth is checked, so the number of preparation passes an edit
    // takes stays free.
    const int prepared = frame.PrepareCount();
    EXPECT_TRUE(frame.RespRptPreviewDblClick(RefOf(frame, QStringLiteral("MBOUND"))));
    EXPECT_EQ(doc.dialogs.ModalTitles.value(0), QStringLiteral("明细"));
    EXPECT_EQ(defaultField, QStringLiteral("N"));
    EXPECT_TRUE(okOffered);
    EXPECT_GT(frame.PrepareCount(), prepared);
    EXPECT_EQ(valueEvents, 1);

    // "[T."N"]" opens the table; "[<T."N">]" the memo editor.
    struct Case {
        const char* Memo;
        const char* Title;
    } cases[] = {{"MREF", "明细"}, {"MVAR", "文本"}};
    // No answer is queued for these two, so nothing is confirmed and the call returns false. The
    // title alone tells which editor opened.
    for (const Case& c : cases) {
        // Titles pile up over the whole test, so the list is cleared before each comparison with a
        // single title.
        doc.dialogs.ModalTitles.clear();
        EXPECT_FALSE(frame.RespRptPreviewDblClick(RefOf(frame, QString::fromUtf8(c.Memo))));
        EXPECT_EQ(doc.dialogs.ModalTitles, QStringList {QString::fromUtf8(c.Title)}) << c.Memo;
    }

    // A read-only table is shown with only "关闭".
    doc.dialogs.ModalTitles.clear();
    QString closeText;
    // The action only reads the buttons. okOffered still holds true from the first dialog, so
    // false afterwards can only come from this one.
    doc.dialogs.ModalActions.push_back([&](QDialog& dialog) {
        okOffered = Host(dialog).OkAvailable();
        closeText = Host(dialog).btnCancel()->text();
    });
    EXPECT_FALSE(frame.RespRptPreviewDblClick(RefOf(frame, QStringLiteral("MRO"))));
    EXPECT_EQ(doc.dialogs.ModalTitles, QStringList {QStringLiteral("参考表")});
    EXPECT_FALSE(okOffered);
    EXPECT_EQ(closeText, QStringLiteral("关闭"));
}

TEST(DocPreviewEdit, MemoEditorWritesTheTemplateAndShowsTheTextAtOnce)
{
    TEditDoc doc;
    TFraDocPreview& frame = OpenEditDoc(doc);
    doc.dialogs.ModalActions.push_back([&](QDialog& dialog) {
        dialog.findChild<panes::TFraConfirmMemo*>()->mmo1->setPlainText(QStringLiteral("新说明"));
        // As in CheckAndOk, pending idle work runs between the change and the press on OK.
        TPreviewDoc::IdleAll();
        Host(dialog).btnOk()->click();
    });
    // One edit is checked in three places: the template in the frame, the text on the prepared
    // page and the template stored in the document. 新说明 has no brackets, so the template and the
    // page show the same text.
    EXPECT_TRUE(frame.RespRptPreviewDblClick(RefOf(frame, QStringLiteral("MTXT"))));
    EXPECT_EQ(doc.Steps, QStringList {QStringLiteral("编辑模板")});
    EXPECT_EQ(static_cast<TReportMemoView*>(frame.Report().FindObject(QStringLiteral("MTXT")))->Text,
        QStringLiteral("新说明"));
    EXPECT_EQ(ObjectAt(frame, QStringLiteral("MTXT")).Text, QStringLiteral("新说明"));
    EXPECT_EQ(static_cast<TReportMemoView*>(StoredTemplate(doc)->FindObject(QStringLiteral("MTXT")))->Text,
        QStringLiteral("新说明"));

    // Undone, the document holds the old template again and the preview takes it up.
    ASSERT_TRUE(doc.vf().sd.CmdMgr()->Undo());
    // Undo acts on the document, and this call brings the preview into line with it. It returns
    // true because the stored template had changed; the same call at the end of the test returns
    // false, as there is nothing new to take up.
    EXPECT_TRUE(frame.ReloadDocTemplate());
    EXPECT_EQ(static_cast<TReportMemoView*>(frame.Report().FindObject(QStringLiteral("MTXT")))->Text,
        QStringLiteral("说明：[TXT]"));
    // TXT has no value, so 说明：[TXT] leaves only the label on the page.
    EXPECT_EQ(ObjectAt(frame, QStringLiteral("MTXT")).Text, QStringLiteral("说明："));
    EXPECT_FALSE(frame.ReloadDocTemplate());
}

TEST(DocPreviewEdit, CheckBoxesEditTheirItemThroughTheFrameOfTheirState)
{
    TEditDoc doc;
    TFraDocPreview& frame = OpenEditDoc(doc);
    // Checks the starting state, since the later changes mean something only if the box was
    // checked and the dependent text was 是方.
    ASSERT_EQ(ObjectAt(frame, QStringLiteral("MDEP")).Text, QStringLiteral("是方"));
    ASSERT_TRUE(ObjectAt(frame, QStringLiteral("CBYES")).Checked);

    // 是 and a checked box: the simple frame; an unchecked box: the yes/no frame.
    struct Case {
        const char* Box;
        bool Simple;
    } cases[] = {{"CBYES", true}, {"CBNO", false}};
    for (const Case& c : cases) {
        bool simple = false, yesNo = false;
        QString title;
        // The action looks at the dialog and leaves without OK, so the double-click returns false.
        doc.dialogs.ModalActions.push_back([&](QDialog& dialog) {
            simple = dialog.findChild<ui::TFraCheckBox*>() != nullptr;
            yesNo = dialog.findChild<ui::TFraCheckBoxYesNo*>() != nullptr;
            title = dialog.windowTitle();
        });
        EXPECT_FALSE(frame.RespRptPreviewDblClick(RefOf(frame, QString::fromUtf8(c.Box))));
        // Each of the two frames is looked for separately, so a dialog holding both or neither
        // fails as well.
        EXPECT_EQ(simple, c.Simple) << c.Box;
        EXPECT_EQ(yesNo, !c.Simple) << c.Box;
        EXPECT_EQ(title, QStringLiteral("设置域代码【YN】"));
    }
    // Opening an editor and leaving it must not start a transaction.
    EXPECT_TRUE(doc.Steps.isEmpty());

    // Unticked and confirmed: the value, its flag, the box and the dependent item follow.
    doc.dialogs.ModalActions.push_back([&](QDialog& dialog) {
        dialog.findChild<ui::TFraCheckBox*>()->CheckBox1->setChecked(false);
        Host(dialog).btnOk()->click();
    });
    // Clearing the box in the simple frame writes 否 to YN. Then <YN> = '是' is false, so CBYES is
    // unchecked, and DEP's [YN]方 becomes 否方, all from one undo step.
    EXPECT_TRUE(frame.RespRptPreviewDblClick(RefOf(frame, QStringLiteral("CBYES"))));
    EXPECT_EQ(doc.Steps, QStringList {QStringLiteral("编辑数据项值")});
    EXPECT_EQ(Stored(doc, QStringLiteral("YN")), QStringLiteral("否"));
    TSFRowItem* row = doc.vf().FindPropRow(doc.vf().sd_StrProp_Code, QStringLiteral("YN"));
    EXPECT_TRUE(row->GetPropAsBoolean(doc.vf().sd_StrProp_AutoInputed));
    EXPECT_FALSE(ObjectAt(frame, QStringLiteral("CBYES")).Checked);
    EXPECT_EQ(ObjectAt(frame, QStringLiteral("MDEP")).Text, QStringLiteral("否方"));
}

TEST(DocPreviewEdit, OptionGroupWritesOnlyAChangedChoice)
{
    TEditDoc doc;
    TFraDocPreview& frame = OpenEditDoc(doc);
    // Opens the editor of CBDJ, presses the button at that index and OK, and returns what the
    // double-click returned, which tells whether anything was written.
    auto choose = [&](int index) {
        doc.dialogs.ModalActions.push_back([index](QDialog& dialog) {
            dialog.findChild<ui::TFraOptionGroup*>()->Buttons[index]->click();
            Host(dialog).btnOk()->click();
        });
        return frame.RespRptPreviewDblClick(RefOf(frame, QStringLiteral("CBDJ")));
    };
    // OK is pressed, yet the value equals the stored one, so the call returns false and no undo
    // step appears.
    EXPECT_FALSE(choose(1)); // 乙 again
    EXPECT_TRUE(doc.Steps.isEmpty());
    EXPECT_TRUE(choose(0));
    EXPECT_EQ(doc.Steps, QStringList {QStringLiteral("编辑数据项值")});
    EXPECT_EQ(Stored(doc, QStringLiteral("DJ")), QStringLiteral("甲"));
    EXPECT_TRUE(ObjectAt(frame, QStringLiteral("CBDJ")).Checked);
}

TEST(DocPreviewEdit, UneditableObjectsAreTold)
{
    TEditDoc doc;
    TFraDocPreview& frame = OpenEditDoc(doc);
    // A line; a box without a code; a box whose expression does not read its code.
    for (const char* name : {"LINE", "CBUNTAGGED", "CBOTHER"}) {
        // Cleared in each round, so the one message counted belongs to this object.
        doc.dialogs.Messages.clear();
        EXPECT_FALSE(frame.RespRptPreviewDblClick(RefOf(frame, QString::fromUtf8(name)))) << name;
        // Asserted and not merely expected, because the next line reads the first message.
        ASSERT_EQ(doc.dialogs.Messages.size(), 1u) << name;
        EXPECT_EQ(doc.dialogs.Messages[0].Text, kNotEditable) << name;
    }
    // None of the three opened an editor before the message.
    EXPECT_TRUE(doc.dialogs.ModalTitles.isEmpty());
    // A reference to no object is refused too; for this case only the return value is checked.
    EXPECT_FALSE(frame.RespRptPreviewDblClick(TPreviewObjectRef {}));
}

TEST(DocPreviewEdit, NewPictureSurvivesCloseAndReopen)
{
    TEditDoc doc;
    TFraDocPreview& frame = OpenEditDoc(doc);
    // A real PNG is encoded in memory, because its exact bytes are followed from the file through
    // the editor and the page to the reopened document.
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    doc.fs.setContent(QStringLiteral("/t/红.png"), png);
    doc.fs.setContent(QStringLiteral("/t/坏.png"), "not a picture");

    doc.dialogs.ModalActions.push_back([&](QDialog& dialog) {
        auto* editor = dialog.findChild<TFraPictureEdit*>();
        EXPECT_TRUE(editor->LoadFromFile(QStringLiteral("/t/红.png")));
        // An unreadable file is told and keeps the picture.
        EXPECT_FALSE(editor->LoadFromFile(QStringLiteral("/t/坏.png")));
        // The editor hands on the bytes of the file as they were, not a picture encoded again.
        EXPECT_EQ(editor->Picture(), png);
        testsupport::SaveScreenshot(dialog, QStringLiteral("preview/picture_editor"));
        Host(dialog).btnOk()->click();
    });
    EXPECT_TRUE(frame.RespRptPreviewDblClick(RefOf(frame, QStringLiteral("PIC"))));
    // The single message is the one about 坏.png; confirming the dialog adds none.
    EXPECT_EQ(doc.dialogs.Messages.size(), 1u);
    EXPECT_EQ(ObjectAt(frame, QStringLiteral("PIC")).Picture, png);

    // The frame is destroyed first, so the new one can only show what the document holds. The
    // reference `frame` is invalid from here on, and the test continues with `again`.
    doc.frame.reset();
    TFraDocPreview& again = doc.Open();
    EXPECT_EQ(
        static_cast<TReportPictureView*>(again.Report().FindObject(QStringLiteral("PIC")))->PictureData, png);
}

TEST(DocPreviewEdit, PdfViewOfAMissingFileIsBoundToAChosenFile)
{
    TEditDoc doc;
    TFraDocPreview& frame = OpenEditDoc(doc);
    QByteArray pdf;
    {
        // The inner block ends the painter first, then the writer and the buffer. The PDF is
        // complete only once the painter has ended, so the bytes must not be read inside the
        // block.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        // The writer begins with one page, so two more make three. That is the RowCount expected
        // below.
        writer.newPage();
        writer.newPage();
    }
    doc.fs.setContent(QStringLiteral("/t/证书.pdf"), pdf);
    // The view on the missing file takes one page and the chosen file takes three, hence the
    // expected growth by two.
    const int pages = frame.DocPageCount();
    doc.dialogs.FileAnswers.push_back([](ui::TFileRequest& request, QStringList& files) {
        EXPECT_EQ(request.Title, QStringLiteral("选择要插入的PDF文档"));
        files << QStringLiteral("/t/证书.pdf");
        return true;
    });
    EXPECT_TRUE(frame.RespRptPreviewDblClick(RefOf(frame, QStringLiteral("PDFVIEW"))));
    auto* view = static_cast<TPDFPageView*>(frame.Report().FindObject(QStringLiteral("PDFVIEW")));
    // The view refers to its file by the MD5 of the content and not by the path, and the same key
    // finds the bytes stored in the document.
    EXPECT_EQ(view->PDFFile, MD5OfBytes(pdf));
    // The old list "2" is dropped with the old file, so all pages of the new one are shown.
    EXPECT_TRUE(view->VisiblePageList().isEmpty());
    EXPECT_EQ(static_cast<TReportBand*>(view->Parent())->RowCount, 3);
    EXPECT_EQ(frame.DocPageCount(), pages + 2);
    const auto stored = doc.vf().ReadFileData(MD5OfBytes(pdf));
    ASSERT_NE(stored, nullptr) << "the chosen file is not stored";
    EXPECT_EQ(stored->data(), pdf);

    // A view whose file is there ignores the double-click.
    EXPECT_FALSE(frame.RespRptPreviewDblClick(RefOf(frame, QStringLiteral("PDFVIEW"))));
    // The one queued answer was used by the first double-click, and the count of requests below
    // shows that the second opened no file dialog.
    EXPECT_TRUE(doc.dialogs.FileAnswers.empty());
    EXPECT_EQ(doc.dialogs.FileRequests.size(), 1u);
}

// The clerk's road: a blank page after the cover, "工程名称：[A1]" typed into its formatted text,
// then the same value on the page, in the exported PDF and in the Word file, as the editor's own
// preview showed it; a failing expression is reported as a memo's is and shows its own text.
TEST(DocPreviewEdit, BlankPageFilledInTheRichEditorShowsItsValues)
{
    TPreviewDoc doc(kDict);
    doc.Set(QStringLiteral("A1"), QStringLiteral("城东快速路工程"));
    TReport report;
    AddMemo(report, AddBand(report, AddPage(report, QStringLiteral("P1")), bkMasterData, 100),
        QStringLiteral("封面"), QStringLiteral("M1"));
    TFraDocPreview& frame = doc.Open(report);
    // A disabled action ignores trigger(), so the action states are brought up to date first.
    frame.UpdatePageActions();
    frame.ActionAppendPage()->trigger();
    ASSERT_EQ(frame.DocPageCount(), 2);
    // The new view's name is not fixed by the test, so it is found by its kind on the second page.
    QString richName;
    for (const TPreparedObject& object : frame.Pages().Pages[1].Objects)
        if (object.Kind == pkRich)
            richName = object.TemplateName;
    ASSERT_FALSE(richName.isEmpty()) << "the blank page holds a rich-text view";
    // Looks the object up again on each call, since each edit prepares the pages anew, and reduces
    // its HTML to plain text so that formatting does not affect the comparison.
    const auto richText = [&] {
        QTextDocument shown;
        SetRichText(shown, ObjectAt(frame, richName).RichHtml);
        return shown.toPlainText();
    };

    QString editorPreview;
    doc.dialogs.ModalActions.push_back([&](QDialog& dialog) {
        auto* editor = dialog.findChild<TFraRichEditAdv*>();
        // A failure here leaves only the lambda. OK is then not pressed, and the assertion on the
        // double-click ends the test.
        ASSERT_NE(editor, nullptr);
        QTextEdit* edit = editor->RichTemplate()->Edit();
        CommitText(*edit, QStringLiteral("工程名称："));
        // Bold goes on after the label, so only [A1] is typed in bold and the value has to appear
        // in text of mixed formatting.
        editor->RichTemplate()->BoldB->click();
        QTest::keyClicks(edit, QStringLiteral("[A1]"));
        // The preview text is read only after its page is made active.
        editor->FraEdits()->SetActivePageText(TFraRichEditAdv::PreviewPageText());
        editorPreview = editor->RichPreview()->toPlainText();
        testsupport::SaveScreenshot(dialog, QStringLiteral("preview/rich_blank_page_editor"));
        Host(dialog).btnOk()->click();
    });
    ASSERT_TRUE(frame.RespRptPreviewDblClick(RefOf(frame, richName)));
    EXPECT_EQ(editorPreview, QStringLiteral("工程名称：城东快速路工程"));
    EXPECT_EQ(richText(), editorPreview);
    EXPECT_TRUE(frame.ErrorPanel()->isHidden());
    // Kept in a variable because `stored` points into this report.
    const std::unique_ptr<TReport> storedReport = StoredTemplate(doc);
    auto* stored = static_cast<TReportRichView*>(storedReport->FindObject(richName));
    ASSERT_NE(stored, nullptr);
    QTextDocument storedText;
    SetRichText(storedText, stored->RichText);
    EXPECT_EQ(storedText.toPlainText(), QStringLiteral("工程名称：[A1]"))
        << "the template keeps the expression";
    ASSERT_EQ(frame.DocPageNo(), 2);
    testsupport::SaveScreenshot(frame, QStringLiteral("preview/rich_blank_page_filled"));

    // What goes out carries the value.
    doc.fs.makeDirectories(QStringLiteral("/out"));
    ASSERT_TRUE(frame.ExportToPDFFile(QStringLiteral("/out/doc.pdf")));
    QBuffer pdf;
    // If the export wrote nothing, an empty array is read instead, and the test fails on the page
    // count.
    pdf.setData(doc.fs.content(QStringLiteral("/out/doc.pdf")).value_or(QByteArray()));
    pdf.open(QIODevice::ReadOnly);
    // Declared after the buffer and so destroyed before it: the reader needs its device for as
    // long as it lives.
    QPdfDocument reader;
    reader.load(&pdf);
    ASSERT_EQ(reader.pageCount(), 2);
    QString pdfText = reader.getAllText(1).text();
    // Text taken from a PDF can contain spaces and line breaks that come from the layout, so all
    // white space is removed before the search.
    pdfText.remove(QRegularExpression(QStringLiteral("\\s+")));
    EXPECT_TRUE(pdfText.contains(QStringLiteral("工程名称：城东快速路工程"))) << pdfText.toStdString();

    // The Word export asks three times: for the pages, for the file name and, once done, whether
    // to open the folder. Each answer is queued beforehand, and the last is No.
    doc.dialogs.ModalActions.push_back([](QDialog& dialog) { Host(dialog).btnOk()->click(); });
    doc.dialogs.FileAnswers.push_back([](ui::TFileRequest&, QStringList& files) {
        files = {QStringLiteral("/out/doc.doc")};
        return true;
    });
    doc.dialogs.MessageAnswers = {ui::mrNo};
    frame.ActionExportDoc()->trigger();
    const std::optional<QByteArray> rtf = doc.fs.content(QStringLiteral("/out/doc.doc"));
    ASSERT_TRUE(rtf && IsRtf(*rtf));
    QTextDocument word;
    ReadRtf(*rtf, word);
    EXPECT_TRUE(word.toPlainText().contains(QStringLiteral("工程名称：城东快速路工程")))
        << word.toPlainText().toStdString();
    EXPECT_FALSE(word.toPlainText().contains(QStringLiteral("[A1]")));

    // A failing expression: the error panel as for a memo, its own text on the page.
    doc.dialogs.ModalActions.push_back([&](QDialog& dialog) {
        QTextEdit* edit = dialog.findChild<TFraRichEditAdv*>()->RichTemplate()->Edit();
        // The text from the first edit is already there, so the cursor goes to its end before
        // typing.
        edit->moveCursor(QTextCursor::End);
        CommitText(*edit, QStringLiteral("，"));
        QTest::keyClicks(edit, QStringLiteral("[Unknown]"));
        Host(dialog).btnOk()->click();
    });
    ASSERT_TRUE(frame.RespRptPreviewDblClick(RefOf(frame, richName)));
    // A1 is still replaced although the other expression fails; [Unknown] appears without its
    // brackets.
    EXPECT_EQ(richText(), QStringLiteral("工程名称：城东快速路工程，Unknown"));
    EXPECT_FALSE(frame.ErrorPanel()->isHidden());
    EXPECT_TRUE(frame.ErrorPanelText().contains(richName + QStringLiteral("：未知的名称")))
        << frame.ErrorPanelText().toStdString();
    // The export prepares its own copy without the silent option: the failure reaches the caller,
    // as a memo's does, and nothing is written.
    EXPECT_THROW(frame.ExportToPDFFile(QStringLiteral("/out/again.pdf")), Exception);
    EXPECT_FALSE(doc.fs.exists(QStringLiteral("/out/again.pdf")));
}
