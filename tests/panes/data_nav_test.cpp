// The data-items pane's navigation over tests/data/document/data_pane.xml: the history of
// visited rows, bookmarks with their undo steps and keys, error jumps, the find window, the
// current-page views and the submenu of pages.
#include "data_pane_test_helpers.h"
#include "pane_paths_test_helpers.h"
#include "uDialogSeam.h"
#include "uFileSystem.h"
#include "uFraViewFind.h"
#include "uFrmExecuter.h"
#include "uPaneHelpers.h"
#include "uSFDataHelpers.h"
#include "uWidgetTest.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using panes::TFraData;
using panestest::TPaneDoc;
using panestest::TRoamingPaths;

namespace {

// A row that AsRow cannot turn into an item gives an empty code, so a null entry shows as a blank
// in a compared list instead of being dereferenced.
QString CodeOf(TPaneDoc& doc, IBasicRow* row)
{
    TSFRowItem* item = panes::AsRow(row);
    return item ? doc.d->GetRowCode(item) : QString();
}

// The codes of a history, oldest first.
QStringList Codes(TPaneDoc& doc, const QList<IBasicRow*>& rows)
{
    QStringList codes;
    for (IBasicRow* row : rows)
        codes << CodeOf(doc, row);
    return codes;
}

// Two kinds of move are told apart here: InnerLocateRow changes the selection without recording
// it, while Locate records both the row it leaves and the row it reaches.
TEST(DataNav, HistoryBackForwardAndItsCap)
{
    TPaneDoc doc;
    TFraData& pane = *doc.Pane;
    TSFRowItem* xmmc = doc.Row(QStringLiteral("XMMC"));
    TSFRowItem* bz = doc.Row(QStringLiteral("BZ"));
    TSFRowItem* gq = doc.Row(QStringLiteral("GQ"));
    TSFRowItem* je = doc.Row(QStringLiteral("JE"));

    // Moves of the pane itself are not recorded; Locate's are, with the row left.
    ASSERT_TRUE(pane.InnerLocateRow(xmmc));
    EXPECT_TRUE(pane.BackHistory().isEmpty());
    EXPECT_FALSE(pane.CanBackToLastCode());
    ASSERT_TRUE(pane.Locate(bz));
    ASSERT_TRUE(pane.InnerLocateRow(gq));
    ASSERT_TRUE(pane.Locate(je));
    // Locate(bz) stored XMMC, the row left, and BZ. The move to GQ was not recorded, so Locate(je)
    // had to add GQ before JE. Without that, a step back from JE would miss the row the user
    // really came from.
    EXPECT_EQ(Codes(doc, pane.BackHistory()), (QStringList {"XMMC", "BZ", "GQ", "JE"}));

    // The newest entry is the selected row itself, so the first step back from JE lands on GQ, not
    // on JE.
    for (const char* code : {"GQ", "BZ", "XMMC"}) {
        ASSERT_TRUE(pane.CanBackToLastCode());
        ASSERT_TRUE(pane.BackToLastCode());
        EXPECT_EQ(pane.CurrCode(), code);
    }
    EXPECT_FALSE(pane.CanBackToLastCode());
    // A refused step returns false and must leave the selection where it was, which the next check
    // confirms.
    EXPECT_FALSE(pane.BackToLastCode());
    EXPECT_EQ(pane.CurrCode(), "XMMC");
    // The steps undone above come back in reverse order, which shows that going back moves entries
    // to the forward list rather than dropping them.
    for (const char* code : {"BZ", "GQ", "JE"}) {
        ASSERT_TRUE(pane.CanForwordToLastCode());
        ASSERT_TRUE(pane.ForwordToLastCode());
        EXPECT_EQ(pane.CurrCode(), code);
    }
    EXPECT_FALSE(pane.CanForwordToLastCode());

    // One entry, and it is the selected row: back is off.
    ASSERT_TRUE(pane.BackToLastCode()); // to GQ
    while (pane.BackToLastCode()) { }
    // This move is not recorded, so the selection and the history now disagree. The forward step
    // must still leave one entry in the back list, the row it reached.
    ASSERT_TRUE(pane.InnerLocateRow(je));
    ASSERT_TRUE(pane.ForwordToLastCode());
    EXPECT_EQ(Codes(doc, pane.BackHistory()), QStringList {pane.CurrCode()});
    EXPECT_FALSE(pane.CanBackToLastCode());

    // 1001 moves between two rows: each list keeps the newest 1000.
    for (int i = 0; i < 1001; ++i)
        pane.Locate(i % 2 ? xmmc : bz);
    EXPECT_EQ(pane.BackHistory().size(), TFraData::kMaxHistory);
    // The last pass has i = 1000, which is even, so the final move went to BZ. Finding BZ at the
    // end shows that the cap cuts the oldest entries and not the newest.
    EXPECT_EQ(CodeOf(doc, pane.BackHistory().last()), "BZ");
    // Walking all the way back hands the entries to the forward list, which is then full to the
    // same limit.
    while (pane.BackToLastCode()) { }
    EXPECT_EQ(pane.ForwardHistory().size(), TFraData::kMaxHistory);
}

// The history holds row pointers, so a row removed from the dictionary has to be recognised and
// passed over when stepping back.
TEST(DataNav, HistorySkipsDeletedRows)
{
    TPaneDoc doc;
    TFraData& pane = *doc.Pane;
    TSFRowItem* bz = doc.Row(QStringLiteral("BZ"));
    ASSERT_TRUE(pane.InnerLocateRow(doc.Row(QStringLiteral("XMMC"))));
    ASSERT_TRUE(pane.Locate(bz));
    ASSERT_TRUE(pane.Locate(doc.Row(QStringLiteral("GQ"))));
    // The row belongs to the dictionary, so the step is opened on the command manager of doc.d,
    // not on that of doc.vf, where the bookmark steps go.
    doc.d->sd.CmdMgr()->StartTransaction(QStringLiteral("删除"), nullptr, nullptr);
    TSFRowItemHelper::RemoveFromParent(bz);
    pane.RefreshGridFilter();
    EXPECT_EQ(pane.CurrCode(), "GQ");
    // The history was XMMC, BZ, GQ. With BZ gone, a single step from GQ must reach XMMC, without a
    // stop or a failure in between.
    ASSERT_TRUE(pane.BackToLastCode());
    EXPECT_EQ(pane.CurrCode(), "XMMC");
}

TEST(DataNav, BookmarksAreStepsOfTheValueFile)
{
    TPaneDoc doc;
    TFraData& pane = *doc.Pane;
    TSFRowItem* xmmc = doc.Row(QStringLiteral("XMMC"));
    // Kept for the end of the test, where a bookmark is written with a valid path but an unknown
    // code.
    const QString path = doc.d->FindPath(xmmc);
    ASSERT_TRUE(pane.InnerLocateRow(xmmc));

    pane.SetBookMark(5);
    pane.SetBookMark(3);
    EXPECT_EQ(doc.Steps, (QStringList {"设置书签", "设置书签"}));
    // A row carries one bookmark at a time: giving XMMC number 3 took away its number 5.
    EXPECT_EQ(doc.vf->FindBookmarkRow(5), nullptr);
    ASSERT_NE(doc.vf->FindBookmarkRow(3), nullptr);
    // Column 0 of the grid draws the number of the row's bookmark.
    EXPECT_EQ(doc.Grid().GetCellDrawText(0, pane.GridRowOf(xmmc)), "3");
    pane.SetBookMark(3); // already there: no step
    EXPECT_EQ(doc.Steps.size(), 2);

    ASSERT_TRUE(pane.InnerLocateRow(doc.Row(QStringLiteral("BZ"))));
    pane.SetBookMark(7);
    // Undo on the value file takes back only the newest step, bookmark 7 on BZ. The selection
    // stays on BZ, which now has no bookmark to delete.
    doc.vf->sd.CmdMgr()->Undo();
    EXPECT_EQ(doc.vf->FindBookmarkRow(7), nullptr);
    EXPECT_FALSE(pane.CanDeleteBookmark());
    EXPECT_FALSE(pane.DeleteBookmark());
    // A delete that returns false has still opened its step: its caption is the newest entry in
    // Steps.
    EXPECT_EQ(doc.Steps.last(), "删除书签");

    EXPECT_TRUE(pane.CanGotoBookMark(3));
    EXPECT_FALSE(pane.CanGotoBookMark(7));
    ASSERT_TRUE(pane.GotoBookMark(3));
    EXPECT_EQ(pane.CurrCode(), "XMMC");
    EXPECT_EQ(CodeOf(doc, pane.BackHistory().last()), "XMMC"); // a recorded move
    ASSERT_TRUE(pane.CanDeleteBookmark());
    EXPECT_TRUE(pane.DeleteBookmark());
    EXPECT_EQ(doc.vf->FindBookmarkRow(3), nullptr);

    // A bookmark whose code is no longer in the dictionary finds nothing.
    doc.vf->SetBookmarkRow(4, path, QStringLiteral("GONE"));
    // The first call only needs a bookmark with that number to exist. The code is looked up when
    // the jump is made, so the jump itself can still fail.
    EXPECT_TRUE(pane.CanGotoBookMark(4));
    EXPECT_FALSE(pane.GotoBookMark(4));
}

// Bookmarks are kept in the document: saved, closed and opened again, each still leads to
// its row and is drawn there.
TEST(DataNav, BookmarksSurviveSaveAndReopen)
{
    const QString file = QStringLiteral("/t/书签.kjsb");
    QByteArray image;
    {
        TPaneDoc doc;
        ASSERT_TRUE(doc.Pane->InnerLocateRow(doc.Row(QStringLiteral("XMMC"))));
        doc.Pane->SetBookMark(3);
        ASSERT_TRUE(doc.Pane->InnerLocateRow(doc.Row(QStringLiteral("BZ"))));
        doc.Pane->SetBookMark(7);
        // Save writes to the file named here, so the name has to be set first.
        doc.vf->sd.DatabaseName = file;
        ASSERT_TRUE(doc.vf->sd.Save());
        // The file lives in the file system of this document, which ends with the block, so the
        // bytes are copied out. A file that was not written gives an empty array, caught just
        // below.
        image = doc.fs.content(file).value_or(QByteArray());
    }
    ASSERT_FALSE(image.isEmpty());
    TPaneDoc doc(file, image);
    TFraData& pane = *doc.Pane;
    // Row pointers of the closed document mean nothing here, so the rows are looked up again in
    // the new one.
    TSFRowItem* xmmc = doc.Row(QStringLiteral("XMMC"));
    EXPECT_EQ(doc.Grid().GetCellDrawText(0, pane.GridRowOf(xmmc)), "3");
    EXPECT_EQ(doc.Grid().GetCellDrawText(0, pane.GridRowOf(doc.Row(QStringLiteral("BZ")))), "7");
    // Every number is tried, so a bookmark restored under a wrong number fails as surely as a lost
    // one.
    for (int n = 0; n < TFraData::kBookmarkCount; ++n)
        EXPECT_EQ(pane.CanGotoBookMark(n), n == 3 || n == 7) << n;
    ASSERT_TRUE(pane.GotoBookMark(7));
    EXPECT_EQ(pane.CurrCode(), "BZ");
    ASSERT_TRUE(pane.GotoBookMark(3));
    EXPECT_EQ(pane.CurrCode(), "XMMC");
    EXPECT_TRUE(pane.DeleteBookmark());
    EXPECT_FALSE(pane.CanGotoBookMark(3));
}

// With Shift held, a key press can arrive as the digit or as the symbol printed above it. On a US
// layout Shift+3 is the number sign and Shift+0 the closing parenthesis, and both forms must set
// the same bookmark.
TEST(DataNav, BookmarkKeysInBothForms)
{
    TPaneDoc doc;
    TFraData& pane = *doc.Pane;
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    ASSERT_TRUE(pane.InnerLocateRow(doc.Row(QStringLiteral("GQ"))));
    struct TCase {
        const char* What;
        Qt::Key Key;
        int Bookmark;
    };
    const TCase cases[] = {
        {"the digit", Qt::Key_3, 3},
        {"the shifted symbol", Qt::Key_NumberSign, 3},
        {"the shifted zero", Qt::Key_ParenRight, 0},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.What);
        // The first two cases both set bookmark 3, so the marks are cleared before each case.
        // Otherwise the second would pass on the mark left by the first.
        doc.vf->sd.CmdMgr()->StartTransaction(QStringLiteral("清空"), nullptr, nullptr);
        for (int n = 0; n < TFraData::kBookmarkCount; ++n)
            if (TSFRowItem* mark = doc.vf->FindBookmarkRow(n))
                TSFRowItemHelper::RemoveFromParent(mark);
        ASSERT_TRUE(pane.InnerLocateRow(doc.Row(QStringLiteral("GQ"))));
        QTest::keyClick(&doc.Grid(), t.Key, Qt::ControlModifier | Qt::ShiftModifier);
        TSFRowItem* mark = doc.vf->FindBookmarkRow(t.Bookmark);
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->GetPropAsString(doc.vf->sd_Bookmark_Code), "GQ");
        // The selection leaves GQ first, so that the jump back to it can be seen.
        ASSERT_TRUE(pane.InnerLocateRow(doc.Row(QStringLiteral("XMMC"))));
        // The digit keys have consecutive values, so Key_0 + 3 is Key_3. Ctrl with the digit
        // jumps, Ctrl+Shift sets.
        QTest::keyClick(&doc.Grid(), Qt::Key(Qt::Key_0 + t.Bookmark), Qt::ControlModifier);
        EXPECT_EQ(pane.CurrCode(), "GQ");
    }
    // The application keeps the last modifiers it saw: leave none held for the tests after.
    QTest::keyRelease(&doc.Grid(), Qt::Key_Control, Qt::NoModifier);
}

