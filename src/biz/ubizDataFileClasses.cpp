// Edit checks and their container, data editors and the business-object list of a project.
#include "ubizDataFileClasses.h"

#include <algorithm>

// Puts questions about planned edits to the registered checks and holds the data editors and
// business objects of their lists. Container questions go through AskEach, which walks a snapshot
// of FItems, and many of them through AskAll, which calls one interface method on each check by
// way of AskEach. The verdict travels in one shared allow flag, so registration order decides
// whose answer stands last. The two owning lists release their entries in opposite orders, which
// their destructors spell out.
void TbizDataEditCheck::Edit(TFileObjType rowType, TFileFieldName field, bool& allow)
{
    RowEdit(rowType, FileFieldNameText(field), allow);
}

void TbizDataEditCheck::DeleteRows(const TSFRowItems& rows, bool& allow)
{
    if (!allow || rows.IsEmpty())
        return;
    allow = true;
    // The flag is tested before each row, so a subclass that overrides Delete alone also decides
    // about groups of rows. With three rows and a refusal for the second, the third is not asked
    // and allow stays false.
    for (int i = 0; i < rows.Count() && allow; ++i)
        Delete(rows[i], allow);
}

void TbizDataEditCheckContainer::ContainerAdd(std::shared_ptr<IbizDataEditCheck> checker)
{
    // A null checker is stored and counted too; AskEach and ContainerRemove step over it.
    FItems.push_back(std::move(checker));
}

void TbizDataEditCheckContainer::ContainerRemove(int id)
{
    // Walking from the back keeps the positions still to visit unchanged by an erase. With the IDs
    // 5, 7, 5 and id 5, positions 2 and 0 go and 7 stays. The test comes before the decrement, so
    // the unsigned index is also right for an empty list.
    for (size_t i = FItems.size(); i-- > 0;) {
        if (FItems[i] && FItems[i]->GetID() == id)
            FItems.erase(FItems.begin() + ptrdiff_t(i));
    }
}

// Asks the checks registered now, each held for the length of the question, until `ask`
// answers false.
template <typename Ask> void TbizDataEditCheckContainer::AskEach(Ask ask)
{
    // Walking FItems itself would leave invalid iterators behind when a check adds or removes
    // checks during its answer. The copied pointers also keep a check alive that removes itself.
    const std::vector<std::shared_ptr<IbizDataEditCheck>> checks = FItems;
    for (const std::shared_ptr<IbizDataEditCheck>& check : checks) {
        if (check && !ask(*check))
            return;
    }
}

// The parameter types come from the method and the argument types from the caller's variables,
// deduced apart from each other. A bool& parameter therefore binds to the caller's own flag, while
// a by-value parameter is copied anew for each check.
template <typename... Params, typename... Args>
void TbizDataEditCheckContainer::AskAll(void (IbizDataEditCheck::*question)(Params...), Args&... args)
{
    AskEach([&](IbizDataEditCheck& check) {
        (check.*question)(args...);
        // Going on after a refusal lets a later check set the flag back to true.
        return true;
    });
}

void TbizDataEditCheckContainer::CleanCache()
{
    AskAll(&IbizDataEditCheck::CleanCache);
}

bool TbizDataEditCheckContainer::CanAction(TbizActionGroup group)
{
    bool result = true;
    // The assignment is also the lambda's answer: it keeps the latest result and ends the round on
    // false.
    AskEach([&](IbizDataEditCheck& check) { return result = check.CanAction(group); });
    return result;
}

void TbizDataEditCheckContainer::CanWorkBiz(TFileWorkKind workKind, bool& allow, TDeGljKind kind)
{
    AskAll(&IbizDataEditCheck::CanWorkBiz, workKind, allow, kind);
}

void TbizDataEditCheckContainer::RowsEdit(const TSFRowItems& rows, const QString& fieldName, bool& allow)
{
    AskAll(&IbizDataEditCheck::RowsEdit, rows, fieldName, allow);
}

