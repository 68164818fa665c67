// The data-file face of a project (IbizDataFile): what the host and the exchange code ask of a
// project file as a whole. Its life follows the project's; it is the only writer of the
// project's module id. IbizRowNav walks the children of one project row.
#pragma once

#include "uAllMark.h"
#include "uDataTypeDefines.h"
#include "uSVariant.h"

#include <QString>
#include <functional>
#include <memory>

class TFileDataHandler;
class TSFDataSet;
class TSFRowItem;

using TGetRowValFun = std::function<double(TSFRowItem* row)>;

// A walk over the children of one row: Next until it answers null.
class IbizRowNav {
public:
    virtual ~IbizRowNav() = default;
    // The current row; the parent itself before the first Next.
    virtual TSFRowItem* GetCurrRow() = 0;
    virtual TSFRowItem* GetParentRow() = 0;
    virtual TFileObjType GetCurrObjType() = 0;
    // The current row's "Mc" when its table has one of text type, else empty.
    virtual QString GetCurrMc() = 0;
    // The named field of the current row; Null when the row or field is missing.
    virtual TSVariant GetCurrValue(const QString& fieldName) = 0;
    // Moves to the next child and answers it; null past the last.
    virtual TSFRowItem* Next() = 0;
    // True when the current row is a project group or single project with children.
    virtual bool HasChildren() = 0;
    virtual bool Eof() = 0;
    // A new walk over the current row's children.
    virtual std::shared_ptr<IbizRowNav> GetChildNav() = 0;
};
using IbizRowNavPtr = std::shared_ptr<IbizRowNav>;

class IbizDataFile {
public:
    virtual ~IbizDataFile() = default;
    // The module bits of the file; 1 means settlement mode.
    virtual int GetModulesID() = 0;
    // ORs the bits into the module id.
    virtual void IncludeModulesID(int bits) = 0;

    virtual QString GetFileName() = 0;
    virtual TFileDataHandler* GetFileData() = 0;
    virtual TSFDataSet* GetDataSet() = 0;
    virtual void SetDatabaseName(const QString& name) = 0;
    // True when every bit of `bits` is set.
    virtual bool HasModules(int bits) = 0;
    virtual void AddModulesID(int bits) = 0;
    // A new walk over the children of the project group row.
    virtual IbizRowNavPtr GetProjectNav() = 0;
    virtual bool GetEdited() = 0;
    // The project group's name.
    virtual QString GetTitle() = 0;
    // The state title; when empty, "工程总承包" in a bill-mode file of special tender version 13
    // to 17, else the work kind's name.
    virtual QString GetStateTitle() = 0;
    virtual void SetStateTitle(const QString& title) = 0;
    virtual bool TryGetExprItem(const QString& key, TGetRowValFun& fun) = 0;
    // "只做一个单位工程" of the project group; 0 without the row.
    virtual int GetOnlyDwGc() = 0;
    virtual TFileWorkKind GetWorkKind() = 0;
    // Adds a named expression item; false (nothing changed) when the key exists.
    virtual bool AddExprItem(const QString& key, TGetRowValFun fun) = 0;
    virtual bool Save(bool strict) = 0;
    virtual QString GetDefaultFileExt() = 0;
};

class TFDDataFileAdapter final : public IbizDataFile {
public:
    explicit TFDDataFileAdapter(TFileDataHandler& owner)
        : FOwner(owner)
    {
    }
    int GetModulesID() override;
    void IncludeModulesID(int bits) override;
    QString GetFileName() override;
    TFileDataHandler* GetFileData() override { return &FOwner; }
    TSFDataSet* GetDataSet() override;
    void SetDatabaseName(const QString& name) override;
    bool HasModules(int bits) override;
    void AddModulesID(int bits) override { IncludeModulesID(bits); }
    IbizRowNavPtr GetProjectNav() override;
    bool GetEdited() override;
    QString GetTitle() override;
    QString GetStateTitle() override;
    void SetStateTitle(const QString& title) override;
    bool TryGetExprItem(const QString& key, TGetRowValFun& fun) override;
    int GetOnlyDwGc() override;
    TFileWorkKind GetWorkKind() override;
    bool AddExprItem(const QString& key, TGetRowValFun fun) override;
    bool Save(bool strict) override;
    QString GetDefaultFileExt() override;

private:
    TFileDataHandler& FOwner;
};

// The walk over a row's children.
class TFDDataFileProjectRowAdapter final : public IbizRowNav {
public:
    explicit TFDDataFileProjectRowAdapter(TSFRowItem* row);
    TSFRowItem* GetCurrRow() override { return FCurrRow; }
    TSFRowItem* GetParentRow() override { return FParentRow; }
    TFileObjType GetCurrObjType() override;
    QString GetCurrMc() override;
    TSVariant GetCurrValue(const QString& fieldName) override;
    TSFRowItem* Next() override;
    bool HasChildren() override;
    bool Eof() override;
    IbizRowNavPtr GetChildNav() override;

private:
    TSFRowItem* FParentRow = nullptr;
    TSFRowItem* FCurrRow = nullptr;
    int FCurrIndex = -1;
};
