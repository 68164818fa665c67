// The exchange datasets' schemas as data: a table of classes and a table of fields (see
// uZtbSchema.inc and uBimSchema.inc), turned into a dataset definition through the core's
// definition builder, with the file variants applied while declaring.
#pragma once

#include "uSFDataSet.h"

#include <span>
#include <vector>

namespace exchange {

// Tag 0: the field is a child element of its row's element; tag 1: an attribute.
enum class TExFieldForm : uint8_t { E = 0, A = 1 };
enum class TExFieldType : uint8_t { Text, Real, Int, UInt, Bool, Long };
// Which files carry a field.
enum class TExVariant : uint8_t { All, Water, Water2018, NotZb };

// A class: definition name, caption (its XML name), the caption of the water-works files and
// the caption of the older water-works wording (null: the same as the caption).
struct TExClassDecl {
    const char* DefName;
    const char16_t* Caption;
    const char16_t* WaterCaption;
    const char16_t* OldCaption;
};

// A field of class `ClassName`; `OldXmlName` replaces `XmlName` in the older wording.
struct TExFieldDecl {
    const char* ClassName;
    const char* FieldName;
    const char16_t* XmlName;
    TExFieldForm Form;
    TExFieldType Type;
    uint16_t Length;
    TExVariant Variant;
    const char16_t* OldXmlName;
};

struct TExSchema {
    std::span<const TExClassDecl> Classes;
    std::span<const TExFieldDecl> Fields;
};

// The file variant a dataset is declared for.
struct TExSchemaVariant {
    bool Water = false; // the water-works family
    bool OlderWording = false; // the older water-works form (with Water)
    bool TenderList = false; // a tender list written by this system
};

// The classes and fields declared, by position in the schema's tables; a field the variant
// leaves out is null.
struct TExSchemaHandles {
    std::vector<TSFClass*> Classes;
    std::vector<TSFRowField*> Fields;
};

// Declares `schema` on the closed dataset `ds` through its definition builder. The XML name of
// a class or field is its caption; a name the caption cannot hold (over 64 ANSI bytes) goes to
// StrTag instead. Raises the dataset's definition errors.
TExSchemaHandles DeclareExchangeSchema(
    TSFDataSet& ds, const TExSchema& schema, const TExSchemaVariant& variant);

// The XML name of a class or field: its StrTag when set, else its caption.
const QString& XmlNameOf(const TSClass& cls);
const QString& XmlNameOf(const TSRowField& field);

} // namespace exchange
