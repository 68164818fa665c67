// The contract between the spreadsheet import grid and the importers callers supply: the fields an
// importer fills, the row classes it knows, what it may ask of the grid, and the base classes that
// concrete importers derive from.
#pragma once

#include "SSDatasIntf_TLB.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TSFRowItem;
class TSFRowField;

namespace grid {
class TSGrid;
}

namespace panes {

class TdmExcelData;
class IExcelRowImporter;

// One field an importer wants filled from a sheet column.
struct TColFieldDef {
    QString Caption; // unique among the importer's fields
    int DefWidth = 0; // initial width of the field's grid column, in pixels
    QStringList MatchedColNames; // other column titles that denote the field
    bool IsOtherField = false; // not bound to a column at the start

    TColFieldDef() = default;
    TColFieldDef(
        const QString& ACaption, int ADefWidth, bool AIsOtherField, const QStringList& AMatchedColNames)
        : Caption(ACaption)
        , DefWidth(ADefWidth)
        , MatchedColNames(AMatchedColNames)
        , IsOtherField(AIsOtherField)
    {
    }
    TColFieldDef(const QString& ACaption, int ADefWidth, bool AIsOtherField)
        : TColFieldDef(ACaption, ADefWidth, AIsOtherField, {})
    {
    }
};

// The grid as importers and row classes see it. Field arguments are field captions; rows are data
// rows of the sheet data module.
class IExcelDataOwner : public IInterface {
public:
    // The caption is one of the fields and a column is bound to it.
    virtual bool IsFieldBinded(const QString& AFieldCaption) = 0;
    // The row's cell in the field's column; empty for an unknown or unbound field or no cell.
    virtual QString GetDataRowFieldValue(TSFRowItem* ADataRow, const QString& AFieldCaption) = 0;
    // Cells compared position by position: a cell counts with its text in a bound column, as empty
    // otherwise; a cell the second row lacks counts as empty.
    virtual bool IsSameFieldValues(TSFRowItem* ADataRow1, TSFRowItem* ADataRow2) = 0;
    virtual int GetDataRowFieldCount(TSFRowItem* ADataRow) = 0;
    // The non-empty cell texts joined without separator.
    virtual QString GetDataRowText(TSFRowItem* ADataRow) = 0;
    // The field's cell text; with AAddRows other than 0 that of the sibling AAddRows places after
    // (negative: before) the row. False for an unknown or unbound field, no such sibling or no cell.
    virtual bool TryGetDataRowFieldValue(
        TSFRowItem* ADataRow, const QString& AFieldCaption, QString& AFieldValue, int AAddRows)
        = 0;
    // True unless the field's cell exists and its trimmed text is not empty.
    virtual bool IsNullOrBlankField(TSFRowItem* ADataRow, const QString& AFieldCaption) = 0;
    // A bound field whose cell the reader left out under a merged cell.
    virtual bool IsFieldMerged(TSFRowItem* ADataRow, const QString& AFieldCaption) = 0;
    virtual QString GetDataRowClass(TSFRowItem* ADataRow) = 0;
    virtual void SetDataRowClass(TSFRowItem* ADataRow, const QString& ARowClass) = 0;
    // Trimmed texts of the cells in bound columns by field caption; answers how many were set.
    virtual int GetDataRowFieldValues(TSFRowItem* ADataRow, QHash<QString, QString>& AValueDict) = 0;
    // Some checked row has the class: the top-level rows only, or with AIncludeChild the whole tree.
    virtual bool HasClassSelected(const QString& ADataClass, bool AIncludeChild) = 0;

protected:
    ~IExcelDataOwner() = default;
};

// One kind of row.
class IExcelRowClass : public IInterface {
public:
    // The class caption, which is also the class name rows carry.
    virtual QString GetCaption() = 0;
    // Copy one sheet field into a destination row; each answers whether the destination changed.
    virtual bool ImportIntField(
        TSFRowItem* ADestRow, TSFRowItem* ADataRow, TSFRowField* ADestField, const QString& AFieldCaption)
        = 0;
    virtual bool ImportBoolField(
        TSFRowItem* ADestRow, TSFRowItem* ADataRow, TSFRowField* ADestField, const QString& AFieldCaption)
        = 0;
    virtual bool ImportFloatField(
        TSFRowItem* ADestRow, TSFRowItem* ADataRow, TSFRowField* ADestField, const QString& AFieldCaption)
        = 0;
    virtual bool ImportStrField(
        TSFRowItem* ADestRow, TSFRowItem* ADataRow, TSFRowField* ADestField, const QString& AFieldCaption)
        = 0;
    // May change the look of the cell of field AField (empty: an unbound column) of a row of this class.
    virtual void FillDrawParam(
        TSFRowItem* ADataRow, const QString& AField, TxFontRec& AFontRec, TxDrawBackParam& ABackParam)
        = 0;
    // Once for every class after an import run.
    virtual void AfterAllImported() = 0;
    // Imports one checked row under AParentRow; ALastRow is what the previous import at the same level
    // returned (null first). Answers the new or found row, null when nothing was imported; AImported
    // false says that no new row counts as imported.
    virtual TSFRowItem* ImportRowData(const QString& AImportAction, TSFRowItem* ADataRow,
        TSFRowItem* AParentRow, TSFRowItem* ALastRow, bool& AImported)
        = 0;
    // A checked row of this class is to be unchecked after automatic matching.
    virtual bool NeedIgnoreImportRow(TSFRowItem* ADataRow) = 0;
    // Called with the previously imported row when the next row of the same sheet level comes back
    // under another parent; never after the last row of a level.
    virtual void AfterImported(TSFRowItem* ARow) = 0;

protected:
    ~IExcelRowClass() = default;
};

using TExcelRowClassList = std::vector<TIntf<IExcelRowClass>>;

// The importer.
class IExcelRowImporter : public IInterface {
public:
    // The dialog's file history as one ";"-delimited text.
    virtual QString GetLastFileNames() = 0;
    virtual void SetLastFileNames(const QString& AValue) = 0;
    // The sheet to open when a workbook has several; a name not in the list is ignored.
    virtual QString FindMatchestSheetName(const QStringList& ASheetNames) = 0;
    virtual void LoadCfg() = 0;
    virtual void SaveCfg() = 0;
    // A non-empty answer is shown and cancels the import.
    virtual QString CheckData(const QString& AImportAction) = 0;
    virtual void FillImportTypes(QStringList& ATypeCaptions) = 0;
    // False: no opinion. True with AMatched: the column belongs to the field (or not).
    virtual bool IsMatchedField(const QString& AFieldCaption, const QStringList& AValues, bool& AMatched) = 0;
    virtual void FillColFields(std::vector<TColFieldDef>& AColDefs) = 0;
    virtual void FillDataClasses(TExcelRowClassList& ADataClasses) = 0;
    virtual void BeginBatchMatch() = 0;
    // The class of one row given its neighbours; empty for "not decided".
    virtual QString MatchRowClass(TSFRowItem* APrevDataRow, TSFRowItem* ADataRow, const QString& AParentClass,
        const QString& APrevClass, const QString& ANextClass, const QStringList& AChildClasses,
        bool AByChildClasses, bool& ASelect)
        = 0;
    virtual void EndBatchMatch() = 0;
    virtual void DblClick(TSFRowItem* ADataRow) = 0;
    virtual void BeforeImport(const QString& AAction, bool& ACanImport) = 0;
    virtual void AfterImport() = 0;
    virtual bool HasNextStep() = 0;

protected:
    ~IExcelRowImporter() = default;
};

using TExcelRowImporterCreateFunc = std::function<TIntf<IExcelRowImporter>(
    IExcelDataOwner* AOwner, grid::TSGrid* AGrid, TdmExcelData* AED)>;
// The destination row under which top-level imported rows go.
using TDestRowLocateFunc = std::function<TSFRowItem*()>;
using TImportBeginFunc = std::function<void()>;
// Called after an import run, also after a failed one.
using TImportEndFunc = std::function<void()>;

// The base of row classes. The owner link is not counted: the grid owns the importer, which owns
// its classes.
class TExcelRowClass : public TInterfacedObject<TExcelRowClass, IExcelRowClass> {
public:
    TExcelRowClass(IExcelDataOwner* AOwner, TdmExcelData* AED)
        : FOwner(AOwner)
        , FED(AED)
    {
    }
    virtual ~TExcelRowClass() { FOwner = nullptr; }

