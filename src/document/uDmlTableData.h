// The working copy of one document table: a private in-memory dataset with one field per
// column, plus what the value file keeps beside a cell (expression and variables, the hand-typed
// mark, an attached file and its name). The table editor, new documents' default records, the
// clipboard and the bill-of-quantities import all read and write tables through it.
#pragma once

#include "uJsbFileHandlerIntf.h"
#include "uSFDataSet.h"
#include "uVarValueDictIntf.h"

#include <QBuffer>
#include <QHash>
#include <QStringList>
#include <pugixml.hpp>

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class TDmlData;
class TDmlValue;

using TTableRows = std::vector<TSFRowItem*>;
// Called after each cell of a record was written by SaveToFile.
using TTableAfterSaveEvent = std::function<void(TSFRowItem* ARow, TSRowField* AField)>;

class TDmlTableData {
public:
    // `AFileHandler` must outlive the copy; `ACodeValueCacher` (may be null, not owned) holds
    // values that cell expressions see before the document's own.
    TDmlTableData(IJsbFileHandler* AFileHandler, const QHash<QString, QString>* ACodeValueCacher = nullptr);
    ~TDmlTableData();
    TDmlTableData(const TDmlTableData&) = delete;
    TDmlTableData& operator=(const TDmlTableData&) = delete;

    TSFDataSet sd {QStringLiteral("sd")};
    TSFClass* sd_Root = nullptr;
    TSFClass* sd_Code = nullptr;

    // Builds the row class of the table; a table the dictionary does not know leaves the copy
    // without one (TempDef() null) and the dataset closed.
    void InitByTable(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow);
    TSFClass* TempDef() const { return FTempDef; }
    TSFRowItem* Root() const { return sd.SFRoot(); }
    TSFRowItem* TableRow() const { return FTableRow; }
    // The working rows, in record order.
    int RowCount() const;
    TSFRowItem* Rows(int AIndex) const;

    // Appends one working row per record of the value file; false (nothing added) when the
    // file has no such table.
    bool LoadFromFile();
    // Replaces the table's records by the working rows from `AFromIndex` on. The new records are
    // written completely before the old ones go: an error midway (the callback's included)
    // removes what was written and leaves the previous records, then goes on to the caller.
    void SaveToFile(int AFromIndex, const TTableAfterSaveEvent& AAfterSave = {});
    // One working row per child element of the template's default-records node.
    void LoadDefaultRows(const pugi::xml_node& ANodesRow);
    // Appends one working row per record element that `APath` (element names joined by "\")
    // leads to from `AContentNode`; a leading "\" continues the master tables' paths (a cycle of
    // masters ends at the first table met twice). Answers the records read.
    int LoadFromTBQD(const pugi::xml_node& AContentNode, const QString& APath);
    TSFRowItem* AddBlankRow(TSFRowItem* ATopRow);
    void DeleteRows(const TTableRows& ARows);
    bool IsBlankRow(TSFRowItem* ARow) const;
    // Numbers the serial-number columns after the previous row ("1" after none or after the top row).
    void HandleNoFields(TSFRowItem* ARow, TSRowField* AIgnoreField, TSFRowItem* ATopRow);

    // ---- side tables of a cell
    void SetAsManuValued(TSFRowItem* ARow, const QString& AFieldName);
    bool IsManuValued(TSFRowItem* ARow, const QString& AFieldName) const;
    bool HasFile(TSFRowItem* ARow, const QString& AFieldName) const;
    void RemoveFile(TSFRowItem* ARow, const QString& AFieldName);
    // Keeps a copy of the whole stream (from its start when it can seek).
    void SetFile(TSFRowItem* ARow, const QString& AFieldName, QIODevice& AFileData);
    // Appends the stored content to `AFileData`; nothing when there is none.
    void GetFile(TSFRowItem* ARow, const QString& AFieldName, QIODevice& AFileData);
    QString FindFileName(TSFRowItem* ARow, const QString& AFieldName) const;
    void SetFileName(TSFRowItem* ARow, const QString& AFieldName, const QString& AFileName);
    // Attached streams held by the copy (for diagnostics and tests).
    int FileCount() const;
    QString FindCellExpr(TSFRowItem* ARow, const QString& AFieldName) const;
    // True when the cell had no expression or another one.
    bool SetCellExpr(TSFRowItem* ARow, const QString& AFieldName, const QString& AExpr);
    int FindCellExprVars(TSFRowItem* ARow, const QString& AFieldName, QStringList& AVaNames) const;
    QStringList FindCellExprVars(TSFRowItem* ARow, const QString& AFieldName) const;
    void SetCellExprVars(TSFRowItem* ARow, const QString& AFieldName, const QStringList& ANames);
    // Evaluates the text with embedded expressions over the row and answers the value. A failed
    // evaluation (an exception included) changes nothing unless `AForceSave`, and its message
    // goes to `AErrMsg` (may be null). Otherwise the used names are stored for the cell, and the
    // expression too when it used a name or is forced (else an empty expression).
    QString UpdateExprAndVars(TSFRowItem* ARow, const QString& AFieldName, const QString& AExpr,
        bool AForceSave, QString* AErrMsg = nullptr);
    // Re-evaluates the other cells of the row whose expression reads `AActionField` (one level);
    // answers the cells changed.
    int UpdateRelatedFields(TSFRowItem* ARow, const QString& AActionField);

