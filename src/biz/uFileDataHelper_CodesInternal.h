// What the code, text, key and matching files of the query vocabulary share: row-class tests that
// hold only for rows of the project's own dataset, nearest-ancestor walks, the few file-kind and
// tree questions they ask, and the field handles of a row that may belong to another project.
#pragma once

#include "uFileDatahandle.h"

#include <initializer_list>
#include <optional>

namespace file_data_codes {

using file_schema::ClassId;

// True when `row` is a row of class `id` of the project's own dataset.
inline bool IsRowOf(TFileDataHandler& fd, const TSFRowItem* row, ClassId id)
{
    return row && row->SFClassDef() == fd.Class(id);
}

inline bool IsOwnRow(TFileDataHandler& fd, const TSFRowItem* row)
{
    return row && row->SFOwner() == &fd.sdFile();
}

// The nearest ancestor (the row itself with `includeSelf`) of one of the classes; null for a row
// of another dataset.
inline TSFRowItem* NearestOf(
    TFileDataHandler& fd, TSFRowItem* row, std::initializer_list<ClassId> ids, bool includeSelf)
{
    if (!IsOwnRow(fd, row))
        return nullptr;
    for (TSFRowItem* node = includeSelf ? row : row->SFParent(); node; node = node->SFParent())
        for (ClassId id : ids)
            if (node->SFClassDef() == fd.Class(id))
                return node;
    return nullptr;
}

// The nearest unit project, else single project, else project group (each tried in turn).
inline TSFRowItem* NearestGcRow(TFileDataHandler& fd, TSFRowItem* row, bool includeSelf)
{
    for (ClassId id : {ClassId::DwGc, ClassId::DxGc, ClassId::QtGc})
        if (TSFRowItem* gc = NearestOf(fd, row, {id}, includeSelf))
            return gc;
    return nullptr;
}

// The nearest bill (the row included), else the nearest division (the row included).
inline TSFRowItem* NearestQdOrFbRow(TFileDataHandler& fd, TSFRowItem* row)
{
    if (TSFRowItem* qd = NearestOf(fd, row, {ClassId::Qd}, true))
        return qd;
    return NearestOf(fd, row, {ClassId::Fb}, true);
}

// The nearest bill, division, unit, single or group project above the row.
inline TSFRowItem* NearestQdOrGcRow(TFileDataHandler& fd, TSFRowItem* row)
{
    return NearestOf(fd, row, {ClassId::Qd, ClassId::Fb, ClassId::DwGc, ClassId::DxGc, ClassId::QtGc}, false);
}

// Norm mode: a budget or estimate file.
inline bool IsDeModeFile(TFileDataHandler& fd)
{
    const TFileWorkKind kind = fd.WorkKind();
    return kind == fwkYs || kind == fwkGs;
}

// A water-works tender file: its special tender version is a water-works one.
inline bool IsSlQdZtbFile(TFileDataHandler& fd)
{
    return IsSlQdZtbVer(fd.QdGf());
}

// The row at which over-height charges are booked: the unit project above the row; outside norm
// mode, when the unit's over-height setting books elsewhere than at the unit (JqWz other than 3),
// the nearest bill above the row instead.
inline TSFRowItem* CgJqRowOf(TFileDataHandler& fd, TSFRowItem* row)
{
    TSFRowItem* dwGc = NearestOf(fd, row, {ClassId::DwGc}, false);
    if (!dwGc || IsDeModeFile(fd))
        return dwGc;
    TSFRowItem* cgSz = dwGc->QueryAggObj(fd.Fields().DwGc.CgSz);
    if (!cgSz || cgSz->SFClassDef() != fd.Class(ClassId::CgSzFa)
        || cgSz->GetPropAsInteger(fd.Fields().CgSzFa.JqWz) == 3)
        return dwGc;
    return NearestOf(fd, row, {ClassId::Qd}, false);
}

// The norm standard of the file: 1 without a project group; in norm mode the group's JjGf,
// else its DeGf.
inline TJjGfKind FileDeGfOf(TFileDataHandler& fd)
{
    TSFRowItem* qtGc = fd.QtGc();
    if (!qtGc)
        return jgk2kDe;
    const file_schema::TFields& fs = fd.Fields();
    return TJjGfKind(qtGc->GetPropAsInteger(IsDeModeFile(fd) ? fs.QtGc.JjGf : fs.QtGc.DeGf));
}

// The standard of the nearest norm (the row included) when that norm is not a blank row and has
// one, else the file's.
inline TJjGfKind DeGfOfRow(TFileDataHandler& fd, TSFRowItem* row)
{
    TSFRowItem* de = NearestOf(fd, row, {ClassId::De}, true);
    const int jjGf = de && !de->RowState().Has(rsBlank) ? de->GetPropAsInteger(fd.Fields().De.JjGf) : 0;
    return jjGf != 0 ? TJjGfKind(jjGf) : FileDeGfOf(fd);
}

// The field handles that read `row`: the project's own for its rows; for a row of another
// dataset declared from the same schema, handles bound into `storage`; null when the row's
// dataset is not a project dataset.
const file_schema::TFields* FieldsOfRow(
    TFileDataHandler& fd, TSFRowItem* row, std::optional<file_schema::TFields>& storage);

// The feature and work-content texts over a list row, read with the given handles.
QString XmTzText(const file_schema::TFields& fs, TSFRowItem* list, bool itemReturn, bool ignoreBlankValueItem,
    bool needItemXh);
QString GzNrText(const file_schema::TFields& fs, TSFRowItem* list, bool itemReturn, bool ignoreBlankValueItem,
    bool needItemXh);
// The bill's "Mc", "Dw", single-line features and work contents, as GetQdSimilarity compares them.
QString SimilarityText(const file_schema::TFields& fs, TSFRowItem* qd, bool ignoreBlank);

} // namespace file_data_codes