    IExcelDataOwner* Owner() const { return FOwner; }
    TdmExcelData* ED() const { return FED; }
    QString Caption() { return GetCaption(); }

    // Each reads the field through the owner (no row offset); nothing is written when that fails.
    // Integers and numbers: an empty text writes nothing, a text that is no number writes 0.
    bool ImportIntField(TSFRowItem* ADestRow, TSFRowItem* ADataRow, TSFRowField* ADestField,
        const QString& AFieldCaption) final;
    // False for an empty text, "false" in any case, "0" or "否"; true otherwise.
    bool ImportBoolField(TSFRowItem* ADestRow, TSFRowItem* ADataRow, TSFRowField* ADestField,
        const QString& AFieldCaption) final;
    bool ImportFloatField(TSFRowItem* ADestRow, TSFRowItem* ADataRow, TSFRowField* ADestField,
        const QString& AFieldCaption) final;
    // The trimmed text; an empty text clears the field.
    bool ImportStrField(TSFRowItem* ADestRow, TSFRowItem* ADataRow, TSFRowField* ADestField,
        const QString& AFieldCaption) final;

    void AfterAllImported() override { }
    void FillDrawParam(TSFRowItem*, const QString&, TxFontRec&, TxDrawBackParam&) override { }
    TSFRowItem* ImportRowData(const QString&, TSFRowItem*, TSFRowItem*, TSFRowItem*, bool&) override
    {
        return nullptr;
    }
    bool NeedIgnoreImportRow(TSFRowItem*) override { return false; }
    void AfterImported(TSFRowItem*) override { }

private:
    // The field's text through the owner; false when it cannot be read.
    bool ReadField(TSFRowItem* ADataRow, const QString& AFieldCaption, QString& AText);
    IExcelDataOwner* FOwner;
    TdmExcelData* FED;
};

// The base of importers: every operation answers "no opinion" or does nothing.
class TExcelRowImporter : public TInterfacedObject<TExcelRowImporter, IExcelRowImporter> {
public:
    TExcelRowImporter(IExcelDataOwner* AOwner, grid::TSGrid* AGrid, TdmExcelData* AED)
        : FOwner(AOwner)
        , FGrid(AGrid)
        , FED(AED)
    {
    }
    virtual ~TExcelRowImporter() = default;

