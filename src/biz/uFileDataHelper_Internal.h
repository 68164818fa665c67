// What the files of the project query vocabulary share: class tests, the project group's
// values and the walk over the unit projects.
#pragma once

#include "uFileDataHelper.h"

namespace file_data_helper {

using file_schema::ClassId;

inline bool IsOf(const TdmlFileData& fd, const TSFRowItem* row, ClassId id)
{
    return row && row->SFClassDef() == fd.Class(id);
}

// The nearest row of the class, the row itself first with `includeSelf`; nil.
inline TSFRowItem* Ancestor(const TdmlFileData& fd, TSFRowItem* row, ClassId id, bool includeSelf)
{
    return row ? row->GetAncestorOf(fd.Class(id), includeSelf) : nullptr;
}

inline int GroupInt(TdmlFileData& fd, TSFRowField* field, int defaultValue = 0)
{
    TSFRowItem* qtGc = FindQtGc(fd);
    return qtGc && field ? qtGc->GetPropAsInteger(field) : defaultValue;
}

inline bool GroupBool(TdmlFileData& fd, TSFRowField* field)
{
    TSFRowItem* qtGc = FindQtGc(fd);
    return qtGc && field && qtGc->GetPropAsBoolean(field);
}

// A field the schema does not declare (the review fields of later versions), read from the
// group by name; `found` tells whether the group has it.
inline int GroupIntByName(TdmlFileData& fd, const QString& name, bool* found = nullptr)
{
    TSFRowItem* qtGc = FindQtGc(fd);
    TSFRowField* field = qtGc ? qtGc->GetFieldByName(name) : nullptr;
    if (found)
        *found = field != nullptr;
    return field ? qtGc->GetPropAsInteger(field) : 0;
}

// Calls `fn` for each unit project with its single project and the group, in tree order,
// until it answers false.
template <class F> void WalkDwGc(TdmlFileData& fd, const F& fn)
{
    TSFRowItem* qtGc = FindQtGc(fd);
    if (!qtGc)
        return;
    for (int i = 0; i < qtGc->Count(); ++i) {
        TSFRowItem* dxGc = qtGc->GetChildren(i);
        if (!IsOf(fd, dxGc, ClassId::DxGc))
            continue;
        for (int j = 0; j < dxGc->Count(); ++j) {
            TSFRowItem* dwGc = dxGc->GetChildren(j);
            if (IsOf(fd, dwGc, ClassId::DwGc) && !fn(qtGc, dxGc, dwGc))
                return;
        }
    }
}

// The specialty fields that the group, single and unit projects all carry.
enum class TGcKindField : uint8_t { Kind, QdKind, ZtbKind };

// The field of a project row; nil for a row of another class.
inline TSFRowField* GcKindField(const TdmlFileData& fd, const TSFRowItem* gcRow, TGcKindField which)
{
    const file_schema::TFields& fs = fd.Fields();
    if (IsOf(fd, gcRow, ClassId::DwGc))
        return which == TGcKindField::Kind  ? fs.DwGc.Kind
            : which == TGcKindField::QdKind ? fs.DwGc.QdKind
                                            : fs.DwGc.ZtbKind;
    if (IsOf(fd, gcRow, ClassId::DxGc))
        return which == TGcKindField::Kind  ? fs.DxGc.Kind
            : which == TGcKindField::QdKind ? fs.DxGc.QdKind
                                            : fs.DxGc.ZtbKind;
    if (IsOf(fd, gcRow, ClassId::QtGc))
        return which == TGcKindField::Kind  ? fs.QtGc.Kind
            : which == TGcKindField::QdKind ? fs.QtGc.QdKind
                                            : fs.QtGc.ZtbKind;
    return nullptr;
}

inline int GcKindOf(const TdmlFileData& fd, TSFRowItem* gcRow, TGcKindField which)
{
    TSFRowField* field = GcKindField(fd, gcRow, which);
    return field ? gcRow->GetPropAsInteger(field) : 0;
}

inline bool IsBlankRow(const TSFRowItem* row)
{
    return row->RowState().Has(rsBlank);
}

} // namespace file_data_helper
