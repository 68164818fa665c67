// The import grid frame driven as a user would: what the loaded grid shows, checking through the
// menu commands, the class filter, the text search and the search for unchecked rows, and the
// enabling of the commands.
#include "import_test_helpers.h"

#include "uDialogSeam.h"
#include "uFraCheckList.h"
#include "uFraGridImportExcel.h"
#include "uFraViewFind.h"
#include "uFrmConfirm.h"
#include "uFrmExecuter.h"
#include "uPathService.h"
#include "uSGrid.h"
#include "uWidgetTest.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>

namespace importtest {
namespace {

// Only the user data folder is asked for.
class TTempPathService : public IPathService {
public:
    // One provider on the given folder backs every getter below, so whichever path the frame asks
    // for lies in the fixture's temporary folder.
    explicit TTempPathService(const QString& folder)
        : FData(std::make_shared<TPathProvider>(folder))
    {
    }
    IPathPtr ComputeAppDataPath() override { return FData; }
    IPathPtr ComputeLocalAppDataPath() override { return FData; }
    IPathPtr ComputeTempPath() override { return FData; }
    IPathPtr ComputeMyDocPath() override { return FData; }
    IPathPtr AppWorkPath() override { return FData; }
    IPathPtr AppConfigPath() override { return FData; }
    IPathPtr AppDataPath() override { return FData; }
    IPathPtr AppOtherPath() override { return FData; }
    IPathPtr MyDataPath() override { return FData; }
    IPathPtr MyTempPath() override { return FData; }
    IPathPtr MyDocPath() override { return FData; }

private:
    IPathPtr FData;
};

// A shown frame on scripted dialogs and a scripted importer. Member order matters: Frame is
// declared last and so destroyed first, while the path service, the log and the Dest read by its
// root callback still exist.
struct TGridFixture {
    ui::TScriptedDialogs Dialogs;
    // Must stay above Paths, whose initializer reads this folder's path.
    QTemporaryDir Folder;
    TTempPathService Paths {Folder.path()};
    TDestDb Dest;
    TCallLog Log = std::make_shared<QStringList>();
    std::unique_ptr<TFraGridImportExcel> Frame;

