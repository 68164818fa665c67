// The data-file adapter of a project and the walk over project rows.
#include "uFDDataFileAdapter.h"

#include "uFileData.h"
#include "uFileDataHelper.h"
#include "uFileDatahandle.h"
#include "uSFDataSet.h"

int TFDDataFileAdapter::GetModulesID()
{
    return FOwner.ModulesID();
}

void TFDDataFileAdapter::IncludeModulesID(int bits)
{
    // Bits are only ever added here: 4 on an id of 1 gives 5, and adding it again changes nothing.
    FOwner.FModulesID |= bits;
}

QString TFDDataFileAdapter::GetFileName()
{
    return FOwner.FileName();
}

TSFDataSet* TFDDataFileAdapter::GetDataSet()
{
    return &FOwner.sdFile();
}

void TFDDataFileAdapter::SetDatabaseName(const QString& name)
{
    FOwner.sdFile().DatabaseName = name;
}

bool TFDDataFileAdapter::HasModules(int bits)
{
    // With an id of 5, asking for 4 is true, asking for 6 is false because bit 2 is missing, and
    // asking for 0 is true.
    return (FOwner.ModulesID() & bits) == bits;
}

IbizRowNavPtr TFDDataFileAdapter::GetProjectNav()
{
    // Without a project group row the walk is still made; it is at its end from the start.
    return std::make_shared<TFDDataFileProjectRowAdapter>(FOwner.QtGc());
}

bool TFDDataFileAdapter::GetEdited()
{
    return FOwner.sdFile().Edited();
}

QString TFDDataFileAdapter::GetTitle()
{
    TSFRowItem* qtGc = FOwner.QtGc();
    return qtGc ? qtGc->GetPropAsString(FOwner.Fields().QtGc.Mc) : QString();
}

QString TFDDataFileAdapter::GetStateTitle()
{
    if (!FOwner.StateTitle.isEmpty())
        return FOwner.StateTitle;
    if (FOwner.QtGc() && IsSpecialQdGf(FOwner))
        return QStringLiteral("工程总承包");
    return FileWorkKindName(FOwner.WorkKind());
}

void TFDDataFileAdapter::SetStateTitle(const QString& title)
{
    FOwner.StateTitle = title;
}

bool TFDDataFileAdapter::TryGetExprItem(const QString& key, TGetRowValFun& fun)
{
    // On a miss `fun` keeps what the caller had in it.
    const auto at = FOwner.ExprItemDict().constFind(key);
    if (at == FOwner.ExprItemDict().constEnd())
        return false;
    fun = at.value();
    return true;
}

int TFDDataFileAdapter::GetOnlyDwGc()
{
    TSFRowItem* qtGc = FOwner.QtGc();
    if (!qtGc)
        return 0;
    // Looked up by name at each call, so a table without this field answers 0 like a missing row.
    TSFRowField* field = qtGc->GetFieldByName(QStringLiteral("OnlyDwGc"));
    return field ? qtGc->GetPropAsInteger(field) : 0;
}

TFileWorkKind TFDDataFileAdapter::GetWorkKind()
{
    return FOwner.WorkKind();
}

bool TFDDataFileAdapter::AddExprItem(const QString& key, TGetRowValFun fun)
{
    // A key given twice is refused, as a dictionary refuses a duplicate.
    if (FOwner.ExprItemDict().contains(key))
        return false;
    FOwner.ExprItemDict().insert(key, std::move(fun));
    return true;
}

bool TFDDataFileAdapter::Save(bool strict)
{
    return FOwner.sdFile().Save(strict);
}

QString TFDDataFileAdapter::GetDefaultFileExt()
{
    return FOwner.GetDefaultFileExt();
}

// The walk starts on the parent itself with the index at -1, so the getters describe the parent
// until the first Next. The rows are plain pointers that the walk does not own.
TFDDataFileProjectRowAdapter::TFDDataFileProjectRowAdapter(TSFRowItem* row)
    : FParentRow(row)
    , FCurrRow(row)
{
}

TFileObjType TFDDataFileProjectRowAdapter::GetCurrObjType()
{
    return FCurrRow ? TdmlFileData::RowToFileType(FCurrRow) : fotUnknown;
}

QString TFDDataFileProjectRowAdapter::GetCurrMc()
{
    if (!FCurrRow)
        return {};
    TSFRowField* field = FCurrRow->GetFieldByName(QStringLiteral("Mc"));
    // Only the two text types are read; a field of another type gives an empty name and is not
    // converted.
    if (!field || (field->FieldType() != sftString && field->FieldType() != sftShortString))
        return {};
    return FCurrRow->GetPropAsString(field);
}

TSVariant TFDDataFileProjectRowAdapter::GetCurrValue(const QString& fieldName)
{
    TSFRowField* field = FCurrRow ? FCurrRow->GetFieldByName(fieldName) : nullptr;
    return field ? FCurrRow->GetPropValue(field) : TSVariant::Null();
}

TSFRowItem* TFDDataFileProjectRowAdapter::Next()
{
    // The index moves even past the end. With two children, Next answers children 0 and 1, then
    // null at index 2, and null again on further calls.
    ++FCurrIndex;
    FCurrRow = nullptr;
    if (FParentRow && FCurrIndex < FParentRow->Count())
        FCurrRow = FParentRow->GetChildren(FCurrIndex);
    return FCurrRow;
}

bool TFDDataFileProjectRowAdapter::HasChildren()
{
    if (!FCurrRow || FCurrRow->Count() == 0)
        return false;
    // Rows of other kinds answer false even when they have rows below them, so a descent guided by
    // this stops at them.
    const TFileObjType type = TdmlFileData::RowToFileType(FCurrRow);
    return type == fotQtGc || type == fotDxGc;
}

bool TFDDataFileProjectRowAdapter::Eof()
{
    // True only once Next has passed the last child: on the last one the index is Count - 1.
    // Before the first Next it is -1, so even a parent without children answers false; Next
    // answering null is the sure end of a walk.
    return !FParentRow || FCurrIndex >= FParentRow->Count();
}

IbizRowNavPtr TFDDataFileProjectRowAdapter::GetChildNav()
{
    // The new walk has its own index. Before the first Next it covers the same children as this
    // one; past the end it gets a null parent and is empty.
    return std::make_shared<TFDDataFileProjectRowAdapter>(FCurrRow);
}
