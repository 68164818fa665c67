// The data-items pane's ways of moving through a large dictionary: the back and forward history
// of visited rows, ten bookmarks kept in the document, jumps between items in error, the find
// window, and the views that follow the preview's current page.
#include "uFraData.h"

#include "uDialogSeam.h"
#include "uDialogUtils.h"
#include "uFileSystem.h"
#include "uFraViewFind.h"
#include "uFrmExecuter.h"
#include "uHourglass.h"
#include "uPaneHelpers.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet_Row.h"
#include "uSGrid.h"
#include "uSGridHelper.h"
#include "uSpecialFolders.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

namespace panes {

namespace {

// SearchHistoryFile joins both names below the roaming application data folder, and ShowFinder
// creates the folder when it first has something to save.
const QString kSearchHistoryFolder = QStringLiteral("科途技术标");
const QString kSearchHistoryName = QStringLiteral("SearchTexts.txt");
const QString kNoMatchFound = QStringLiteral("没有查找到匹配的");

// The X keyboard codes of the digit row ("1" .. "9", "0") on evdev keyboards.
constexpr quint32 kFirstDigitScanCode = 10;
constexpr quint32 kLastDigitScanCode = 19;

// Appends a row to a history unless it is already the last entry; the oldest entries go past
// the cap.
void AppendHistory(QList<TIntf<IBasicRow>>& AList, IBasicRow* ARow)
{
    // Only a repeat of the last entry is dropped: visiting A, B and A again keeps all three. A
    // null row is ignored, so callers may pass a missing prior or selected row.
    if (!ARow || (!AList.isEmpty() && AList.last().Get() == ARow))
        return;
    AList.append(TIntf<IBasicRow>(ARow));
    // Trimming takes entries from the front, so the newest kMaxHistory rows remain.
    while (AList.size() > TFraData::kMaxHistory)
        AList.removeFirst();
}

// A row still in its dataset: deleted rows stay alive only through the history's reference.
TSFRowItem* LiveRow(IBasicRow* ARow)
{
    // The result is a bare pointer, so the caller has to hold its own reference to the entry while
    // it uses the row, as both history moves do with their local entry.
    TSFRowItem* row = AsRow(ARow);
    return row && !row->Invalid() && !row->Deleted() && row->SFOwner() ? row : nullptr;
}

// A list whose one entry is the selected row leads nowhere. Longer lists count as movable without
// a look at whether their rows are still live, so the move itself can still return false.
bool CanMoveIn(const QList<TIntf<IBasicRow>>& AList, IBasicRow* ASelected)
{
    return !AList.isEmpty() && (AList.size() != 1 || AList.first().Get() != ASelected);
}

// The pointers carry no reference of their own: they are good only while the history still holds
// the rows. The order is kept, oldest first.
QList<IBasicRow*> RawRows(const QList<TIntf<IBasicRow>>& AList)
{
    QList<IBasicRow*> rows;
    rows.reserve(AList.size());
    for (const TIntf<IBasicRow>& row : AList)
        rows << row.Get();
    return rows;
}

// The digit of a bookmark key, or -1. The shifted digit row arrives as its symbol on most
// layouts; the symbols of the common layout and the digit row's scan codes both count.
int BookmarkDigit(const QKeyEvent& AEvent)
{
    const int key = AEvent.key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return key - Qt::Key_0;
    // The position in the table is the digit: Shift+3 arrives as the number sign, found at index
    // 3, and the right parenthesis of Shift+0 stands at index 0.
    static const int kShifted[]
        = {Qt::Key_ParenRight, Qt::Key_Exclam, Qt::Key_At, Qt::Key_NumberSign, Qt::Key_Dollar,
            Qt::Key_Percent, Qt::Key_AsciiCircum, Qt::Key_Ampersand, Qt::Key_Asterisk, Qt::Key_ParenLeft};
    for (int digit = 0; digit < 10; ++digit)
        if (key == kShifted[digit])
            return digit;
    // The scan code is the last resort, for layouts whose shifted digits give other symbols. Code
    // 10 becomes (0 + 1) % 10 = 1, code 18 becomes 9, and code 19 wraps to (9 + 1) % 10 = 0.
    const quint32 scan = AEvent.nativeScanCode();
    if (scan >= kFirstDigitScanCode && scan <= kLastDigitScanCode)
        return int((scan - kFirstDigitScanCode + 1) % 10);
    return -1;
}

} // namespace

// ---- actions

void TFraData::CreateNavActions()
{
    // Builds a command whose shortcut works while the focus is in the pane or one of its children;
    // that needs the action added to the pane as well as created. The callable is captured by
    // value because it runs long after this method has returned.
    auto make = [this](const QString& caption, const QKeySequence& shortcut, auto run) {
        auto* action = new QAction(caption, this);
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [run] { Guard(run); });
        addAction(action);
        return action;
    };
    miSetBookmark = new QMenu(QStringLiteral("设置书签"), this);
    miBookmark = new QMenu(QStringLiteral("转到书签"), this);
    for (int n = 0; n < kBookmarkCount; ++n) {
        const QString caption = QStringLiteral("书签") + QString::number(n);
        // The keys are matched by BookmarkDigit; the shortcuts are shown in the menus only.
        auto* set = new QAction(caption, this);
        set->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key(Qt::Key_0 + n)));
        // The action is added to its menu and not to the pane, and this narrow context keeps its
        // shortcut from competing with HandleBookmarkKey for the same key press.
        set->setShortcutContext(Qt::WidgetShortcut);
        // The number is captured by value, since the loop variable is gone when the action fires.
        connect(set, &QAction::triggered, this, [this, n] { Guard([&] { SetBookMark(n); }); });
        miSetBookmark->addAction(set);
        // The position in the list must equal the bookmark number: UpdateNavActions and
        // HandleBookmarkKey both index by it.
        FSetBookmarkActs << set;
        auto* go = new QAction(caption, this);
        go->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + n)));
        go->setShortcutContext(Qt::WidgetShortcut);
        connect(go, &QAction::triggered, this, [this, n] {
            Guard([&] {
                platform::gui::THourglass hourglass;
                GotoBookMark(n);
            });
        });
        miBookmark->addAction(go);
        FBookmarkActs << go;
    }
    actDeleteBookmark = make(QStringLiteral("删除书签"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete),
        [this] { DeleteBookmark(); });
    actFind = make(QStringLiteral("查找"), QKeySequence(Qt::CTRL | Qt::Key_F), [this] { ShowFinder(); });
    actFindNext = make(QStringLiteral("查找下一个"), QKeySequence(Qt::Key_F3), [this] { FindNext(); });
    // There is nothing to repeat until a search in the find window has matched; ShowFinder
    // switches this action on and off with the outcome.
    actFindNext->setEnabled(false);

    auto view = [this](const QString& caption) {
        auto* action = new QAction(caption, this);
        action->setCheckable(true);
        // Connected to toggled and not to triggered, so unchecking from code arrives at
        // PageViewToggled too, which has to guard against its own changes.
        connect(action, &QAction::toggled, this, [this, action](bool on) { PageViewToggled(action, on); });
        return action;
    };
    actShowOnlyCurrPageVars = view(QStringLiteral("仅显示当前PDF页面上的代码域"));
    actShowOnlyCurrPageZj = view(QStringLiteral("仅显示当前PDF页面上的相关章节"));
    miToPage = new QMenu(QStringLiteral("转到代码域相关页面"), this);
    miToPage->setEnabled(false);

    // Key events may reach the grid or the pane itself, so both pass through the same eventFilter.
    // The grid must exist before this method is called.
    grdData->installEventFilter(this);
    installEventFilter(this);
}

