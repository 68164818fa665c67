// The attachment list: free names for repeated files, replacing an entry by typing its name,
// names kept after removal, export into a zip archive, the removal messages and bad input.
#include "dialog_test_helpers.h"
#include "uException.h"
#include "uFraSelectFiles.h"
#include "uFraValueFrames.h"
#include "uFrmConfirm.h"
#include "uZipFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace ui;

namespace {

// What each test needs, built in the order of declaration and destroyed in reverse: the frame goes
// first, while the script that answers its dialogs and the folder with its files still exist.
struct Attachments {
    QTemporaryDir dir;
    TScriptedDialogs script;
    TFraSelectFiles frame {nullptr, TFileRequest {}, QStringLiteral("附件资料文件")};

    QString Write(const QString& name, const QByteArray& data)
    {
        // Opening a file does not create its parent folders, so names such as "sub/a.pdf" need
        // this first.
        QDir().mkpath(QFileInfo(dir.filePath(name)).path());
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(data);
        // The file is closed when the function returns, so its data is on disk before the caller
        // uses the path.
        return file.fileName();
    }
    void Choose(const QString& path)
    {
        // Queues one answer for the next file dialog. The path is copied because the answer runs
        // later, when btnAddClick asks.
        script.FileAnswers.push_back([path](TFileRequest&, QStringList& files) {
            files = {path};
            return true;
        });
    }
    // Answers the entry-name question with `typed`, checking the proposal first; its prompt goes
    // to `prompt` when given.
    void Name(const QString& proposed, const QString& typed, QString* prompt = nullptr)
    {
        // Runs only when the name dialog opens, so the strings are copied; `prompt` is a bare
        // pointer, and its target must live until then.
        script.ModalActions.push_back([proposed, typed, prompt](QDialog& dialog) {
            auto* value = dialog.findChild<TFraConfirmStr*>();
            if (prompt)
                *prompt = value->Prompt();
            EXPECT_EQ(value->Value(), proposed);
            value->SetValue(typed);
            // Lets pending events run, so that the dialog has reacted to the new value before
            // Return is pressed.
            uitest::Idle();
            QTest::keyClick(&dialog, Qt::Key_Return);
        });
    }
};

} // namespace

// A repeated name is counted up until it is free: a.pdf, a(1).pdf, a(2).pdf. Typing a listed name
// in the dialog is the way to replace an entry instead.
TEST(SelectFiles, RepeatedNamesGetFreeNamesAndATypedBackNameReplacesItsEntry)
{
    Attachments a;
    const QString first = a.Write(QStringLiteral("a.pdf"), "one");
    const QString second = a.Write(QStringLiteral("sub/a.pdf"), "two");
    a.Choose(first);
    a.frame.btnAddClick();
    a.Choose(second);
    // Only the second file gets a name action, because the first one's name is free and is taken
    // without asking; the single modal title below confirms that.
    a.Name(QStringLiteral("a(1).pdf"), QStringLiteral("a(1).pdf"));
    a.frame.btnAddClick();
    EXPECT_EQ(a.frame.Names(), (QStringList {QStringLiteral("a.pdf"), QStringLiteral("a(1).pdf")}));
    EXPECT_EQ(a.script.FileRequests.at(0).Title, QStringLiteral("请选择附件资料文件"));
    EXPECT_EQ(a.script.ModalTitles, QStringList {QStringLiteral("附件资料文件名称=")});

    // Typing the taken name back replaces that entry and moves it last.
    a.Choose(second);
    // Both a.pdf and a(1).pdf are listed by now, so the proposal is a(2).pdf. The blanks around
    // the typed name are trimmed before it is compared.
    a.Name(QStringLiteral("a(2).pdf"), QStringLiteral(" a.pdf "));
    a.frame.btnAddClick();
    EXPECT_EQ(a.frame.Names(), (QStringList {QStringLiteral("a(1).pdf"), QStringLiteral("a.pdf")}));
    EXPECT_EQ(a.frame.Data(QStringLiteral("a.pdf")), QByteArray("two"));
    EXPECT_EQ(a.frame.lstFiles->currentRow(), 1);

    // A removed name stays taken.
    a.frame.lstFiles->clearSelection();
    a.frame.lstFiles->item(1)->setSelected(true);
    a.frame.btnDeleteClick();
    EXPECT_EQ(a.frame.Names(), QStringList {QStringLiteral("a(1).pdf")});
    // a.pdf is no longer listed, yet the free name skips both it and a(1).pdf.
    EXPECT_EQ(a.frame.FreeName(QStringLiteral("a.pdf")), QStringLiteral("a(2).pdf"));
    // AddFile asks nothing: on a clash it picks the free name itself and records the change in
    // RenameNotes.
    a.frame.AddFile(QStringLiteral("b.pdf"), "b");
    a.frame.AddFile(QStringLiteral("b.pdf"), "b2");
    EXPECT_EQ(a.frame.Names().mid(1), (QStringList {QStringLiteral("b.pdf"), QStringLiteral("b(1).pdf")}));
    EXPECT_EQ(a.frame.RenameNotes(), QStringList {QStringLiteral("“b.pdf”改名为“b(1).pdf”")});
}

