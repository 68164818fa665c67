// The table-rows editor's spreadsheet exchange over tests/data/document/table_editor.xml: the grid
// exported and imported back through the import dialog, the code-row recognition as a table of
// rows, the fields the importer offers, the file history per table code, and the dialog choosing
// among the sheets of a workbook.
#include "jsb_handler_test_helpers.h"
#include "uAppIdle.h"
#include "uDesktop.h"
#include "uFraGridImportExcel_Rows.h"
#include "uFraTableData.h"
#include "uFraValueFrames.h"
#include "uFrmExecuter.h"
#include "uFrmImportExcel.h"
#include "uGridExcelUtils.h"
#include "uMyExcelRowImporter.h"
#include "uPathService.h"
#include "uSGrid.h"
#include "uSysOption.h"
#include "uTempFolder.h"
#include "ui/dialog_test_helpers.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

using panes::TFraTableData;

namespace {

// The document with the option store on the same fake file system.
struct TExchangeDoc : doctest::HandlerDoc {
    TDMAppIdle Idle;
    std::unique_ptr<TSysOption> Option;

    TExchangeDoc()
    {
        QFile fixture(doctest::FixturePath(QStringLiteral("table_editor.xml")));
        EXPECT_TRUE(fixture.open(QIODevice::ReadOnly));
        fs.setContent(doctest::kTemplate, fixture.readAll());
        EXPECT_EQ(d->LoadFrom(doctest::kTemplate), QString());
        fs.makeDirectories(platform::PrivateTempFolder()); // the copy's undo log and the export
        NewOptionStore();
    }
    // Saves the present store and opens the option file anew, as a restart would.
    void NewOptionStore()
    {
        Option.reset();
        Option = std::make_unique<TSysOption>(&Idle, QStringLiteral("SysOption"),
            std::make_shared<TPathProvider>(QStringLiteral("/home/u/opt")));
        sys.Options = Option.get();
    }
};

// An editor inside a window titled with the table's name, as the table dialog holds it.
struct TExchangeEditor {
    QWidget Window;
    TFraTableData* Frame;
    QStringList Steps;

    TExchangeEditor(TExchangeDoc& doc, const QString& table)
        : Frame(new TFraTableData(&Window, &doc.sys))
    {
        Frame->LoadData(doc.h.get(), doc.Row(table));
        Window.setWindowTitle(Frame->TempData()->TempDef()->Caption());
        Frame->TempData()->sd.CmdMgr()->SetOnStartTrans(
            [this](const QString& caption, void*) { Steps << caption; });
    }
    TDmlTableData& Copy() const { return *Frame->TempData(); }
    int DataCount() const { return Copy().RowCount() - 1; }
    // The texts of data row `i` over every column, joined with "|".
    QString RowText(int i) const
    {
        QStringList texts;
        for (TSRowField* column : Frame->TableColumns())
            texts << Copy().FieldText(Copy().Rows(i + 1), column->FieldName());
        return texts.join(u'|');
    }
};

QStringList MessageTexts(const ui::TScriptedDialogs& dialogs)
{
    QStringList texts;
    for (const auto& m : dialogs.Messages)
        texts << m.Text;
    return texts;
}

// Runs the editor's import command with `action` driving the dialog.
void RunImport(TExchangeEditor& editor, ui::TScriptedDialogs& dialogs,
    std::function<void(ui::TFrmExecuter&, panes::TfrmImportExcel&)> action)
{
    dialogs.ModalActions.push_back([action](QDialog& dialog) {
        auto* frame = dialog.findChild<panes::TfrmImportExcel*>();
        ASSERT_NE(frame, nullptr);
        action(static_cast<ui::TFrmExecuter&>(dialog), *frame);
    });
    editor.Frame->actImportFromExcel->trigger();
}

QString ClassOf(panes::TfrmImportExcel& frame, int dataRow)
{
    auto& rows = frame.FraGrid()->Rows();
    return rows.FDataRows.at(size_t(dataRow))->GetPropAsString(rows.FExcelData->sdExcel_Data_Class);
}

} // namespace