    IExcelDataOwner* Owner() const { return FOwner.Get(); }
    grid::TSGrid* Grid() const { return FGrid; }
    TdmExcelData* ED() const { return FED; }
    QString LastFileNames() { return GetLastFileNames(); }
    void SetLastFileNamesProp(const QString& AValue) { SetLastFileNames(AValue); }

    QString GetLastFileNames() override { return {}; }
    void SetLastFileNames(const QString&) override { }
    QString FindMatchestSheetName(const QStringList&) override { return {}; }
    void LoadCfg() override { }
    void SaveCfg() override { }
    QString CheckData(const QString&) override { return {}; }
    void FillImportTypes(QStringList&) override { }
    bool IsMatchedField(const QString&, const QStringList&, bool&) override { return false; }
    void FillColFields(std::vector<TColFieldDef>&) override { }
    void FillDataClasses(TExcelRowClassList&) override { }
    void BeginBatchMatch() override { }
    QString MatchRowClass(TSFRowItem*, TSFRowItem*, const QString&, const QString&, const QString&,
        const QStringList&, bool, bool&) override
    {
        return {};
    }
    void EndBatchMatch() override { }
    void DblClick(TSFRowItem*) override { }
    void BeforeImport(const QString&, bool&) override { }
    void AfterImport() override { }
    bool HasNextStep() override { return false; }

private:
    TIntf<IExcelDataOwner> FOwner;
    grid::TSGrid* FGrid;
    TdmExcelData* FED;
};

} // namespace panes
