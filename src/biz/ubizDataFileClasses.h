// The registries a pricing project keeps for the modules that work on it: edit checks through
// which modules veto or adjust edits without knowing each other, data editors told when a block
// of rows was loaded, and the business objects the project owns.
#pragma once

#include "uAllMark.h"
#include "uDataTypeDefines.h"
#include "uSFDataHelpers.h"

#include <QString>
#include <memory>
#include <vector>

class TSBaseRowItem;
class TSRowField;

// The kind of action a caller is about to take.
enum class TbizActionGroup : uint8_t { bagUnknow, bagNode, bagRow, bagField };
using enum TbizActionGroup;

// An edit check. Every question passes an "allow" flag by reference: a check sets it to false to
// refuse, and may set it back to true to override an earlier refusal.
class IbizDataEditCheck {
public:
    virtual ~IbizDataEditCheck() = default;

    virtual int GetID() = 0;
    virtual void CleanCache() = 0;
    virtual bool CanAction(TbizActionGroup group) = 0;
    virtual void CanWorkBiz(TFileWorkKind workKind, bool& allow, TDeGljKind kind) = 0;
    virtual void RowsEdit(const TSFRowItems& rows, const QString& fieldName, bool& allow) = 0;
    virtual void RowEdit(TFileObjType rowType, const QString& fieldName, bool& allow) = 0;
    virtual void RowEditOf(TFileObjType rowType, const QString& param, bool& allow) = 0;
    virtual void Edit(TFileObjType rowType, TFileFieldName field, bool& allow) = 0;
    virtual void CellEdit(TSBaseRowItem* row, TSRowField* field, bool& allow) = 0;
    virtual void Move(TSBaseRowItem* current, TSBaseRowItem* target, bool& allow) = 0;
    // Each check gets its own copy of the set.
    virtual void AddRows(TFileObjTypes rowTypes, bool& allow) = 0;
    virtual void Insert(int rowType, bool& allow, TSBaseRowItem* current, int index) = 0;
    virtual void InsertChild(TFileObjType rowType, bool& allow, TSBaseRowItem* current, int index) = 0;
    virtual void Replace(TSBaseRowItem* row, TFileObjType rowType, bool& allow) = 0;
    virtual void ReplaceOfSrc(TSBaseRowItem* row, TSBaseRowItem* source, bool& allow) = 0;
    virtual void Delete(TSBaseRowItem* row, bool& allow) = 0;
    virtual void DeleteRows(const TSFRowItems& rows, bool& allow) = 0;
};

// Registration of checks with a project.
class IbizDataEditCheckContainer {
public:
    virtual ~IbizDataEditCheckContainer() = default;
    // Appends a check; the same check may be added more than once.
    virtual void ContainerAdd(std::shared_ptr<IbizDataEditCheck> checker) = 0;
    // Removes every check whose GetID is `id`, releasing it.
    virtual void ContainerRemove(int id) = 0;
};

// The base of checks: allows everything and changes nothing. `owner` is the module that made the
// check; it is kept for the subclasses and never owned.
class TbizDataEditCheck : public IbizDataEditCheck {
public:
    explicit TbizDataEditCheck(void* owner = nullptr)
        : FOwner(owner)
    {
    }

    int GetID() override { return FID; }
    void CleanCache() override { }
    bool CanAction(TbizActionGroup) override { return true; }
    void CanWorkBiz(TFileWorkKind, bool&, TDeGljKind) override { }
    void RowsEdit(const TSFRowItems&, const QString&, bool&) override { }
    void RowEdit(TFileObjType, const QString&, bool&) override { }
    void RowEditOf(TFileObjType, const QString&, bool&) override { }
    // RowEdit with the field name of the kind.
    void Edit(TFileObjType rowType, TFileFieldName field, bool& allow) override;
    void CellEdit(TSBaseRowItem*, TSRowField*, bool&) override { }
    void Move(TSBaseRowItem*, TSBaseRowItem*, bool&) override { }
    void AddRows(TFileObjTypes, bool&) override { }
    void Insert(int, bool&, TSBaseRowItem*, int) override { }
    void InsertChild(TFileObjType, bool&, TSBaseRowItem*, int) override { }
    void Replace(TSBaseRowItem*, TFileObjType, bool&) override { }
    void ReplaceOfSrc(TSBaseRowItem*, TSBaseRowItem*, bool&) override { }
    void Delete(TSBaseRowItem*, bool&) override { }
    // When allowed and `rows` is not empty: allow := true, then Delete for each row in order,
    // stopping at the first refusal.
    void DeleteRows(const TSFRowItems& rows, bool& allow) override;

    void* Owner() const { return FOwner; }

protected:
    void* FOwner;
    int FID = 0;
};

// The project's checks. Every question goes to the registered checks in registration order with
// the same allow flag, so a later check sees an earlier refusal; CanAction stops at the first
// check that answers false and DeleteRows at the first refusal. A question goes to the checks
// registered when it was asked, so a check may add or remove checks while it answers.
class TbizDataEditCheckContainer : public TbizDataEditCheck, public IbizDataEditCheckContainer {
public:
    using TbizDataEditCheck::TbizDataEditCheck;

