// Table records of the value file seen through the dictionary's column rules: per record the
// stored text, shown value, message, required flag and blank hint of a column, and whole-table
// questions (a column's values, blank records, the first record error).
#pragma once

#include "uDmlData.h"
#include "uDmlValue.h"

// The rules of one table applied to one record. The record's code-value finder reads the
// record's own columns first and the document's items second.
class TCustomTableRowHandler {
public:
    TCustomTableRowHandler(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow);
    virtual ~TCustomTableRowHandler() = default;

    // The stored text of a column in this record; empty when there is none.
    virtual QString FindFieldSrcValue(const QString& AFieldName) = 0;
    // The stored text handled by the column's type, as a string; Null for an empty code or a
    // column without a known data type.
    TSVariant FindFieldValue(const QString& AFieldName);
    // The message of the column's type for the stored text; empty when it passes.
    QString FindFieldErrMsg(const QString& AFieldName);
    bool FindFieldIsNotNull(const QString& AFieldName);
    QString FindFieldBlankHint(const QString& AFieldName);
    // The finder over this record, valid while the handler lives.
    const TCodeValueFinder& Finder() const { return FFinder; }

protected:
    TDmlData* FData;
    TDmlValue* FValueFile;
    TSFRowItem* FTableRow;

private:
    TCodeValueFinder FFinder;
};

// A record (DataRow) of the value file.
class TTableRowHandler : public TCustomTableRowHandler {
public:
    TTableRowHandler(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow, TSFRowItem* AValueRow);
    QString FindFieldSrcValue(const QString& AFieldName) override;

private:
    TSFRowItem* FValueRow;
};

TSVariant FindTableCellValue(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow,
    const QString& AFieldName, TSFRowItem* AValueRow);
// Adds the non-empty text values of the column over all records, in order; answers how many.
int PickTableFieldValues(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow, QStringList& AValues,
    const QString& AFieldName);
QString JoinTableFieldValues(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow,
    const QString& ASeparator, const QString& AFieldName);
bool FindTableCellIsNotNull(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow,
    const QString& AFieldName, TSFRowItem* AValueRow);
// The cell's decimal handling; a text that is no number gives 0.
void HandleAsTableFloat(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow, double& AValue,
    const QString& AFieldName, TSFRowItem* AValueRow);
// No cells, or no cell of a column that is not blank.
bool IsBlankTableRecord(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow, TSFRowItem* AValueRow);
// The first error of the first record that has one, skipping blank records; empty when none.
QString FindTableRecordErrMsg(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow);