    // The value of a field of a working row as text (blob fields: their text); empty for none.
    QString FieldText(TSFRowItem* ARow, const QString& AFieldName);
    // Writes when different; false when nothing was written or the row has no such field.
    bool WriteField(TSFRowItem* ARow, const QString& AFieldName, const QString& AValue);

    // ---- the clipboard form: "数据行" / "数据行子目" / "数据列子目", UTF-8, compact
    QString GetAsRowsXmlNodesText(const TTableRows& ARows);
    void SaveRowsToAsXmlNodesText(const TTableRows& ARows, QIODevice& AStream);
    void SaveRowsTo(const TTableRows& ARows, pugi::xml_node ANode);
    void SaveFieldsTo(TSFRowItem* ARow, pugi::xml_node ANode);
    // Rows read from the text: appended when `AIndex` is negative, else inserted from `AIndex`
    // on in their copied order. Malformed, DOCTYPE-carrying or oversized text raises the XML
    // loader's error and adds nothing. Answers the rows for which a field changed.
    int AppendRowsFromXmlNodes(TSFRowItem* AParentRow, const QString& AXmlNodesText, int AIndex);
    int AppendRowsFromXmlNodes(TSFRowItem* AParentRow, QIODevice& AStream, int AIndex);
    int AppendRowsFrom(TSFRowItem* AParentRow, const pugi::xml_node& AParentNode, int AIndex);
    // Fields matched by "数据列代码", else by "数据列名称", anywhere below the node.
    int ReadFieldsFrom(TSFRowItem* ARow, const pugi::xml_node& ANode);

    IJsbFileHandler* FileHandler() const { return FFileHandler; }
    const QHash<QString, QString>* CodeValueCacher() const { return FCodeValueCacher; }

private:
    using TFieldTexts = QHash<QString, QString>;
    TSFRowItem* NewRow(TSFRowItem* AParentRow, int AIndex);
    TSRowField* FieldOf(TSFRowItem* ARow, const QString& AFieldName) const;
    std::vector<TSRowField*> RowFields(TSFRowItem* ARow) const;
    static bool IsValueField(const TSRowField* AField);
    void LoadRecord(TSFRowItem* ARecord);
    void SaveRecord(TSFRowItem* ARecordHolder, TSFRowItem* ARow, const TTableAfterSaveEvent& AAfterSave);
    void ForgetRow(const TSFRowItem* ARow);
    QStringList BillPathNames(const QString& APath);
    int MatchBillRecords(const pugi::xml_node& ANode, const QStringList& ANames, int AFrom);
    void ReadBillRecord(const pugi::xml_node& ARecord);

    IJsbFileHandler* FFileHandler;
    IStrExprParser* FExprParser = nullptr;
    TDmlData* FData = nullptr;
    TDmlValue* FValueFile = nullptr;
    TSFRowItem* FTableRow = nullptr;
    TSFClass* FTempDef = nullptr;
    std::unordered_map<const TSFRowItem*, QStringList> FManuValueDict;
    std::unordered_map<const TSFRowItem*, std::map<QString, std::unique_ptr<QBuffer>>> FFileDict;
    std::unordered_map<const TSFRowItem*, TFieldTexts> FFileNameDict;
    std::unordered_map<const TSFRowItem*, TFieldTexts> FCellExprDict;
    std::unordered_map<const TSFRowItem*, QHash<QString, QStringList>> FCellExprVarsDict;
    const QHash<QString, QString>* FCodeValueCacher;
};

// The variables of one working row for a cell expression: the row's fields, then the creator's
// code values, then the document's values.
class TRowValueDict : public IVarValueDict {
public:
    TRowValueDict(TDmlTableData* ATableData, TSFRowItem* ARow);
    bool FindVarValue(const QString& AName, TSVariant& AValue) override;

private:
    TDmlTableData* FTableData;
    TSFRowItem* FRow;
};