TEST(TableExcelExchange, ExportedGridComesBackAsItsDataRowsInOneUndoStepAndTheHistoryIsKept)
{
    TExchangeDoc doc;
    TExchangeEditor editor(doc, QStringLiteral("FY"));
    ASSERT_EQ(editor.DataCount(), 2);
    const QString first = editor.RowText(0);
    const QString second = editor.RowText(1);
    EXPECT_TRUE(first.startsWith(QStringLiteral("1|人工费|100|100元|"))) << first.toStdString();
    platform::gui::RecordingDesktop desktop;
    ui::TScriptedDialogs dialogs;

    // The export proposes the window's caption as the sheet name.
    dialogs.ModalActions.push_back([](QDialog& dialog) {
        auto* frame = dialog.findChild<ui::TFraConfirmStr*>();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->Prompt(), QStringLiteral("Sheet名称="));
        EXPECT_EQ(frame->Value(), QStringLiteral("费用"));
        uitest::Idle();
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    editor.Frame->actExportExcel->trigger();
    EXPECT_EQ(dialogs.ModalTitles, QStringList {QStringLiteral("导出Excel")});
    const QString exported = grid::TGridExcelUtils::ExportFilePath(QStringLiteral("费用"));
    ASSERT_EQ(desktop.requests.size(), 1u);
    EXPECT_EQ(desktop.requests[0].target, exported);
    // The reader opens real files: the exported bytes go to one.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("费用.xlsx"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(doc.fs.content(exported).value_or(QByteArray()));
    }

    RunImport(editor, dialogs, [&](ui::TFrmExecuter& host, panes::TfrmImportExcel& frame) {
        frame.LoadExcelFile(path);
        ASSERT_EQ(frame.FraGrid()->Rows().FDataRowCount, 4);
        EXPECT_EQ(ClassOf(frame, 0), QStringLiteral("标题行"));
        // "忽略行" is no class of the grid: the code row stays unrecognised and unchecked.
        EXPECT_EQ(ClassOf(frame, 1), QStringLiteral("未识别"));
        EXPECT_EQ(ClassOf(frame, 2), QStringLiteral("数据行"));
        EXPECT_EQ(ClassOf(frame, 3), QStringLiteral("数据行"));
        host.UpdateActions();
        ASSERT_TRUE(host.btnOk()->isEnabled());
        host.btnOk()->click();
        frame.CheckPendingFile();
        host.btnClose()->click();
    });
    EXPECT_TRUE(MessageTexts(dialogs).contains(QStringLiteral("本次导入了2条数据")));
    ASSERT_EQ(editor.DataCount(), 4);
    EXPECT_EQ(editor.RowText(2), first);
    EXPECT_EQ(editor.RowText(3), second);
    EXPECT_EQ(editor.Frame->SelectedRow(), editor.Copy().Rows(4)) << "the last imported row is selected";
    EXPECT_EQ(editor.Steps, QStringList {QStringLiteral("从Excel导入数据")});

    editor.Frame->Undo();
    EXPECT_EQ(editor.DataCount(), 2) << "one undo removes the whole import";

    // The history is kept under the table's code and survives a new option store; another table
    // has its own.
    doc.NewOptionStore();
    EXPECT_EQ(
        doc.Option->ReadString(QStringLiteral("FY"), QStringLiteral("LastImportExcelFileNames"), {}), path);
    TExchangeEditor members(doc, QStringLiteral("CY"));
    RunImport(editor, dialogs, [&](ui::TFrmExecuter& host, panes::TfrmImportExcel& frame) {
        EXPECT_EQ(frame.cmbFileName->count(), 1);
        EXPECT_EQ(frame.cmbFileName->itemText(0), path);
        host.btnClose()->click();
    });
    RunImport(members, dialogs, [&](ui::TFrmExecuter& host, panes::TfrmImportExcel& frame) {
        EXPECT_EQ(frame.cmbFileName->count(), 0);
        host.btnClose()->click();
    });
}