    TGridFixture()
    {
        Frame = std::make_unique<TFraGridImportExcel>(nullptr, nullptr, &Paths, QStringList(), false);
        TGridImportRows& rows = Frame->Rows();
        rows.ShouldYield = [] { return false; };
        Frame->Init(QStringLiteral("测试"),
            TIntf<IExcelRowImporter>(
                new TScriptedImporter(Frame->DataOwner(), Frame->ExcelData(), Log, Dest)),
            [this] { return Dest.Root; });
        Frame->resize(700, 330);
        Frame->show();
        // Delivers the pending show and resize events before a test looks at the grid.
        QApplication::processEvents();
    }
    TGridImportRows& Rows() { return Frame->Rows(); }
    TdmExcelData& Ed() { return *Frame->ExcelData(); }
    // Index in load order from 0, not a position in the view, so a filter does not shift it. A bad
    // index throws from at().
    TSFRowItem* Data(int i) { return Rows().FDataRows.at(size_t(i)); }
    bool Selected(int i) { return Data(i)->GetPropAsBoolean(Ed().sdExcel_Data_Select); }
    grid::TSGrid* Grid() { return Frame->grdExcel; }
    // A failed ASSERT_TRUE returns from this helper only; the calling test goes on with the old
    // current row.
    void Select(int i) { ASSERT_TRUE(Grid()->Locate(Data(i))); }
    // Counts from 1, unlike Data(): with Data(1) current this gives 2. It gives -1 when the
    // current item is no data row.
    int CurrentRowNo()
    {
        auto* row = dynamic_cast<TSFRowItem*>(Grid()->SelectedIntf()->GetObject());
        return row ? row->GetPropAsInteger(Ed().sdExcel_Data_RowNo) : -1;
    }
    QString ClassCaption() { return Grid()->ColDefs().Items(TFraGridImportExcel::kClassCol)->Caption(); }
    // Loads the lines with the classes given (empty: left as loaded).
    void Load(const QStringList& lines, const QStringList& classes)
    {
        // Loading creates the data rows, so it comes before the classes are set. Classes pair with
        // lines by position; there may be fewer of them, but a non-empty one past the last row
        // would throw in Data().
        Frame->LoadDataFromLines(lines);
        for (int i = 0; i < classes.size(); ++i)
            if (!classes[i].isEmpty())
                Rows().SetDataRowClass(Data(i), classes[i]);
        QApplication::processEvents();
    }
};

// The tests count on these positions: the title is row 0, the blank line row 4, and 土方 stands in
// rows 1 and 2 only.
const QStringList kLines {
    QStringLiteral("编码\t名称\t数量"),
    QStringLiteral("01\t土方工程\t"),
    QStringLiteral("010101\t挖基坑土方\t120.5"),
    QStringLiteral("010102\t回填方\t80"),
    QStringLiteral(""),
    QStringLiteral("02\t砌筑工程\t"),
    QStringLiteral("010401\t砖基础\t35"),
};
// One entry per line of kLines. The empty one leaves row 4 the blank class it got on loading,
// which the filter tests rely on.
const QStringList kClasses {kTitleRowClass, QStringLiteral("分部"), QStringLiteral("清单"),
    QStringLiteral("清单"), QString(), QStringLiteral("分部"), QStringLiteral("清单")};

TEST(ImportGridTest, LoadedGridShowsClassesChecksAndFieldCaptions)
{
    TGridFixture f;
    f.Load(kLines, kClasses);
    for (int i : {1, 2, 5, 6})
        f.Ed().SetSelect(f.Data(i), true);
    // Hide the blank rows through the filter.
    f.Dialogs.ModalActions.push_back([](QDialog& dialog) {
        auto* list = dialog.findChild<ui::TFraCheckList*>();
        ASSERT_NE(list, nullptr);
        // An item's text is the class name followed by its row count, as in "空白行(1)", so it is
        // matched by its start.
        for (int i = 0; i < list->CheckListBox1->count(); ++i)
            if (list->CheckListBox1->item(i)->text().startsWith(kBlankRowClass))
                list->CheckListBox1->item(i)->setCheckState(Qt::Unchecked);
        static_cast<ui::TFrmConfirm&>(dialog).btnOk()->click();
    });
    // The scripted action has to be queued before this call, as it runs while the modal dialog is
    // open and closes it with OK.
    EXPECT_TRUE(f.Frame->ExecuteFilter());
    QApplication::processEvents();
    EXPECT_EQ(f.ClassCaption(), QStringLiteral("(已筛选)"));
    EXPECT_EQ(f.Grid()->ViewList()->Count(), 6);
    const auto& defs = f.Grid()->ColDefs();
    // Sheet columns start at grid column 2, so A, B and C are 2, 3 and 4.
    EXPECT_EQ(defs.Items(2)->Caption(), QStringLiteral("A=编码"));
    EXPECT_EQ(defs.Items(3)->Caption(), QStringLiteral("B=名称"));
    // The title row names 数量 too, so its column is bound although 数量 starts unbound.
    EXPECT_EQ(defs.Items(4)->Caption(), QStringLiteral("C=数量"));
    // What the cells show: the text of the row's cell, nothing without one.
    EXPECT_EQ(f.Grid()->GetCellDrawText(3, 3), QStringLiteral("挖基坑土方"));
    // Grid row r shows the r-th visible data row, counted from 1: row 2 is "01 土方工程", whose
    // quantity in column C is empty.
    EXPECT_EQ(f.Grid()->GetCellDrawText(4, 2), QString());
    EXPECT_EQ(f.Grid()->GetCellDrawText(TFraGridImportExcel::kClassCol, 2), QStringLiteral("分部"));
    testsupport::SaveScreenshot(*f.Frame, QStringLiteral("import_grid/loaded"));
}

TEST(ImportGridTest, FilterListsClassCountsAndClearsAgain)
{
    TGridFixture f;
    f.Load(kLines, kClasses);
    QStringList shown;
    f.Dialogs.ModalActions.push_back([&](QDialog& dialog) {
        auto* list = dialog.findChild<ui::TFraCheckList*>();
        // The texts are collected before any box changes, so they show the list as the dialog
        // opened.
        for (int i = 0; i < list->CheckListBox1->count(); ++i)
            shown << list->CheckListBox1->item(i)->text();
        for (int i = 0; i < list->CheckListBox1->count(); ++i)
            if (list->CheckListBox1->item(i)->text().startsWith(QStringLiteral("清单")))
                list->CheckListBox1->item(i)->setCheckState(Qt::Unchecked);
        static_cast<ui::TFrmConfirm&>(dialog).btnOk()->click();
    });
    ASSERT_TRUE(f.Frame->ExecuteFilter());
    EXPECT_EQ(f.Dialogs.ModalTitles, QStringList {QStringLiteral("按行匹配类型筛选行")});
    // A class with rows carries its count; the two without rows are listed bare.
    EXPECT_EQ(shown,
        QStringList({QStringLiteral("标题行(1)"), QStringLiteral("分部(2)"), QStringLiteral("清单(3)"),
            QStringLiteral("空白行(1)"), QStringLiteral("无效行"), QStringLiteral("未识别")}));
    // Seven rows less the three of 清单.
    EXPECT_EQ(f.Grid()->ViewList()->Count(), 4);
    f.Dialogs.ModalActions.push_back([](QDialog& dialog) {
        dialog.findChild<ui::TFraCheckList*>()->CheckAll(true);
        static_cast<ui::TFrmConfirm&>(dialog).btnOk()->click();
    });
    ASSERT_TRUE(f.Frame->ExecuteFilter());
    // With every class checked the filter mark leaves the caption and all seven rows are back.
    EXPECT_EQ(f.ClassCaption(), QString());
    EXPECT_EQ(f.Grid()->ViewList()->Count(), 7);
}

TEST(ImportGridTest, CheckCommandsFollowTheSelectionOrAllRows)
{
    TGridFixture f;
    f.Load(kLines, kClasses);
    f.Select(2);
    f.Frame->actCheck->trigger();
    EXPECT_TRUE(f.Selected(2));
    EXPECT_FALSE(f.Selected(3));
    f.Frame->actCheckAll->trigger();
    // Unlike the title row, the blank row 4 is checked too.
    const std::vector<bool> all {false, true, true, true, true, true, true}; // the title row stays
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(f.Selected(i), all[size_t(i)]) << i;
    f.Select(5);
    f.Frame->actUncheck->trigger();
    EXPECT_FALSE(f.Selected(5));
    EXPECT_TRUE(f.Selected(6));
    f.Frame->actUnCheckAll->trigger();
    EXPECT_FALSE(f.Rows().HasSelected());
    // Block select widens the selection beyond the current row.
    f.Select(2);
    // This selects grid rows and checks none itself; the actCheck that follows applies to the
    // whole block.
    f.Frame->actSelectAll->trigger();
    f.Frame->actCheck->trigger();
    int checked = 0;
    for (int i = 0; i < 7; ++i)
        checked += f.Selected(i);
    EXPECT_GT(checked, 1);
}

TEST(ImportGridTest, FindSearchesTextsThenF3RepeatsTheLastKindOfSearch)
{
    TGridFixture f;
    f.Load(kLines, kClasses);
    // Leaves rows 0, 4 and 6 unchecked, which are row numbers 1, 5 and 7 in the last part of the
    // test.
    for (int i : {1, 2, 3, 5})
        f.Ed().SetSelect(f.Data(i), true);
    // Starting on the title row, the search meets 土方工程 in row number 2 first, and F3 then finds
    // 挖基坑土方 in 3.
    f.Select(0);
    f.Frame->actFind->trigger();
    ui::TFraViewFind* find = f.Frame->FraViewFind();
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(f.Frame->FrmFind()->windowTitle(), QStringLiteral("查找(按F3匹配下一个)"));
    // The repeat command stays hidden until a first search has run.
    EXPECT_FALSE(f.Frame->actFindNext->isVisible());
    find->cmbValue->setEditText(QStringLiteral("土方"));
    f.Frame->FrmFind()->PressOk();
    EXPECT_EQ(f.CurrentRowNo(), 2);
    EXPECT_TRUE(f.Frame->actFindNext->isVisible());
    // Running a search writes the text history to the user data folder, here the temporary one.
    EXPECT_TRUE(QFile::exists(f.Paths.MyDataPath()->FileName(QStringLiteral("SearchTexts.txt"))));
    f.Frame->actFindNext->trigger();
    EXPECT_EQ(f.CurrentRowNo(), 3);

    find->cmbValue->setEditText(QStringLiteral("不存在的文字"));
    f.Frame->FrmFind()->PressOk();
    ASSERT_FALSE(f.Dialogs.Messages.empty());
    EXPECT_EQ(f.Dialogs.Messages.back().Text, QStringLiteral("没有查找到匹配的"));

    // Unchecked rows after the fourth: the blank one and the last, then round to the title row; F3
    // now repeats this search.
    f.Select(3);
    f.Frame->actFindUnChecked->trigger();
    EXPECT_EQ(f.CurrentRowNo(), 5);
    f.Frame->actFindNext->trigger();
    EXPECT_EQ(f.CurrentRowNo(), 7);
    f.Frame->actFindNext->trigger();
    EXPECT_EQ(f.CurrentRowNo(), 1);
}

TEST(ImportGridTest, CommandsAreEnabledByRowsAndImporter)
{
    TGridFixture f;
    // Called directly, so the command states are up to date when they are read.
    f.Frame->UpdateActions();
    EXPECT_FALSE(f.Frame->actCheck->isEnabled());
    EXPECT_FALSE(f.Frame->actFindUnChecked->isEnabled());
    EXPECT_FALSE(f.Frame->actAutoMatchAllRows->isEnabled());
    EXPECT_FALSE(f.Frame->actSaveColBinding->isVisible()); // nothing loaded yet
    f.Load(kLines, kClasses);
    f.Frame->UpdateActions();
    for (QAction* action :
        {f.Frame->actCheck, f.Frame->actUnCheckAll, f.Frame->actFindUnChecked, f.Frame->actAutoMatchRows,
            f.Frame->actHideOtherCols, f.Frame->actSaveColBinding, f.Frame->actLoadColBinding})
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    EXPECT_TRUE(f.Frame->actSaveColBinding->isVisible());

    // This frame has neither an importer nor rows, and no path service; Init and UpdateActions
    // must cope with that.
    TFraGridImportExcel bare(nullptr, nullptr, nullptr, {}, false);
    bare.Init({}, {}, {});
    bare.UpdateActions();
    EXPECT_FALSE(bare.actSaveColBinding->isEnabled());
    EXPECT_FALSE(bare.actAutoMatchRows->isEnabled());
}

TEST(ImportGridTest, ReaderErrorsLeaveTheGridUsable)
{
    TGridFixture f;
    TSheetFixture sheet([](sheet::TSheetWriter& w) {
        for (int r = 0; r < 30; ++r)
            w.SetValue(r, 1, QStringLiteral("行%1").arg(r + 1));
    });
    TRecordingBook failing(sheet.Book());
    // The first range holds 21 rows, so the error strikes in the second, with part of the sheet
    // already in the grid.
    failing.FailAtRange = 2;
    EXPECT_THROW(f.Frame->LoadDataFromSheet(failing, 0), sheet::SheetReadError);
    EXPECT_FALSE(f.Grid()->LockUpdate());
    // An override cursor applies to the whole application, so one left behind by the exception
    // would outlast the load.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    f.Frame->LoadDataFromSheet(sheet.Book(), 0);
    // The second load replaces the 21 rows kept from the failed one; adding to them would give 51.
    EXPECT_EQ(f.Grid()->ViewList()->Count(), 30);
}

} // namespace
} // namespace importtest