    void ContainerAdd(std::shared_ptr<IbizDataEditCheck> checker) override;
    void ContainerRemove(int id) override;
    int Count() const { return int(FItems.size()); }

    int GetID() override { return 0; }
    void CleanCache() override;
    // True with no checks.
    bool CanAction(TbizActionGroup group) override;
    void CanWorkBiz(TFileWorkKind workKind, bool& allow, TDeGljKind kind) override;
    void RowsEdit(const TSFRowItems& rows, const QString& fieldName, bool& allow) override;
    void RowEdit(TFileObjType rowType, const QString& fieldName, bool& allow) override;
    void RowEditOf(TFileObjType rowType, const QString& param, bool& allow) override;
    void Edit(TFileObjType rowType, TFileFieldName field, bool& allow) override;
    void CellEdit(TSBaseRowItem* row, TSRowField* field, bool& allow) override;
    void Move(TSBaseRowItem* current, TSBaseRowItem* target, bool& allow) override;
    void AddRows(TFileObjTypes rowTypes, bool& allow) override;
    void Insert(int rowType, bool& allow, TSBaseRowItem* current, int index) override;
    void InsertChild(TFileObjType rowType, bool& allow, TSBaseRowItem* current, int index) override;
    void Replace(TSBaseRowItem* row, TFileObjType rowType, bool& allow) override;
    void ReplaceOfSrc(TSBaseRowItem* row, TSBaseRowItem* source, bool& allow) override;
    void Delete(TSBaseRowItem* row, bool& allow) override;
    // Nothing when not allowed or `rows` is empty; otherwise each check's DeleteRows until one
    // refuses.
    void DeleteRows(const TSFRowItems& rows, bool& allow) override;

private:
    template <typename Ask> void AskEach(Ask ask);
    // Asks every check the same question with the same arguments.
    template <typename... Params, typename... Args>
    void AskAll(void (IbizDataEditCheck::*question)(Params...), Args&... args);

    std::vector<std::shared_ptr<IbizDataEditCheck>> FItems;
};

// A data editor: told when the rows of a block below a row have been loaded.
class TbizDataEditor {
public:
    explicit TbizDataEditor(void* owner = nullptr)
        : FOwner(owner)
    {
    }
    virtual ~TbizDataEditor() = default;
    TbizDataEditor(const TbizDataEditor&) = delete;
    TbizDataEditor& operator=(const TbizDataEditor&) = delete;

    void DataBlockLoaded(TSBaseRowItem* parent) { DoDataBlockLoaded(parent); }
    void* Owner() const { return FOwner; }

protected:
    virtual void DoDataBlockLoaded(TSBaseRowItem*) { }
    void* FOwner;
};

// The project's data editors, owned by the list and told of a loaded block in order. They are
// freed from the last to the first.
class TbizDataEditorList : public TbizDataEditor {
public:
    using TbizDataEditor::TbizDataEditor;
    ~TbizDataEditorList() override;

    // Appends the editor and answers its position; -1 for none (nothing added).
    int Add(std::unique_ptr<TbizDataEditor> editor);
    int GetCount() const { return int(FItems.size()); }
    // Raises for a position outside the list.
    TbizDataEditor* GetItems(int index) const { return FItems.at(size_t(index)).get(); }
    // The position of the first editor of class T or a class derived from it; -1 when none.
    template <typename T> int IndexOf() const
    {
        for (size_t i = 0; i < FItems.size(); ++i) {
            if (dynamic_cast<T*>(FItems[i].get()))
                return int(i);
        }
        return -1;
    }
    // Takes the editor IndexOf<T> finds out of the list and hands it to the caller; none when
    // there is no such editor.
    template <typename T> std::unique_ptr<TbizDataEditor> Remove()
    {
        const int index = IndexOf<T>();
        if (index < 0)
            return nullptr;
        std::unique_ptr<TbizDataEditor> editor = std::move(FItems[size_t(index)]);
        FItems.erase(FItems.begin() + index);
        return editor;
    }

protected:
    void DoDataBlockLoaded(TSBaseRowItem* parent) override;

private:
    std::vector<std::unique_ptr<TbizDataEditor>> FItems;
};

// The business objects a project owns, freed in the order they were added.
class TbizDataImpList {
public:
    explicit TbizDataImpList(void* owner = nullptr)
        : FOwner(owner)
    {
    }
    ~TbizDataImpList();
    TbizDataImpList(const TbizDataImpList&) = delete;
    TbizDataImpList& operator=(const TbizDataImpList&) = delete;

    // Takes ownership of the object; answers it.
    template <typename T> T* Add(std::unique_ptr<T> imp)
    {
        T* added = imp.get();
        if (added)
            FItems.emplace_back(imp.release(), [](void* object) { delete static_cast<T*>(object); });
        return added;
    }
    int Count() const { return int(FItems.size()); }
    void* Owner() const { return FOwner; }

private:
    void* FOwner;
    std::vector<std::unique_ptr<void, void (*)(void*)>> FItems;
};
