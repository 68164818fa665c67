// Message boxes, the input and password boxes, the file dialogs' filters and their carried-over
// state, the pick-one list and the static column tables.
#include "../grid/sgrid_test_helpers.h"
#include "dialog_test_helpers.h"
#include "uCommaText.h"
#include "uDialogUtils.h"
#include "uFraCustomView.h"

#include "../support/uScopedEnvironment.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace ui;

namespace {

// The downcast is unchecked, so the dialog passed in must really be a TDialogContainer; anything
// else is undefined behaviour. The scripted actions use it to reach CmdExec, which a plain QDialog
// does not have.
TDialogContainer& Container(QDialog& dialog)
{
    return static_cast<TDialogContainer&>(dialog);
}

// Searches the dialog's children by type, at any depth. The result is dereferenced at once, so
// this may be called only on dialogs that hold a TfraInputBox, as those of InputBox and
// InputPassword do.
QLineEdit* InputEdit(QDialog& dialog)
{
    return dialog.findChild<TfraInputBox*>()->edtInput;
}

// A file answer that records nothing and picks `files`, choosing the filter `index`.
TScriptedDialogs::TFileAction Pick(QStringList files, int index = 0)
{
    // Captures copies, because the answer sits in the script's queue and runs after Pick has
    // returned and its parameters are gone.
    return [files, index](TFileRequest& request, QStringList& chosen) {
        chosen = files;
        // With the default 0 the request keeps the filter index it arrived with, so a test can
        // still read what the tested code put there. Real filter positions start at 1.
        if (index > 0)
            request.FilterIndex = index;
        return true;
    };
}

} // namespace

// Answers are used up in call order: Show takes mrOk, the first Question takes mrNo and so gives
// false, the second takes mrYes and gives true.
TEST(MessageDialogs, ShowAndQuestionAskTheSeamWithTheirTitleIconAndButtons)
{
    TScriptedDialogs script;
    script.MessageAnswers = {mrOk, mrNo, mrYes};
    EXPECT_EQ(Dialog::Show(QStringLiteral("已保存")), mrOk);
    EXPECT_FALSE(Dialog::Question(QStringLiteral("是否覆盖？"), MB_DEFBUTTON2));
    EXPECT_TRUE(Dialog::Question(QStringLiteral("是否删除？")));
    ASSERT_EQ(script.Messages.size(), 3u);
    EXPECT_EQ(script.Messages[0].Title, QStringLiteral("提示"));
    EXPECT_EQ(script.Messages[0].Flags, unsigned(MB_ICONINFORMATION));
    // Question adds the question icon and the Yes/No buttons to the flags it was given, so
    // MB_DEFBUTTON2 survives beside them.
    EXPECT_EQ(script.Messages[1].Flags, unsigned(MB_DEFBUTTON2 | MB_ICONQUESTION | MB_YESNO));
    // In a Yes/No box the second button is No, hence mrNo; the last question passes no default
    // button flag and falls back to the first, Yes.
    EXPECT_EQ(DefaultMessageButton(script.Messages[1].Flags), mrNo);
    EXPECT_EQ(DefaultMessageButton(script.Messages[2].Flags), mrYes);
}

