// The check-list frame; see uFraCheckList.h.
#include "uFraCheckList.h"

#include "uCommaText.h"

#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

namespace ui {

namespace {

// Lets the user tick, and optionally reorder, the strings of a list in a confirm dialog, and hands
// back the ticked ones. The two Execute forms go through ExecuteLists to ExecuteBox, each layer
// wrapping the caller's data in callbacks that fill the list before use and read it on
// confirmation. Inside the frame, a tick on a selected item spreads to the whole selection, and
// one shared flag keeps changes made by the code from spreading again. Moves are written to the
// caller's move list as they happen, not on OK.
bool IsSelected(const QListWidget& box, int row)
{
    return box.item(row)->isSelected();
}

// A check list box whose check box, clicked on a selected item, keeps the selection, so the
// new state reaches every selected item in one click.
class TCheckListBox final : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    // The standard press on one of several selected items would reduce the selection to that item
    // before the tick could spread. A left click inside its check box is therefore handled here;
    // other presses take the normal way.
    void mousePressEvent(QMouseEvent* event) override
    {
        QListWidgetItem* item = itemAt(event->position().toPoint());
        if (item && item->isSelected() && selectedItems().size() > 1 && event->button() == Qt::LeftButton) {
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            option.rect = visualItemRect(item);
            // The style places the check box from this option, so it needs the item's rectangle
            // and the flag saying that there is a check box.
            option.features |= QStyleOptionViewItem::HasCheckIndicator;
            const QRect box = style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
            if (box.contains(event->position().toPoint())) {
                // This raises itemChanged, through which ItemChecked passes the new state to the
                // other selected items.
                item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
                FSwallowRelease = true; // the release would toggle the box back
                event->accept();
                return;
            }
        }
        QListWidget::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Reads and clears the flag in one step, so one press swallows a single release.
        if (std::exchange(FSwallowRelease, false)) {
            event->accept();
            return;
        }
        QListWidget::mouseReleaseEvent(event);
    }

private:
    bool FSwallowRelease = false;
};

} // namespace

// The texts come in the list's present order, so they reflect moves; a partly checked item does
// not count.
QStringList CheckedTexts(const QListWidget& box)
{
    QStringList texts;
    for (int i = 0; i < box.count(); ++i)
        if (box.item(i)->checkState() == Qt::Checked)
            texts << box.item(i)->text();
    return texts;
}

// The move list stays the caller's and must outlive the frame. Null means that the order is fixed,
// and the move actions are then hidden.
TFraCheckList::TFraCheckList(TItemMoveList* moveList, QWidget* parent)
    : QWidget(parent)
    , FItemMoveList(moveList)
{
    resize(320, 284);
    CheckListBox1 = new TCheckListBox(this);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    CheckListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    CheckListBox1->setToolTip(QStringLiteral("提示：按住Shift或Ctr键后可批量选择"));
    CheckListBox1->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(CheckListBox1);

    actCheckAll = new QAction(QStringLiteral("全部选中"), this);
    actUnCheckAll = new QAction(QStringLiteral("全部去除选中"), this);
    actMoveUp = new QAction(QStringLiteral("上移"), this);
    actMoveDown = new QAction(QStringLiteral("下移"), this);
    actMoveUp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    actMoveDown->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    for (QAction* action : {actCheckAll, actUnCheckAll, separator, actMoveUp, actMoveDown}) {
        // Limits the shortcuts to when the list has the focus, so they do not act elsewhere in the
        // dialog.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        CheckListBox1->addAction(action);
    }
    const bool canMove = FItemMoveList != nullptr;
    for (QAction* action : {separator, actMoveUp, actMoveDown})
        action->setVisible(canMove);
    // The list is still empty here, so there is nothing to move; UpdateMoveActions sets both once
    // there are items.
    actMoveUp->setEnabled(false);
    actMoveDown->setEnabled(false);
    connect(actCheckAll, &QAction::triggered, this, [this] { CheckAll(true); });
    connect(actUnCheckAll, &QAction::triggered, this, [this] { CheckAll(false); });
    connect(actMoveUp, &QAction::triggered, this, &TFraCheckList::MoveUp);
    connect(actMoveDown, &QAction::triggered, this, &TFraCheckList::MoveDown);
    connect(CheckListBox1, &QListWidget::itemChanged, this, &TFraCheckList::ItemChecked);
    connect(CheckListBox1, &QListWidget::itemSelectionChanged, this, &TFraCheckList::UpdateMoveActions);
}