void TbizDataEditCheckContainer::RowEdit(TFileObjType rowType, const QString& fieldName, bool& allow)
{
    AskAll(&IbizDataEditCheck::RowEdit, rowType, fieldName, allow);
}

void TbizDataEditCheckContainer::RowEditOf(TFileObjType rowType, const QString& param, bool& allow)
{
    AskAll(&IbizDataEditCheck::RowEditOf, rowType, param, allow);
}

void TbizDataEditCheckContainer::Edit(TFileObjType rowType, TFileFieldName field, bool& allow)
{
    AskAll(&IbizDataEditCheck::Edit, rowType, field, allow);
}

void TbizDataEditCheckContainer::CellEdit(TSBaseRowItem* row, TSRowField* field, bool& allow)
{
    AskAll(&IbizDataEditCheck::CellEdit, row, field, allow);
}

void TbizDataEditCheckContainer::Move(TSBaseRowItem* current, TSBaseRowItem* target, bool& allow)
{
    TbizDataEditCheck::Move(current, target, allow);
    AskAll(&IbizDataEditCheck::Move, current, target, allow);
}

void TbizDataEditCheckContainer::AddRows(TFileObjTypes rowTypes, bool& allow)
{
    AskAll(&IbizDataEditCheck::AddRows, rowTypes, allow);
}

void TbizDataEditCheckContainer::Insert(int rowType, bool& allow, TSBaseRowItem* current, int index)
{
    AskAll(&IbizDataEditCheck::Insert, rowType, allow, current, index);
}

void TbizDataEditCheckContainer::InsertChild(
    TFileObjType rowType, bool& allow, TSBaseRowItem* current, int index)
{
    AskAll(&IbizDataEditCheck::InsertChild, rowType, allow, current, index);
}

void TbizDataEditCheckContainer::Replace(TSBaseRowItem* row, TFileObjType rowType, bool& allow)
{
    AskAll(&IbizDataEditCheck::Replace, row, rowType, allow);
}

void TbizDataEditCheckContainer::ReplaceOfSrc(TSBaseRowItem* row, TSBaseRowItem* source, bool& allow)
{
    AskAll(&IbizDataEditCheck::ReplaceOfSrc, row, source, allow);
}

void TbizDataEditCheckContainer::Delete(TSBaseRowItem* row, bool& allow)
{
    AskAll(&IbizDataEditCheck::Delete, row, allow);
}

void TbizDataEditCheckContainer::DeleteRows(const TSFRowItems& rows, bool& allow)
{
    if (!allow || rows.IsEmpty())
        return;
    AskEach([&](IbizDataEditCheck& check) {
        check.DeleteRows(rows, allow);
        // Unlike in AskAll, a refusal ends the round, so no later check can lift it.
        return allow;
    });
}

TbizDataEditorList::~TbizDataEditorList()
{
    // A vector does not promise the order in which it destroys its elements, so the editors are
    // popped one by one. Those added earlier still exist while a later one is destroyed.
    while (!FItems.empty())
        FItems.pop_back();
}

int TbizDataEditorList::Add(std::unique_ptr<TbizDataEditor> editor)
{
    // Turning null away here lets DoDataBlockLoaded call each entry without a test.
    if (!editor)
        return -1;
    FItems.push_back(std::move(editor));
    return int(FItems.size()) - 1;
}

void TbizDataEditorList::DoDataBlockLoaded(TSBaseRowItem* parent)
{
    // The index and the size read on each pass keep the loop valid when an editor adds another one
    // meanwhile; the new one is told too.
    for (size_t i = 0; i < FItems.size(); ++i)
        FItems[i]->DataBlockLoaded(parent);
}

TbizDataImpList::~TbizDataImpList()
{
    // Resetting front to back fixes the order of release. The emptied entries stay until the
    // vector goes, and an empty unique_ptr does not call its deleter.
    for (auto& item : FItems)
        item.reset();
}