TEST(SelectFiles, NamesWindowsTakesForOneFileOrForADeviceAreKeptApart)
{
    // Windows ignores case and a trailing dot or space and keeps device names for itself: such
    // names are numbered as repeats are, before the extension, and a typed name Windows takes for
    // a listed one replaces that entry.
    Attachments a;
    // Each pair is the wanted name and the listed one. "doc.txt." loses its dot and then clashes
    // with Doc.txt; (1) is taken by doc(1).TXT even though the case differs, so it becomes
    // doc(2).txt. "..." has nothing left once its dots are gone and becomes "_".
    const std::pair<const char*, const char*> added[]
        = {{"Doc.txt", "Doc.txt"}, {"doc.TXT", "doc(1).TXT"}, {"doc.txt.", "doc(2).txt"},
            {"doc.txt ", "doc(3).txt"}, {"aux", "aux(1)"}, {"Com3.log", "Com3(1).log"}, {"...", "_"}};
    for (const auto& [wanted, listed] : added)
        a.frame.AddFile(QString::fromUtf8(wanted), wanted);
    QStringList listed;
    for (const auto& [wanted, name] : added)
        listed << QString::fromUtf8(name);
    EXPECT_EQ(a.frame.Names(), listed);
    // Seven files were added and only the first kept its name.
    EXPECT_EQ(a.frame.RenameNotes().size(), 6);
    EXPECT_EQ(a.frame.RenameNotes().first(), QStringLiteral("“doc.TXT”改名为“doc(1).TXT”"));

    const QString file = a.Write(QStringLiteral("DOC.txt"), "typed over");
    a.Choose(file);
    // Numbers 1 to 3 are in use in some spelling, so 4 is proposed. Typing DOC.txt then hits the
    // listed Doc.txt, and the entry is replaced under the new spelling with the count unchanged.
    a.Name(QStringLiteral("DOC(4).txt"), QStringLiteral("DOC.txt"));
    a.frame.btnAddClick();
    EXPECT_EQ(a.frame.Names().size(), listed.size());
    EXPECT_EQ(a.frame.Names().last(), QStringLiteral("DOC.txt"));
    EXPECT_FALSE(a.frame.Names().contains(QStringLiteral("Doc.txt")));
    EXPECT_EQ(a.frame.Data(QStringLiteral("DOC.txt")), QByteArray("typed over"));

    // A file whose own name is a device name, whatever follows its first dot, is offered a name
    // of its own numbered after the device word, and the prompt says why.
    const std::pair<const char*, const char*> devices[]
        = {{"nul.txt", "nul(1).txt"}, {"con.backup.txt", "con(1).backup.txt"},
            {"AUX.tar.gz", "AUX(1).tar.gz"}, {"NUL.2023.pdf", "NUL(1).2023.pdf"}};
    for (const auto& [picked, proposed] : devices) {
        SCOPED_TRACE(picked);
        a.Choose(a.Write(QStringLiteral("sub/") + QString::fromUtf8(picked), picked));
        QString prompt;
        a.Name(QString::fromUtf8(proposed), QString::fromUtf8(proposed), &prompt);
        a.frame.btnAddClick();
        EXPECT_EQ(
            prompt, QStringLiteral("“%1”是Windows不能使用的文件名，改名为").arg(QString::fromUtf8(picked)));
        EXPECT_EQ(a.frame.Names().last(), QString::fromUtf8(proposed));
        EXPECT_EQ(a.frame.Data(QString::fromUtf8(proposed)), QByteArray(picked));
    }
    // A taken name is proposed without a word, as before.
    a.Choose(file);
    // A marker text, so that an empty prompt can be told from a dialog that never appeared.
    QString prompt = QStringLiteral("<not asked>");
    a.script.ModalActions.push_back([&prompt](QDialog& dialog) {
        prompt = dialog.findChild<TFraConfirmStr*>()->Prompt();
        dialog.reject();
    });
    a.frame.btnAddClick();
    EXPECT_EQ(prompt, QString());

    // The proposal as the user sees it: the prompt whole beside the proposed name.
    a.Choose(a.Write(QStringLiteral("sub/con.backup.txt"), "again"));
    a.script.ModalActions.push_back([](QDialog& dialog) {
        auto* value = dialog.findChild<TFraConfirmStr*>();
        uitest::Idle();
        uitest::Shot(dialog, QStringLiteral("device_name_proposal"), QStringLiteral("frames"));
        // The label has at least the width it asks for, the value field starts to its right, and
        // that field ends inside the frame, so nothing is cut off or overlaps.
        EXPECT_GE(value->lblPrompt->width(), value->lblPrompt->sizeHint().width());
        EXPECT_GT(value->cmb->x(), value->lblPrompt->geometry().right());
        EXPECT_LE(value->cmb->geometry().right(), value->width());
        // con(1).backup.txt was listed by the loop above, so the count moves on to 2.
        EXPECT_EQ(value->Value(), QStringLiteral("con(2).backup.txt"));
        dialog.reject();
    });
    a.frame.btnAddClick();
}

