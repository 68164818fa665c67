// Name-driven reads, sums and writes of the level calculators (divisions up to the project
// group): a record field is bound to the row field of the same name, so one table of names
// drives the sum over the children and the write into the destination.
#pragma once

#include "uCalcRowValues.h"

#include <initializer_list>

namespace gccalc {

// The elements of a unit, single or group project that are its measures totals: a lump-sum
// measure item is part of both, so a base on either of its own project row refers to itself.
inline constexpr int CsfElement = 21; // Csf, every measure
inline constexpr int ZjCsfElement = 29; // ZjCsf, the lump-sum measures

// Writes the named float field when the row's class has it (the row must be in edit).
inline void SetFloat(TSFRowItem* row, const QString& name, double value)
{
    TSFRowField* field = row ? row->GetFieldByName(name) : nullptr;
    if (field && field->FieldType() != sftAggField)
        row->SetPropAsFloat(field, value);
}

// One record field bound to the row field `Name`.
template <class Rec> struct TBind {
    const char* Name;
    double Rec::* Member;
};

template <class Rec> using TBinds = std::initializer_list<TBind<Rec>>;

// rec.field += factor x row.field for each binding.
template <class Rec> void AddRow(Rec& rec, TSFRowItem* row, TBinds<Rec> binds, double factor = 1)
{
    for (const TBind<Rec>& b : binds)
        rec.*b.Member += factor * calcrow::FloatOf(row, QString::fromLatin1(b.Name));
}

// row.field := rec.field for each binding.
template <class Rec> void WriteRow(TSFRowItem* row, const Rec& rec, TBinds<Rec> binds)
{
    for (const TBind<Rec>& b : binds)
        SetFloat(row, QString::fromLatin1(b.Name), rec.*b.Member);
}

// The thirteen tender specialties that have fields of their own, in the order of TZtbZy 1 to 13.
inline constexpr const char* ZtbZyNames[13]
    = {"Tj", "Az", "SzTj", "SzAz", "GdTj", "GdAz", "YlZz", "YlYh", "Fg", "Fx", "Mf", "Gw", "Sw"};

// The name of the specialty field `prefix` + specialty + `suffix` ("Ztb", "Rgf" -> "ZtbTjRgf").
inline QString ZtbFieldName(const char* prefix, int i, const char* suffix)
{
    return QString::fromLatin1(prefix) + QString::fromLatin1(ZtbZyNames[i]) + QString::fromLatin1(suffix);
}

// Copies the thirteen specialty fields prefix+specialty+suffix of `from` into `to`.
inline void CopyZtbFields(TSFRowItem* to, TSFRowItem* from, const char* prefix, const char* suffix)
{
    for (int i = 0; i < 13; ++i) {
        const QString name = ZtbFieldName(prefix, i, suffix);
        SetFloat(to, name, calcrow::FloatOf(from, name));
    }
}

} // namespace gccalc
