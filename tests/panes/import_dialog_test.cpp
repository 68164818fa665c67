// The spreadsheet import dialog driven as a user would: load a file, the history, typed and dropped
// names, the clipboard, one or more import kinds, refused imports, and closing while a load runs.
#include "import_match_helpers.h"
#include "uFrmExecuter.h"
#include "uFrmImportExcel.h"
#include "uSGrid.h"
#include "uWidgetTest.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>

using namespace importtest;

namespace {

// Imports 清单 rows into a destination; kinds, check message and history scripted.
class TDialogImporter : public TMatchImporter {
public:
    // Recognises a row by its text alone: one containing 清单 gets the class 清单, and others get an
    // empty name, meaning no class. The title row written by WriteSheet does not contain the word.
    TDialogImporter(IExcelDataOwner* owner, TdmExcelData* ed, TCallLog log, TDestDb& dest)
        : TMatchImporter(owner, ed, std::move(log))
        , FDest(dest)
    {
        OnMatchRow = [](const QString& text, const QString&, const QString&, const QString&,
                         const QStringList&, bool, bool&) {
            return text.contains(QStringLiteral("清单")) ? QStringLiteral("清单") : QString();
        };
    }
    // Offers one row class, which creates its nodes through FDest, so the outcome of an import can
    // be read back from the destination tree.
    void FillDataClasses(TExcelRowClassList& classes) override
    {
        classes.emplace_back(
            new TScriptedRowClass(Owner(), ED(), QStringLiteral("清单"), Log(), FDest.Node, FDest.Name));
    }
    void FillImportTypes(QStringList& kinds) override { kinds << Kinds; }
    // An empty text lets the import go on; other text refuses it and is shown to the user.
    QString CheckData(const QString&) override { return CheckMessage; }
    QString GetLastFileNames() override { return History; }
    void SetLastFileNames(const QString& value) override { History = value; }
    TCallLog Log() { return FLogRef; }

    QStringList Kinds;
    QString CheckMessage;
    QString History;
    TCallLog FLogRef = std::make_shared<QStringList>();

private:
    TDestDb& FDest;
};

// Runs the modal dialog from a test without blocking it. Execute queues an action, the scripted
// dialogs run it against the open window, and the importer built by the factory writes to Dest.
// Kinds, CheckMessage and History are copied into the importer when it is created, so they must be
// set before Execute.
struct TDialogFixture {
    QTemporaryDir Dir;
    TDestDb Dest;
    TCallLog Log = std::make_shared<QStringList>();
    ui::TScriptedDialogs Dialogs;
    QStringList Kinds;
    QString CheckMessage;
    QString History;
    // Set by the factory during Execute and handed to the dialog as a TIntf, so use it from inside
    // the action. History written by the dialog lands in this object, not in the fixture's own
    // field.
    TDialogImporter* Importer = nullptr;
    int Begun = 0;
    int Ended = 0;

