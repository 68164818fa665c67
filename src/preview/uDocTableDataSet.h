// The report dataset over one table of the open document, with master-detail links and the
// per-record variable lookup of the table functions, and the helpers that fill a report's
// variables from the document before each preparation.
#pragma once

#include "uDmlData.h"
#include "uDmlValue.h"
#include "uExprParserIntf.h"
#include "uReport.h"
#include "uVarContainerIntf.h"

#include <QHash>

class TDocTableDataSet;
// The preview's table datasets by table code (exact text); the preview owns the datasets.
using TDocDataSetDict = QHash<QString, TDocTableDataSet*>;

// Records are the rows of the table in the value file, read afresh at every step; fields are
// the table's data columns as the dictionary declares them. A table the value file does not
// hold yet shows as many blank records as the dictionary asks for. Every pointer given at
// creation belongs to the caller and must outlive the dataset.
class TDocTableDataSet : public TReportDataSet, public IVarValueDict {
public:
    // Reads the table code from the dictionary row's "代码" field. The caller sets the user
    // name to the table code and keeps the dataset in `ADatSetDict`.
    TDocTableDataSet(TSFRowItem* ATableRow, TDmlValue* AValue, TDmlData* AData, IVarContainer* AVarContainer,
        IStrExprParser* AStrParser, IExprParser* AParser, const TDocDataSetDict* ADatSetDict);

    // Makes this dataset the master of `ADetailDataSet`, linked by this table's column
    // `AMasterFeild` and the detail's column `AForeignField`.
    void AddDetailDataSet(
        TDocTableDataSet* ADetailDataSet, const QString& AMasterFeild, const QString& AForeignField);

    void First() override;
    void Next() override;
    void Prior() override;
    bool Eof() override;
    int RecordCount() override;
    int FieldsCount() override;
    void GetFieldList(QStringList& AList) override;
    // The cell of the current record, typed by the column; Null outside the records, for a
    // blank record and for a column the dictionary does not know.
    TSVariant GetValue(const QString& AFieldName) override;
    // The column width, 100 when the dictionary gives none.
    int GetDisplayWidth(const QString& AFieldName) override;
    // fftNumeric for integer, year and decimal columns; fftString otherwise.
    TReportFieldType GetFieldType(const QString& AFieldName) override;

    // A column of this table, "No#", "T.F" (dataset T), ".F" (the master table) and "..F" (the
    // nearest table above the master with column F), then the document's variables.
    bool FindVarValue(const QString& AName, TSVariant& AValue) override;

    // Aggregates over the records that pass (all of them, those whose AFilterField equals
    // AFilterValue, or those for which AFilter holds). Each leaves the cursor where it was.
    double SumField(const QString& AFieldName);
    double SumField(const QString& AFieldName, const QString& AFilter);
    double SumField(const QString& AFieldName, const QString& AFilterField, const QString& AFilterValue);
    double SumRecords(const QString& ARecordExpr);
    double SumRecords(const QString& ARecordExpr, const QString& AFilter);
    double SumRecords(const QString& ARecordExpr, const QString& AFilterField, const QString& AFilterValue);
    // One line per record, each followed by CR LF.
    QString ListField(const QString& AFieldName);
    QString ListField(const QString& AFieldName, const QString& AFilter);
    QString ListField(const QString& AFieldName, const QString& AFilterField, const QString& AFilterValue);
    QString ListRecords(const QString& ARecordExpr);
    QString ListRecords(const QString& ARecordExpr, const QString& AFilter);
    QString ListRecords(const QString& ARecordExpr, const QString& AFilterField, const QString& AFilterValue);

    const QString& TableCode() const { return FTableCode; }
    TDocTableDataSet* Master() const { return FMaster; }
    const QList<TDocTableDataSet*>& DetailDataSets() const { return FDetailDataSets; }
    int RecNo() const { return FIndex; }

private:
    using TRecordFilter = std::function<bool()>;
    TRecordFilter FieldFilter(const QString& AFilterField, const QString& AFilterValue);
    TRecordFilter ExprFilter(const QString& AFilter);
    // Walks the records that pass, restoring the cursor afterwards.
    void Walk(const TRecordFilter& AFilter, const std::function<void()>& AOnRecord);
    double SumFieldWhere(const QString& AFieldName, const TRecordFilter& AFilter);
    double SumRecordsWhere(const QString& ARecordExpr, const TRecordFilter& AFilter);
    QString ListFieldWhere(const QString& AFieldName, const TRecordFilter& AFilter);
    QString ListRecordsWhere(const QString& ARecordExpr, const TRecordFilter& AFilter);

    TSFRowItem* ValueTable() const;
    bool IsDetail() const;
    // The detail row at `AIndex` holds the master's current link value (ASCII case ignored).
    bool RowMatches(TSFRowItem* ATable, int AIndex, const QString& ALinkValue);
    QString LinkValue();
    void SeekForward();
    TDocTableDataSet* DataSetOf(const QString& ATableCode) const;
    TDocTableDataSet* FindDottedDataSet(const QString& APrefix, QString& AField);

    const TDocDataSetDict* FDatSetDict;
    IVarContainer* FVarContainer;
    IExprParser* FParser;
    IStrExprParser* FStrParser;
    TDocTableDataSet* FMaster = nullptr;
    QString FForeignField;
    QString FMasterField;
    TDmlData* FData;
    TDmlValue* FValue;
    TSFRowItem* FTableRow;
    QString FTableCode;
    int FIndex = 0;
    QList<TDocTableDataSet*> FDetailDataSets;
    TSFRowItem* FWalkTable = nullptr; // the value table while an aggregate walks, else null
};

// Adds a report variable for each code of `ACodes` that `ACodeItems` maps to a dictionary
// item, in list order: text, blob, date and date-time items as text, integer items as an
// integer, decimal items as a floating number, tables as their running text followed by the
// table's own variables (FillTableReportVariables); other classes without a value.
void FillReportVariables(TReport* AReport, TDmlData* AData, TDmlValue* AValue,
    const QHash<QString, TSFRowItem*>& ACodeItems, const QStringList& ACodes);
// For each column the dictionary marks "转为变量": a variable C holding the column's non-empty
// values joined by CR, then C_1 .. C_n (n from "转为变量行数量") holding row i's cell, an empty
// text when there is no such row.
void FillTableReportVariables(TReport* AReport, TDmlData* AData, TDmlValue* AValue, TSFRowItem* ATableRow);
// The first page, in page order, whose name equals `AName` exactly; null when none does.
TReportPage* FindReportPageByName(TReport* AReport, const QString& AName);
