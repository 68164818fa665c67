// The value cachers: the file's value saver that answers variables from the dictionary, and
// the temporary cacher whose edits reach the value file only when submitted.
#include "uJsbFileHandler.h"

#include "uTableValueHandleUtils.h"

// ---- common base

TCodeValuesCacher::TCodeValuesCacher(IJsbFileHandler* AFileHandler)
    : FData(AFileHandler->Data())
    , FFileHandler(AFileHandler)
{
}

// The row must pass IsItemRow before its read-only flag is read, so a code that leads to no item
// answers false.
bool TCodeValuesCacher::IsReadOnly(const QString& ACode)
{
    TSFRowItem* row = FData->FindPropRow(ACode);
    return FData->IsItemRow(row) && FData->IsReadOnly(row);
}

// The row's class picks the rule, and AMsg is assigned by whichever check runs, so a message left
// over from an earlier call is replaced by an empty text when the value passes.
bool TCodeValuesCacher::CheckValue(const QString& ACode, const QString& AValue, QString& AMsg)
{
    TSFRowItem* row = FData->FindPropRow(ACode);
    // An unknown code leaves cls null, which matches none of the item classes, so it reaches the
    // last else and passes.
    const TSClass* cls = row ? row->ClassDef() : nullptr;
    TDmlData& d = *FData;
    if (cls == d.sd_StrProp || cls == d.sd_BlobProp)
        AMsg = d.FindAsStrErrMsg(row, AValue);
    else if (cls == d.sd_IntProp)
        AMsg = d.FindAsIntErrMsg(row, AValue);
    else if (cls == d.sd_FloatProp)
        AMsg = d.FindAsFloatErrMsg(row, AValue);
    else if (cls == d.sd_DateProp)
        AMsg = d.FindAsDateErrMsg(row, AValue);
    else if (cls == d.sd_DateTimeProp)
        AMsg = d.FindAsDateTimeErrMsg(row, AValue);
    else
        return true;
    return AMsg.isEmpty();
}

QString TCodeValuesCacher::GetBlankHint(const QString& ACode)
{
    TSFRowItem* row = FData->FindPropRow(ACode);
    return FData->IsItemRow(row) ? FData->GetBlankHint(row) : QString();
}

// The base drops the value; TTempCodeValuesCacher overrides this to fill its cache.
void TCodeValuesCacher::SetVarValue(const QString&, const QString&) { }

// ---- the file's value saver

TFileValuesSaver::TFileValuesSaver(IJsbFileHandler* AFileHandler)
    : TCodeValuesCacher(AFileHandler)
{
    // The dictionary is read once, at construction: FCodes fixes the order behind the variable
    // indexes, while the two maps resolve names in FindVarValue.
    QHash<QString, TSFRowItem*> codeDict;
    FData->PickAllPropCodes(FCodes, codeDict);
    for (auto it = codeDict.constBegin(); it != codeDict.constEnd(); ++it) {
        FCodeDict.insert(it.key(), TIntf<TSFRowItem>(it.value()));
        if (!FData->IsTableRow(it.value()))
            continue;
        QStringList columns;
        FData->FindTableVarFields(it.value(), columns);
        // The first table met for a column name keeps it; a later table with the same column does
        // not replace it.
        for (const QString& column : std::as_const(columns))
            if (!FVarColumnTables.contains(column))
                FVarColumnTables.insert(column, TIntf<TSFRowItem>(it.value()));
    }
}

QString TFileValuesSaver::GetVarCaption(int AIndex)
{
    // QList::value gives an empty code for an index out of range instead of failing.
    const QString code = FCodes.value(AIndex);
    TSFRowItem* row = FData->FindPropRow(code);
    return row ? FData->GetRowName(row) : code;
}