TEST(TableExcelExchange, TheCodeRowIsReadCodesBareOrBracketedInAtLeastHalfOfItsCells)
{
    TExchangeDoc doc;
    TExchangeEditor editor(doc, QStringLiteral("FY"));
    panes::TGridImportRows rows;
    rows.ShouldYield = [] { return false; };
    rows.ProcessMessages = [] {};
    rows.FNeedQueryLevels = false;
    auto* importer = new panes::TMyExcelRowImporter(editor.Frame, &rows, nullptr, rows.FExcelData.get());
    rows.Init(QStringLiteral("费用"), TIntf<panes::IExcelRowImporter>(importer), {});

    // The fields are the columns, in order; each matched by its own caption.
    QStringList fields;
    for (const panes::TColFieldDef& def : rows.FColFieldDefs) {
        fields << def.Caption;
        EXPECT_EQ(def.DefWidth, 100);
        EXPECT_EQ(def.MatchedColNames, QStringList {def.Caption});
        EXPECT_FALSE(def.IsOtherField);
    }
    EXPECT_EQ(fields.join(u','), QStringLiteral("序号,名称,金额,合计,项目,编号,说明"));
    EXPECT_EQ(importer->FindMatchestSheetName({QStringLiteral("Sheet1")}), QStringLiteral("费用"));

    const struct {
        const char* Line;
        bool Code;
    } cases[] = {
        {"XH\tMC\tJE\tHJ\tXM\tBH\tSM", true}, {"[XH]\tMC\t[JE]", true},
        {"XH\tMC\t3\t4", true}, // two hits of four cells
        {"XH\tMC\t1\t2\t3", true}, // two of five: half by integer division
        {"XH\t名称\t金额\t合计", false}, // one of four
        {"1\t人工费\t100", false}, {"xh\tmc", false}, // codes are compared exactly
        {"MC\tXH", false}, // each column reads its own code
    };
    QStringList lines;
    for (const auto& c : cases)
        lines << QString::fromUtf8(c.Line);
    rows.LoadDataFromLines(lines);
    ASSERT_EQ(rows.FDataRowCount, int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        TSFRowItem* row = rows.FDataRows.at(i);
        bool select = true;
        EXPECT_EQ(importer->IsCodeRow(row), cases[i].Code) << cases[i].Line;
        EXPECT_EQ(importer->MatchRowClass(nullptr, row, {}, QStringLiteral("标题行"), {}, {}, false, select),
            cases[i].Code ? QStringLiteral("忽略行") : QStringLiteral("数据行"))
            << cases[i].Line;
        EXPECT_EQ(importer->MatchRowClass(nullptr, row, {}, QStringLiteral("数据行"), {}, {}, false, select),
            QStringLiteral("数据行"))
            << "only right below the title row: " << cases[i].Line;
        EXPECT_TRUE(select);
    }
}

namespace {

// A workbook with one sheet per name, each holding its name in A1 and `rows` more rows below; the
// sheet `active` is the active one.
QString WriteWorkbook(const QTemporaryDir& dir, const QString& file, const QStringList& sheets, int active)
{
    const QString path = dir.filePath(file);
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    for (int s = 0; s < sheets.size(); ++s) {
        lxw_worksheet* ws = workbook_add_worksheet(book, sheets[s].toUtf8().constData());
        for (int r = 0; r <= s; ++r)
            worksheet_write_string(ws, lxw_row_t(r), 0, sheets[s].toUtf8().constData(), nullptr);
        if (s == active)
            worksheet_activate(ws);
    }
    EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
    return path;
}

} // namespace