TEST(DataNav, ErrorJumps)
{
    TPaneDoc doc;
    TFraData& pane = *doc.Pane;
    // Required and empty: XMMC and GQ; a number that does not read: JE.
    doc.Set(QStringLiteral("JE"), QStringLiteral("x"));
    doc.h->UpdateRelatedCells(QStringLiteral("JE"));
    pane.RefreshGridFilter();
    QStringList errors;
    // The errors are collected in the order of the view list, the order in which the jumps below
    // are expected to visit them. Only the first three are fixed, as more may follow.
    for (int i = 0; i < doc.Grid().ViewList()->Count(); ++i)
        if (TSFRowItem* row = panes::AsRow(doc.Grid().ViewList()->Items(i)); doc.d->IsRowError(row))
            errors << doc.d->GetRowCode(row);
    ASSERT_GE(errors.size(), 3);
    ASSERT_EQ(errors.mid(0, 3), (QStringList {"XMMC", "GQ", "JE"}));

    // From the first row, a chapter; then from one error to the next and back.
    ASSERT_EQ(doc.Grid().Row(), 1);
    EXPECT_TRUE(pane.HasNextError());
    EXPECT_FALSE(pane.HasPrevError());
    ASSERT_TRUE(pane.LocateNextError());
    EXPECT_EQ(pane.CurrCode(), "XMMC");
    EXPECT_FALSE(pane.HasPrevError());
    ASSERT_TRUE(pane.LocateNextError());
    EXPECT_EQ(pane.CurrCode(), "GQ");
    ASSERT_TRUE(pane.LocatePrevError());
    EXPECT_EQ(pane.CurrCode(), "XMMC");
    const QStringList visited = Codes(doc, pane.BackHistory());
    // Only the last three entries are compared. XMMC appears twice because error jumps are
    // recorded moves, and the step back up to it counts as one too.
    EXPECT_EQ(visited.mid(visited.size() - 3), (QStringList {"XMMC", "GQ", "XMMC"}));

    // Upwards from the next chapter: the items of a collapsed chapter are not visited.
    doc.Grid().ViewList()->Collapse(pane.GridRowOf(doc.Chapter(QStringLiteral("基本信息"))) - 1, false);
    ASSERT_TRUE(pane.InnerLocateRow(doc.Chapter(QStringLiteral("人员"))));
    EXPECT_FALSE(pane.HasPrevError());
    EXPECT_FALSE(pane.LocatePrevError());
    // A chapter has no code, so the empty string shows that the selection stayed on the chapter
    // and did not enter the collapsed one above.
    EXPECT_EQ(pane.CurrCode(), QString());
}

