// One import into a pricing project as one unit of work, so that an import refused halfway
// leaves the project exactly as it was. Shared by the bill-list and the BIM imports.
#pragma once

#include <QString>

class TFileDataHandler;
class TSFDataSet;
class TSCommandMgr;

namespace exchange {

// From construction to Commit: the project's importing flag set, its calculation tasks held
// off and everything written recorded as one undo transaction named `caption` (with the
// business state "filling data" when `dataFill`). Commit ends it and recalculates the project
// once; RollBack, or destruction without Commit, undoes everything the import wrote. When the
// project keeps no undo log, the log is kept for the import only and dropped afterwards.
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
    TSCommandMgr* FMgr = nullptr;
    bool FWasImportting;
    bool FWasDisabled;
    bool FWasLogging;
    bool FDataFill;
    bool FLogged = false;
    bool FInState = false;
    bool FEnded = false;
};

} // namespace exchange
