// One import into a pricing project as one unit of work, so that an import refused halfway
// leaves the project exactly as it was. Shared by the bill-list and the BIM imports.
#pragma once

#include "uSCommand.h"

#include <QString>
#include <optional>

class TFileDataHandler;
class TSFDataSet;

namespace exchange {

// From construction to Commit: the project's importing flag set, its calculation tasks held
// off and everything written recorded as one unit of work named `caption` (with the business
// state "filling data" when `dataFill`); operations the import calls that open a transaction
// of their own join it. Commit ends it as one step of the history and recalculates the project
// once; RollBack, or destruction without Commit, takes back everything the import wrote and
// leaves the undo and redo history as it was. When the project keeps no undo log, the log is
// kept for the import only and dropped afterwards.
class TImportRun {
public:
    TImportRun(TFileDataHandler& fd, const QString& caption, bool dataFill);
    ~TImportRun();
    TImportRun(const TImportRun&) = delete;
    TImportRun& operator=(const TImportRun&) = delete;

    void Commit();
    void RollBack();

private:
    void LeaveState();
    void Finish();

    TFileDataHandler& FFd;
    TSFDataSet& FDs;
    bool FWasImportting;
    bool FWasDisabled;
    bool FWasLogging;
    std::optional<TSUndoTransaction> FTrans;
    bool FInState = false;
    bool FEnded = false;
};

} // namespace exchange
