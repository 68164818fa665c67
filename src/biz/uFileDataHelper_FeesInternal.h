// What the fee files of the query vocabulary share: class tests that hold only for the project's
// own rows, the fee table of a row, templates by key and by scope, rates and rounding.
#pragma once

#include "uFileDataHelper.h"

#include <cmath>
#include <initializer_list>
#include <optional>

namespace file_data_fees {

using file_schema::ClassId;

// Template scopes: the project row's own template and the default one of the rows below.
inline const QString kScopeProject = QStringLiteral("-");
inline const QString kScopeDefault = QStringLiteral("default");

inline bool IsOwn(TdmlFileData& fd, const TSFRowItem* row)
{
    return row && row->SFOwner() == &fd.sdFile();
}

// True when `row` is a row of class `id` of the project's own dataset.
inline bool Is(TdmlFileData& fd, const TSFRowItem* row, ClassId id)
{
    return IsOwn(fd, row) && row->SFClassDef() == fd.Class(id);
}

inline bool IsAnyOf(TdmlFileData& fd, const TSFRowItem* row, std::initializer_list<ClassId> ids)
{
    for (ClassId id : ids)
        if (Is(fd, row, id))
            return true;
    return false;
}

// 0 for a value that is not finite, so that no infinity or NaN reaches a caller.
inline double FeeFinite(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// "F1" to "F50".
inline bool IsRateFieldName(const QString& name)
{
    if (name.size() < 2 || name.at(0) != u'F')
        return false;
    bool ok = false;
    const int n = name.mid(1).toInt(&ok);
    return ok && n >= 1 && n <= 50 && name == QStringLiteral("F%1").arg(n);
}

// The Fyb field of the classes that own a fee table; null for other rows.
TSFRowField* FybFieldOf(TdmlFileData& fd, const TSFRowItem* row);
// The row's own fee table, not made when missing; null.
TSFRowItem* OwnFyb(TdmlFileData& fd, TSFRowItem* row);
// The template a fee table names by its MbKey; null for an empty key or one naming no template.
TSFRowItem* KeyTemplateOf(TdmlFileData& fd, TSFRowItem* fyb);
// The first template of the list with that scope (SyFw); null.
TSFRowItem* TemplateOfScope(TdmlFileData& fd, TSFRowItem* list, const QString& scope);
// The rate table (Flb) of a template; null.
TSFRowItem* RateTableOf(TdmlFileData& fd, TSFRowItem* fyMbb);
// A rate field of a rate table; 0 without the table or the field.
double RateOf(TSFRowItem* flb, const QString& name);
// 2 decimals in calculation mode 0, 3 in mode 1, unchanged otherwise.
double RoundByCalcMode(TdmlFileData& fd, double value);
bool ZhDjOnDeOf(TdmlFileData& fd);
// The direct fee row of the table with that code; null.
TSFRowItem* FyhOfBh(TdmlFileData& fd, TSFRowItem* fyb, const QString& bh);

} // namespace file_data_fees
