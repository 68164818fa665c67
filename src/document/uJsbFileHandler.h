// The open technical-bid document: the file handler that joins dictionary and value file,
// keeps item and cell expressions current and computes what every item shows, and the value
// cachers that expressions, dialogs and batch edits read and write the values through.
#pragma once

#include "SSDatasIntf_TLB.h"
#include "uAppIntf.h"
#include "uJsbFileHandlerIntf.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TExprParser;

// One per open document; held through std::shared_ptr (IJsbFileHandlerPtr). Owns the value
// file it was given and the dictionary it makes; releases its parser, saver and bindings before
// either goes. Raises the value file's errors (read-only, text too long) where it writes.
class TJsbFileHandler : public IJsbFileHandler {
public:
    // `ASys` may be null (no input history) and must outlive the handler.
    TJsbFileHandler(IJsbService* ASys, std::unique_ptr<TDmlValue> AValueFile);
    ~TJsbFileHandler() override;
    TJsbFileHandler(const TJsbFileHandler&) = delete;
    TJsbFileHandler& operator=(const TJsbFileHandler&) = delete;

    TDmlData* Data() override { return FData.get(); }
    TDmlValue* ValueFile() override { return FValueFile.get(); }
    ICodeValuesCacherPtr ValueSaver() override;
    int FindValueList(TSFRowItem* APropRow, QStringList& AValues) override;
    int FindValueList(TSFRowItem* ATableRow, const QString& AFieldCaption, const QString& AFieldName,
        const TCodeValueFinder& ARelateCodeValueFinder, QStringList& AValues) override;
    QString FindValueListText(TSFRowItem* APropRow) override;
    QString FindValueListText(TSFRowItem* ATableRow, const QString& AFieldCaption, const QString& AFieldName,
        const TCodeValueFinder& ARelateCodeValueFinder) override;
    void CacheCustomValue(const QString& AName, const QString& AValue) override;
    bool LoadFromTBQD(const QString& AFileName, QStringList* AModifiedCodes, QString& AErrMsg) override;
    IStrExprParser* StrExprParser() override;
    void LoadDefaultValues() override;
    void BuildCodeRowsBinds() override;
    void SaveValues(const TCodeValuePairs& AValues, QStringList* AModifiedCodes) override;
    ICodeValuesCacherPtr CreateValuesCacher() override;
    QString FindProjectCode() override;
    QString FindProjectName() override;
    QString FindDefFileName() override { return FindProjectName(); }
    TSFRowItem* FindTableValueRow(TSFRowItem* ATablePropRow) override;
    TSFRowItem* GetTableValueRow(TSFRowItem* ATablePropRow) override;
    TSFRowItem* FindValueRow(TSFRowItem* APropRow) override;
    TSFRowItem* GetValueRow(TSFRowItem* APropRow) override;
    void UpdatePropRowExpr(TSFRowItem* APropRow, const QString& AExpr) override;
    void RebuildTableRowExprBinds(TSFRowItem* ATableRow) override;
    QStringList UpdateRelatedCells(const QString& AActionCode) override;
    QStringList UpdateRelatedCells(const QStringList& AActionCodes) override;
    void SaveFile() override { }

    // Evaluates a text with embedded expressions over the value saver. A failing part becomes
    // "?"; false with `AErrMsg` then. `AUsdedVarNames` may be null.
    bool ParseStr(const QString& AExpr, QStringList* AUsdedVarNames, QString& AValue, QString& AErrMsg,
        const QString& AExprDelimiters = QStringLiteral("[,]"));

    // The error text of the last evaluation of the item's expression (by item code, exact);
    // empty when it succeeded or the item has none. The stored value keeps its "?" parts.
    QString FindExprErrMsg(const QString& ACode) const { return FExprErrMsgs.value(ACode); }

    // The rows bound to a code (for diagnostics and tests): live and detached alike.
    int BoundRowCount(const QString& ACode) const;

    // ---- computed fields of the dictionary (what grids, preview and exports read)
    // The stored value text of an item, else its default, else empty.
    QString FindSrcValue(TSFRowItem* APropRow);
    // The hint shown while an item is empty; empty for a disabled item.
    QString FindBlankHint(TSFRowItem* APropRow);
    int FindTableCount(TSFRowItem* ATableRow);
    QString FindTableErrMsg(TSFRowItem* ATableRow);
    QString FindTableValueStr(TSFRowItem* ATableRow);

private:
    struct TBoundRows {
        std::vector<TIntf<TSFRowItem>> Rows;
        std::unordered_set<const TSFRowItem*> Members;
    };