TEST(TableExcelExchange, TheDialogOpensTheTablesSheetElseTheActiveOneAndSwitchesSheets)
{
    TExchangeDoc doc;
    TExchangeEditor editor(doc, QStringLiteral("FY"));
    ui::TScriptedDialogs dialogs;
    QTemporaryDir dir;
    // Sheet i holds i + 1 rows, so the rows loaded tell the sheet.
    const QString named = WriteWorkbook(dir, QStringLiteral("named.xlsx"),
        {QStringLiteral("说明"), QStringLiteral("费用"), QStringLiteral("其他")}, 2);
    const QString unnamed = WriteWorkbook(
        dir, QStringLiteral("unnamed.xlsx"), {QStringLiteral("说明"), QStringLiteral("其他")}, 1);
    const QString single = WriteWorkbook(dir, QStringLiteral("single.xlsx"), {QStringLiteral("唯一")}, 0);

    RunImport(editor, dialogs, [&](ui::TFrmExecuter& host, panes::TfrmImportExcel& frame) {
        const struct {
            QString Path;
            QString Sheet;
            int Rows;
        } cases[] = {
            {named, QStringLiteral("费用"), 2},
            {unnamed, QStringLiteral("其他"), 2},
            {single, QStringLiteral("唯一"), 1},
        };
        for (const auto& c : cases) {
            frame.LoadExcelFile(c.Path);
            EXPECT_EQ(frame.cmbPages->currentText(), c.Sheet) << c.Path.toStdString();
            EXPECT_EQ(frame.FraGrid()->Rows().FDataRowCount, c.Rows) << c.Path.toStdString();
        }
        // Picking another sheet of the list loads it.
        frame.LoadExcelFile(named);
        frame.cmbPages->setCurrentIndex(0);
        EXPECT_EQ(frame.FraGrid()->Rows().FDataRowCount, 1);
        frame.cmbPages->setCurrentIndex(2);
        EXPECT_EQ(frame.FraGrid()->Rows().FDataRowCount, 3);
        EXPECT_EQ(frame.cmbPages->count(), 3);
        host.btnClose()->click();
    });
    EXPECT_EQ(editor.DataCount(), 2) << "nothing imported";
}

TEST(TableExcelExchange, AnInputHintInTheSheetIsImportedAsAnEmptyCell)
{
    TExchangeDoc doc;
    TExchangeEditor editor(doc, QStringLiteral("CY"));
    const int before = editor.DataCount();
    const QString hint = editor.Frame->FindCellBlankHint(editor.Copy().Rows(1), QStringLiteral("XM"));
    ASSERT_FALSE(hint.isEmpty());
    // A sheet as earlier exports wrote it: the title row, a row whose empty name holds the hint.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("成员.xlsx"));
    {
        lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
        lxw_worksheet* ws = workbook_add_worksheet(book, "项目成员");
        const QStringList lines[] = {
            {QStringLiteral("序号"), QStringLiteral("姓名"), QStringLiteral("电话"), QStringLiteral("备注")},
            {QStringLiteral("1"), hint, QStringLiteral("123"), QStringLiteral("甲")},
            {QStringLiteral("2"), QStringLiteral("张三"), QStringLiteral("456"), QStringLiteral("乙")},
        };
        for (int r = 0; r < int(std::size(lines)); ++r)
            for (int c = 0; c < lines[r].size(); ++c)
                worksheet_write_string(
                    ws, lxw_row_t(r), lxw_col_t(c), lines[r][c].toUtf8().constData(), nullptr);
        ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    }
    ui::TScriptedDialogs dialogs;
    RunImport(editor, dialogs, [&](ui::TFrmExecuter& host, panes::TfrmImportExcel& frame) {
        frame.LoadExcelFile(path);
        ASSERT_EQ(frame.FraGrid()->Rows().FDataRowCount, 3);
        host.UpdateActions();
        ASSERT_TRUE(host.btnOk()->isEnabled());
        host.btnOk()->click();
        frame.CheckPendingFile();
        host.btnClose()->click();
    });
    ASSERT_EQ(editor.DataCount(), before + 2);
    const auto text = [&](int i, const char* field) {
        return editor.Copy().FieldText(editor.Copy().Rows(before + i + 1), QString::fromLatin1(field));
    };
    EXPECT_EQ(text(0, "XM"), QString()) << "the hint is no name";
    EXPECT_EQ(text(0, "DH"), QStringLiteral("123"));
    EXPECT_EQ(text(1, "XM"), QStringLiteral("张三"));
}
