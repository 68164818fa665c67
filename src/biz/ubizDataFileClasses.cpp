// Edit checks and their container, data editors and the business-object list of a project.
#include "ubizDataFileClasses.h"

#include <algorithm>

void TbizDataEditCheck::Edit(TFileObjType rowType, TFileFieldName field, bool& allow)
{
    RowEdit(rowType, FileFieldNameText(field), allow);
}

void TbizDataEditCheck::DeleteRows(const TSFRowItems& rows, bool& allow)
{
    if (!allow || rows.IsEmpty())
        return;
    allow = true;
    for (int i = 0; i < rows.Count() && allow; ++i)
        Delete(rows[i], allow);
}

void TbizDataEditCheckContainer::ContainerAdd(std::shared_ptr<IbizDataEditCheck> checker)
{
    FItems.push_back(std::move(checker));
}

void TbizDataEditCheckContainer::ContainerRemove(int id)
{
    for (size_t i = FItems.size(); i-- > 0;) {
        if (FItems[i] && FItems[i]->GetID() == id)
            FItems.erase(FItems.begin() + ptrdiff_t(i));
    }
}

// Asks the checks registered now, each held for the length of the question, until `ask`
// answers false.
template <typename Ask> void TbizDataEditCheckContainer::AskEach(Ask ask)
{
    const std::vector<std::shared_ptr<IbizDataEditCheck>> checks = FItems;
    for (const std::shared_ptr<IbizDataEditCheck>& check : checks) {
        if (check && !ask(*check))
            return;
    }
}

void TbizDataEditCheckContainer::CleanCache()
{
    AskEach([](IbizDataEditCheck& check) {
        check.CleanCache();
        return true;
    });
}

bool TbizDataEditCheckContainer::CanAction(TbizActionGroup group)
{
    bool result = true;
    AskEach([&](IbizDataEditCheck& check) { return result = check.CanAction(group); });
    return result;
}

void TbizDataEditCheckContainer::CanWorkBiz(TFileWorkKind workKind, bool& allow, TDeGljKind kind)
{
    AskEach([&](IbizDataEditCheck& check) {
        check.CanWorkBiz(workKind, allow, kind);
        return true;
    });
}

void TbizDataEditCheckContainer::RowsEdit(const TSFRowItems& rows, const QString& fieldName, bool& allow)
{
    AskEach([&](IbizDataEditCheck& check) {
        check.RowsEdit(rows, fieldName, allow);
        return true;
    });
}

void TbizDataEditCheckContainer::RowEdit(TFileObjType rowType, const QString& fieldName, bool& allow)
{
    AskEach([&](IbizDataEditCheck& check) {
        check.RowEdit(rowType, fieldName, allow);
        return true;
    });
}

void TbizDataEditCheckContainer::RowEditOf(TFileObjType rowType, const QString& param, bool& allow)
{
    AskEach([&](IbizDataEditCheck& check) {
        check.RowEditOf(rowType, param, allow);
        return true;
    });
}

void TbizDataEditCheckContainer::Edit(TFileObjType rowType, TFileFieldName field, bool& allow)
{
    AskEach([&](IbizDataEditCheck& check) {
        check.Edit(rowType, field, allow);
        return true;
    });
}

void TbizDataEditCheckContainer::CellEdit(TSBaseRowItem* row, TSRowField* field, bool& allow)
{
    AskEach([&](IbizDataEditCheck& check) {
        check.CellEdit(row, field, allow);
        return true;
    });
}

void TbizDataEditCheckContainer::Move(TSBaseRowItem* current, TSBaseRowItem* target, bool& allow)
{
    TbizDataEditCheck::Move(current, target, allow);
    AskEach([&](IbizDataEditCheck& check) {
        check.Move(current, target, allow);
        return true;
    });
}

void TbizDataEditCheckContainer::AddRows(TFileObjTypes rowTypes, bool& allow)
{
    AskEach([&](IbizDataEditCheck& check) {
        check.AddRows(rowTypes, allow);
        return true;
    });
}

void TbizDataEditCheckContainer::Insert(int rowType, bool& allow, TSBaseRowItem* current, int index)
{
    AskEach([&](IbizDataEditCheck& check) {
        check.Insert(rowType, allow, current, index);
        return true;
    });
}

void TbizDataEditCheckContainer::InsertChild(
    TFileObjType rowType, bool& allow, TSBaseRowItem* current, int index)
{
    AskEach([&](IbizDataEditCheck& check) {
        check.InsertChild(rowType, allow, current, index);
        return true;
    });
}

void TbizDataEditCheckContainer::Replace(TSBaseRowItem* row, TFileObjType rowType, bool& allow)
{
    AskEach([&](IbizDataEditCheck& check) {
        check.Replace(row, rowType, allow);
        return true;
    });
}

void TbizDataEditCheckContainer::ReplaceOfSrc(TSBaseRowItem* row, TSBaseRowItem* source, bool& allow)
{
    AskEach([&](IbizDataEditCheck& check) {
        check.ReplaceOfSrc(row, source, allow);
        return true;
    });
}

void TbizDataEditCheckContainer::Delete(TSBaseRowItem* row, bool& allow)
{
    AskEach([&](IbizDataEditCheck& check) {
        check.Delete(row, allow);
        return true;
    });
}

void TbizDataEditCheckContainer::DeleteRows(const TSFRowItems& rows, bool& allow)
{
    if (!allow || rows.IsEmpty())
        return;
    AskEach([&](IbizDataEditCheck& check) {
        check.DeleteRows(rows, allow);
        return allow;
    });
}

TbizDataEditorList::~TbizDataEditorList()
{
    while (!FItems.empty())
        FItems.pop_back();
}

int TbizDataEditorList::Add(std::unique_ptr<TbizDataEditor> editor)
{
    if (!editor)
        return -1;
    FItems.push_back(std::move(editor));
    return int(FItems.size()) - 1;
}

void TbizDataEditorList::DoDataBlockLoaded(TSBaseRowItem* parent)
{
    for (size_t i = 0; i < FItems.size(); ++i)
        FItems[i]->DataBlockLoaded(parent);
}

TbizDataImpList::~TbizDataImpList()
{
    for (auto& item : FItems)
        item.reset();
}
