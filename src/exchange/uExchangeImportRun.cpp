// The unit of work of an import: undo transaction, importing flag and held calculation tasks.
#include "uExchangeImportRun.h"

#include "uFileDatahandle.h"
#include "uSFDataSet.h"

namespace exchange {

TImportRun::TImportRun(TFileDataHandler& fd, const QString& caption, bool dataFill)
    : FFd(fd)
    , FDs(fd.sdFile())
    , FWasImportting(fd.Importting)
    , FWasDisabled(FDs.Tasks().DisableTask())
    , FWasLogging(FDs.EnableLog)
{
    FFd.Importting = true;
    FDs.Tasks().SetDisableTask(true);
    FDs.EnableLog = true;
    FTrans.emplace(FDs.GetCmdMgr(), caption);
    if (dataFill)
        FFd.BeginBizState(bsDataFill);
    FInState = dataFill;
}

TImportRun::~TImportRun()
{
    if (!FEnded)
        RollBack();
}

void TImportRun::Commit()
{
    LeaveState();
    FTrans->Commit(FWasLogging);
    Finish();
    FDs.ProcessTasks();
}

void TImportRun::RollBack()
{
    FDs.CancelEdit();
    LeaveState();
    try {
        FTrans->RollBack();
    } catch (const std::exception&) {
        // The failure being rolled back is the one the caller hears of.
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