// Two boxes in a row write to the same variable, one accepted and one cancelled, so that the
// second result can be told from both the typed text and the value left by the first.
TEST(MessageDialogs, InputBoxGivesTheEnteredValueOrTheDefaultWhenCancelled)
{
    TScriptedDialogs script;
    // Actions must be queued before the call they answer, since InputBox returns only once its
    // dialog has been dealt with. Each dialog takes the next action in the queue.
    script.ModalActions.push_back([](QDialog& dialog) {
        InputEdit(dialog)->setText(QStringLiteral("第二标段"));
        Container(dialog).CmdExec(1);
    });
    script.ModalActions.push_back([](QDialog& dialog) {
        // Text typed before Escape must not leak into the result; if it did, the last expectation
        // would see this string.
        InputEdit(dialog)->setText(QStringLiteral("丢弃"));
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QString value = QStringLiteral("旧值");
    EXPECT_TRUE(Dialog::InputBox(
        QStringLiteral("标段"), QStringLiteral("名称："), QStringLiteral("第一标段"), value));
    EXPECT_EQ(value, QStringLiteral("第二标段"));
    EXPECT_FALSE(Dialog::InputBox(
        QStringLiteral("标段"), QStringLiteral("名称："), QStringLiteral("第一标段"), value));
    // Cancelling does not leave the variable alone: it held the accepted value from the first call
    // and is overwritten with the default passed to the second.
    EXPECT_EQ(value, QStringLiteral("第一标段"));
}

// The starting password is abc123 in each case. Accepting the same text gives false, accepting
// xyz789 gives true and stores it, and cancelling gives false and keeps abc123, so false alone
// does not tell a cancel from an unchanged entry.
TEST(MessageDialogs, InputPasswordIsTrueOnlyForAChangedValue)
{
    struct Case {
        const char* name;
        QString typed; // empty: cancel
        bool expected;
        QString after;
    };
    const std::vector<Case> cases {
        {"unchanged", QStringLiteral("abc123"), false, QStringLiteral("abc123")},
        {"changed", QStringLiteral("xyz789"), true, QStringLiteral("xyz789")},
        {"cancelled", QString(), false, QStringLiteral("abc123")},
    };
    for (const Case& c : cases) {
        TScriptedDialogs script;
        // Capturing by reference works because the action runs inside InputPassword, further down
        // in the same pass of the loop, while c still exists.
        script.ModalActions.push_back([&](QDialog& dialog) {
            QLineEdit* edit = InputEdit(dialog);
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            EXPECT_EQ(dialog.findChild<TfraInputBox*>()->Label1->text(), QStringLiteral("密码："));
            // Leaves the dialog without accepting it, which has to count as a cancel. The mode and
            // label checks above have run by then, so they cover this case too.
            if (c.typed.isEmpty())
                return;
            edit->setText(c.typed);
            // Converted to std::string because comparing two const char pointers would compare
            // addresses, not text. Only one case takes the picture.
            if (std::string(c.name) == "changed")
                uitest::Shot(dialog, QStringLiteral("input_password"));
            Container(dialog).CmdExec(1);
        });
        QString password = QStringLiteral("abc123");
        EXPECT_EQ(
            Dialog::InputPassword(QStringLiteral("修改密码"), QStringLiteral("密码："), password), c.expected)
            << c.name;
        EXPECT_EQ(password, c.after) << c.name;
    }
}

// The source format is a flat list of description|patterns pairs. Pairs end up joined by ";;" and
// the semicolons between patterns become spaces, so "Excel文件|*.xls;*.xlsx" turns into "Excel文件
// (*.xls *.xlsx)".
TEST(FileDialogs, FiltersBecomeQtFiltersWithoutRepeatingAPattern)
{
    EXPECT_EQ(
        QtFilterOf(Dialog::kDefaultPrjFilter), QStringLiteral("筑衡计价工程文件(*.kys);;所有文件(*.*)"));
    EXPECT_EQ(QtFilterOf(QStringLiteral("Excel文件|*.xls;*.xlsx|文本|*.txt")),
        QStringLiteral("Excel文件 (*.xls *.xlsx);;文本 (*.txt)"));
    // The description already holds the patterns in brackets, so they are not appended a second
    // time; only the semicolon inside the brackets is rewritten.
    EXPECT_EQ(
        QtFilterOf(QStringLiteral("表格(*.xls;*.xlsx)|*.xls;*.xlsx")), QStringLiteral("表格(*.xls *.xlsx)"));
    // The extension comes from the first pair alone: "*.abc" gives "abc" and the later "*.*" plays
    // no part. A pattern without a dot, as in the last line, is returned whole.
    EXPECT_EQ(DefaultExtOfFilter(QStringLiteral("A|*.abc|B|*.*")), QStringLiteral("abc"));
    EXPECT_EQ(DefaultExtOfFilter(QStringLiteral("所有文件|*.*")), QStringLiteral("*"));
    EXPECT_EQ(DefaultExtOfFilter(QStringLiteral("说明|README")), QStringLiteral("README"));
}

// The project filters set here outlive the call that sets them, so the state is reset before the
// test and again at its end; otherwise later tests would open with this one's filter.
TEST(FileDialogs, OpenPrjFileUsesTheDefaultFilterUntilOneIsSet)
{
    Dialog::ResetFileDialogs();
    TScriptedDialogs script;
    script.FileAnswers.push_back(Pick({QStringLiteral("/data/工程.kys")}));
    // The first path has a space in it, which checks that the joined result is split only where
    // one name ends and the next begins.
    script.FileAnswers.push_back(Pick({QStringLiteral("/data/a b.kys"), QStringLiteral("/data/c.kys")}));
    QString name;
    EXPECT_TRUE(Dialog::OpenPrjFile(name));
    EXPECT_EQ(name, QStringLiteral("/data/工程.kys"));
    ASSERT_EQ(script.FileRequests.size(), 1u);
    EXPECT_EQ(script.FileRequests[0].Filter, QStringLiteral("筑衡计价工程文件(*.kys);;所有文件(*.*)"));
    // Taken from the first pattern of the default filter, not from the catch-all that follows it.
    EXPECT_EQ(script.FileRequests[0].DefExt, QStringLiteral("kys"));
    EXPECT_EQ(script.FileRequests[0].Title, QStringLiteral("打开文件"));

    Dialog::SetPrjFilters(QStringLiteral("招标文件|*.zbj"));
    EXPECT_TRUE(Dialog::OpenPrjFile(
        name, QString(), QString(), static_cast<TDialogOptions>(TDialogOption::doMulitSelect)));
    EXPECT_EQ(script.FileRequests[1].Filter, QStringLiteral("招标文件 (*.zbj)"));
    EXPECT_TRUE(script.FileRequests[1].MultiSelect);
    // Several chosen files come back in the one string `name`; CommaItems takes it apart again,
    // and the path with the space must still be a single item.
    EXPECT_EQ(
        CommaItems(name), (QStringList {QStringLiteral("/data/a b.kys"), QStringLiteral("/data/c.kys")}));
    EXPECT_FALSE(Dialog::OpenPrjFile(name)) << "no answer: cancelled";
    Dialog::ResetFileDialogs();
}

// The filter index goes through three stages: it starts at 1, the user's choice of 2 is remembered
// for the next call, and an explicit ".x" then beats the remembered 2 and brings it back to 1.
TEST(FileDialogs, SaveFileChoosesTheFilterOfADottedDefaultExtensionAndKeepsItOtherwise)
{
    Dialog::ResetFileDialogs();
    TScriptedDialogs script;
    const QString filter = QStringLiteral("X文件|*.x|Y文件|*.y");
    // One answer for each of the four save calls below. Only the first switches to filter 2; the
    // others pass 0 and leave the index as requested.
    for (int i = 0; i < 4; ++i)
        script.FileAnswers.push_back(Pick({QStringLiteral("/out/a")}, i == 0 ? 2 : 0));
    QString name = QStringLiteral("标书");
    EXPECT_TRUE(Dialog::SaveFile(QString(), filter, name));
    // No default extension was given, so it is derived from the first filter pattern, *.x.
    EXPECT_EQ(script.FileRequests[0].DefExt, QStringLiteral("x"));
    EXPECT_EQ(script.FileRequests[0].FilterIndex, 1);
    EXPECT_EQ(script.FileRequests[0].Title, QStringLiteral("保存文件"));
    EXPECT_EQ(script.FileRequests[0].FileName, QStringLiteral("标书"));
    EXPECT_TRUE(Dialog::SaveFile(QString(), filter, name));
    EXPECT_EQ(script.FileRequests[1].FilterIndex, 2) << "the user's last choice carries over";
    // The leading dot is what asks for the filter lookup: ".x" matches *.x, the first pair, and
    // reaches the request without its dot.
    EXPECT_TRUE(Dialog::SaveFile(QString(), filter, name, QString(), QStringLiteral(".x")));
    EXPECT_EQ(script.FileRequests[2].FilterIndex, 1);
    EXPECT_EQ(script.FileRequests[2].DefExt, QStringLiteral("x"));
    // Takes the fourth answer. No project filter has been set since the reset, so the default one
    // is expected here.
    EXPECT_TRUE(Dialog::SavePrjFile(name));
    EXPECT_EQ(script.FileRequests[3].Filter, QtFilterOf(Dialog::kDefaultPrjFilter));
    Dialog::ResetFileDialogs();
}

// The first dialog starts from a valid index and is answered by double click; the second starts
// from an index outside the list and is confirmed with nothing selected.
TEST(SelectStrItem, MarksTheIncomingItemGreyAndAnswersTheChosenOne)
{
    TScriptedDialogs script;
    const QStringList items {QStringLiteral("房屋建筑工程"), QStringLiteral("市政公用工程"),
        QStringLiteral("水利水电工程"), QStringLiteral("公路工程")};
    script.ModalActions.push_back([&](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("ListBox1"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选择工程类别"));
        // Item 1 is the incoming index. Its grey background marks the old choice and stays apart
        // from the selection, which moves to row 2 just below.
        EXPECT_EQ(list->item(1)->background().color(), QColor(0xF3, 0xF3, 0xF3));
        EXPECT_EQ(list->currentRow(), 1);
        list->setCurrentRow(2);
        uitest::Shot(dialog, QStringLiteral("select_str_item"));
        // Emits the signal directly instead of simulating the mouse. Row 2 was made current first,
        // so the current row and the clicked item agree.
        emit list->itemDoubleClicked(list->item(2));
    });
    int index = 1;
    EXPECT_TRUE(Dialog::SelectStrItem(items, index, QStringLiteral("选择工程类别")));
    EXPECT_EQ(index, 2);

    script.ModalActions.push_back([](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("ListBox1"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选择"));
        EXPECT_TRUE(list->selectedItems().isEmpty());
        for (int i = 0; i < list->count(); ++i)
            EXPECT_EQ(list->item(i)->background().style(), Qt::NoBrush) << i;
        // Accepts with no row selected, so the call returns true but the index becomes -1. Callers
        // must check the index as well as the result.
        dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    });
    // The list has four items, so 9 matches none of them: no row is selected and none is painted
    // grey.
    index = 9;
    EXPECT_TRUE(Dialog::SelectStrItem(items, index));
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(Dialog::SelectStrItem({}, index));
    EXPECT_EQ(script.ModalTitles.size(), 2) << "an empty list shows nothing";
}

// The entry with width -1 ends the table, so "beyond" is never reached. Three entries count, and
// the leading column of width 24 makes four, which shifts them by one: columns[1] comes from
// table[0].
TEST(GridColumnTables, ANegativeWidthEndsTheTableAndGroupsCarryTheirCaption)
{
    auto column = [](QString caption, QString fields, int width) {
        TGridColDef entry;
        entry.Caption = caption;
        entry.Fields = fields;
        entry.Width = width;
        return entry;
    };
    TGridColDef table[] = {column(QStringLiteral("code"), QStringLiteral("Code"), 80),
        column(QStringLiteral("单价"), QStringLiteral("Price"), 60),
        column(QStringLiteral("合价"), QStringLiteral("Total"), 60),
        column(QStringLiteral("end"), QString(), -1),
        column(QStringLiteral("beyond"), QStringLiteral("X"), 50)};
    // Color in the table is the text colour and turns up as FontColor, while BkColor below becomes
    // the column's Color.
    table[1].Color = 0x0000FF;
    table[1].GroupCaption = QStringLiteral("金额");
    table[1].GroupColor = 0x00FF00;
    table[1].Grouped = true;
    table[2].BkColor = 0xEEEEEE;
    // Grouped without a caption of its own, this entry takes over 金额 from the grouped entry before
    // it.
    table[2].Grouped = true;
    table[2].Hided = true;
    // Captions act as keys into the dictionary: "code" is replaced by 编码, and a caption that is
    // not found stays as written.
    const QHash<QString, QString> captions {{QStringLiteral("code"), QStringLiteral("编码")}};
    const auto columns = ResolveGridColumns(table, &captions, 24);
    ASSERT_TRUE(columns);
    ASSERT_EQ(columns->size(), 4u);
    EXPECT_EQ((*columns)[0].Width, 24);
    EXPECT_TRUE((*columns)[0].Caption.isEmpty());
    EXPECT_EQ((*columns)[1].Caption, QStringLiteral("编码"));
    EXPECT_EQ((*columns)[2].FontColor, 0x0000FF);
    EXPECT_EQ((*columns)[3].GroupCaption, QStringLiteral("金额"));
    EXPECT_FALSE((*columns)[3].Visible);
    EXPECT_EQ((*columns)[3].Color, 0xEEEEEE);

    // Any negative width ends the table, not just -1. With the very first entry ending it, what
    // remains is the leading column, and a width of 0 leaves that out too.
    const TGridColDef empty[] = {column(QStringLiteral("x"), QString(), -5)};
    EXPECT_TRUE(ResolveGridColumns(empty, nullptr, 0)->empty());
    EXPECT_EQ(ResolveGridColumns(empty, nullptr, 30)->size(), 1u);
    // A null table gives no result at all, which callers can tell apart from the empty list of a
    // table without entries.
    EXPECT_FALSE(ResolveGridColumns(nullptr, nullptr, 30));
}

// Carries the same kind of table through to a live grid: definitions first, then the visible
// columns built from them, then binding again without a dictionary, with a null table and with an
// unknown field.
TEST(GridColumnTables, BindGridColumnsRebuildsTheGridsDefinitionsWithTheirColours)
{
    sgridtest::TGridFixture fx(QStringLiteral("A(A1),B"));
    auto column = [](QString caption, QString fields, int width) {
        TGridColDef entry;
        entry.Caption = caption;
        entry.Fields = fields;
        entry.Width = width;
        return entry;
    };
    TGridColDef table[] = {column(QStringLiteral("code"), QStringLiteral("Node.Code"), 80),
        column(QStringLiteral("名称"), QStringLiteral("Node.Name"), 100),
        column(QStringLiteral("数量"), QStringLiteral("Node.Qty"), 60),
        column(QStringLiteral("完成"), QStringLiteral("Node.Done"), 50), column(QString(), QString(), -1)};
    table[1].Color = 0x0000FF;
    table[1].GroupCaption = QStringLiteral("内容");
    table[1].Grouped = true;
    table[1].GroupColor = 0x00EEEE;
    table[2].Grouped = true;
    table[2].BkColor = 0xDDDDDD;
    table[3].Hided = true;
    const QHash<QString, QString> captions {{QStringLiteral("code"), QStringLiteral("编码")}};
    ASSERT_TRUE(BindGridColumns(fx.Grid.get(), table, captions, 24));

    // The reference is used again after the later calls, so binding must refill this object and
    // not replace it.
    grid::TSColDefs& defs = fx.Grid->ColDefs();
    // Four table entries plus the leading column of width 24, which has neither caption nor
    // fields.
    ASSERT_EQ(defs.Count(), 5);
    EXPECT_TRUE(defs.Items(0)->Caption().isEmpty());
    EXPECT_TRUE(defs.Items(0)->BindFields().isEmpty());
    EXPECT_EQ(defs.Items(0)->Width(), 24);
    EXPECT_EQ(defs.Items(1)->Caption(), QStringLiteral("编码"));
    EXPECT_EQ(defs.Items(2)->FontColor, 0x0000FF);
    EXPECT_EQ(defs.Items(2)->GroupColor, 0x00EEEE);
    EXPECT_EQ(defs.Items(3)->GroupCaption(), QStringLiteral("内容"))
        << "a grouped column joins the header before it";
    EXPECT_EQ(defs.Items(3)->Color, 0xDDDDDD);
    EXPECT_EQ(defs.Items(3)->FontColor, 0) << "no colour in the table keeps the grid's own";
    EXPECT_EQ(defs.Items(1)->Color, 16579836);
    EXPECT_FALSE(defs.Items(4)->Visible());
    // The grid shows the visible columns, bound to the dataset's fields.
    ASSERT_EQ(fx.Grid->Columns().Count(), 4);
    EXPECT_EQ(fx.Grid->GetCellDrawText(1, fx.RowOf(QStringLiteral("A"))), QStringLiteral("A"));
    // Column 2 opens the group and column 3 joins it, so both report 2 as their group's column.
    EXPECT_EQ(fx.Grid->GetBindColDef(2)->GroupColumnNo, 2);
    EXPECT_EQ(fx.Grid->GetBindColDef(3)->GroupColumnNo, 2);

    // A leading width of 0 adds no extra column, so the count drops to four and index 0 is the
    // table's first entry.
    ASSERT_TRUE(BindGridColumns(fx.Grid.get(), table, 0));
    EXPECT_EQ(defs.Count(), 4);
    EXPECT_EQ(defs.Items(0)->Caption(), QStringLiteral("code")) << "no dictionary: the table's caption";
    EXPECT_FALSE(BindGridColumns(fx.Grid.get(), nullptr, 24));
    EXPECT_EQ(defs.Count(), 4) << "no table leaves the definitions alone";

    // Changes the shared table, so this has to stay the last step. The error must pass through
    // BindGridColumns with the field's name in its message.
    table[0].Fields = QStringLiteral("Node.Nothing");
    try {
        BindGridColumns(fx.Grid.get(), table, 0);
        ADD_FAILURE() << "an unknown field must reach the caller";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("UnKnown FieldName: Node.Nothing"));
    }
}

// Firing before anything is bound must do nothing, and that early event is not replayed after
// Bind: the count ends at 1. Neither a null sender nor an unrelated QObject makes a difference.
TEST(NotifiEventBinder, RunsTheBoundProcedureWhateverTheSender)
{
    TNotifiEventBinder binder;
    int calls = 0;
    binder.RespEvent(nullptr);
    binder.Bind([&] { ++calls; });
    QObject sender;
    binder.RespEvent(&sender);
    EXPECT_EQ(calls, 1);
}

TEST(MessageDialogs, DiagnosticsShowInMessageBoxesWhileInstalled)
{
    TScriptedDialogs script;
    {
        // Named so that it lives to the end of the block; both reports must be made while it
        // exists to reach the message boxes.
        TDialogDiagnostics shown;
        platform::reportError(QStringLiteral("工程文件已损坏"));
        platform::reportWarning(QStringLiteral("模板缺少封面"), QStringLiteral("导出"));
    }
    ASSERT_EQ(script.Messages.size(), 2u);
    EXPECT_EQ(script.Messages[0].Title, QStringLiteral("提示"));
    // The mask keeps only the icon bits of the flags, so the check does not depend on which
    // buttons the box has.
    EXPECT_EQ(script.Messages[0].Flags & 0xF0, unsigned(MB_ICONERROR));
    EXPECT_EQ(script.Messages[1].Title, QStringLiteral("导出"));
    EXPECT_EQ(script.Messages[1].Flags & 0xF0, unsigned(MB_ICONWARNING));
}

TEST(FileDialogs, TheFirstDialogOpensInTheHomeOfANewUserAndTheNextWhereTheUserWas)
{
    // The real dialog, asked without a folder: the first time it shows the user's documents, or
    // for a new user who has none yet the home folder, never the folder the program was started
    // from and never the missing folder's name as the file name; after a choice, that choice's
    // folder. The file name is the one proposed, or empty.
    QTemporaryDir home, other;
    ScopedEnvironment homeVariable("HOME", home.path());
    // On Linux Qt looks up the documents folder through a file in the configuration folder, so
    // this too has to point into the empty home; otherwise the real user's setting could decide
    // the result.
    ScopedEnvironment config("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")));
    QStringList shown, names;
    // Must be called before the dialog opens, as FileDialog blocks: the zero timer fires inside
    // the dialog's own event loop. `choose` is copied into the timer's lambda because the argument
    // may be a temporary that is gone by then.
    const auto answer = [&](const QString& choose) {
        QTimer::singleShot(0, [&shown, &names, choose] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // The canonical form resolves symbolic links, so a temporary folder reached through a
            // link still compares equal.
            shown << QDir(dialog->directory()).canonicalPath();
            // This is the object name inside Qt's own file dialog, so the test needs that dialog
            // and not the platform's native one.
            names << dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            if (choose.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->setDirectory(choose);
            dialog->selectFile(QDir(choose).filePath(QStringLiteral("a.txt")));
            // QFileDialog declares accept as protected. Through the base class it is public, and
            // being virtual it still runs the file dialog's version.
            static_cast<QDialog*>(dialog)->accept();
        });
    };
    QStringList files;
    TFileRequest first {
        .Save = true, .Title = QStringLiteral("另存为"), .Filter = QStringLiteral("文本 (*.txt)")};
    answer(other.path());
    EXPECT_TRUE(dialogs().FileDialog(first, files));
    TFileRequest second {.Save = true,
        .Title = QStringLiteral("另存为"),
        .Filter = QStringLiteral("文本 (*.txt)"),
        .FileName = QStringLiteral("投标文件")};
    answer(QString());
    EXPECT_FALSE(dialogs().FileDialog(second, files));
    // The first dialog opened in the home folder, the second in the folder chosen in the first,
    // although its own request named none.
    EXPECT_EQ(shown, QStringList({QDir(home.path()).canonicalPath(), QDir(other.path()).canonicalPath()}));
    EXPECT_EQ(names, QStringList({QString(), QStringLiteral("投标文件")}));
}