TEST(DataNav, FindWindow)
{
    TPaneDoc doc;
    TRoamingPaths paths;
    doc.sys.Paths = &paths;
    ui::TScriptedDialogs dialogs;
    TFraData& pane = *doc.Pane;
    pane.show();
    EXPECT_FALSE(pane.actFindNext->isEnabled());
    // An oversized history file is not read.
    doc.fs.makeDirectories(QStringLiteral("/home/roaming/科途技术标"));
    // One byte over the limit, the smallest size that must be refused.
    doc.fs.setContent(pane.SearchHistoryFile(), QByteArray(ui::kMaxSearchFileBytes + 1, 'a'));
    pane.ShowFinder();
    ui::TFrmExecuter* window = pane.FindWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "查找(按F3匹配下一个)");
    EXPECT_EQ(window->btnOk()->text(), "下一个");
    EXPECT_TRUE(window->btnOk()->isDefault());
    EXPECT_FALSE(window->isModal());
    pane.ShowFinder();
    EXPECT_EQ(pane.FindWindow(), window); // one window per pane
    // The oversized file was ignored as a whole; no shortened entry was taken from it.
    EXPECT_EQ(pane.FindFrame()->cmbValue->count(), 0);
    doc.fs.remove(pane.SearchHistoryFile());
    // The folders go from the inside out, after their file, so that the next search runs with no
    // roaming folder at all.
    doc.fs.removeDirectory(QStringLiteral("/home/roaming/科途技术标"));
    doc.fs.removeDirectory(QStringLiteral("/home/roaming"));

    ui::TFraViewFind& find = *pane.FindFrame();
    find.cmbValue->setEditText(QStringLiteral("工期"));
    window->PressOk();
    EXPECT_EQ(pane.CurrCode(), "GQ");
    EXPECT_TRUE(pane.actFindNext->isEnabled());
    EXPECT_TRUE(dialogs.Messages.empty());
    // No roaming folder: the history is not written.
    EXPECT_FALSE(doc.fs.exists(pane.SearchHistoryFile()));
    testsupport::SaveScreenshot(*window, QStringLiteral("pane/find_window"));

    doc.fs.makeDirectories(QStringLiteral("/home/roaming"));
    find.cmbValue->setEditText(QStringLiteral("没有这样的名称"));
    window->PressOk();
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, "没有查找到匹配的");
    EXPECT_FALSE(pane.actFindNext->isEnabled());
    EXPECT_EQ(pane.SearchHistoryFile(), "/home/roaming/科途技术标/SearchTexts.txt");
    // Only the roaming folder was made above, so writing the history also created the subfolder.
    // The text is kept even though nothing matched.
    ASSERT_TRUE(doc.fs.exists(pane.SearchHistoryFile()));

    // The current column only (the name column holds "金额"; the code column does not), upwards.
    find.cmbValue->setEditText(QStringLiteral("金额"));
    find.ckbOnlyCurrCol->setChecked(true);
    ASSERT_TRUE(pane.InnerLocateRow(doc.Row(QStringLiteral("ZJE"))));
    // The search is limited to the column of the selected cell, so the choice of column here
    // decides the result.
    doc.Grid().GoToCell(TFraData::kCodeCol, doc.Grid().Row(), true, false);
    EXPECT_FALSE(pane.FindNext());
    doc.Grid().GoToCell(TFraData::kNameCol, doc.Grid().Row(), true, false);
    find.ckbToUp->setChecked(true);
    window->PressOk();
    EXPECT_EQ(pane.CurrCode(), "JE");
    EXPECT_TRUE(pane.actFindNext->isEnabled());
    pane.actFindNext->trigger(); // upwards from JE wraps round to ZJE
    EXPECT_EQ(pane.CurrCode(), "ZJE");
}

