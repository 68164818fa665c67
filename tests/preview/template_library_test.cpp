// The preview's template library and designer run: the chooser and its preselection, names that
// become file names, saving to and cleaning the user library, template files exported and
// imported, and the designer run over a scripted designer.
#include "doc_preview_fixture.h"
#include "uDesktop.h"
#include "uFakeFileSystem.h"
#include "uFraCheckList.h"
#include "uFraValueFrames.h"
#include "uFrmConfirm.h"
#include "uWidgetTest.h"
#include "ui/dialog_test_helpers.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace previewdoc;

namespace {

// One template page per name, each with a page-filling band and a memo "M_<name>" showing the
// name (or `text` when given).
void Pages(TReport& report, const QStringList& names, const QString& text = {})
{
    // The memo's object name "M_" plus the page name is the key by which SetMemo and MemoOf find
    // it again, so page names must be unique within a report. The page-high band makes a template
    // page come out as one document page, which the page counts in the tests rely on.
    for (const QString& name : names) {
        TReportPage* page = AddPage(report, name);
        AddMemo(report, AddBand(report, page, bkMasterData, kPageBandHeight), text.isEmpty() ? name : text,
            QStringLiteral("M_") + name);
    }
}

// Serializes a throwaway report with the product's own XML writer, so the bytes can stand as an
// embedded template, a library file or an import source and be compared byte for byte later.
QByteArray TemplateBytes(const QStringList& names, const QString& text = {})
{
    TReport report;
    Pages(report, names, text);
    return SaveReportToXml(report);
}

// Names come in page order, so comparing the list checks the order of the pages as well as which
// ones exist.
QStringList PageNames(const TReport& report)
{
    QStringList names;
    for (int i = 0; i < report.PageCount(); ++i)
        names << report.Page(i)->Name();
    return names;
}

// Reads the template entry stored inside the document. A missing entry gives an empty array, so it
// looks the same as an entry without content.
QByteArray Embedded(TPreviewDoc& doc)
{
    std::unique_ptr<QBuffer> data = doc.vf().ReadFileData(DocTemplateCode);
    return data ? data->data() : QByteArray();
}

// Loads the bytes into a fresh report, so the answer comes from the stored file alone and not from
// what the frame holds in memory.
QStringList PagesOf(const QByteArray& bytes)
{
    TReport report;
    LoadReportFromXml(report, bytes);
    return PageNames(report);
}

// The cast is unchecked, so pass only dialogs hosted by TFrmConfirm. The scripted answers look up
// their inner frame first and then press OK through this host.
ui::TFrmConfirm& Host(QDialog& dialog)
{
    return static_cast<ui::TFrmConfirm&>(dialog);
}

// The document with its frame open on its own template (pages "A", "B") and the chooser hook
// cleared, so the library's chooser runs.
struct TLibraryDoc : TPreviewDoc {
    // The kind decides folder names, captions and file extensions: the tests see 投标 and TBDOC with
    // vfkTb, 招标 and ZBDOC with vfkZb.
    explicit TLibraryDoc(TValueFileKind kind = vfkTb)
        : TPreviewDoc(kDict, kind)
    {
        // Only the data root is made here. The user library folder below it is left out, so saving
        // has to create it unless AddUser or a test did so before.
        fs.makeDirectories(kMyData);
    }
    TFraDocPreview& OpenWith(const QStringList& pages = {QStringLiteral("A"), QStringLiteral("B")})
    {
        // The template has to be embedded before Open, because the frame takes it from the
        // document while opening.
        EmbedTemplate(TemplateBytes(pages));
        Open();
        frame->OnChooseTemplate = nullptr;
        return *frame;
    }
    void AddSystem(const QString& name, const QStringList& pages)
    {
        // Writes the template file alone and no list file, so the chooser has to find it by
        // listing the folder. The file name is the template's name and is independent of the page
        // names inside.
        fs.makeDirectories(SysFolder());
        fs.setContent(SysFolder() + name + QStringLiteral(".xml"), TemplateBytes(pages));
    }
    void AddUser(const QString& name, const QStringList& pages)
    {
        fs.makeDirectories(UserFolder());
        fs.setContent(UserFolder() + name + QStringLiteral(".xml"), TemplateBytes(pages));
    }
    void SetIni(const QString& text)
    {
        // The file is named after the document kind; for the default kind it is the 投标.ini that
        // one test removes again by its full path.
        fs.makeDirectories(kProgram + QStringLiteral("Jsb/NewFile"));
        fs.setContent(
            kProgram + QStringLiteral("Jsb/NewFile/") + KindWord() + QStringLiteral(".ini"), text.toUtf8());
    }
    // The optional is empty for a path without a file. Tests dereference it directly where the
    // file must exist, and check it first where its existence is what is being tested.
    std::optional<QByteArray> Content(const QString& path) const { return fs.content(path); }
    QStringList Messages() const
    {
        QStringList texts;
        // Texts keep the order in which the messages were shown, so an index tells which step
        // raised which message.
        for (const ui::TMessageRequest& request : dialogs.Messages)
            texts << request.Text;
        return texts;
    }
    // Answers the pick dialog: records its entries and preselection, then picks `choose` (-1: Escape).
    void Pick(int choose, QStringList* shown = nullptr, int* preselected = nullptr, const QString& shot = {})
    {
        // The action is queued and runs when the next modal dialog opens, so call this before the
        // step that opens it. The pointers are captured by value and written later, so their
        // targets must outlive that dialog.
        dialogs.ModalActions.push_back([=](QDialog& dialog) {
            auto* frame = dialog.findChild<ui::TFraConfirmStr*>();
            // A failed ASSERT leaves just this lambda, not the test, so the dialog then goes
            // without an answer and later checks may fail too.
            ASSERT_NE(frame, nullptr);
            // Entries are appended, so pass an empty list when comparing the whole content.
            if (shown)
                for (int i = 0; i < frame->cmb->count(); ++i)
                    *shown << frame->cmb->itemText(i);
            // The index must be read before setCurrentIndex below replaces it with the test's own
            // choice.
            if (preselected)
                *preselected = frame->cmb->currentIndex();
            // The opened drop-down is a window of its own and would be missing from the dialog's
            // picture, so it is saved separately with the suffix "_list".
            if (!shot.isEmpty()) {
                testsupport::SaveScreenshot(dialog, shot);
                frame->cmb->showPopup();
                testsupport::SaveScreenshot(*frame->cmb->view()->window(), shot + QStringLiteral("_list"));
                frame->cmb->hidePopup();
            }
            // Returning without pressing OK is what cancels the dialog. The entries and the
            // preselection have been recorded by then, so a cancelled pick can still check them.
            if (choose < 0)
                return;
            frame->cmb->setCurrentIndex(choose);
            uitest::Idle();
            Host(dialog).PressOk();
        });
    }
    // Answers the page-group list of an export: all groups come checked; the ones at `drop`
    // are unchecked before OK.
    void Groups(QList<int> drop = {}, QStringList* captions = nullptr)
    {
        // As with Pick, this is queued for the next modal dialog. The export shows the group list
        // before the file dialog, yet the two answers sit in separate queues, so tests may push
        // them in either order.
        dialogs.ModalActions.push_back([=](QDialog& dialog) {
            auto* list = dialog.findChild<ui::TFraCheckList*>();
            ASSERT_NE(list, nullptr);
            QListWidget* box = list->CheckListBox1;
            QStringList all;
            for (int i = 0; i < box->count(); ++i)
                all << box->item(i)->text();
            // Comparing the checked texts with all texts proves that every group starts checked,
            // so the rows in `drop` alone decide what is left out.
            EXPECT_EQ(ui::CheckedTexts(*box), all);
            if (captions)
                *captions = all;
            // Rows are zero-based positions in the list: with five groups, dropping 0, 2 and 3
            // leaves the second and the fifth.
            for (int row : drop)
                box->item(row)->setCheckState(Qt::Unchecked);
            uitest::Idle();
            Host(dialog).PressOk();
        });
    }
    // Answers the name dialog with `typed` (checking the proposal when given); with `refused`
    // the test expects the dialog to stay open.
    void Name(const QString& typed, const QString& proposed = {}, bool* stayedOpen = nullptr)
    {
        dialogs.ModalActions.push_back([=](QDialog& dialog) {
            auto* frame = dialog.findChild<ui::TFraConfirmStr*>();
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->Prompt(), QStringLiteral("模板名称="));
            // Null and empty differ here: the default QString() skips the check, while
            // QStringLiteral("") is not null and demands that the dialog propose an empty name.
            if (!proposed.isNull()) {
                EXPECT_EQ(frame->Value(), proposed);
            }
            frame->SetValue(typed);
            uitest::Idle();
            Host(dialog).PressOk();
            // Read straight after OK: an accepted dialog already has the result Accepted, while
            // one that refused the name or whose overwrite question got No does not. The action
            // then ends without another OK, so the refused dialog counts as cancelled.
            if (stayedOpen)
                *stayedOpen = dialog.result() != QDialog::Accepted;
        });
    }
};

} // namespace