// The hint is the test for a usable name: empty means accepted, any text means refused. The list
// covers paths, control characters, trailing dots and blanks, and device names, including one with
// a blank before its extension and one with a superscript digit.
TEST(SelectFiles, TypedNamesThatAreNoFileNamesAreRefusedByTheHint)
{
    for (const QString& bad : {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral("a\\b"),
             QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a\tb"), QStringLiteral("a:b"),
             QStringLiteral("a.pdf."), QStringLiteral("a.pdf "), QStringLiteral("CON.pdf"),
             QStringLiteral("lpt1"), QStringLiteral("Nul .txt"), QStringLiteral("COM¹.txt")})
        EXPECT_FALSE(EntryNameHint(bad).isEmpty()) << bad.toStdString();
    EXPECT_TRUE(EntryNameHint(QStringLiteral("附件 a.pdf(1)")).isEmpty());

    // The same rule seen from the dialog: a refused name disables the OK button and shows the
    // hint, and since nothing is accepted the old entry keeps its data.
    Attachments a;
    const QString file = a.Write(QStringLiteral("a.pdf"), "one");
    a.frame.AddFile(QStringLiteral("a.pdf"), "old");
    a.Choose(file);
    a.script.ModalActions.push_back([](QDialog& dialog) {
        dialog.findChild<TFraConfirmStr*>()->SetValue(QStringLiteral("../x"));
        uitest::Idle();
        EXPECT_FALSE(static_cast<TFrmConfirm&>(dialog).btnOk()->isEnabled());
        EXPECT_FALSE(static_cast<TFrmConfirm&>(dialog).lblHint()->text().isEmpty());
    });
    a.frame.btnAddClick();
    EXPECT_EQ(a.frame.Names(), QStringList {QStringLiteral("a.pdf")});
    EXPECT_EQ(a.frame.Data(QStringLiteral("a.pdf")), QByteArray("old"));
}