    // The input history under the key; a store that fails gives none.
    int FindHistoryValues(const QString& AKey, QStringList& AValues);
    TSFRowField* ValueCodeFieldOf(const TSFRowItem* APropRow) const;
    // The value file's item row of the code, remembered; created when missing with ACreate.
    TSFRowItem* CachedPropRow(TSFRowField* ACodeField, const QString& ACode, bool ACreate);
    // Writes the value text when it differs (blob items as blob text); true when written.
    bool WriteValue(TSFRowItem* AValueRow, const QString& AValue);
    void WalkDictionary(const std::function<void(TSFRowItem* row)>& AVisitItemOrTable);
    void BindCode(const QString& ACode, TSFRowItem* ARow);
    int Propagate(const QString& ACode, QStringList& AVisited, QSet<QString>& AVisitedKeys);
    bool RecomputeCell(TSFRowItem* ACellRow);
    bool RecomputeItem(TSFRowItem* APropRow, const QString& ATriggerCode);
    bool IsAttached(const TSFRowItem* ARow) const;
    TCodeValueFinder DataFinder();

    void BindComputedFields();
    TSVariant CalcItemField(TSFRowItem* ARow, TSFRowField* AField);
    TSVariant CalcTableField(TSFRowItem* ARow, TSFRowField* AField);
    QString ShownStrValue(TSFRowItem* APropRow);
    QString ItemErrMsg(TSFRowItem* APropRow);
    QString SrcDrawText(TSFRowItem* APropRow, const QString& AText);
    QString RowText(TSFRowItem* ATableRow, TSFRowItem* ADataRow, const QStringList& AColumns);

    IJsbService* FSys;
    std::unique_ptr<TDmlData> FData;
    std::unique_ptr<TDmlValue> FValueFile;
    ICodeValuesCacherPtr FFileValuesSaver;
    std::unique_ptr<TExprParser> FStrExprParser;
    // Code -> the rows whose expression or condition reads it. Keys compare with letter
    // case, as the value saver's variables do (a name in another case reads nothing);
    // propagation visits a code once whatever its case.
    QHash<QString, TBoundRows> FCodeExprRowsBindDict;
    QHash<QString, QString> FExprErrMsgs;
    std::unordered_map<const TSFRowField*, QHash<QString, TIntf<TSFRowItem>>> FValueRowCache;
    // Rows whose computed value is being worked out: conditions that read each other in a
    // circle fall back to the stored text instead of recursing without end.
    std::unordered_set<const TSFRowItem*> FComputing;
};

// The common base of the cachers: checks, the read-only test and blank hints over the
// handler's dictionary. Holds the handler without owning it.
class TCodeValuesCacher : public ICodeValuesCacher {
public:
    explicit TCodeValuesCacher(IJsbFileHandler* AFileHandler);

    bool IsReadOnly(const QString& ACode) override;
    bool CheckValue(const QString& ACode, const QString& AValue, QString& AMsg) override;
    QString GetBlankHint(const QString& ACode) override;
    void SetVarValue(const QString& ACode, const QString& AValue) override;
    bool HasCachedValue() override { return false; }

protected:
    TDmlData* FData;
    IJsbFileHandler* FFileHandler;
};

// The value saver of the whole file: variables are the dictionary's item and table codes and
// the codes of table columns turned into variables. Codes compare with letter case. Caches
// nothing. A column code C gives the column's non-empty values over all records joined by
// CR; C_n (n from 1 to the table's number of rows turned into variables) gives the cell of
// the n-th record, empty when the table has fewer records: the names the report gives them.
class TFileValuesSaver : public TCodeValuesCacher {
public:
    explicit TFileValuesSaver(IJsbFileHandler* AFileHandler);

    bool FindVarValue(const QString& AName, TSVariant& AValue) override;
    int GetVarCount() override { return int(FCodes.size()); }
    QString GetVarName(int AIndex) override { return FCodes.value(AIndex); }
    QString GetVarCaption(int AIndex) override;
    void SubmitCache() override { FFileHandler->SaveFile(); }

private:
    bool FindTableVarValue(TSFRowItem* ATableRow, const QString& AName, TSVariant& AValue);

    QStringList FCodes;
    // Counted, so that a dictionary loaded anew leaves no dangling row here.
    QHash<QString, TIntf<TSFRowItem>> FCodeDict;
    // Variable column code -> its table, for the column and row variables.
    QHash<QString, TIntf<TSFRowItem>> FVarColumnTables;
};

// Edits cached over the file's saver: seen by lookups at once, stored only by SubmitCache.
// Keeps the saver alive, not the handler: it must not outlive the handler.
class TTempCodeValuesCacher : public TCodeValuesCacher {
public:
    explicit TTempCodeValuesCacher(IJsbFileHandler* AFileHandler);

    bool FindVarValue(const QString& AName, TSVariant& AValue) override;
    int GetVarCount() override { return FFileCacher->GetVarCount(); }
    QString GetVarName(int AIndex) override { return FFileCacher->GetVarName(AIndex); }
    QString GetVarCaption(int AIndex) override { return FFileCacher->GetVarCaption(AIndex); }
    void SetVarValue(const QString& ACode, const QString& AValue) override;
    bool HasCachedValue() override { return !FValueCacheDict.isEmpty(); }
    void SubmitCache() override;

private:
    ICodeValuesCacherPtr FFileCacher;
    QHash<QString, QString> FValueCacheDict;
};
