// The unit of work of an import: undo transaction, importing flag and held calculation tasks.
#include "uExchangeImportRun.h"

#include "uFileDatahandle.h"
#include "uSCommand.h"
#include "uSFDataSet.h"

namespace exchange {

TImportRun::TImportRun(TFileDataHandler& fd, const QString& caption, bool dataFill)
    : FFd(fd)
    , FDs(fd.sdFile())
    , FWasImportting(fd.Importting)
    , FWasDisabled(FDs.Tasks().DisableTask())
    , FWasLogging(FDs.EnableLog)
    , FDataFill(dataFill)
{
    FFd.Importting = true;
    FDs.Tasks().SetDisableTask(true);
    FDs.EnableLog = true;
    FMgr = FDs.CmdMgr();
    FLogged = FMgr->StartTransaction(caption, nullptr, nullptr);
    if (FDataFill)
        FFd.BeginBizState(bsDataFill);
    FInState = FDataFill;
}

TImportRun::~TImportRun()
{
    if (!FEnded)
        RollBack();
}

void TImportRun::Commit()
{
    LeaveState();
    if (FLogged && !FWasLogging)
        FMgr->Stack(true).EndTransaction();
    Finish();
    FDs.ProcessTasks();
}

void TImportRun::RollBack()
{
    FDs.CancelEdit();
    LeaveState();
    if (FLogged && FMgr->CanUndo()) {
        const int redoCount = FMgr->Stack(false).Count();
        try {
            FMgr->Undo();
        } catch (const std::exception&) {
            // The failure being rolled back is the one the caller hears of.
        }
        // What was undone is no step the user can redo.
        if (FMgr->Stack(false).Count() > redoCount)
            FMgr->Stack(false).EndTransaction();
    }
    Finish();
}

void TImportRun::LeaveState()
{
    if (FInState)
        FFd.EndBizState(bsDataFill);
    FInState = false;
}

void TImportRun::Finish()
{
    FEnded = true;
    FDs.EnableLog = FWasLogging;
    FFd.Importting = FWasImportting;
    FDs.Tasks().SetDisableTask(FWasDisabled);
    // Holding the tasks off dropped what was queued: the whole project is queued again.
    if (TSFRowItem* qtGc = FFd.QtGc())
        FDs.Tasks().DispatchCalc(qtGc, 0, ctcDefault);
}

} // namespace exchange
