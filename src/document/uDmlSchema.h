// Declaring a document dataset's classes and fields from one table: each module lists its
// classes and fields with their captions once, and the table both builds the definitions and
// binds the module's published class and field members.
#pragma once

#include "uSFDataSet.h"

#include <span>

namespace dml_schema {

// A class: definition name, caption, and the member that publishes it.
template <class Owner> struct TClassDecl {
    const char* DefName;
    const char16_t* Caption;
    TSFClass* Owner::*Member;
};

// A field of the class named `ClassName`: field name, caption, type, length (text types),
// the class of an aggregate field, and the member that publishes it.
template <class Owner> struct TFieldDecl {
    const char* ClassName;
    const char* FieldName;
    const char16_t* Caption;
    TSFieldType Type;
    uint32_t Length;
    const char* AggClass;
    TSFRowField* Owner::*Member;
};

// Declares every class, then every field, on the closed dataset `ds` through its definition
// builder, and binds the members of `owner`. Raises the dataset's definition errors.
template <class Owner>
void Declare(TSFDataSet& ds, Owner& owner, std::span<const TClassDecl<Owner>> classes,
    std::span<const TFieldDecl<Owner>> fields)
{
    ds.BeginDefinition();
    for (const TClassDecl<Owner>& c : classes)
        owner.*c.Member
            = TSFClass::CreateNew(&ds, QString::fromUtf8(c.DefName), QString::fromUtf16(c.Caption));
    for (const TFieldDecl<Owner>& f : fields) {
        auto* cls = static_cast<TSFClass*>(ds.GetSClassByName(QString::fromUtf8(f.ClassName)));
        TSFRowField* field = TSFRowField::CreateNew(
            cls, f.Type, rfoData, QString::fromUtf8(f.FieldName), QString::fromUtf16(f.Caption), f.Length);
        if (f.AggClass)
            field->SetFieldAggClass(ds.GetSClassByName(QString::fromUtf8(f.AggClass)));
        // A definition being built takes no edit limit from its length by itself.
        if (f.Length > 0)
            field->SetEditLimit(uint16_t(f.Length));
        owner.*f.Member = field;
    }
    ds.EndDefinition();
}

} // namespace dml_schema