// Names are tried in a fixed order: a row's own code, a column reached through its table's row, a
// whole column, and last a column with a record number. The first kind that fits decides the
// answer.
bool TFileValuesSaver::FindVarValue(const QString& AName, TSVariant& AValue)
{
    TSFRowItem* row = FCodeDict.value(AName).Get();
    // The mapped row counts as the value's owner only if the dictionary finds that same row under
    // the name. A name can also be mapped to a table's row without being its code, and is then
    // treated as a column variable of that table.
    if (row && FData->FindPropRow(AName) == row) {
        AValue = FData->GetRowValue(row);
        return true;
    }
    if (row && FData->IsTableRow(row))
        return FindTableVarValue(row, AName, AValue);
    if (row)
        return false;
    // Column variables: "C" and "C_n" of a column turned into variables.
    if (TSFRowItem* table = FVarColumnTables.value(AName).Get())
        return FindTableVarValue(table, AName, AValue);
    // The cut is at the last underscore, so "A_B_2" gives column "A_B" and number 2. Names such as
    // "_2" or "C_", with nothing on one side, are refused.
    const qsizetype cut = AName.lastIndexOf(u'_');
    if (cut > 0 && cut < AName.size() - 1)
        if (TSFRowItem* table = FVarColumnTables.value(AName.left(cut)).Get())
            return FindTableVarValue(table, AName, AValue);
    return false;
}

bool TFileValuesSaver::FindTableVarValue(TSFRowItem* ATableRow, const QString& AName, TSVariant& AValue)
{
    TDmlValue* vf = FFileHandler->ValueFile();
    // The whole name is tested before it is split, so a column whose own name ends in an
    // underscore and a number is still found as a column. Its values come joined by carriage
    // returns, empty ones left out.
    if (FData->IsTableVarField(ATableRow, AName)) {
        AValue = TSVariant(JoinTableFieldValues(FData, vf, ATableRow, QStringLiteral("\r"), AName));
        return true;
    }
    const qsizetype cut = AName.lastIndexOf(u'_');
    if (cut <= 0 || cut >= AName.size() - 1)
        return false;
    const QString column = AName.left(cut);
    bool isNumber = false;
    const int n = AName.mid(cut + 1).toInt(&isNumber);
    if (!isNumber || !FData->IsTableVarField(ATableRow, column) || n < 1
        || n > FData->FindTableRevertToVarCount(ATableRow))
        return false;
    // C_1 is the first record, as the report names its row variables.
    TSFRowItem* table = FFileHandler->FindTableValueRow(ATableRow);
    // A number within the limit but beyond the stored records is still a known variable with an
    // empty text. With a limit of 5 and 2 records, C_4 answers true and empty, while C_6 answers
    // false.
    if (!table || table->Count() < n) {
        AValue = TSVariant(QString());
        return true;
    }
    const TSVariant cell = FindTableCellValue(FData, vf, ATableRow, column, table->GetChildren(n - 1));
    AValue = cell.IsNull() ? TSVariant(QString()) : cell;
    return true;
}

// ---- temporary cacher

TTempCodeValuesCacher::TTempCodeValuesCacher(IJsbFileHandler* AFileHandler)
    : TCodeValuesCacher(AFileHandler)
    , FFileCacher(AFileHandler->ValueSaver())
{
}

// A cached edit hides the stored value even when the edit is an empty text; names without an edit
// go to the file's saver.
bool TTempCodeValuesCacher::FindVarValue(const QString& AName, TSVariant& AValue)
{
    auto it = FValueCacheDict.constFind(AName);
    if (it != FValueCacheDict.constEnd()) {
        AValue = TSVariant(*it);
        return true;
    }
    return FFileCacher->FindVarValue(AName, AValue);
}

// Nothing is checked or written here, and a second value for the same code replaces the first.
void TTempCodeValuesCacher::SetVarValue(const QString& ACode, const QString& AValue)
{
    FValueCacheDict.insert(ACode, AValue);
}

void TTempCodeValuesCacher::SubmitCache()
{
    TCodeValuePairs values;
    for (auto it = FValueCacheDict.constBegin(); it != FValueCacheDict.constEnd(); ++it)
        values.append({it.key(), it.value()});
    // Passing null means the codes whose stored value changed are not reported to anyone. The
    // cache is emptied only after SaveValues has returned.
    FFileHandler->SaveValues(values, nullptr);
    FValueCacheDict.clear();
}
