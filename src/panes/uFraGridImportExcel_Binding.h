// Which sheet column holds which of the importer's fields: found from a title row, a saved scheme or
// the column values after every load, changed by hand, saved and loaded as named schemes, and the
// hiding of columns that hold no field. A plain class over the import rows, so tests need no grid.
#pragma once

#include "uFraGridImportExcel_Rows.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class ISysOption;

namespace panes {

// A proposed binding: sheet column -> field index, in the order found.
using TColFieldPairs = std::vector<std::pair<int, int>>;

class TColBinding {
public:
    // Rows found a title row among the first this many rows under the Root.
    static constexpr int kTitleSearchRows = 51;
    // Least similarity for a displaced column to take a free field by its title text.
    static constexpr double kRebindSimilarity = 60;

    // Asks for a scheme name: the value comes in as the proposal and goes out as chosen; a
    // non-empty message from `AConfirm` refuses the value. False when cancelled.
    using TAskNameFunc
        = std::function<bool(const QString& ATitle, const QString& APrompt, const QStringList& APickList,
            QString& AValue, const std::function<void(const QString&, QString&)>& AConfirm)>;

    // The rows and the option store are not owned; the store may be null (no schemes then).
    TColBinding(TGridImportRows& ARows, ISysOption* AOption);

    // Makes the load of `ARows` run the binding, the row matching and the hiding question at its end.
    void AttachToLoad();

    // ---- binding
    // Binds the column to the field, or with -1 unbinds it. A field taken from another column
    // leaves it with the best free field for its title text (ARebindDisplaced and a title row), else
    // with none.
    void BindColToField(int ACol, int AFieldIndex, bool ARebindDisplaced);
    // The free field most like the title row's text in the column (60 or more), else -1.
    int FindFieldOfTitleText(int ACol);
    // Scores one row as title row: the mapping of its texts to fields (the score is its size).
    TColFieldPairs MatchFieldsOfRow(TSFRowItem* ARow);
    // Takes the best of the first 51 rows as title row when it names enough fields; applies its
    // mapping unless the row's texts equal APrevTitleText (the title before the reload).
    bool TryMatchTitleRow(const QString& APrevTitleText);
    // Offers the saved schemes; true when the chosen one changed the binding.
    bool TryLoadColBinding();
    // Asks the importer's IsMatchedField about each column's first values.
    void AutoBindByValues();
    // The three above in order, each only when the one before found nothing; needs an importer.
    void BindAfterLoad(const QString& APrevTitleText);
    // Makes the row the title row and classes it "标题行".
    void SetTitleRow(TSFRowItem* ARow);
    // The cell texts of a row joined by ",", as the load notes the previous title.
    QString RowTitleText(TSFRowItem* ARow);

    // ---- schemes in the option store
    QString SchemeSection() const;
    QStringList SchemeNames();
    // "caption=column" items joined by ";", in column order.
    QString GetColBindingText() const;
    // Asks a name and saves the current binding under it (the command "保存当前所有列绑定").
    void SaveColBinding();
    // The command "加载列绑定方案": asks a scheme and applies it.
    void ExecuteLoadColBinding();
    // Asks for one of the saved names and moves it first; false when none was chosen.
    bool SelectColBindingName(QString& AName);
    // Applies the scheme's valid items; true when the binding changed.
    bool LoadColBinding(const QString& AName);

    // ---- hiding columns without a field
    void UpdateVisibleOfOtherCols();
    // After a load or a loaded scheme: offers the hiding when every needed field found a column.
    void ConfirmUpdateVisibleOfOtherCols();
    // The check state of "隐藏未绑定字段的列".
    bool HideOtherCols() const { return FHideOtherCols; }
    void SetHideOtherCols(bool AValue);

    // ---- binding by hand
    struct TFieldMenuItem {
        QString Caption;
        bool Checked = false;
    };
    // The items of "把当前列绑定到字段&" for a sheet column (one per field, in field order).
    std::vector<TFieldMenuItem> BindToFieldMenuItems(int ASheetCol) const;
    // A click on the field item: a checked item unbinds the column, another binds it and widens
    // it for the caption. Answers whether anything changed.
    bool BindFieldMenuItemClick(int ASheetCol, int AItemIndex, bool AChecked, const QString& AItemCaption);

    // What the frame supplies; each may be left empty.
    TAskNameFunc AskName;
    // Re-runs the row matching of all rows (after a loaded scheme, when the user agrees).
    std::function<void()> RematchAllRows;
    // The check state of the hiding changed.
    std::function<void(bool)> HideOtherColsChanged;

    bool FAutoHideOtherCols = false;
    std::map<int, int> FColWidthDict; // width a column had before it was hidden

private:
    void ColumnsChanged();
    void Repaint();
    int BoundEntryCount() const;
    QString SchemeText(const QString& AName);
    void WriteSchemeNames(const QStringList& ANames);
    TGridImportRows& FRows;
    ISysOption* FOption;
    bool FHideOtherCols = false;
};

} // namespace panes