// ---- the library on disk and the chooser

TEST(TemplateLibrary, PreselectionFollowsTheDocumentsNameThenTheDefault)
{
    // Three system names take the indexes 0 to 2, so the first user name in the cases below has
    // index 3.
    const QStringList sys {QStringLiteral("标准"), QStringLiteral("Fancy"), QStringLiteral("简洁")};
    // `expected` counts through the system names and then the user names. Document name "Fancy"
    // with user names "x" and "FANCY" gives 3 + 1 = 4, although the system's own "Fancy" sits at
    // 1. With "Mine" and "mine" the later match, 4, beats 3.
    struct Case {
        const char* name;
        QStringList user;
        QString current, defaultName;
        int expected;
    } cases[] = {
        {"no name: the default among the system names", {}, {}, QStringLiteral("简洁"), 2},
        {"no name, default unknown: the first entry", {}, {}, QStringLiteral("系统默认"), 0},
        {"the name found ignoring case", {}, QStringLiteral("fancy"), {}, 1},
        {"a user name equal ignoring case wins", {QStringLiteral("x"), QStringLiteral("FANCY")},
            QStringLiteral("Fancy"), {}, 4},
        {"the last of two user names wins", {QStringLiteral("Mine"), QStringLiteral("mine")},
            QStringLiteral("MINE"), {}, 4},
        {"a name found nowhere: the first entry", {QStringLiteral("Mine")}, QStringLiteral("gone"), {}, 0},
    };
    // The trace puts the case's name into a failure message, as the comparison itself would show
    // just two numbers.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TemplateChooserIndex(sys, c.user, c.current, c.defaultName), c.expected);
    }
    // With no entries there is no first one to fall back on, so the result is -1, which a combo
    // box takes as no selection.
    EXPECT_EQ(TemplateChooserIndex({}, {}, QStringLiteral("x"), QStringLiteral("y")), -1);
}