// There are two separate refusals, one for an empty list and one for a list with nothing selected.
// Both messages contain the kind of file passed to the frame's constructor.
TEST(SelectFiles, RemovalMessagesNameTheKindOfFile)
{
    Attachments a;
    a.frame.btnDeleteClick();
    a.frame.AddFile(QStringLiteral("a.pdf"), "x");
    a.frame.lstFiles->clearSelection();
    a.frame.btnDeleteClick();
    ASSERT_EQ(a.script.Messages.size(), 2u);
    EXPECT_EQ(a.script.Messages[0].Text, QStringLiteral("没有可删除的附件资料文件"));
    EXPECT_EQ(a.script.Messages[1].Text, QStringLiteral("请先选中要删除的附件资料文件"));
    EXPECT_EQ(a.frame.Names(), QStringList {QStringLiteral("a.pdf")});
}

TEST(SelectFiles, AnUnreadableFileShowsAnErrorAndAddsNothing)
{
    Attachments a;
    // The path is never written, so reading it must fail. No name action is queued, as the failure
    // has to come without a name dialog.
    a.Choose(a.dir.filePath(QStringLiteral("missing.pdf")));
    a.frame.btnAddClick();
    EXPECT_TRUE(a.frame.Names().isEmpty());
    ASSERT_EQ(a.script.Messages.size(), 1u);
    EXPECT_TRUE(a.script.Messages[0].Text.contains(QStringLiteral("missing.pdf")));
}

TEST(SelectFiles, ExportWritesListedEntriesDeflatedBelowTheFolder)
{
    Attachments a;
    const QString zipPath = a.dir.filePath(QStringLiteral("package.zip"));
    {
        // The block ends the archive's life without a commit. With no entries the export returns
        // 0, and no file may be left behind.
        TZipFile zip(zipPath);
        EXPECT_EQ(a.frame.ExportTo(zip, QStringLiteral("附件")), 0);
    }
    EXPECT_FALSE(QFile::exists(zipPath));

    // 9 bytes repeated 200 times, 1800 in all: repetitive enough to shrink well when deflated.
    const QByteArray pdf = QByteArray("%PDF-1.4 ").repeated(200);
    a.frame.AddFile(QStringLiteral("a.pdf"), pdf);
    a.frame.AddFile(QStringLiteral("gone.pdf"), "gone");
    a.frame.AddFile(QStringLiteral("b.txt"), "b");
    // Takes the row out of the widget directly, bypassing btnDeleteClick. takeItem hands over
    // ownership, hence the delete. The export must follow the rows that are listed and so skip
    // gone.pdf.
    delete a.frame.lstFiles->takeItem(1);
    TZipFile zip(zipPath);
    EXPECT_EQ(a.frame.ExportTo(zip, QStringLiteral("附件")), 2);
    // The archive has to be committed before it is read back.
    zip.Commit();
    const std::vector<TZipEntry> entries = ReadZipEntries(zipPath);
    ASSERT_EQ(entries.size(), 2u);
    // Entry names join folder and file with a backslash, and the entries follow the order of the
    // list.
    EXPECT_EQ(entries[0].Name, QStringLiteral("附件\\a.pdf"));
    EXPECT_EQ(entries[0].Data, pdf);
    EXPECT_TRUE(entries[0].Deflated);
    EXPECT_EQ(entries[1].Name, QStringLiteral("附件\\b.txt"));
}

