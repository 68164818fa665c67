// The undo/redo module: the named history of the value file's transactions.
#include "uDmUndoRedo.h"

#include <algorithm>

// Keeps two lists of named transactions in step with the undo and redo stacks of a dataset's
// command manager. Init comes first and installs two handlers: one records each transaction as it
// starts, the other empties a list when the manager clears the matching stack. Steps then moves
// entries between the lists as the manager undoes or redoes them, while TakeBackSince drops them
// for good. The handlers capture this object, so the destructor removes them while the dataset
// must still exist.
TdmlUndoRedo::~TdmlUndoRedo()
{
    if (ISCommandMgr* mgr = Manager()) {
        mgr->SetOnStartTrans(nullptr);
        mgr->SetOnClearUndoRedo(nullptr);
    }
}

ISCommandMgr* TdmlUndoRedo::Manager() const
{
    return FData ? FData->GetCmdMgr() : nullptr;
}

void TdmlUndoRedo::Init(TSFDataSet* AData, IDataUndoRedoView* AView)
{
    FData = AData;
    FView = AView;
    // The dataset must already have a command manager here, as the result is used without a null
    // test.
    ISCommandMgr* mgr = Manager();
    mgr->SetOnStartTrans([this](const QString& caption, void*) { StartTrans(caption); });
    mgr->SetOnClearUndoRedo([this](bool isUndo) { (isUndo ? FFileTrans : FFileUndoTrans).clear(); });
}

void TdmlUndoRedo::Clear()
{
    FFileTrans.clear();
    FFileUndoTrans.clear();
}

void TdmlUndoRedo::StartTrans(const QString& ACaption)
{
    ++FBegun;
    TFileTran tran {ACaption, {}};
    if (FView)
        FView->GetViewPath(tran.ViewPath);
    FFileTrans.push_back(std::move(tran));
    // A new transaction ends the chance to redo what was undone before it.
    FFileUndoTrans.clear();
    const int limit = Manager()->GetUndoRedoLimit();
    // Drops the oldest entries but leaves FBegun alone. With a limit of 3, a fourth transaction
    // leaves 3 entries and FBegun at 4, so TakeBackSince(0) refuses.
    while (int(FFileTrans.size()) > limit)
        FFileTrans.erase(FFileTrans.begin());
}

void TdmlUndoRedo::UndoSteps(int k)
{
    // With an empty list nothing runs, so the receivers are not told either.
    if (!FFileTrans.empty())
        Steps(k, true);
}

void TdmlUndoRedo::RedoSteps(int k)
{
    if (!FFileUndoTrans.empty())
        Steps(k, false);
}

void TdmlUndoRedo::Steps(int k, bool AIsUndo)
{
    ISCommandMgr* mgr = Manager();
    TSCommandMgr* impl = mgr->GetCommandMgr();
    std::vector<TFileTran>& from = AIsUndo ? FFileTrans : FFileUndoTrans;
    std::vector<TFileTran>& to = AIsUndo ? FFileUndoTrans : FFileTrans;
    std::exception_ptr failure;
    // The bound is inclusive because k is a menu position: k = 2 makes up to three steps.
    for (int step = 0; step <= k && !failure && !from.empty(); ++step) {
        if (!(AIsUndo ? mgr->CanUndo() : mgr->CanRedo()))
            break;
        const int32_t before = impl->Stack(AIsUndo).Count();
        // The error is held back so that the lists and receivers are brought up to date before it
        // is raised again.
        try {
            AIsUndo ? mgr->Undo() : mgr->Redo();
        } catch (...) {
            failure = std::current_exception();
        }
        // Only a transaction the manager took off its stack moves; a failed record that
        // cleared the stacks has emptied the lists through the clear event already.
        if (from.empty() || impl->Stack(AIsUndo).Count() != before - 1)
            continue;
        to.push_back(std::move(from.back()));
        from.pop_back();
        // Undo and redo both return the view to where it stood when the transaction started.
        if (FView)
            FView->GotoViewPath(to.back().ViewPath);
    }
    // Iterates over a copy, so a receiver may register or unregister during its call without
    // upsetting the loop.
    for (IUndoRedoReceiver* receiver : std::vector<IUndoRedoReceiver*>(FReceivers))
        AIsUndo ? receiver->AfterUndo() : receiver->AfterRedo();
    if (failure)
        std::rethrow_exception(failure);
}

bool TdmlUndoRedo::TakeBackSince(quint64 AMark)
{
    ISCommandMgr* mgr = Manager();
    // Rejecting a mark above FBegun also keeps the unsigned subtraction below from wrapping.
    if (!mgr || AMark > FBegun)
        return false;
    TSCommandMgr* impl = mgr->GetCommandMgr();
    const quint64 count = FBegun - AMark;
    // Both the list and the manager's stack must hold enough entries before the first undo, so a
    // refusal changes nothing.
    if (count > FFileTrans.size() || count > quint64(impl->Stack(true).Count()))
        return false;
    quint64 undone = 0;
    for (bool done = true; undone < count && done;) {
        const int32_t before = impl->Stack(true).Count();
        try {
            done = mgr->Undo() && impl->Stack(true).Count() == before - 1;
        } catch (...) {
            // Unlike in Steps, the error is not passed on; it ends the loop and shows only as a
            // false result.
            done = false;
        }
        if (done) {
            impl->Stack(false).EndTransaction();
            FFileTrans.pop_back();
            // Lowering the count brings it back to the mark: from 8 with mark 5, three undos leave
            // 5.
            --FBegun;
            ++undone;
        }
    }
    // Receivers are told once even after a partial run, since the steps already undone stay
    // undone.
    if (undone > 0)
        for (IUndoRedoReceiver* receiver : std::vector<IUndoRedoReceiver*>(FReceivers))
            receiver->AfterUndo();
    return undone == count;
}

void TdmlUndoRedo::RegisterReceiver(IUndoRedoReceiver* AReceiver)
{
    // Ignoring repeats means a receiver registered twice is still told once.
    if (AReceiver && std::find(FReceivers.begin(), FReceivers.end(), AReceiver) == FReceivers.end())
        FReceivers.push_back(AReceiver);
}

void TdmlUndoRedo::UnregisterReceiver(IUndoRedoReceiver* AReceiver)
{
    std::erase(FReceivers, AReceiver);
}

int TdmlUndoRedo::MenuSize() const
{
    return Manager() ? std::min(Manager()->GetUndoRedoLimit(), 10) : 10;
}

QStringList TdmlUndoRedo::UndoMenuCaptions() const
{
    QStringList captions;
    // Walks from the newest entry, so a caption's position is the k that UndoSteps expects.
    for (auto it = FFileTrans.rbegin(); it != FFileTrans.rend() && captions.size() < MenuSize(); ++it)
        captions << it->Caption;
    return captions;
}

QStringList TdmlUndoRedo::RedoMenuCaptions() const
{
    QStringList captions;
    // The most recently undone entry is last in the list and is the first to be redone, so it
    // heads the menu.
    for (auto it = FFileUndoTrans.rbegin(); it != FFileUndoTrans.rend() && captions.size() < MenuSize(); ++it)
        captions << it->Caption;
    return captions;
}
