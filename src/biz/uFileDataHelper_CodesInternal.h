// What the code, text, key and matching files of the query vocabulary share: row-class tests that
// hold only for rows of the project's own dataset, the nearest-ancestor walk over several classes,
// and the field handles of a row that may belong to another project.
#pragma once

#include "uFileDataHelper.h"

#include <initializer_list>
#include <optional>

namespace file_data_codes {

using file_schema::ClassId;

// True when `row` is a row of class `id` of the project's own dataset.
inline bool IsRowOf(TdmlFileData& fd, const TSFRowItem* row, ClassId id)
{
    return row && row->SFClassDef() == fd.Class(id);
}

inline bool IsOwnRow(TdmlFileData& fd, const TSFRowItem* row)
{
    return row && row->SFOwner() == &fd.sdFile();
}

// The nearest ancestor (the row itself with `includeSelf`) of one of the classes; null for a row
// of another dataset.
inline TSFRowItem* NearestOf(
    TdmlFileData& fd, TSFRowItem* row, std::initializer_list<ClassId> ids, bool includeSelf)
{
    if (!IsOwnRow(fd, row))
        return nullptr;
    for (TSFRowItem* node = includeSelf ? row : row->SFParent(); node; node = node->SFParent())
        for (ClassId id : ids)
            if (node->SFClassDef() == fd.Class(id))
                return node;
    return nullptr;
}

// The field handles that read `row`: the project's own for its rows; for a row of another
// dataset declared from the same schema, handles bound into `storage`; null when the row's
// dataset is not a project dataset.
const file_schema::TFields* FieldsOfRow(
    TdmlFileData& fd, TSFRowItem* row, std::optional<file_schema::TFields>& storage);

// The feature and work-content texts over a list row, read with the given handles.
QString XmTzText(const file_schema::TFields& fs, TSFRowItem* list, bool itemReturn, bool ignoreBlankValueItem,
    bool needItemXh);
QString GzNrText(const file_schema::TFields& fs, TSFRowItem* list, bool itemReturn, bool ignoreBlankValueItem,
    bool needItemXh);
// The bill's "Mc", "Dw", single-line features and work contents, as GetQdSimilarity compares them.
QString SimilarityText(const file_schema::TFields& fs, TSFRowItem* qd, bool ignoreBlank);

} // namespace file_data_codes