    // A sheet of a title row and data rows named "清单<n>".
    QString WriteSheet(const QString& name, int rows)
    {
        // The title row comes on top of the requested rows, so a sheet written with rows = 2 loads
        // as three grid rows.
        std::vector<QStringList> cells {{"编码", "名称", "单位"}};
        for (int i = 1; i <= rows; ++i)
            cells.push_back({QString::number(i), QStringLiteral("清单%1").arg(i), "m"});
        sheet::TSheetWriter writer;
        SheetRows(cells)(writer);
        const QString path = Dir.filePath(name);
        writer.Save(path);
        return path;
    }
    bool Execute(std::function<void(ui::TFrmExecuter&, TfrmImportExcel&)> action)
    {
        Dialogs.ModalActions.push_back([action](QDialog& dialog) {
            auto& host = static_cast<ui::TFrmExecuter&>(dialog);
            auto* frame = dialog.findChild<TfrmImportExcel*>();
            // A failed ASSERT leaves this lambda alone: the action is skipped, but the test body
            // carries on after Execute.
            ASSERT_NE(frame, nullptr);
            action(host, *frame);
        });
        return TfrmImportExcel::Execute(
            nullptr,
            [this](IExcelDataOwner* owner, grid::TSGrid*, TdmExcelData* ed) {
                Importer = new TDialogImporter(owner, ed, Log, Dest);
                Importer->Kinds = Kinds;
                Importer->CheckMessage = CheckMessage;
                Importer->History = History;
                return TIntf<IExcelRowImporter>(Importer);
            },
            [this] { return Dest.Root; }, [this] { ++Begun; }, [this] { ++Ended; },
            QStringLiteral("从Excel导入数据"), QStringLiteral("清单"), nullptr, nullptr);
    }
    QStringList MessageTexts()
    {
        QStringList texts;
        for (const auto& m : Dialogs.Messages)
            texts << m.Text;
        return texts;
    }
};

TEST(ImportDialogTest, OneKindImportsWithTheImportButtonAndReportsTheCount)
{
    TDialogFixture f;
    const QString path = f.WriteSheet(QStringLiteral("a.xlsx"), 2);
    const bool confirmed = f.Execute([&](ui::TFrmExecuter& host, TfrmImportExcel& frame) {
        // The ampersand of a keyboard shortcut is removed, and comparing two characters leaves
        // room for text after the word.
        EXPECT_EQ(host.btnOk()->text().remove(u'&').left(2), QStringLiteral("导入"));
        frame.LoadExcelFile(path);
        EXPECT_EQ(frame.FraGrid()->Rows().FDataRowCount, 3);
        EXPECT_EQ(frame.cmbFileName->itemText(0), path);
        host.resize(820, 420);
        // Refreshes the enabled state of the buttons by hand instead of waiting for an idle
        // moment; a click on a disabled button would do nothing.
        host.UpdateActions();
        testsupport::SaveScreenshot(host, QStringLiteral("import/dialog"));
        // The field menu of column B: where each field sits, B's own field checked.
        TFraGridImportExcel* grid = frame.FraGrid();
        // Grid columns include leading ones that hold no sheet values, so sheet column B is
        // kFirstValueCol + 1.
        grid->grdExcel->SetCol(TFraGridImportExcel::kFirstValueCol + 1);
        ASSERT_TRUE(grid->UpdateBindToFieldMenuItems());
        const QList<QAction*> items = grid->miBindToField->actions();
        ASSERT_EQ(items.size(), 9);
        EXPECT_EQ(items[0]->text(), QStringLiteral("编码 (A)"));
        EXPECT_TRUE(items[1]->isChecked());
        EXPECT_EQ(items[2]->text(), QStringLiteral("项目特征 (未绑定)"));
        // popup returns at once, unlike exec, so the menu can be captured while it is open and
        // then hidden.
        grid->miBindToField->popup(host.mapToGlobal(QPoint(200, 100)));
        testsupport::SaveScreenshot(*grid->miBindToField, QStringLiteral("import/bind_menu"));
        grid->miBindToField->hide();
        ASSERT_TRUE(host.btnOk()->isEnabled());
        host.btnOk()->click();
        // Three rows were loaded but two imported, as the title row is not data.
        EXPECT_EQ(frame.LastImportedCount(), 2);
        host.btnClose()->click();
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(f.Dest.Tree(), QStringLiteral("清单1,清单2"));
    // The begin and end callbacks bracket the import as a whole, not each row.
    EXPECT_EQ(f.Begun, 1);
    EXPECT_EQ(f.Ended, 1);
    EXPECT_TRUE(f.MessageTexts().contains(QStringLiteral("本次导入了2条数据")));
}

TEST(ImportDialogTest, ARefusedImportStillCountsAsConfirmedAndTwoKindsGiveAMenu)
{
    TDialogFixture f;
    f.CheckMessage = QStringLiteral("数据不完整");
    f.Kinds = QStringList {QStringLiteral("追加"), QStringLiteral("替换")};
    const QString path = f.WriteSheet(QStringLiteral("a.xlsx"), 1);
    const bool confirmed = f.Execute([&](ui::TFrmExecuter& host, TfrmImportExcel& frame) {
        EXPECT_EQ(host.OkMenu()->actions().size(), 2);
        frame.LoadExcelFile(path);
        // With more than one kind the user picks from the button's menu, and Run carries out the
        // entry with that caption.
        host.Run(QStringLiteral("替换"));
        host.btnClose()->click();
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(f.Dest.Tree(), QString());
    // The check comes before the begin callback, so a refused import leaves nothing to end or
    // undo. Execute still returns true, because an import was attempted.
    EXPECT_EQ(f.Begun, 0);
    EXPECT_TRUE(f.MessageTexts().contains(QStringLiteral("数据不完整")));

    // A second fixture gives the opposite result: closing without any import returns false.
    TDialogFixture closed;
    EXPECT_FALSE(closed.Execute([](ui::TFrmExecuter& host, TfrmImportExcel&) { host.btnClose()->click(); }));
}

TEST(ImportDialogTest, HistoryTypedNamesDropsAndBadFiles)
{
    TDialogFixture f;
    const QString a = f.WriteSheet(QStringLiteral("a.xlsx"), 1);
    const QString b = f.WriteSheet(QStringLiteral("b.xlsx"), 2);
    const QString text = f.Dir.filePath(QStringLiteral("note.txt"));
    // Opening for writing is enough to create an empty file, and the temporary closes it at the
    // end of the statement.
    QFile(text).open(QIODevice::WriteOnly);
    const QString bad = f.Dir.filePath(QStringLiteral("bad.xlsx"));
    {
        QFile file(bad);
        file.open(QIODevice::WriteOnly);
        // The bytes open like a zip archive, as a real xlsx does, but no archive follows. The
        // inner scope closes the file so that its content is on disk before the load.
        file.write("PK\3\4 not really a workbook");
    }
    f.History = QStringLiteral("x:\\old.xlsx");
    f.Execute([&](ui::TFrmExecuter& host, TfrmImportExcel& frame) {
        EXPECT_EQ(frame.cmbFileName->itemText(0), QStringLiteral("x:\\old.xlsx"));
        frame.LoadExcelFile(a);
        frame.LoadExcelFile(b);
        frame.LoadExcelFile(b);
        frame.CheckPendingFile();
        // The newest name comes first and loading b twice lists it once. The old entry stays
        // although nothing was loaded from it.
        EXPECT_EQ(f.Importer->History, QStringLiteral("%1;%2;x:\\old.xlsx").arg(b, a));
        // A dropped text file is passed over for the workbook beside it.
        EXPECT_TRUE(frame.HandleFiles({text, a}));
        // Two rows are the title and the single data row of a.xlsx; b.xlsx would give three.
        EXPECT_EQ(frame.FraGrid()->Rows().FDataRowCount, 2);
        EXPECT_FALSE(frame.HandleFiles({text}));
        // Typing an existing name reloads it at the next idle moment; a missing one turns red.
        frame.cmbFileName->lineEdit()->setText(b);
        // Qt sends textEdited for user input but not for setText, so the signal is raised by hand
        // to imitate typing.
        emit frame.cmbFileName->lineEdit()->textEdited(b);
        frame.CheckPendingFile();
        EXPECT_EQ(frame.FraGrid()->Rows().FDataRowCount, 3);
        frame.cmbFileName->lineEdit()->setText(QStringLiteral("/没有/这个.xlsx"));
        emit frame.cmbFileName->lineEdit()->textEdited(QStringLiteral("/没有/这个.xlsx"));
        EXPECT_EQ(frame.lblFileName->toolTip(), QStringLiteral("该文件不存在"));
        EXPECT_EQ(frame.lblFileName->palette().color(QPalette::WindowText), QColor(Qt::red));
        // Both ways of asking for the missing file report it in a message box instead of throwing;
        // the two texts are checked after the dialog closes.
        frame.FileNameEntered();
        frame.LoadExcelFile(QStringLiteral("/没有/这个.xlsx"));
        // A corrupt workbook fails after the second try and keeps the rows.
        EXPECT_THROW(frame.LoadExcelFile(bad), std::exception);
        // These are still the three rows of b.xlsx, loaded before the failure, and the select
        // button is usable again after the exception.
        EXPECT_EQ(frame.FraGrid()->Rows().FDataRowCount, 3);
        EXPECT_TRUE(frame.btnSelectData->isEnabled());
        // Clipboard text without a TAB is refused.
        QGuiApplication::clipboard()->setText(QStringLiteral("no tabs here"));
        frame.LoadFromClipboard();
        // Tabs separate cells and line ends separate rows. The closing line end adds no empty row,
        // so the count below is two, the title and one data row.
        QGuiApplication::clipboard()->setText(QStringLiteral("编码\t名称\r\n1\t清单9\r\n"));
        frame.LoadFromClipboard();
        EXPECT_EQ(frame.FraGrid()->Rows().FDataRowCount, 2);
        EXPECT_FALSE(frame.cmbPages->isVisibleTo(&frame));
        host.btnClose()->click();
    });
    const QStringList messages = f.MessageTexts();
    EXPECT_TRUE(messages.contains(QStringLiteral("文件不存在")));
    EXPECT_TRUE(messages.contains(QStringLiteral("Excel文件[/没有/这个.xlsx]不存在")));
    EXPECT_TRUE(messages.contains(
        QStringLiteral("剪贴板中无可用数据(提示: 打开Excel文件, 选中行, 然后复制到剪贴板)")));
}

TEST(ImportDialogTest, ClosingDuringALoadCancelsItAndClosesAfterwards)
{
    TDialogFixture f;
    const QString path = f.WriteSheet(QStringLiteral("big.xlsx"), 1200);
    // Counts the calls of ProcessMessages, not the closes; the window is asked to close on the
    // first call alone.
    int closes = 0;
    f.Execute([&](ui::TFrmExecuter& host, TfrmImportExcel& frame) {
        TGridImportRows& rows = frame.FraGrid()->Rows();
        // Answering true each time makes the load hand over control at its first chance, so the
        // close arrives while rows are still being read.
        rows.ShouldYield = [] { return true; };
        rows.ProcessMessages = [&] {
            if (closes++ == 0)
                host.close();
        };
        frame.LoadExcelFile(path);
        // Stopped within the first range of rows, and the window still open meanwhile.
        EXPECT_TRUE(host.isVisible());
        EXPECT_LE(rows.FDataRowCount, TGridImportRows::kFirstRangeRows);
        EXPECT_TRUE(rows.FNeedCancel);
        // The close is carried out once the load has stopped.
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_FALSE(host.isVisible());
    });
    // Guards against an empty pass: if the action had been skipped or the load had not yielded,
    // the count would still be zero.
    EXPECT_GT(closes, 0);
}

} // namespace
