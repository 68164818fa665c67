// The design-number lookup window: a filter, a page of the outside project system's projects in
// a grid with page buttons, and the choice written back into the project's overview row. The
// query itself (request, reply, paging) is TSjBhQuery; the transfer goes through the progress
// window off the main thread.
#pragma once

#include "uHTTPGet.h"
#include "uOther_SjBhQuery.h"
#include "uSFDataSet.h"

#include <QWidget>
#include <memory>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace grid {
class TSGrid;
}
namespace platform {
class Registry;
}

class TfraSjBhSelect : public QWidget {
    Q_OBJECT
public:
    TfraSjBhSelect(
        TSjBhSettings settings, TSjBhTransfer transfer, TSjBhClock clock = {}, QWidget* parent = nullptr);
    ~TfraSjBhSelect() override;

    // Runs the first query for the overview row `ARow` of `data` and, when it answered, shows
    // the window ("选择设计编号"); "确定" writes the chosen project back. A failed first query
    // raises its error here and shows nothing. An empty host (the lookup turned off) shows
    // nothing either.
    static void Execute(TdmlFileData& data, TSFRowItem* ARow, const TSjBhSettings& settings,
        TSjBhTransfer transfer, TSjBhClock clock = {});
    // The transfer of the window: a form post through the progress window (Cancel, shown after
    // a few seconds), with the client's settings and the reply capped at 16 MiB.
    static TSjBhTransfer HttpTransfer(THttpGetLimits limits);
    // The presenter the program installs at start: the lookup's settings from `registry`, the
    // client's current default limits.
    static void InstallPresenter(const platform::Registry& registry);

    // The work of the actions. Errors reach the caller; the actions show them in the standard
    // error box.
    void DoFilter();
    void DoNextPage();
    void DoPrePage();
    void UpdateActions();
    // The selected result row, null without one.
    TSFRowItem* SelectedItem() const;
    // The values of a result row.
    TSjBhRow RowValues(TSFRowItem* item) const;
    // The execute event: the selected row's values into the project; false without a selection
    // or while a query runs.
    bool WriteBack();

    TSjBhQuery& Query() { return *FQuery; }
    TSFRowItem* GcXx() const { return FGcXx; }

    QGroupBox* gbFilter;
    QLabel* lblColumn;
    QComboBox* cbColumn;
    QLabel* lblValue;
    QLineEdit* edtValue;
    QToolButton* btnFilter;
    QWidget* pnlTitle;
    QLabel* lblTitle;
    QToolButton* btnPrePage;
    QToolButton* btnNextPage;
    grid::TSGrid* grdData;
    QAction* actFilter;
    QAction* actNextPage;
    QAction* actPrePage;

    TSFDataSet SD;
    TSFClass* SD_Root = nullptr;
    TSFClass* SD_Item = nullptr;
    TSFRowField* SD_Item_XmBh = nullptr;
    TSFRowField* SD_Item_XmMc = nullptr;
    TSFRowField* SD_Item_SjBh = nullptr;
    TSFRowField* SD_Item_id = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DeclareDataSet();
    void BuildColumns();
    // Runs one query of the paging state and shows its rows; false when none ran.
    bool RunQuery(bool (TSjBhQuery::*step)());
    void LoadRows();
    void Guarded(const std::function<void()>& work);

    std::unique_ptr<TSjBhQuery> FQuery;
    TSFRowItem* FRoot = nullptr;
    TSFRowItem* FGcXx = nullptr;
    TdmlFileData* FData = nullptr;
};
