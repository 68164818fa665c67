// The window in which the user pairs a project of the new tender list with one of the previous
// bid project when their names differ ("选择匹配的工程"): the new project and the answer above,
// the done projects below; a double-click on a free one answers.
#pragma once

#include "uSFDataSet.h"
#include "uSelMatchedGc.h"

#include <QWidget>

class QLabel;

namespace grid {
class TSGrid;
}

namespace exchange_ui {

class TfrmSelMatchedGc : public QWidget {
    Q_OBJECT
public:
    // The window title and the texts of the answer check.
    static QString Caption();
    static QString LowSimilarityQuestion();
    static QString NoAnswerMessage();
    static QString TakenPrefix();
    // Font colours of grdMatch: answered rows, and both rows while nothing is chosen.
    static constexpr int kAnsweredColor = 16557641;
    static constexpr int kUnansweredColor = 255;
    // The font-style flag of taken candidates (struck out).
    static constexpr int kTakenStyle = 8;

    explicit TfrmSelMatchedGc(exchange::TMatchCandidateList& list, QWidget* parent = nullptr);
    ~TfrmSelMatchedGc() override;

    // Runs the window on the dialog kit's confirm host; true on OK with an answer.
    static bool Execute(exchange::TMatchCandidateList& list);

    // A double-click on the candidate of grid row `index` of grdSelection (counted from 0), as
    // the grid reports it.
    void CandidateDblClick(int index);
    exchange::TMatchCandidateList& List() const { return FList; }

    grid::TSGrid* grdMatch = nullptr;
    grid::TSGrid* grdSelection = nullptr;
    QLabel* lblInfo1 = nullptr;
    QLabel* lblInfo2 = nullptr;
    QLabel* lblInfo3 = nullptr;
    QLabel* lblSelect = nullptr;

    // The window's own dataset: Root with two Data groups (the match and the candidates).
    TSFDataSet sdData;
    TSFClass* SD_Root = nullptr;
    TSFClass* SD_Data = nullptr;
    TSFRowField* SD_Data_Caption = nullptr;
    TSFRowField* SD_Data_Mark = nullptr;
    TSFRowField* SD_Data_Obj = nullptr;
    TSFRowField* SD_Data_UnSimiPercent = nullptr;

private:
    void DeclareDataSet();
    void FillRows();
    void BuildGrid(grid::TSGrid* grid, TSFRowItem* levelParent, int captionWidth);
    TSFRowItem* AddData(TSFRowItem* parent, const QString& caption, int mark, int obj, int unSimiPercent);
    void WriteAnswer();

    exchange::TMatchCandidateList& FList;
    TSFRowItem* FRoot = nullptr;
    TSFRowItem* FMatchGroup = nullptr;
    TSFRowItem* FSelectionGroup = nullptr;
    TSFRowItem* FAnswerRow = nullptr;
};

// A chooser that shows the window.
class TWindowProjectMatchChooser final : public exchange::IProjectMatchChooser {
public:
    bool Choose(exchange::TMatchCandidateList& list) override { return TfrmSelMatchedGc::Execute(list); }
};

} // namespace exchange_ui