TEST(DataNav, CurrentPageViews)
{
    TPaneDoc doc;
    TFraData& pane = *doc.Pane;
    doc.BoldCodes = {QStringLiteral("XMMC")};
    TSFRowItem* staff = doc.Chapter(QStringLiteral("人员"));
    pane.actShowOnlyCurrPageVars->trigger();
    // Rows in a collapsed chapter are not displayed either, so everything is expanded before each
    // check. What is still missing was then left out by the view.
    grid::TSGridUtils::ExpandAll(&doc.Grid());
    EXPECT_TRUE(doc.Shown(doc.Row(QStringLiteral("XMMC"))));
    EXPECT_FALSE(doc.Shown(doc.Row(QStringLiteral("BZ"))));
    EXPECT_FALSE(doc.Shown(staff));
    EXPECT_FALSE(doc.Shown(doc.d->FindPropRow(QStringLiteral("RY"))));
    pane.resize(500, 300);
    testsupport::SaveScreenshot(pane, QStringLiteral("pane/current_page_view"));

    // The chapters view keeps every item of a chapter on the page, and turns the codes view off.
    pane.actShowOnlyCurrPageZj->trigger();
    EXPECT_FALSE(pane.actShowOnlyCurrPageVars->isChecked());
    grid::TSGridUtils::ExpandAll(&doc.Grid());
    // BZ is not on the page itself; it appears because its chapter also holds XMMC, which is.
    EXPECT_TRUE(doc.Shown(doc.Row(QStringLiteral("BZ"))));
    EXPECT_FALSE(doc.Shown(staff));

    // Another page: InvaliteData chooses the rows again.
    doc.BoldCodes = {QStringLiteral("RY")};
    pane.InvaliteData();
    grid::TSGridUtils::ExpandAll(&doc.Grid());
    EXPECT_TRUE(doc.Shown(staff));
    EXPECT_TRUE(doc.Shown(doc.d->FindPropRow(QStringLiteral("CK"))));
    EXPECT_FALSE(doc.Shown(doc.Row(QStringLiteral("XMMC"))));

    pane.actShowOnlyCurrPageZj->trigger();
    grid::TSGridUtils::ExpandAll(&doc.Grid());
    EXPECT_TRUE(doc.Shown(doc.Row(QStringLiteral("XMMC"))));

    // Following the preview: the event comes only when the option is switched on.
    int autoLocate = 0;
    pane.OnAutoLocateChanged = [&](TFraData*) { ++autoLocate; };
    pane.actAutoSyncByDoc->trigger();
    pane.actAutoSyncByDoc->trigger();
    // The two triggers switch the option once on and once off, and just one of them raises the
    // event.
    EXPECT_EQ(autoLocate, 1);
}