TEST(TemplateLibrary, ChooserListsTheFolderWithoutAListFileAndPreselectsTheIniDefault)
{
    TLibraryDoc doc(vfkZb);
    doc.AddSystem(QStringLiteral("一般"), {QStringLiteral("G1")});
    doc.AddSystem(QStringLiteral("完整"), {QStringLiteral("F1"), QStringLiteral("F2")});
    doc.AddUser(QStringLiteral("我的"), {QStringLiteral("U1")});
    // The default is deliberately the second entry, so a preselected index of 1 can't be mistaken
    // for the fallback to the first entry.
    doc.SetIni(QStringLiteral("[默认]\r\nPDF模板=完整\r\n"));
    TFraDocPreview& frame = doc.OpenWith();
    QStringList shown;
    int preselected = -1;
    doc.Pick(1, &shown, &preselected, QStringLiteral("template_chooser"));
    frame.ActionLoadTemplate()->trigger();

    // The folder's listing order (sorted), then the user's entries marked.
    EXPECT_EQ(
        shown, (QStringList {QStringLiteral("一般"), QStringLiteral("完整"), QStringLiteral("我的 [自]")}));
    // The document's template has no name yet, so the index comes from the ini: 完整 is the second
    // of the two system entries.
    EXPECT_EQ(preselected, 1);
    EXPECT_EQ(doc.dialogs.ModalTitles, QStringList {QStringLiteral("选择文档模板")});
    EXPECT_EQ(PageNames(frame.Report()), (QStringList {QStringLiteral("F1"), QStringLiteral("F2")}));
    EXPECT_EQ(frame.DocPageCount(), 2);
    EXPECT_EQ(frame.GetDocTemplateName(), QStringLiteral("完整"));
    // The document receives the file's exact bytes, not a report that was loaded and written
    // again.
    EXPECT_EQ(Embedded(doc), *doc.Content(doc.SysFolder() + QStringLiteral("完整.xml")));

    // Now the document's name decides; the user entry is taken from the user folder.
    doc.Pick(2, nullptr, &preselected);
    frame.ChooseTemplate();
    EXPECT_EQ(preselected, 1);
    EXPECT_EQ(PageNames(frame.Report()), QStringList {QStringLiteral("U1")});
    // The mark [自] belongs to the list's display text and must not end up in the template's name.
    EXPECT_EQ(frame.GetDocTemplateName(), QStringLiteral("我的"));
}

