// The row's side of the grid interface: each operation maps the interface references it
// is given back to the dataset's own objects and answers what the row answers.
#include "uSSDataSet_DataSet.h"

namespace {

TSRowField* RequireField(ISRowField* field)
{
    TSRowField* f = FieldOfIntf(field);
    if (!f)
        DataSetError(QStringLiteral("Field not Found: %1").arg(QString()));
    return f;
}

} // namespace

TIntf<ISClass> TSBaseRowItem::intfGetSClass()
{
    return FClassDef;
}

TIntf<ISDataSet> TSBaseRowItem::intfGetDataSet()
{
    return FOwner;
}

bool TSBaseRowItem::intfParentFrom(IBasicRow* row)
{
    return IsDescendantOf(RowOfIntf(row), true);
}

bool TSBaseRowItem::intfDParentFrom(IBasicRow* row)
{
    return IsDescendantOf(RowOfIntf(row), false);
}

bool TSBaseRowItem::intfDParentFrom2(IBasicRow* row)
{
    const TSBaseRowItem* child = nullptr;
    return IsDescendantOf(RowOfIntf(row), true, &child) && !child->IsExtChild();
}

void TSBaseRowItem::intfGetDrawParam(ISRowField* field, TxFontRec& font, TxDrawBackParam& back)
{
    GetDrawParam(FieldOfIntf(field), font, back);
}

QString TSBaseRowItem::intfGetDrawText(ISRowField* field)
{
    return GetPropDrawText(RequireField(field));
}

bool TSBaseRowItem::intfCanEdit(ISGrid* grid, ISRowField* field)
{
    return CanEdit(grid, FieldOfIntf(field));
}

QString TSBaseRowItem::intfGetEditText(ISRowField* field)
{
    return GetPropEditText(RequireField(field));
}

void TSBaseRowItem::intfGetCellInfo(ISRowField* field, TxFontRec& font, TxDrawBackParam& back, int& editStyle)
{
    TSRowField* f = FieldOfIntf(field);
    GetDrawParam(f, font, back);
    editStyle = f ? f->EditStyle() : esSimple;
}

int TSBaseRowItem::intfIndexOf(IBasicRow* child)
{
    return IndexOfItem(RowOfIntf(child));
}

int TSBaseRowItem::intfGetEditLimit(ISRowField* field)
{
    return GetEditLimit(RequireField(field));
}

TSVariant TSBaseRowItem::intfGetValue(ISRowField* field)
{
    return GetPropValue(RequireField(field));
}

void TSBaseRowItem::intfSetValue(ISRowField* field, const TSVariant& value)
{
    SetPropValue(RequireField(field), value);
}

void TSBaseRowItem::intfSetEditText(ISRowField* field, const QString& text)
{
    TSRowField* f = RequireField(field);
    if (!FOwner)
        return;
    FOwner->DoEdit(this, false);
    SetPropAsString(f, text);
    FOwner->DoPost();
}

int TSBaseRowItem::intfGetEditStyle(ISRowField* field)
{
    return RequireField(field)->EditStyle();
}

void TSBaseRowItem::intfGetObjDrawParam(
    ISRowField* field, TxFontRec& font, TxDrawBackParam& back, bool& handled)
{
    GetObjDrawParam(FieldOfIntf(field), font, back, handled);
}

TIntf<IBasicRow> TSBaseRowItem::intfGetAncestorOf(ISClass* cls, bool includeSelf)
{
    return GetAncestorOf(ClassOfIntf(cls), includeSelf);
}