TEST(DataNav, PagesSubmenu)
{
    // A table with a column turned into report variables, two variable rows of it.
    doctest::HandlerDoc doc;
    ASSERT_EQ(doc.Load(QStringLiteral(
                  R"(<章节 名称="一"><项 数据项代码="A"/><章节 名称="二"><项 数据项代码="B"/></章节>
        <表 数据表代码="T" 子目名称="表" 转为变量行数量="2"><数据列><列 数据列代码="C1" 转为变量="是"/>
        <列 数据列代码="C2"/><列 数据列代码="C3" 转为变量="是"/></数据列></表></章节>)")),
        QString());
    TFraData pane(nullptr, &doc.sys);
    pane.LoadData(doc.h);
    grid::TSGridUtils::ExpandAll(pane.grdData);
    pane.pm1Popup();
    EXPECT_FALSE(pane.miToPage->isEnabled()); // no event bound

    QStringList asked;
    QList<uint> answer {2, 5};
    pane.OnFindCodePages = [&](TFraData*, const QStringList& codes, QList<uint>& pages, int& count) {
        asked = codes;
        pages = answer;
        count = int(answer.size());
    };
    int gone = 0;
    pane.OnGotoPage = [&](TFraData*, int page) { gone = page; };
    ASSERT_TRUE(pane.InnerLocateRow(doc.d->FindPropRow(QStringLiteral("T"))));
    pane.pm1Popup();
    // The table gives its own code, then each column marked as a variable, followed by that
    // column's rows: a row count of 2 turns C1 into C1, C1_1 and C1_2. C2 is not marked and so is
    // not asked for.
    EXPECT_EQ(asked, (QStringList {"T", "C1", "C1_1", "C1_2", "C3", "C3_1", "C3_2"}));
    ASSERT_TRUE(pane.miToPage->isEnabled());
    QStringList entries;
    for (QAction* entry : pane.miToPage->actions())
        entries << entry->text();
    EXPECT_EQ(entries, (QStringList {"第2页", "第5页"}));
    // The second entry must pass its page number, 5, and not its position in the menu.
    pane.miToPage->actions().at(1)->trigger();
    EXPECT_EQ(gone, 5);

    // A chapter gives the codes below it; no pages leave the submenu empty and off.
    ASSERT_TRUE(pane.InnerLocateRow(doc.d->sd.SFRoot()->GetChildren(0)));
    // The callback holds this list by reference, so clearing it changes the answer at the next
    // popup.
    answer.clear();
    pane.pm1Popup();
    // The codes are gathered through nested chapters in document order, so B from the inner
    // chapter comes before the table.
    EXPECT_EQ(asked, (QStringList {"A", "B", "T", "C1", "C1_1", "C1_2", "C3", "C3_1", "C3_2"}));
    EXPECT_FALSE(pane.miToPage->isEnabled());
    EXPECT_TRUE(pane.miToPage->actions().isEmpty());
}

TEST(DataNav, PopupMenuOrder)
{
    TPaneDoc doc;
    TFraData& pane = *doc.Pane;
    pane.OnFindCodePages = [](TFraData*, const QStringList&, QList<uint>& pages, int&) { pages = {1, 3}; };
    ASSERT_TRUE(pane.InnerLocateRow(doc.Row(QStringLiteral("XMMC"))));
    pane.pm1Popup();
    QStringList order;
    for (QAction* action : pane.pm1->actions())
        if (action->isVisible())
            order << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // Hidden actions are left out but separators are kept, so the comparison fixes the grouping as
    // well as the order.
    EXPECT_EQ(order,
        (QStringList {"清除域内容", "设置表达式", "查找", "查找下一个", "-", "设置书签", "转到书签",
            "删除书签", "-", "仅显示当前PDF页面上的相关章节", "仅显示当前PDF页面上的代码域",
            "按右侧文档当前页内容自动跳转代码域", "突显当前PDF页上的代码域", "转到代码域相关页面",
            "显示隐藏代码域", "-", "导出施工电子投标XML数据文件", "导入施工电子投标XML数据文件",
            "导入投标报价工程量清单数据文件"}));
    pane.resize(500, 700);
    pane.show();
    // The menu with its pages submenu beside the entry that opens it, as the user sees them.
    pane.pm1->popup(pane.mapToGlobal(QPoint(20, 60)));
    // Lets the popup be laid out and shown before it is grabbed and its entry is measured.
    QApplication::processEvents();
    const QPixmap menu = pane.pm1->grab();
    const QRect entry = pane.pm1->actionGeometry(pane.miToPage->menuAction());
    pane.pm1->close();
    const QPixmap pages = pane.miToPage->grab();
    // The submenu hangs from its entry and may reach below the menu. With a menu 400 high, the
    // entry at 300 and a submenu 150 high, the picture must be 450 high.
    QPixmap both(menu.width() + pages.width(), std::max(menu.height(), entry.top() + pages.height()));
    both.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the pixmap before the
        // label takes it.
        QPainter painter(&both);
        painter.drawPixmap(0, 0, menu);
        painter.drawPixmap(menu.width(), entry.top(), pages);
    }
    QLabel picture;
    picture.setPixmap(both);
    picture.resize(both.size());
    testsupport::SaveScreenshot(picture, QStringLiteral("pane/popup_menu"));
}

} // namespace
