// The check-list frame: a multi-select list of check boxes in the confirm host, to tick a subset
// of named items and, with a move list, to reorder them.
#pragma once

#include "uFrmConfirm.h"

#include <QAction>
#include <QListWidget>
#include <QWidget>
#include <utility>
#include <vector>

namespace ui {

// The moves the user made: (item text, its latest index), in the order of the moves.
using TItemMoveList = std::vector<std::pair<QString, int>>;

class TFraCheckList : public QWidget {
    Q_OBJECT
public:
    // Fills the items and the texts to check (matched ignoring case).
    using TInitEvent = std::function<void(QStringList& items, QStringList& checked)>;
    // The checked texts in item order; a non-empty message keeps the dialog open.
    using TConfirmEvent = std::function<void(const QStringList& checked, QString& message)>;

    explicit TFraCheckList(TItemMoveList* moveList = nullptr, QWidget* parent = nullptr);

    // Items and checked items as comma texts. True only when confirmed with a changed
    // selection; AChecked then takes the new comma text, otherwise it is left as it was.
    static bool Execute(const QString& ATitle, const QString& AItems, QString& AChecked, bool ACanNoneSelect,
        TItemMoveList* AMoveList = nullptr);
    // Items and checked items as lists; AChecked takes the checked texts on OK.
    static bool Execute(const QString& ATitle, const QStringList& AItems, QStringList& AChecked,
        bool ACanNoneSelect, int ACurrItemIndex = -1, TItemMoveList* AMoveList = nullptr);
    // Items through callbacks of string lists.
    static bool ExecuteLists(const QString& ATitle, TInitEvent AInitEvent, TConfirmEvent AConfirmEvent,
        bool ACanNoneSelect, int ACurrItemIndex = -1, TItemMoveList* AMoveList = nullptr);
    // The general form: the confirm host's callbacks on the list box itself, each may be absent.
    static bool ExecuteBox(const QString& ATitle, TFrmConfirm::TAcceptEventOf<QListWidget> AAcceptEvent,
        TFrmConfirm::TConfirmEventOf<QListWidget> AConfirmEvent,
        TFrmConfirm::TInitEventOf<QListWidget> AInitEvent, bool ACanNoneSelect, int ACurrItemIndex = -1,
        TItemMoveList* AMoveList = nullptr);

    bool HasChecked() const;
    void CheckAll(bool checked);
    void MoveUp();
    void MoveDown();
    void UpdateMoveActions();

    QListWidget* CheckListBox1;
    QAction* actCheckAll;
    QAction* actUnCheckAll;
    QAction* actMoveUp;
    QAction* actMoveDown;

private:
    void ItemChecked(QListWidgetItem* item);
    void MoveSelected(int step);
    TItemMoveList* FItemMoveList;
    bool FSpreadingCheck = false;
};

// The checked texts of a check list box, in item order.
QStringList CheckedTexts(const QListWidget& box);

} // namespace ui
