// The parameter grid: the variables of a container listed with code, caption and current value in a
// data-bound tree grid, edited in place with blank hints, value checks and read-only rules.
#pragma once

#include "uSFDataSet.h"
#include "uVarContainerIntf.h"

#include <QSet>
#include <QWidget>
#include <functional>

namespace grid {
class TSGrid;
}
class TSFRowItem;
class TSFRowField;
class IBasicRow;

namespace panes {

class TFraParams : public QWidget, public IVarValueDict {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TFraParams* sender)>;
    // Asked per row with the row's code; `visible` starts true.
    using TItemVisibleEvent = std::function<void(TFraParams* sender, const QString& name, bool& visible)>;
    // Asked per row with the row's code; `enabled` starts false, so a handler that leaves it alone
    // makes the row read-only.
    using TItemEnabledEvent = std::function<void(TFraParams* sender, const QString& name, bool& enabled)>;

    // Keeps the container (may be null; not owned, must outlive the frame) and takes its saver
    // interface when it offers one. The dataset is declared here and opened by Init.
    TFraParams(QWidget* AOwner, IVarContainer* AVarContainer);
    ~TFraParams() override;

    // Opens the dataset with its Root row and one Param row per variable in index order, binds
    // the grid under the Root and selects the "值" column. Call once.
    void Init();
    // Applies the visibility rule again, keeping the selected row and column when they survive.
    void RefreshGrid();
    // Selects the row of that code on the "值" column; false, with the selection left alone, for
    // an unknown code or a row the grid does not show.
    bool LocateVarName(const QString& AVarName);
    // The code of the selected row, or empty.
    QString GetCurrVarName() const;
    // The selected row's value checked by the container; true when no row is selected.
    bool CheckCurrValue(QString& AErrMsg);

    // IVarValueDict: answered by the container; false without one.
    bool FindVarValue(const QString& AName, TSVariant& AValue) override;

    // Shows a new frame over the container in a confirm dialog; OK is the default button and is
    // refused while the selected value fails its check. True on OK.
    static bool Execute(QWidget* AOwner, IVarContainer* AVarContainer, const QString& ATitle);

    TNotifyEvent OnValueChanged;
    TNotifyEvent OnGridDblClick;
    TItemVisibleEvent OnItemVisible;
    TItemEnabledEvent OnItemEnabled;

    IVarContainer* VarContainer() const { return FVarContainer; }
    IVarContainSaver* VarSaver() const { return FVarSaver; }
    // The grid column of each bound field (the indicator is column 0).
    static constexpr int kNameCol = 1;
    static constexpr int kDescCol = 2;
    static constexpr int kValueCol = 3;
    // Longest value the "值" editor takes.
    static constexpr int kValueEditLimit = 5000;

    grid::TSGrid* grdData;
    TSFDataSet sd;
    TSFClass* sd_Root = nullptr;
    TSFClass* sd_Param = nullptr;
    TSFRowField* sd_Param_Name = nullptr;
    TSFRowField* sd_Param_Desc = nullptr;
    TSFRowField* sd_Param_InputHint = nullptr;
    TSFRowField* sd_Param_Value = nullptr;
    TSFRowItem* sd_RootRow = nullptr;

    // The Param row of that code, or null.
    TSFRowItem* FindParamRow(const QString& AVarName) const;
    // A row's code; empty for anything but a Param row.
    QString RowName(IBasicRow* ARow) const;
    // Whether the row of that code refuses editing (see the rules in the source).
    bool IsRowReadOnly(const QString& AName);

private:
    void DeclareDataSet();
    void BuildColumns();
    void BindGridEvents();
    void AddParamRows();
    TSVariant CalcValue(TSFRowItem* ARow);
    QString ValueText(const QString& AName);
    bool ValueFails(const QString& AName, const QString& AValue, QString& AMsg);
    // Runs a container call; an error is reported once per message and `fallback` answered.
    template <class R, class F> R Guarded(R fallback, F&& call);

    IVarContainer* FVarContainer;
    IVarContainSaver* FVarSaver;
    QHash<QString, TSFRowItem*> FRowsByName;
    QSet<QString> FReportedErrors;
};

} // namespace panes