bool TFraCheckList::HasChecked() const
{
    for (int i = 0; i < CheckListBox1->count(); ++i)
        if (CheckListBox1->item(i)->checkState() == Qt::Checked)
            return true;
    return false;
}

void TFraCheckList::CheckAll(bool checked)
{
    // With two or more items selected just those change. One selected item is merely the current
    // one, so the action then takes the whole list.
    const bool onlySelected = CheckListBox1->selectedItems().size() > 1;
    const QScopedValueRollback<bool> quiet(FSpreadingCheck, true);
    for (int i = 0; i < CheckListBox1->count(); ++i)
        if (!onlySelected || IsSelected(*CheckListBox1, i))
            CheckListBox1->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TFraCheckList::ItemChecked(QListWidgetItem* item)
{
    // An unselected item changes alone. This also lets ExecuteLists set up its new items one by
    // one, since they are not selected yet.
    if (FSpreadingCheck || !item->isSelected())
        return;
    const QScopedValueRollback<bool> quiet(FSpreadingCheck, true);
    for (QListWidgetItem* selected : CheckListBox1->selectedItems())
        selected->setCheckState(item->checkState());
}

// Moves the selected items by one row, -1 up or 1 down. If the row at that end is selected nothing
// moves at all, which keeps the gaps between the selected items.
void TFraCheckList::MoveSelected(int step)
{
    QListWidget& box = *CheckListBox1;
    const int count = box.count();
    const int edge = step < 0 ? 0 : count - 1;
    if (count < 2 || IsSelected(box, edge))
        return;
    const QScopedValueRollback<bool> quiet(FSpreadingCheck, true);
    const int first = step < 0 ? 1 : count - 2;
    // Starts next to the edge and walks away from it, against the direction of the move. With B
    // and C selected in A B C D, moving up gives B A C D, then B C A D. The other way round, C
    // would land in the row visited next and be moved twice.
    for (int i = first; i >= 0 && i < count; i -= step) {
        if (!IsSelected(box, i))
            continue;
        const QString text = box.item(i)->text();
        if (FItemMoveList) {
            // One entry is kept per text, with its latest row: an item moved from 3 to 2 and then
            // to 1 leaves just the 1. Items with the same text share an entry, and items pushed
            // aside are not recorded.
            std::erase_if(*FItemMoveList, [&](const auto& pair) { return pair.first == text; });
            FItemMoveList->emplace_back(text, i + step);
        }
        // takeItem hands over the item with its check state and drops its selection, so it is
        // selected again once it is back in the list.
        QListWidgetItem* item = box.takeItem(i);
        box.insertItem(i + step, item);
        item->setSelected(true);
    }
    UpdateMoveActions();
}

void TFraCheckList::MoveUp()
{
    MoveSelected(-1);
}

void TFraCheckList::MoveDown()
{
    MoveSelected(1);
}

void TFraCheckList::UpdateMoveActions()
{
    const int count = CheckListBox1->count();
    // The count is tested first because an empty list has no item to ask. The conditions match
    // those under which MoveSelected refuses to move.
    actMoveUp->setEnabled(count >= 2 && !IsSelected(*CheckListBox1, 0));
    actMoveDown->setEnabled(count >= 2 && !IsSelected(*CheckListBox1, count - 1));
}

bool TFraCheckList::ExecuteBox(const QString& ATitle, TFrmConfirm::TAcceptEventOf<QListWidget> AAcceptEvent,
    TFrmConfirm::TConfirmEventOf<QListWidget> AConfirmEvent,
    TFrmConfirm::TInitEventOf<QListWidget> AInitEvent, bool ACanNoneSelect, int ACurrItemIndex,
    TItemMoveList* AMoveList)
{
    // The frame is owned here and destroyed on return, while Execute works with a plain pointer.
    // The callbacks capture by reference, so they must not be kept beyond this call.
    auto frame = std::make_unique<TFraCheckList>(AMoveList);
    TFraCheckList* f = frame.get();
    return TFrmConfirm::Execute<TFraCheckList>(
        ATitle, f,
        [&](TFraCheckList* fr, bool& accept, QString& hint) {
            // Runs before the caller's own check, which sees this verdict and hint and can replace
            // both.
            if (!ACanNoneSelect && !fr->HasChecked()) {
                accept = false;
                hint = QStringLiteral("请选择");
            }
            if (AAcceptEvent)
                AAcceptEvent(fr->CheckListBox1, accept, hint);
        },
        [&](TFraCheckList* fr, QString& message) {
            if (AConfirmEvent)
                AConfirmEvent(fr->CheckListBox1, message);
        },
        nullptr,
        [&](TFraCheckList* fr) {
            QListWidget* box = fr->CheckListBox1;
            if (AInitEvent)
                AInitEvent(box);
            // Tested after the caller has filled the list, since the count is not known earlier.
            if (ACurrItemIndex >= 0 && ACurrItemIndex < box->count()) {
                box->item(ACurrItemIndex)->setSelected(true);
                // Moves just the current row; the selection was made by the line before and is
                // left alone.
                box->setCurrentRow(ACurrItemIndex, QItemSelectionModel::Current);
            }
            // Filling the list need not change the selection, so the signal cannot be relied on to
            // set the move actions.
            fr->UpdateMoveActions();
        },
        true, true);
}

bool TFraCheckList::ExecuteLists(const QString& ATitle, TInitEvent AInitEvent, TConfirmEvent AConfirmEvent,
    bool ACanNoneSelect, int ACurrItemIndex, TItemMoveList* AMoveList)
{
    return ExecuteBox(
        ATitle, {},
        [&](QListWidget* box, QString& message) {
            if (AConfirmEvent)
                AConfirmEvent(CheckedTexts(*box), message);
        },
        [&](QListWidget* box) {
            QStringList items, checked;
            if (AInitEvent)
                AInitEvent(items, checked);
            box->clear();
            for (const QString& text : items) {
                // Passing the box adds the item at its end and makes the box its owner.
                auto* item = new QListWidgetItem(text, box);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                // Case is ignored, so "abc" ticks the item "ABC", which is then returned as "ABC".
                // A checked text that matches no item is lost on OK.
                item->setCheckState(
                    checked.contains(text, Qt::CaseInsensitive) ? Qt::Checked : Qt::Unchecked);
            }
        },
        ACanNoneSelect, ACurrItemIndex, AMoveList);
}

bool TFraCheckList::Execute(const QString& ATitle, const QStringList& AItems, QStringList& AChecked,
    bool ACanNoneSelect, int ACurrItemIndex, TItemMoveList* AMoveList)
{
    return ExecuteLists(
        ATitle,
        [&](QStringList& items, QStringList& checked) {
            items = AItems;
            // AChecked is copied in and is overwritten only when the dialog is confirmed.
            checked = AChecked;
        },
        [&](const QStringList& checked, QString&) { AChecked = checked; }, ACanNoneSelect, ACurrItemIndex,
        AMoveList);
}

bool TFraCheckList::Execute(const QString& ATitle, const QString& AItems, QString& AChecked,
    bool ACanNoneSelect, TItemMoveList* AMoveList)
{
    QString result;
    const bool ok = ExecuteLists(
        ATitle,
        [&](QStringList& items, QStringList& checked) {
            items = CommaItems(AItems);
            checked = CommaItems(AChecked);
        },
        [&](const QStringList& checked, QString&) { result = CommaText(checked); }, ACanNoneSelect, 0,
        AMoveList);
    // OK without a change returns false, like Cancel. The comma texts are compared as written, so
    // the same ticks in another order count as a change.
    if (!ok || result == AChecked)
        return false;
    AChecked = result;
    return true;
}

} // namespace ui