TEST(TemplateLibrary, AnIniWithAnEmptyKeyFallsBackToTheFirstEntry)
{
    TLibraryDoc doc;
    doc.AddSystem(QStringLiteral("甲"), {QStringLiteral("P")});
    doc.AddSystem(QStringLiteral("乙"), {QStringLiteral("P")});
    doc.SetIni(QStringLiteral("[默认]\r\nPDF模板=\r\n"));
    // An ini whose key is empty and, after the removal below, no ini at all both give the built-in
    // name 系统默认.
    EXPECT_EQ(DefaultTemplateName(doc.folders, vfkTb), QStringLiteral("系统默认"));
    doc.fs.remove(kProgram + QStringLiteral("Jsb/NewFile/投标.ini"));
    EXPECT_EQ(DefaultTemplateName(doc.folders, vfkTb), QStringLiteral("系统默认"));

    TFraDocPreview& frame = doc.OpenWith();
    int preselected = -1;
    doc.Pick(-1, nullptr, &preselected);
    frame.ChooseTemplate();
    // No entry is called 系统默认 here, so the preselection falls back to index 0. It is recorded even
    // though the pick itself is cancelled.
    EXPECT_EQ(preselected, 0);
    // Cancelled: nothing changed.
    EXPECT_EQ(PageNames(frame.Report()), (QStringList {QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(frame.GetDocTemplateName().isEmpty());
}

TEST(TemplateLibrary, AMissingOrBrokenTemplateFileChangesNothing)
{
    TLibraryDoc doc;
    doc.fs.makeDirectories(kProgram + QStringLiteral("Jsb/NewFile"));
    // With a list file present its lines supply the entries, so the chooser can offer "Gone"
    // although no such file exists. Index 0 is therefore the missing file and index 1 the one with
    // cut-off XML.
    doc.fs.setContent(kProgram + QStringLiteral("Jsb/NewFile/投标PDF模板库.txt"), "Gone\r\nBroken\r\n");
    doc.fs.makeDirectories(doc.SysFolder());
    doc.fs.setContent(doc.SysFolder() + QStringLiteral("Broken.xml"), "<report><page");
    TFraDocPreview& frame = doc.OpenWith();
    const QByteArray before = Embedded(doc);

    doc.Pick(0);
    frame.ChooseTemplate();
    doc.Pick(1);
    frame.ChooseTemplate();

    const QStringList messages = doc.Messages();
    // One message for each failed pick, in the order of the picks: first the missing file, then
    // the unreadable one.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], QStringLiteral("未找到此模板文件"));
    // Only the start is compared, which leaves room for details of the parse error after it.
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("模板文件不可识别或已损坏！")))
        << messages[1].toStdString();
    EXPECT_EQ(PageNames(frame.Report()), (QStringList {QStringLiteral("A"), QStringLiteral("B")}));
    // The embedded bytes are checked besides the report in memory, because a failed load could
    // spoil either one without the other.
    EXPECT_EQ(Embedded(doc), before);
    EXPECT_TRUE(frame.GetDocTemplateName().isEmpty());
}

// ---- names and the user library

TEST(TemplateLibrary, TemplateNamesThatCannotNameAFileAreRefused)
{
    // A non-empty hint means the name is refused. The samples cover both path separators, the two
    // dot names, a control character and characters that Windows forbids in file names.
    for (const QString& bad : {QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral(".."),
             QStringLiteral("."), QStringLiteral("x\ty"), QStringLiteral("a:b"), QStringLiteral("a?")})
        EXPECT_FALSE(TemplateNameHint(bad).isEmpty()) << bad.toStdString();
    // Dots are refused only when they make up the whole name "." or "..": "..a" and a dot in the
    // middle are fine, as are spaces, brackets and non-Latin letters.
    for (const QString& good :
        {QStringLiteral("招标 模板(1).v2"), QStringLiteral("..a"), QStringLiteral("A-B_C")})
        EXPECT_TRUE(TemplateNameHint(good).isEmpty()) << good.toStdString();

    TLibraryDoc doc;
    TFraDocPreview& frame = doc.OpenWith();
    bool stayedOpen = false;
    // The null proposal skips the check of the suggested name; what counts here is that the dialog
    // stays open after OK.
    doc.Name(QStringLiteral("../evil"), QString(), &stayedOpen);
    frame.SaveAsTemplate();
    EXPECT_TRUE(stayedOpen);
    // Both places a name with ".." could have climbed to are checked, besides the library listing
    // itself.
    EXPECT_FALSE(doc.fs.exists(kMyData + QStringLiteral("PDF模板/evil.xml")));
    EXPECT_FALSE(doc.fs.exists(kMyData + QStringLiteral("evil.xml")));
    EXPECT_TRUE(frame.CustomTemplateNames().isEmpty());
}

TEST(TemplateLibrary, SavingAsksOnlyBeforeOverwritingAnotherUserTemplate)
{
    TLibraryDoc doc;
    doc.AddUser(QStringLiteral("Other"), {QStringLiteral("O")});
    TFraDocPreview& frame = doc.OpenWith();
    const QString other = doc.UserFolder() + QStringLiteral("Other.xml");
    const QByteArray otherBefore = *doc.Content(other);

    // Another user's name: asked; No keeps the dialog open and writes nothing.
    bool stayedOpen = false;
    // The typed name differs from the stored "Other" in case alone and must still count as the
    // same template. The question quotes the name as typed.
    doc.Name(QStringLiteral("other"), QString(), &stayedOpen);
    doc.dialogs.MessageAnswers.push_back(ui::mrNo);
    frame.SaveAsTemplate();
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(doc.dialogs.Messages.size(), 1u);
    EXPECT_EQ(doc.dialogs.Messages[0].Text, QStringLiteral("模板[other]已经存在, 即将被覆盖，是否继续？"));
    EXPECT_EQ(doc.dialogs.Messages[0].Title, QStringLiteral("保存模板"));
    EXPECT_EQ(doc.dialogs.ModalTitles, QStringList {QStringLiteral("保存到模块库")});
    // Comparing the old bytes shows that the file is not touched before the question is answered.
    EXPECT_EQ(*doc.Content(other), otherBefore);

    // A new name: saved without a question, and it becomes the document's.
    doc.Name(QStringLiteral("新模板"), QStringLiteral(""));
    frame.SaveAsTemplate();
    // The count stays at the one message from the first part, which proves that no question was
    // asked. The document had no template name, so the dialog had to propose an empty one.
    EXPECT_EQ(doc.dialogs.Messages.size(), 1u);
    EXPECT_EQ(frame.GetDocTemplateName(), QStringLiteral("新模板"));
    EXPECT_EQ(PagesOf(*doc.Content(doc.UserFolder() + QStringLiteral("新模板.xml"))),
        (QStringList {QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(frame.CustomTemplateNames(), (QStringList {QStringLiteral("Other"), QStringLiteral("新模板")}));

    // Keeping the document's own name: no question, the file replaced.
    doc.Name(QStringLiteral("新模板"), QStringLiteral("新模板"));
    frame.SaveAsTemplate();
    // The dialog now proposes the name set by the previous save, and that template may be replaced
    // without asking, so the message count is still one.
    EXPECT_EQ(doc.dialogs.Messages.size(), 1u);
}

TEST(TemplateLibrary, SavingWhereTheUserFolderCannotBeMadeSaysSoAndWritesNothing)
{
    TLibraryDoc doc;
    TFraDocPreview& frame = doc.OpenWith();
    // Made read-only after opening, so that the failure falls on creating the user folder and not
    // on setting up the document.
    doc.fs.setReadOnly(kMyData);
    doc.Name(QStringLiteral("新模板"));
    QAction* save = nullptr;
    // The save is started through the menu entry, found by its caption, so the test also covers
    // how the action reports an error to the user.
    for (QAction* action : frame.PopupMenu()->actions())
        if (action->text() == QStringLiteral("保存到模板库"))
            save = action;
    ASSERT_NE(save, nullptr);
    save->trigger();
    ASSERT_EQ(doc.dialogs.Messages.size(), 1u);
    EXPECT_TRUE(doc.dialogs.Messages[0].Text.contains(QStringLiteral("创建目录失败")))
        << doc.dialogs.Messages[0].Text.toStdString();
    EXPECT_FALSE(doc.fs.exists(doc.UserFolder() + QStringLiteral("新模板.xml")));
}

TEST(TemplateLibrary, CleaningTheLibraryDeletesOnlyTheCheckedTemplates)
{
    TLibraryDoc doc;
    TFraDocPreview& frame = doc.OpenWith();
    // With an empty library there is just the message and no dialog: no action is queued here, and
    // the title list at the end holds a single entry, from the second call.
    frame.DeleteTemplates();
    EXPECT_EQ(doc.Messages(), QStringList {QStringLiteral("自定义模板库为空")});

    doc.AddUser(QStringLiteral("甲"), {QStringLiteral("P")});
    doc.AddUser(QStringLiteral("乙"), {QStringLiteral("P")});
    doc.dialogs.ModalActions.push_back([](QDialog& dialog) {
        auto* list = dialog.findChild<ui::TFraCheckList*>();
        ASSERT_NE(list, nullptr);
        QListWidget* box = list->CheckListBox1;
        ASSERT_EQ(box->count(), 2);
        // The list is sorted and not in order of creation: 乙 (U+4E59) comes before 甲 (U+7532), so
        // 甲 is row 1 although it was added first.
        EXPECT_EQ(box->item(1)->text(), QStringLiteral("甲"));
        // Unlike the export's list, this one starts with nothing checked, and OK stays unavailable
        // until a row is checked, so an absent-minded OK deletes nothing.
        EXPECT_EQ(ui::CheckedTexts(*box), QStringList {});
        uitest::Idle();
        EXPECT_FALSE(Host(dialog).OkAvailable());
        box->item(1)->setCheckState(Qt::Checked);
        uitest::Idle();
        Host(dialog).PressOk();
    });
    frame.DeleteTemplates();
    EXPECT_EQ(doc.dialogs.ModalTitles, QStringList {QStringLiteral("选择要删除的自定义模板")});
    EXPECT_EQ(frame.CustomTemplateNames(), QStringList {QStringLiteral("乙")});
}

// ---- template files

TEST(TemplateLibrary, ExportWritesTheTemplateAndAsksBeforeOverwriting)
{
    TLibraryDoc doc(vfkZb);
    // Records requests to the desktop, so the test can check that the folder would be shown
    // without opening a real file manager.
    platform::gui::RecordingDesktop desktop;
    TFraDocPreview& frame = doc.OpenWith();
    frame.SetDocTemplateName(QStringLiteral("招标标准"));
    const QString target = QStringLiteral("/t/out.ZBDOC");
    // Stands in for the file dialog: it checks the request, puts the chosen path into `files` and
    // returns true for accepted. It captures by reference, so `target` must live until the export
    // runs.
    doc.dialogs.FileAnswers.push_back([&](ui::TFileRequest& request, QStringList& files) {
        EXPECT_TRUE(request.Save);
        EXPECT_EQ(request.Title, QStringLiteral("导出招标工程文档模板"));
        EXPECT_EQ(request.Filter, QStringLiteral("招标工程文档模板文件 (*.ZBDOC)"));
        EXPECT_EQ(request.DefExt, QStringLiteral("ZBDOC"));
        EXPECT_EQ(request.FileName, QStringLiteral("招标标准"));
        files = {target};
        return true;
    });
    // Answers the question after the export whether to open the folder; no overwrite question
    // comes first, since the target doesn't exist yet.
    doc.dialogs.MessageAnswers.push_back(ui::mrYes);
    doc.Groups();
    frame.ExportTemplate();
    EXPECT_EQ(doc.dialogs.ModalTitles, QStringList {QStringLiteral("选择要导出的页")});
    ASSERT_TRUE(doc.Content(target));
    EXPECT_EQ(PagesOf(*doc.Content(target)), (QStringList {QStringLiteral("A"), QStringLiteral("B")}));
    ASSERT_EQ(doc.dialogs.Messages.size(), 1u);
    EXPECT_EQ(doc.dialogs.Messages[0].Text, QStringLiteral("导出成功，是否立即打开所在目录？"));
    EXPECT_EQ(doc.dialogs.Messages[0].Title, QStringLiteral("导出招标工程文档模板"));
    ASSERT_EQ(desktop.requests.size(), 1u);
    // The request names the exported file itself, not its folder, so that the file manager can
    // point at it.
    EXPECT_EQ(desktop.requests[0],
        (platform::gui::RecordingDesktop::Request {
            platform::gui::RecordingDesktop::Kind::ShowInFileManager, target}));

    // Over an existing file: Cancel leaves it byte-identical.
    doc.fs.setContent(target, "old bytes");
    doc.dialogs.FileAnswers.push_back([&](ui::TFileRequest&, QStringList& files) {
        files = {target};
        return true;
    });
    doc.dialogs.MessageAnswers.push_back(ui::mrCancel);
    doc.Groups();
    frame.ExportTemplate();
    ASSERT_EQ(doc.dialogs.Messages.size(), 2u);
    EXPECT_EQ(doc.dialogs.Messages[1].Text,
        QStringLiteral("选定的模板文件名称已经存在，即将被覆盖，是否继续？\n") + target);
    // The low four bits of the flags hold the button set, so the mask leaves out the icon and the
    // other bits.
    EXPECT_EQ(doc.dialogs.Messages[1].Flags & 0xF, unsigned(ui::MB_OKCANCEL));
    EXPECT_EQ(*doc.Content(target), QByteArray("old bytes"));

    // A failing write over it: the old file stays, the error is shown, no success asked.
    doc.dialogs.FileAnswers.push_back([&](ui::TFileRequest&, QStringList& files) {
        files = {target};
        return true;
    });
    // This OK agrees to the overwriting, so the export gets as far as the write that is set to
    // fail.
    doc.dialogs.MessageAnswers.push_back(ui::mrOk);
    // Set after the test's own setContent calls, so the first write to fail is the export's.
    doc.fs.failWriteAt(1, platform::FakeFileSystem::WriteFault::NoSpace);
    doc.Groups();
    for (QAction* action : frame.PopupMenu()->actions())
        if (action->text() == QStringLiteral("导出模板文件"))
            action->trigger();
    EXPECT_EQ(*doc.Content(target), QByteArray("old bytes"));
    // Two messages came from the earlier exports; the overwrite question and the error make four.
    // A success question would have been a fifth.
    ASSERT_EQ(doc.dialogs.Messages.size(), 4u);
    // The next four bits hold the icon, which sets an error apart from a question.
    EXPECT_EQ(doc.dialogs.Messages[3].Flags & 0xF0, unsigned(ui::MB_ICONERROR));
}

TEST(TemplateLibrary, ExportOfChosenPageGroupsWritesOnlyTheirTemplatePages)
{
    TLibraryDoc doc;
    const QStringList pages {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3"),
        QStringLiteral("P4"), QStringLiteral("P5")};
    TFraDocPreview& frame = doc.OpenWith(pages);
    // Establishes one document page for each template page, without which the rows unchecked below
    // would not match the template pages one to one.
    ASSERT_EQ(frame.DocPageCount(), 5);
    const QString target = QStringLiteral("/t/two.TBDOC");
    doc.dialogs.FileAnswers.push_back([&](ui::TFileRequest&, QStringList& files) {
        files = {target};
        return true;
    });
    QStringList captions;
    // Unchecking rows 0, 2 and 3 removes P1, P3 and P4, which leaves P2 and P5 for the file.
    doc.Groups({0, 2, 3}, &captions);
    frame.ExportTemplate();
    EXPECT_EQ(captions.size(), 5);
    ASSERT_TRUE(doc.Content(target));
    EXPECT_EQ(PagesOf(*doc.Content(target)), (QStringList {QStringLiteral("P2"), QStringLiteral("P5")}));
    // The document keeps its whole template.
    EXPECT_EQ(PageNames(frame.Report()), pages);

    // Cancelled at the group list: no file asked for, nothing written.
    doc.fs.remove(target);
    // No answer is queued for the group list this time, so the dialog ends as cancelled.
    frame.ExportTemplate();
    EXPECT_TRUE(doc.dialogs.FileAnswers.empty());
    // The one recorded request is from the first export, so the cancelled run did not reach the
    // file dialog.
    EXPECT_EQ(doc.dialogs.FileRequests.size(), 1u);
    EXPECT_FALSE(doc.fs.exists(target));
}

TEST(TemplateLibrary, ImportCopiesTheFileIntoTheLibraryAndMakesItTheDocumentsTemplate)
{
    TLibraryDoc doc;
    TFraDocPreview& frame = doc.OpenWith();
    // The name has a dot of its own, to show that only the last extension is cut off: 外来.v2.TBDOC
    // is proposed as 外来.v2.
    const QString source = QStringLiteral("/t/外来.v2.TBDOC");
    const QByteArray bytes
        = TemplateBytes({QStringLiteral("X1"), QStringLiteral("X2"), QStringLiteral("X3")});
    doc.fs.setContent(source, bytes);
    doc.dialogs.FileAnswers.push_back([&](ui::TFileRequest& request, QStringList& files) {
        EXPECT_FALSE(request.Save);
        EXPECT_EQ(request.Title, QStringLiteral("导入投标工程文档模板"));
        EXPECT_EQ(request.Filter, QStringLiteral("投标工程文档模板文件 (*.TBDOC)"));
        files = {source};
        return true;
    });
    doc.Name(QStringLiteral("外来.v2"), QStringLiteral("外来.v2"));
    const int eventsBefore = doc.pageChangedEvents;
    frame.ImportTemplate();
    EXPECT_EQ(doc.dialogs.ModalTitles, QStringList {QStringLiteral("导入为")});
    // The library file and the embedded template both equal the source byte for byte, so importing
    // copies the file and does not write the loaded report anew.
    EXPECT_EQ(*doc.Content(doc.UserFolder() + QStringLiteral("外来.v2.xml")), bytes);
    EXPECT_EQ(Embedded(doc), bytes);
    EXPECT_EQ(frame.GetDocTemplateName(), QStringLiteral("外来.v2"));
    EXPECT_EQ(frame.DocPageCount(), 3);
    // Asks for at least one more event and not an exact number, since loading a template may
    // announce page changes more than once.
    EXPECT_GT(doc.pageChangedEvents, eventsBefore);
}

TEST(TemplateLibrary, ImportRefusesWhatIsNoTemplateAndSaysWhenTheCopyFails)
{
    // The first two cases must fail while the file is being checked, the third on writing the
    // copy. `failCopy` therefore also tells whether the name dialog is reached.
    struct Case {
        const char* name;
        QByteArray content;
        bool failCopy;
        QString messageStart;
    } cases[] = {
        {"malformed XML", "<report><page", false, QStringLiteral("模板文件不可识别或已损坏！")},
        {"a DOCTYPE with entities", "<!DOCTYPE r [<!ENTITY e \"x\">]><report/>", false,
            QStringLiteral("模板文件不可识别或已损坏！")},
        {"a full disk on the copy", TemplateBytes({QStringLiteral("X")}), true,
            QStringLiteral("复制模板文件失败！")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a document and file system of its own, so no message, file or pending
        // write fault carries over to the next.
        TLibraryDoc doc;
        TFraDocPreview& frame = doc.OpenWith();
        const QByteArray before = Embedded(doc);
        doc.fs.setContent(QStringLiteral("/t/in.TBDOC"), c.content);
        doc.dialogs.FileAnswers.push_back([](ui::TFileRequest&, QStringList& files) {
            files = {QStringLiteral("/t/in.TBDOC")};
            return true;
        });
        if (c.failCopy) {
            // A name is queued for this case alone, because unreadable files are refused before
            // the name is asked for.
            doc.Name(QStringLiteral("in"));
            // The folder exists and the source is written before the fault is set, so the first
            // write that can fail is the copy into the library.
            doc.fs.makeDirectories(doc.UserFolder());
            doc.fs.failWriteAt(1, platform::FakeFileSystem::WriteFault::NoSpace);
        }
        frame.ImportTemplate();
        const QStringList messages = doc.Messages();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(c.messageStart)) << messages[0].toStdString();
        EXPECT_EQ(doc.dialogs.ModalTitles.size(), c.failCopy ? 1 : 0);
        // A failed copy must not leave a partial file behind, since the library would offer it as
        // a template.
        EXPECT_FALSE(doc.fs.exists(doc.UserFolder() + QStringLiteral("in.xml")));
        EXPECT_EQ(Embedded(doc), before);
        EXPECT_EQ(PageNames(frame.Report()), (QStringList {QStringLiteral("A"), QStringLiteral("B")}));
        EXPECT_TRUE(frame.GetDocTemplateName().isEmpty());
    }
}

// ---- the designer run

namespace {

// A designer without a window: the test's script plays the user; the window is closed afterwards
// as its close button would close it (a refused close is counted and the run then ends).
class TScriptedDesigner final : public IReportDesigner, public IReportDesignerForm {
public:
    std::function<void(TScriptedDesigner&)> Script;
    // Kept as received from the factory, so a test can check what the frame asked for.
    TReportDesignerSettings Settings;
    QString SelectedPage; // the name of the page shown in the design area
    int RefusedCloses = 0;
    int Commits = 0;

    // Runs the whole session synchronously: OnShow, then the script as the user, then one closing
    // attempt. When it returns, the design has been kept or dropped and the test can check the
    // outcome at once.
    void DesignReport(
        TReport& AReport, const QString& AFileName, const TReportDesignerEvents& AEvents) override
    {
        FReport = &AReport;
        FFileName = AFileName;
        FEvents = AEvents;
        FOpen = true;
        if (FEvents.OnShow)
            FEvents.OnShow(*this);
        if (Script)
            Script(*this);
        // Does nothing if the script has closed the designer already; otherwise this is where
        // unsaved changes raise the question.
        Close();
        // Ends the run even when that last close was refused, as there is no user to try again;
        // RefusedCloses still shows the refusal.
        FOpen = false;
    }
    void Close() override
    {
        // The query is asked only while the designer is open, so a second Close after a successful
        // one raises no second question. Without a handler, closing is simply allowed.
        if (FOpen && (!FEvents.OnCloseQuery || FEvents.OnCloseQuery(*this)))
            FOpen = false;
        else if (FOpen)
            ++RefusedCloses;
    }
    QWidget* Widget() override { return nullptr; }
    // Valid only once DesignReport has been called, since the pointer is null before that.
    TReport& Report() override { return *FReport; }
    void SelectPage(TReportPage* APage) override { SelectedPage = APage->Name(); }
    // Merely counted: there is no input field here, but the count shows that the frame asks for
    // pending input before it decides about changes.
    void CommitPendingInput() override { ++Commits; }
    bool Modified() const override { return FModified; }
    void SetModified(bool AValue) override { FModified = AValue; }
    QString FileName() const override { return FFileName; }
    void SetFileName(const QString& AValue) override { FFileName = AValue; }

    bool IsOpen() const { return FOpen; }
    // The user's edit: the memo of page `page` shows `text`.
    void SetMemo(const QString& page, const QString& text)
    {
        // The cast and the lookup are unchecked, so the page must have come from Pages. Setting
        // the modified flag is part of the edit, as it is what makes closing ask about saving.
        static_cast<TReportMemoView*>(FReport->FindObject(QStringLiteral("M_") + page))->Text = text;
        FModified = true;
    }
    // Calls the frame's save handler as the designer's save commands would; true asks for a name
    // first. It returns false if that was cancelled.
    bool Save(bool ASaveAs) { return FEvents.OnSaveReport(*this, ASaveAs); }

private:
    // Not owned: it points to the report passed to DesignReport.
    TReport* FReport = nullptr;
    QString FFileName;
    TReportDesignerEvents FEvents;
    bool FOpen = false;
    bool FModified = false;
};

// Registers a scripted designer while alive; `Last` is the one of the latest run.
struct TDesignerRegistration {
    // Not owned: the factory hands the designer over to its caller. Tests read this after
    // EditTemplate returns, so that caller has to keep the designer beyond the run.
    TScriptedDesigner* Last = nullptr;
    // Copied into the designer when it is created, so set it before EditTemplate; a later change
    // affects the next run.
    std::function<void(TScriptedDesigner&)> Script;
    TDesignerRegistration()
    {
        // The factory captures `this`, so the object must stay where it is while registered.
        RegisterReportDesigner([this](const TReportDesignerSettings& ASettings) {
            auto designer = std::make_unique<TScriptedDesigner>();
            designer->Settings = ASettings;
            designer->Script = Script;
            Last = designer.get();
            return designer;
        });
    }
    // Registering an empty factory takes the designer away again, so no later test calls into a
    // dead object.
    ~TDesignerRegistration() { RegisterReportDesigner({}); }
};

QString MemoOf(TReport& report, const QString& page)
{
    // Reads the memo that SetMemo writes, but from whichever report is passed, so a test can
    // compare the frame's report with the design.
    return static_cast<TReportMemoView*>(report.FindObject(QStringLiteral("M_") + page))->Text;
}

} // namespace

TEST(TemplateDesigner, TheActionShowsOnlyOnceADesignerIsRegistered)
{
    TLibraryDoc doc;
    TFraDocPreview& frame = doc.OpenWith();
    QMenu* menu = frame.PopupMenu();
    // Visibility is updated when the menu is about to show, so the signal is emitted by hand
    // instead of opening a popup.
    emit menu->aboutToShow();
    EXPECT_FALSE(frame.ActionEditTemplate()->isVisible());
    EXPECT_EQ(frame.ActionEditTemplate()->text(), QStringLiteral("打开模板编辑器"));
    frame.EditTemplate(); // nothing to run
    {
        // The inner scope ends the registration, so the check after it shows that the action hides
        // again once the designer is gone.
        TDesignerRegistration designer;
        emit menu->aboutToShow();
        EXPECT_TRUE(frame.ActionEditTemplate()->isVisible());
        frame.ActionEditTemplate()->trigger();
        ASSERT_NE(designer.Last, nullptr);
        EXPECT_EQ(designer.Last->Settings.ScriptLanguage, QStringLiteral("PascalScript"));
        EXPECT_EQ(designer.Last->Settings.PaperSize, 9);
    }
    emit menu->aboutToShow();
    EXPECT_FALSE(frame.ActionEditTemplate()->isVisible());
}

TEST(TemplateDesigner, ClosingWithNoAfterChangesKeepsTheDocumentsTemplate)
{
    TLibraryDoc doc;
    TDesignerRegistration designer;
    TFraDocPreview& frame = doc.OpenWith();
    const QByteArray before = Embedded(doc);
    designer.Script = [](TScriptedDesigner& d) {
        d.SetMemo(QStringLiteral("A"), QStringLiteral("改过"));
        d.Close(); // Cancel: stays open
        EXPECT_TRUE(d.IsOpen());
    };
    // Two closes need two answers: the script's own Close gets Cancel and is refused, and the one
    // DesignReport makes after the script gets No.
    doc.dialogs.MessageAnswers = {ui::mrCancel, ui::mrNo};
    frame.EditTemplate();
    EXPECT_EQ(designer.Last->RefusedCloses, 1);
    EXPECT_FALSE(designer.Last->IsOpen());
    ASSERT_EQ(doc.dialogs.Messages.size(), 2u);
    EXPECT_EQ(doc.dialogs.Messages[0].Text, QStringLiteral("模板已被修改，关闭前是否保存模板？"));
    EXPECT_EQ(doc.dialogs.Messages[0].Title, QStringLiteral("提示"));
    EXPECT_EQ(doc.dialogs.Messages[0].Flags & 0xF, unsigned(ui::MB_YESNOCANCEL));
    // At least one commit for each of the two closing attempts, so that text still being typed
    // counts as a change.
    EXPECT_GE(designer.Last->Commits, 2);
    // Both the report in memory and the stored template are checked: after No, neither may show
    // the edit.
    EXPECT_EQ(MemoOf(frame.Report(), QStringLiteral("A")), QStringLiteral("A"));
    EXPECT_EQ(Embedded(doc), before);
}

TEST(TemplateDesigner, AKeptDesignBecomesTheTemplateAndThePreviewReturnsToItsPage)
{
    TLibraryDoc doc;
    TDesignerRegistration designer;
    TFraDocPreview& frame = doc.OpenWith({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    // Preview pages count from 1, so page 2 is B, the middle one of A, B and C.
    frame.Preview()->SetPageNo(2);
    ASSERT_EQ(GetPreviewPageName(*frame.Preview()), QStringLiteral("B"));
    const QString nameBefore = frame.GetDocTemplateName();
    designer.Script = [](TScriptedDesigner& d) {
        // The document has no template name, and the designer is then given an empty one.
        EXPECT_EQ(d.FileName(), QString());
        // A page before the shown one moves it back by one.
        TReportPage* page = d.Report().AddPage();
        d.Report().Rename(page, QStringLiteral("New"));
        d.Report().MovePage(page, 0);
        d.SetMemo(QStringLiteral("B"), QStringLiteral("新文字"));
        // A plain save keeps the design without asking for a name, and the modified flag is
        // cleared, so the close that follows asks nothing.
        EXPECT_TRUE(d.Save(false));
        EXPECT_FALSE(d.Modified());
    };
    frame.EditTemplate();
    // The designer opened on the page that the preview was showing.
    EXPECT_EQ(designer.Last->SelectedPage, QStringLiteral("B"));
    EXPECT_TRUE(doc.dialogs.Messages.empty()); // saved: nothing asked at closing
    EXPECT_EQ(PageNames(frame.Report()),
        (QStringList {QStringLiteral("New"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(PagesOf(Embedded(doc)), PageNames(frame.Report()));
    EXPECT_EQ(MemoOf(frame.Report(), QStringLiteral("B")), QStringLiteral("新文字"));
    // B was page 2 and is page 3 behind the new first page. The return goes by page name; keeping
    // the number would have shown A.
    EXPECT_EQ(frame.Preview()->PageNo(), 3);
    EXPECT_EQ(GetPreviewPageName(*frame.Preview()), QStringLiteral("B"));
    EXPECT_EQ(frame.GetDocTemplateName(), nameBefore);

    // Yes at closing keeps the design as well.
    designer.Script = [](TScriptedDesigner& d) { d.SetMemo(QStringLiteral("C"), QStringLiteral("再改")); };
    // This script edits without saving, so the closing question appears and Yes does the saving.
    doc.dialogs.MessageAnswers = {ui::mrYes};
    frame.EditTemplate();
    EXPECT_EQ(MemoOf(frame.Report(), QStringLiteral("C")), QStringLiteral("再改"));
    EXPECT_TRUE(Embedded(doc).contains("再改"));
}

TEST(TemplateDesigner, SaveAsStoresTheDesignInTheLibraryUnderTheNameGiven)
{
    TLibraryDoc doc;
    TDesignerRegistration designer;
    TFraDocPreview& frame = doc.OpenWith();
    frame.SetDocTemplateName(QStringLiteral("原来"));
    designer.Script = [&](TScriptedDesigner& d) {
        EXPECT_EQ(d.FileName(), QStringLiteral("原来"));
        d.SetMemo(QStringLiteral("A"), QStringLiteral("另存"));
        // No answer is queued for the name dialog, so it is cancelled; the save reports false and
        // the design stays modified.
        EXPECT_FALSE(d.Save(true)); // the name dialog cancelled
        EXPECT_TRUE(d.Modified());
        // Queued from within the script, because an answer pushed before the run would have been
        // used up by the first save.
        doc.Name(QStringLiteral("我的版本"), QStringLiteral("原来"));
        EXPECT_TRUE(d.Save(true));
        EXPECT_EQ(d.FileName(), QStringLiteral("我的版本"));
        // The document takes over the new name during the save itself, while the designer is still
        // open.
        EXPECT_EQ(frame.GetDocTemplateName(), QStringLiteral("我的版本"));
    };
    frame.EditTemplate();
    // Two titles, one for the cancelled attempt and one for the successful save.
    EXPECT_EQ(doc.dialogs.ModalTitles, (QStringList {QStringLiteral("另存为"), QStringLiteral("另存为")}));
    const QString file = doc.UserFolder() + QStringLiteral("我的版本.xml");
    ASSERT_TRUE(doc.Content(file));
    EXPECT_TRUE(doc.Content(file)->contains("另存"));
    EXPECT_EQ(MemoOf(frame.Report(), QStringLiteral("A")), QStringLiteral("另存"));
    EXPECT_EQ(frame.GetDocTemplateName(), QStringLiteral("我的版本"));
}

TEST(TemplateDesigner, CloseRtpAsksToCloseAnOpenDesigner)
{
    TLibraryDoc doc;
    TDesignerRegistration designer;
    TFraDocPreview& frame = doc.OpenWith();
    frame.CloseRtp(); // no designer yet
    designer.Script = [&](TScriptedDesigner& d) {
        d.SetMemo(QStringLiteral("A"), QStringLiteral("关闭时保存"));
        // Goes through the designer's own Close, so the question is asked and Yes keeps the
        // design. The close after the script then finds the designer shut, which is why one queued
        // answer is enough.
        frame.CloseRtp();
        EXPECT_FALSE(d.IsOpen());
    };
    doc.dialogs.MessageAnswers = {ui::mrYes};
    frame.EditTemplate();
    EXPECT_EQ(MemoOf(frame.Report(), QStringLiteral("A")), QStringLiteral("关闭时保存"));
}
