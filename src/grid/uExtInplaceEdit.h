// The editor of the extended draw grid: a word-wrapping text that grows with its lines, a button
// for ellipsis and pick-list cells, a dotted frame, and the drop-down list with type-ahead.
#pragma once

#include "uSSGrid.h"

#include <QListWidget>

namespace grid {

class TExtDrawGrid;

// The default drop-down list: a tool window shown without activation, searching as one types.
class TPopupListbox : public QListWidget {
public:
    explicit TPopupListbox(QWidget* owner);
    // Milliseconds of the type-ahead clock; tests set their own.
    std::function<qint64()> Clock;
    std::function<void(bool inside)> OnRelease;
    const QString& SearchText() const { return FSearchText; }
    int ItemHeight() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QString FSearchText;
    qint64 FSearchTickCount = 0;
};

class TExtInplaceEdit : public TSSInplaceEdit {
public:
    explicit TExtInplaceEdit(TExtDrawGrid* grid);
    ~TExtInplaceEdit() override;

    TSSEditStyle EditStyle() const { return FEditStyle; }
    void SetEditStyle(TSSEditStyle value);
    bool ListVisible() const { return FListVisible; }
    QWidget* ActiveList() const { return FActiveList; }
    TPopupListbox* DefaultPickList() const { return FDefPickList; }
    int ButtonWidth() const { return FButtonWidth; }
    QRect ButtonRect() const;
    bool ButtonPressed() const { return FPressed; }
    void DropDown();
    void CloseUp(bool accept);
    void LoadCellContents() override;
    void LayoutText() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool event(QEvent* e) override;

private:
    class TButton;
    TExtDrawGrid* ExtGrid() const;
    int TextHeight(const QString& text, int width) const;
    TButton* FButton = nullptr;
    int FButtonWidth = 16;
    TPopupListbox* FDefPickList = nullptr;
    QWidget* FPickList = nullptr;
    QWidget* FActiveList = nullptr;
    TSSEditStyle FEditStyle = TSSEditStyle::esSimple;
    bool FListVisible = false;
    bool FTracking = false;
    bool FPressed = false;
    bool FInLayout = false;
};

} // namespace grid