void TFraData::UpdateNavActions()
{
    // Whether a bookmark can be set depends on the selected row alone, so one answer serves all
    // the numbers, while going to one depends on that bookmark being there.
    const bool canSet = CanSetBookmark();
    for (int n = 0; n < kBookmarkCount; ++n) {
        FSetBookmarkActs[n]->setEnabled(canSet);
        FBookmarkActs[n]->setEnabled(CanGotoBookMark(n));
    }
    actDeleteBookmark->setEnabled(CanDeleteBookmark());
}

// With ATrigger false it only tells whether the key is a bookmark key; with true it also runs the
// action. The result means the key is taken, even when the action turns out to be disabled.
bool TFraData::HandleBookmarkKey(QKeyEvent* AEvent, bool ATrigger)
{
    // Masking leaves out the keypad flag, so Ctrl with a keypad digit counts as well. Alt and Meta
    // stay in the mask, so that Ctrl+Alt+1 matches neither accepted combination and is left alone.
    const Qt::KeyboardModifiers mods = AEvent->modifiers()
        & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods != Qt::ControlModifier && mods != (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    const int digit = BookmarkDigit(*AEvent);
    if (digit < 0)
        return false;
    if (!ATrigger)
        return true;
    const bool set = mods.testFlag(Qt::ShiftModifier);
    // value() gives null for a digit beyond the end of the list, which the test below turns into a
    // key that is not handled.
    QAction* action = (set ? FSetBookmarkActs : FBookmarkActs).value(digit);
    if (!action)
        return false;
    // Asked afresh: an undo may have changed the bookmarks since the actions were last updated.
    action->setEnabled(set ? CanSetBookmark() : CanGotoBookMark(digit));
    // Triggering a disabled action does nothing, so the state set just above is what keeps an
    // impossible command from running.
    action->trigger();
    return true;
}

// Qt sends ShortcutOverride before the key press. The first pass only claims the key, the second
// runs the bookmark command.
bool TFraData::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::ShortcutOverride || AEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(AEvent);
        const bool press = AEvent->type() == QEvent::KeyPress;
        if (HandleBookmarkKey(key, press)) {
            // The override is taken so the key arrives as a press, whatever the layout made of it.
            AEvent->accept();
            // True for the press stops it here, so the grid does not act on the same key too. The
            // accepted override travels on, as nothing has been done for it yet.
            return press;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

// ---- history

void TFraData::RecordLocate(IBasicRow* APrior)
{
    // Nothing is recorded while FRowLocating is set, so a move made under that flag adds no
    // entries.
    if (FRowLocating)
        return;
    // Both ends of the move are recorded. Going from A to B and on to C gives A, B, C, because the
    // second B equals the last entry and is dropped.
    AppendHistory(FRowLocateList, APrior);
    AppendHistory(FRowLocateList, grdData->SelectedIntf());
}

const QList<IBasicRow*> TFraData::BackHistory() const
{
    return RawRows(FRowLocateList);
}

const QList<IBasicRow*> TFraData::ForwardHistory() const
{
    return RawRows(FRowBackList);
}

bool TFraData::CanBackToLastCode() const
{
    // The same test as for the forward list, so a history holding only the selected row leaves the
    // command off.
    return CanMoveIn(FRowLocateList, grdData->SelectedIntf());
}

bool TFraData::CanForwordToLastCode() const
{
    return CanMoveIn(FRowBackList, grdData->SelectedIntf());
}

bool TFraData::BackToLastCode()
{
    IBasicRow* selected = grdData->SelectedIntf();
    // The row being left goes on the forward list first. With A, B, C recorded and C selected, the
    // loop skips C, locates B, leaves A in this list and C, B in FRowBackList.
    AppendHistory(FRowBackList, selected);
    // Entries are used up until one can be located. When none can, the list ends empty and the
    // result is false.
    while (!FRowLocateList.isEmpty()) {
        // The local copy holds a reference after the entry has left the list, so the row object
        // outlives the checks and the locate.
        const TIntf<IBasicRow> entry = FRowLocateList.takeLast();
        // The entry moves over even when its row is dead or cannot be located; the forward move
        // applies LiveRow again.
        AppendHistory(FRowBackList, entry.Get());
        TSFRowItem* row = LiveRow(entry.Get());
        if (row && entry.Get() != selected && InnerLocateRow(row))
            return true;
    }
    return false;
}

bool TFraData::ForwordToLastCode()
{
    IBasicRow* selected = grdData->SelectedIntf();
    // The selected row is not appended first, unlike in BackToLastCode. After going back from C to
    // B this list is C, B: the first pass returns B to the other list and skips it as selected,
    // the second locates C.
    while (!FRowBackList.isEmpty()) {
        const TIntf<IBasicRow> entry = FRowBackList.takeLast();
        AppendHistory(FRowLocateList, entry.Get());
        TSFRowItem* row = LiveRow(entry.Get());
        if (row && entry.Get() != selected && InnerLocateRow(row))
            return true;
    }
    return false;
}

bool TFraData::Locate(TSFRowItem* ARow)
{
    // Null is accepted and gives false, so GotoBookMark can pass on the result of its lookup as it
    // is.
    return ARow && grdData->Locate(ARow);
}

// ---- bookmarks

bool TFraData::CanSetBookmark() const
{
    // The value file is needed besides a row, because that is where bookmarks are stored.
    return FValueFile && SelectedRow();
}

void TFraData::SetBookMark(int AIndex)
{
    TSFRowItem* row = SelectedRow();
    if (!row || !FValueFile)
        return;
    // A bookmark is kept as path and code, not as a pointer to the row; GotoBookMark looks the row
    // up again from these two.
    const QString path = FData->FindPath(row);
    const QString code = FData->GetRowCode(row);
    // Setting the same bookmark on the same row again returns before StartStep, so it leaves no
    // empty undo step.
    if (FValueFile->IsMatchedBookmarkRow(AIndex, path, code))
        return;
    StartStep(QStringLiteral("设置书签"));
    FValueFile->SetBookmarkRow(AIndex, path, code);
    UpdateNavActions();
    grdData->viewport()->update();
}

bool TFraData::CanDeleteBookmark()
{
    TSFRowItem* row = SelectedRow();
    return row && FValueFile && FValueFile->FindBookmarkRow(FData->FindPath(row), FData->GetRowCode(row));
}

bool TFraData::DeleteBookmark()
{
    if (!FValueFile)
        return false;
    // The step opens first, as the command always did: an empty step when there is no bookmark.
    StartStep(QStringLiteral("删除书签"));
    TSFRowItem* row = SelectedRow();
    TSFRowItem* mark
        = row ? FValueFile->FindBookmarkRow(FData->FindPath(row), FData->GetRowCode(row)) : nullptr;
    if (!mark)
        return false;
    // One mark is removed per call, the one FindBookmarkRow returned for this path and code.
    TSFRowItemHelper::RemoveFromParent(mark);
    UpdateNavActions();
    grdData->viewport()->update();
    return true;
}

bool TFraData::CanGotoBookMark(int AIndex)
{
    // This only asks whether the bookmark exists. The row it points to is not looked up, so
    // GotoBookMark can still return false.
    return FValueFile && FValueFile->FindBookmarkRow(AIndex);
}

bool TFraData::GotoBookMark(int AIndex)
{
    TSFRowItem* mark = FValueFile ? FValueFile->FindBookmarkRow(AIndex) : nullptr;
    if (!mark)
        return false;
    TSFRowItem* row = FData->FindByPath(mark->GetPropAsString(FValueFile->sd_Bookmark_Path),
        mark->GetPropAsString(FValueFile->sd_Bookmark_Code));
    return Locate(row);
}

// ---- errors

bool TFraData::FindError(bool ANext, bool ALocate)
{
    if (!FData)
        return false;
    // The walk follows the grid's view list, whereas FindProblems goes through the loaded rows of
    // the dictionary.
    grid::TViewList* view = grdData->ViewList();
    const int count = view->Count();
    TSFRowItem* selected = SelectedRow();
    const int current = selected ? grid::TSGridUtils::IndexOfRow(grdData, selected) : -1;
    // The selected row itself is left out. With five rows and index 2 selected the walk starts at
    // 3 or 1; with no selection it starts at 0 or 4.
    int index = ANext ? (current < 0 ? 0 : current + 1) : (current < 0 ? count - 1 : current - 1);
    TSFRowItem* found = nullptr;
    {
        // Each check reads the row's value: one index of the value rows serves the whole walk.
        TDmlValue::TPropLookupScope lookup(FValueFile);
        // There is no wrap-around: from the last row the next index equals count and the loop does
        // not run. An empty view ends the same way, with index 0 or -1.
        for (; index >= 0 && index < count && !found; index += ANext ? 1 : -1) {
            TSFRowItem* row = AsRow(view->Items(index));
            if (row && FData->IsRowError(row))
                found = row;
        }
    }
    // Locating waits until the lookup scope above has closed. With ALocate false the method only
    // answers, which is how HasNextError and HasPrevError use it without moving the selection.
    return found && (!ALocate || Locate(found));
}

bool TFraData::HasNextError()
{
    return FindError(true, false);
}

bool TFraData::HasPrevError()
{
    return FindError(false, false);
}

bool TFraData::LocateNextError()
{
    return FindError(true, true);
}

bool TFraData::LocatePrevError()
{
    return FindError(false, true);
}

// ---- the document's own checks before it goes out

namespace {

// Every dictionary item and table the checks refuse, in document order, until AFound says stop.
template <class F> void ForEachProblemRow(TDmlData& AData, TDmlValue* AValueFile, const F& AFound)
{
    // Each check reads the row's value: one index of the value rows serves the whole walk.
    TDmlValue::TPropLookupScope lookup(AValueFile);
    // The row walk has no early exit here, so this flag turns the remaining visits into no-ops. It
    // is tested first, which spares the costlier checks once the callback has returned false.
    bool stop = false;
    ForEachLoadedRow(AData.sd.SFRoot(), [&](TSFRowItem* row) {
        if (!stop && (AData.IsItemRow(row) || AData.IsTableRow(row)) && AData.IsRowError(row))
            stop = !AFound(row);
    });
}

} // namespace

// Returns the number of all problems, while ATexts receives at most AMax of them. With 12 problems
// and AMax 5 the result is 12 with 5 texts, and the difference tells AskExportDespiteProblems to
// add an ellipsis.
int TFraData::FindProblems(int AMax, QStringList& ATexts) const
{
    ATexts.clear();
    if (!FData || !FValueFile)
        return 0;
    int count = 0;
    ForEachProblemRow(*FData, FValueFile, [&](TSFRowItem* row) {
        if (count++ < AMax) {
            // A row can be refused without a reason text; the message for an unfilled required
            // item then stands in.
            QString reason = FData->GetRowError(row);
            if (reason.isEmpty())
                reason = QStringLiteral("必填项未填写");
            // Passing the three texts in one arg call replaces all markers in a single pass, so a
            // percent marker inside a row name is not expanded.
            ATexts << QStringLiteral("%1(%2)：%3").arg(FData->GetRowName(row), FData->GetRowCode(row), reason);
        }
        // Going on after AMax texts keeps the count complete.
        return true;
    });
    return count;
}

bool TFraData::LocateFirstProblem()
{
    if (!FData || !FValueFile)
        return false;
    TSFRowItem* first = nullptr;
    ForEachProblemRow(*FData, FValueFile, [&](TSFRowItem* row) {
        // False ends the search at the first hit, leaving that row in first.
        first = row;
        return false;
    });
    // A row the filter hides is found by its code, which opens the view onto it.
    return first && (InnerLocateRow(first) || LocateCode(FData->GetRowCode(first)));
}

bool TFraData::AskExportDespiteProblems(int ACount, const QStringList& ATexts, const QString& ATitle)
{
    // What the checks refuse would go out empty or cut: the user sees it first and decides.
    QString text = QStringLiteral("文档中有%1个数据项未通过检查，导出的文件中这些数据将为空或不完整：\n\n").arg(ACount)
        + ATexts.join(u'\n');
    if (ACount > ATexts.size())
        text += QStringLiteral("\n……");
    text += QStringLiteral("\n\n是否仍然导出？选择“否”转到第一个问题。");
    // The second button, No, is the default, so a hasty Enter does not export. Any answer other
    // than Yes counts as a refusal.
    return ui::dialogs().MessageBox({text, ATitle, ui::MB_YESNO | ui::MB_ICONWARNING | ui::MB_DEFBUTTON2})
        == ui::mrYes;
}

bool TFraData::ConfirmProblemsBeforeExport(const QString& ATitle)
{
    QStringList texts;
    const int count = FindProblems(kShownProblems, texts);
    // True tells the caller to go ahead. Without a document FindProblems returns 0, so no question
    // is asked then.
    if (count == 0 || AskExportDespiteProblems(count, texts, ATitle))
        return true;
    LocateFirstProblem();
    return false;
}

// ---- find

QString TFraData::SearchHistoryFile() const
{
    IPathService* paths = FSys ? FSys->PathService() : nullptr;
    const QString roaming
        = paths ? paths->ComputeAppDataPath()->GetFullName() : platform::SpecialFolders::roamingAppData();
    QString folder = roaming;
    // Trailing slashes are cut so that the joined path has single separators; ShowFinder relies on
    // this when it takes the path apart again.
    while (folder.endsWith(u'/'))
        folder.chop(1);
    return folder + u'/' + kSearchHistoryFolder + u'/' + kSearchHistoryName;
}

void TFraData::ShowFinder()
{
    // The window is built on first use and then kept, so later calls only show it again with its
    // search text still there.
    if (!FFrmFind) {
        FFraViewFind = new ui::TFraViewFind();
        FFrmFind = ui::TFrmExecuter::CreateAs<ui::TFraViewFind>(this, QStringLiteral("下一个"), FFraViewFind,
            {}, [this](ui::TFraViewFind* find, QString&, bool& result) {
                result = false; // the window stays for the next search
                Guard([&] {
                    const QString file = SearchHistoryFile();
                    // Dropping the last section twice undoes SearchHistoryFile: base/folder/name
                    // gives base/folder, then base.
                    const QString folder = file.section(u'/', 0, -2);
                    const QString roaming = folder.section(u'/', 0, -2);
                    platform::IFileSystem& fs = platform::fileSystem();
                    // Blank searches are not saved. The base folder must already exist; only the
                    // program's own folder below it is created.
                    if (!find->cmbValue->currentText().trimmed().isEmpty() && fs.isDirectory(roaming)) {
                        fs.makeDirectories(folder);
                        find->SaveSearchValuesToFile(file);
                    }
                });
                if (FindNext())
                    actFindNext->setEnabled(true);
                else {
                    actFindNext->setEnabled(false);
                    ui::Dialog::Show(kNoMatchFound);
                }
            });
        FFrmFind->SetOkDefault(true);
        // Not modal, so the grid can be used and F3 pressed while the window is open.
        FFrmFind->setModal(false);
        FFrmFind->setWindowTitle(QStringLiteral("查找(按F3匹配下一个)"));
        FFraViewFind->TryLoadSearchValuesFromFile(SearchHistoryFile());
    }
    FFrmFind->show();
    FFrmFind->raise();
    FFraViewFind->cmbValue->setFocus();
}

bool TFraData::FindNext()
{
    // Before ShowFinder has built the window there is no search text or option to read.
    if (!FFraViewFind)
        return false;
    return grid::TSGridUtils::LocateNextMatchedRow(
        grdData, FFraViewFind, FFraViewFind->ckbOnlyCurrCol->isChecked(), FFraViewFind->ckbToUp->isChecked());
}

// ---- views of the preview's current page

bool TFraData::PageViewOn() const
{
    // Testing the first action for null covers both, since CreateNavActions makes the two
    // together.
    return actShowOnlyCurrPageVars
        && (actShowOnlyCurrPageVars->isChecked() || actShowOnlyCurrPageZj->isChecked());
}

bool TFraData::CodeOnPage(TSFRowItem* ARow)
{
    // OnCodeNeedBold has to be set here; ChapterOnPage and PageFilterObj test it before they call.
    // A handler that leaves the flag alone means the code is not on the page.
    bool onPage = false;
    OnCodeNeedBold(this, ARow, onPage);
    return onPage;
}

bool TFraData::ChapterOnPage(TSFRowItem* AChapter)
{
    // Without a handler nothing is known about pages, so no chapter is held back.
    if (!OnCodeNeedBold)
        return true;
    // Nested chapters are searched in depth and the first hit ends it. A chapter with no children
    // gives false.
    for (int i = 0; i < AChapter->Count(); ++i) {
        TSFRowItem* child = AChapter->GetChildren(i);
        if (FData->IsChapterRow(child) ? ChapterOnPage(child) : CodeOnPage(child))
            return true;
    }
    return false;
}

bool TFraData::PageFilterObj(TSFRowItem* ARow)
{
    if (!PageViewOn() || !OnCodeNeedBold)
        return true;
    if (FData->IsChapterRow(ARow))
        return ChapterOnPage(ARow);
    // Chapters are judged by their contents in both views. Other rows are tested only in the view
    // of the page's codes; the chapter view lets them all pass.
    return !actShowOnlyCurrPageVars->isChecked() || CodeOnPage(ARow);
}

void TFraData::PageViewToggled(QAction* AAction, bool AChecked)
{
    // Unchecking the other action below fires its toggled signal and comes back here; the flag
    // ends that nested call, so one click refreshes the filter once.
    if (FFilterChecking)
        return;
    TFlagScope checking(FFilterChecking);
    if (AChecked) {
        // The two views exclude each other, but both may be off, which shows all rows again as far
        // as the page filter goes.
        QAction* other = AAction == actShowOnlyCurrPageVars ? actShowOnlyCurrPageZj : actShowOnlyCurrPageVars;
        other->setChecked(false);
    }
    Guard([this] {
        platform::gui::THourglass hourglass;
        RefreshGridFilter();
    });
}

// ---- the pages showing the selected row

void TFraData::CollectPageCodes(TSFRowItem* ARow, QStringList& ACodes)
{
    if (FData->IsChapterRow(ARow)) {
        for (int i = 0; i < ARow->Count(); ++i)
            CollectPageCodes(ARow->GetChildren(i), ACodes);
        return;
    }
    if (FData->IsItemRow(ARow)) {
        ACodes << FData->GetRowCode(ARow);
        return;
    }
    if (!FData->IsTableRow(ARow))
        return;
    ACodes << FData->GetRowCode(ARow);
    QStringList fields;
    FData->FindTableVarFields(ARow, fields);
    // Each field goes in bare and then numbered from 1: a field F with a count of 2 adds F, F_1
    // and F_2. A count of 0 leaves just F.
    const int count = FData->FindTableRevertToVarCount(ARow);
    for (const QString& field : fields) {
        ACodes << field;
        for (int n = 1; n <= count; ++n)
            ACodes << QStringLiteral("%1_%2").arg(field).arg(n);
    }
}

void TFraData::FillToPageMenu()
{
    // clear() also deletes the entries the menu created for the last selection, and their
    // connections go with them.
    miToPage->clear();
    // Disabled up front, so each early return below leaves an empty menu that cannot be opened.
    miToPage->setEnabled(false);
    TSFRowItem* row = SelectedRow();
    if (!OnFindCodePages || !row || !FData)
        return;
    QStringList codes;
    CollectPageCodes(row, codes);
    if (codes.isEmpty())
        return;
    QList<uint> pages;
    int pageCount = 0;
    OnFindCodePages(this, codes, pages, pageCount);
    for (const uint page : pages) {
        QAction* entry = miToPage->addAction(QStringLiteral("第%1页").arg(page));
        connect(entry, &QAction::triggered, this, [this, page] {
            Guard([&] {
                // The handler is tested when the entry is clicked, as it may have changed since
                // the menu was filled.
                if (OnGotoPage)
                    OnGotoPage(this, int(page));
                grdData->viewport()->update();
            });
        });
    }
    miToPage->setEnabled(!pages.isEmpty());
}

} // namespace panes