TEST(SelectFiles, AnArchiveThatCannotBeWrittenLeavesNoPartialFile)
{
    Attachments a;
    a.frame.AddFile(QStringLiteral("a.pdf"), "x");
    const QString zipPath = a.dir.filePath(QStringLiteral("no-such-folder/package.zip"));
    // Creating, filling and committing are in one statement, because the test does not fix which
    // of them reports the missing folder, only that an Exception gets out.
    EXPECT_THROW(
        {
            TZipFile zip(zipPath);
            a.frame.ExportTo(zip, QStringLiteral("附件"));
            zip.Commit();
        },
        Exception);
    EXPECT_FALSE(QFile::exists(zipPath));
    // The attachment was added from memory, so the folder held no file before; any file found here
    // would be a leftover of the failed write.
    EXPECT_TRUE(QDir(a.dir.path()).entryList(QDir::Files).isEmpty());
}

// The attachment list as the export wizards show it: every name whole in its row, the current
// entry highlighted, the buttons "+" and "-" at the bottom right beside the list.
TEST(SelectFiles, Screenshot)
{
    Attachments a;
    a.frame.AddFile(QStringLiteral("招标文件补充说明.pdf"), "x");
    a.frame.AddFile(QStringLiteral("a.pdf"), "x");
    a.frame.AddFile(QStringLiteral("a.pdf"), "x");
    // Row 2 is the second a.pdf, listed as a(1).pdf.
    a.frame.lstFiles->setCurrentRow(2);
    a.frame.show();
    uitest::Shot(a.frame, QStringLiteral("attachments"), QStringLiteral("frames"));

    const QImage picture = a.frame.grab().toImage();
    EXPECT_EQ(picture.size(), QSize(496, 144));
    const QRect frame = a.frame.rect();
    const QRect list = a.frame.lstFiles->geometry();
    EXPECT_TRUE(frame.contains(list));
    for (QPushButton* button : {a.frame.btnAdd, a.frame.btnDelete}) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_TRUE(button->isVisible());
        EXPECT_TRUE(frame.contains(button->geometry()));
        EXPECT_GT(button->geometry().left(), list.right());
        EXPECT_GT(button->geometry().top(), frame.center().y());
    }
    EXPECT_EQ(a.frame.btnAdd->text(), QStringLiteral("+"));
    EXPECT_EQ(a.frame.btnDelete->text(), QStringLiteral("-"));
    EXPECT_LT(a.frame.btnAdd->geometry().bottom(), a.frame.btnDelete->geometry().top());

    ASSERT_EQ(a.frame.Names(),
        (QStringList {
            QStringLiteral("招标文件补充说明.pdf"), QStringLiteral("a.pdf"), QStringLiteral("a(1).pdf")}));
    const QListWidget& files = *a.frame.lstFiles;
    // Item rectangles are relative to the list's viewport, while the picture covers the whole
    // frame; this offset converts one into the other.
    const QPoint viewport = files.viewport()->mapTo(&a.frame, QPoint());
    // Sampled one pixel inside the top left corner of the current row, clear of its text.
    const QColor highlight
        = picture.pixelColor(viewport + files.visualItemRect(files.item(2)).topLeft() + QPoint(1, 1));
    for (int i = 0; i < files.count(); ++i) {
        SCOPED_TRACE(i);
        const QRect row = files.visualItemRect(files.item(i));
        EXPECT_TRUE(files.viewport()->rect().contains(row));
        EXPECT_LE(files.fontMetrics().horizontalAdvance(files.item(i)->text()), row.width());
        // The current row is painted in the highlight, the others on the list's base.
        const QColor back = picture.pixelColor(viewport + row.topRight() - QPoint(2, -1));
        EXPECT_EQ(back == highlight, i == 2) << back.name().toStdString();
    }
    // Guards the comparison itself: the sampled colour must be a real highlight and not the list's
    // plain background.
    EXPECT_NE(highlight, files.palette().color(QPalette::Base));
}
