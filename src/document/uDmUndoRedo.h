// The document window's undo and redo history: one named entry per transaction of the value
// file's command manager, undo and redo of several steps by menu entry, and the windows told
// to refresh afterwards. The shell builds the menus from the captions given here.
#pragma once

#include "uSFDataSet.h"

#include <QString>
#include <QStringList>

#include <vector>

// One transaction as the menus show it.
struct TFileTran {
    QString Caption;
    QString ViewPath; // where the view stood when the transaction started
};

// Gives and restores the place the view shows.
class IDataUndoRedoView {
public:
    virtual ~IDataUndoRedoView() = default;
    virtual void GetViewPath(QString& APath) = 0;
    virtual void GotoViewPath(const QString& APath) = 0;
};

// A window that refreshes after an undo or a redo.
class IUndoRedoReceiver {
public:
    virtual ~IUndoRedoReceiver() = default;
    virtual void AfterUndo() = 0;
    virtual void AfterRedo() = 0;
};

// Follows one dataset's command manager through its start-transaction and clear events. The
// dataset, the view and the receivers must outlive the module or be unregistered.
class TdmlUndoRedo {
public:
    TdmlUndoRedo() = default;
    // Takes its handlers off the command manager.
    ~TdmlUndoRedo();
    TdmlUndoRedo(const TdmlUndoRedo&) = delete;
    TdmlUndoRedo& operator=(const TdmlUndoRedo&) = delete;

    // Keeps both (`AView` may be null) and installs the handlers on the dataset's manager.
    void Init(TSFDataSet* AData, IDataUndoRedoView* AView);
    void Clear();
    // One step, when there is one.
    void Undo() { UndoSteps(0); }
    void Redo() { RedoSteps(0); }
    // Undo or redo k + 1 transactions (k: the position of a menu entry, 0 for the newest),
    // then tell every receiver once, in registration order. A transaction moves between the
    // lists only when the manager undid or redid it; when the manager raises, the lists and
    // the receivers are updated all the same and the error is raised again.
    void UndoSteps(int k);
    void RedoSteps(int k);

    // How many transactions have begun: a mark to take changes back to.
    quint64 Mark() const { return FBegun; }
    // Undoes the transactions begun since `AMark` and forgets them, as if they were never made:
    // they are no steps to redo. False, with nothing undone, when they are not all on the undo
    // stack (the history was cleared or dropped its oldest); false also when an undo fails,
    // which stops there.
    bool TakeBackSince(quint64 AMark);

    void RegisterReceiver(IUndoRedoReceiver* AReceiver);
    void UnregisterReceiver(IUndoRedoReceiver* AReceiver);

    int TranCount() const { return int(FFileTrans.size()); }
    int UndoTranCount() const { return int(FFileUndoTrans.size()); }
    QString LastTran() const { return FFileTrans.empty() ? QString() : FFileTrans.back().Caption; }
    QString LastUndoTran() const
    {
        return FFileUndoTrans.empty() ? QString() : FFileUndoTrans.back().Caption;
    }
    const std::vector<TFileTran>& FileTrans() const { return FFileTrans; }

    // The entries of the undo and the redo menu, newest first, at most min(limit, 10); the
    // entry at position k undoes (redoes) k + 1 transactions.
    QStringList UndoMenuCaptions() const;
    QStringList RedoMenuCaptions() const;

private:
    ISCommandMgr* Manager() const;
    int MenuSize() const;
    void StartTrans(const QString& ACaption);
    void Steps(int k, bool AIsUndo);

    TSFDataSet* FData = nullptr;
    IDataUndoRedoView* FView = nullptr;
    std::vector<TFileTran> FFileTrans; // oldest first
    std::vector<TFileTran> FFileUndoTrans; // most recently undone last
    std::vector<IUndoRedoReceiver*> FReceivers;
    quint64 FBegun = 0;
};
