// The open technical-bid document as panes, preview, report data and exports see it: the file
// handler joining dictionary and value file, and the value cachers it hands out.
#pragma once

#include "uDmlData.h"
#include "uDmlValue.h"
#include "uExprParserIntf.h"
#include "uVarContainerIntf.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

// A set of item values to be stored: (code, value text) pairs, in order.
using TCodeValuePairs = QList<std::pair<QString, QString>>;

// The document's item values as variables, with edits cached until submitted.
//
// The preview and the panes know these operations under other names:
//   IsVarReadOnly  = IsReadOnly
//   CheckVarValue  = CheckValue
//   GetVarBlankHint = GetBlankHint
//   IsModified     = HasCachedValue
//   SaveValues     = SubmitCache
class ICodeValuesCacher : public IVarContainSaver {
public:
    // Whether values were set and not yet submitted.
    virtual bool HasCachedValue() = 0;
    // Stores the cached values in the value file (values equal to the stored ones are not
    // written; codes naming no item are dropped) and empties the cache.
    virtual void SubmitCache() = 0;
};
using ICodeValuesCacherPtr = std::shared_ptr<ICodeValuesCacher>;

// The open document. Rows are plain pointers valid while their dataset holds them.
class IJsbFileHandler {
public:
    virtual ~IJsbFileHandler() = default;

    virtual TDmlData* Data() = 0;
    virtual TDmlValue* ValueFile() = 0;
    // The value saver of the whole file, made on first call and kept by the handler.
    virtual ICodeValuesCacherPtr ValueSaver() = 0;
    // Append the input history of the item (first) and the dictionary's choices; answer how
    // many were appended.
    virtual int FindValueList(TSFRowItem* APropRow, QStringList& AValues) = 0;
    virtual int FindValueList(TSFRowItem* ATableRow, const QString& AFieldCaption, const QString& AFieldName,
        const TCodeValueFinder& ARelateCodeValueFinder, QStringList& AValues)
        = 0;
    // The same choices as comma text.
    virtual QString FindValueListText(TSFRowItem* APropRow) = 0;
    virtual QString FindValueListText(TSFRowItem* ATableRow, const QString& AFieldCaption,
        const QString& AFieldName, const TCodeValueFinder& ARelateCodeValueFinder)
        = 0;
    // Kept for callers that remember what the user typed; does nothing.
    virtual void CacheCustomValue(const QString& AName, const QString& AValue) = 0;
    // Imports a bill-of-quantities XML file; false with `AErrMsg` when the file is refused.
    // `AModifiedCodes` (may be null) receives the codes whose stored value changed.
    virtual bool LoadFromTBQD(const QString& AFileName, QStringList* AModifiedCodes, QString& AErrMsg) = 0;
    // The shared text expression parser, made on first call; lives as long as the handler.
    virtual IStrExprParser* StrExprParser() = 0;
    // Writes the template's defaults into a new document.
    virtual void LoadDefaultValues() = 0;
    // Builds the table of which rows use which codes, for the whole document.
    virtual void BuildCodeRowsBinds() = 0;
    // Stores item values by code; codes naming no item are skipped. Each code whose stored
    // value changed is added to `AModifiedCodes` (may be null).
    virtual void SaveValues(const TCodeValuePairs& AValues, QStringList* AModifiedCodes) = 0;
    // A new temporary cacher over this handler; it must not outlive the handler.
    virtual ICodeValuesCacherPtr CreateValuesCacher() = 0;
    virtual QString FindProjectCode() = 0;
    virtual QString FindProjectName() = 0;
    virtual QString FindDefFileName() = 0;
    // The value file's table row for a dictionary table row; Find answers null, Get creates.
    virtual TSFRowItem* FindTableValueRow(TSFRowItem* ATablePropRow) = 0;
    virtual TSFRowItem* GetTableValueRow(TSFRowItem* ATablePropRow) = 0;
    // The value row of a dictionary item (a table: its table row); Find answers null, Get
    // creates.
    virtual TSFRowItem* FindValueRow(TSFRowItem* APropRow) = 0;
    virtual TSFRowItem* GetValueRow(TSFRowItem* APropRow) = 0;
    // Sets (evaluating it) or, with an empty text, clears an item's expression.
    virtual void UpdatePropRowExpr(TSFRowItem* APropRow, const QString& AExpr) = 0;
    // Binds the variables of every cell expression of one table.
    virtual void RebuildTableRowExprBinds(TSFRowItem* ATableRow) = 0;
    // Recomputes everything that depends on the code, transitively; answers the codes
    // visited, in visiting order (each once, letter case ignored).
    virtual QStringList UpdateRelatedCells(const QString& AActionCode) = 0;
    virtual QStringList UpdateRelatedCells(const QStringList& AActionCodes) = 0;
    // Saving is the application shell's work: does nothing.
    virtual void SaveFile() = 0;
};
using IJsbFileHandlerPtr = std::shared_ptr<IJsbFileHandler>;
