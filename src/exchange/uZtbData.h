// The bill-of-quantities exchange data module: the dataset sdZtb declared from uZtbSchema.inc
// in the variant of the file (general, water-works 2024 or the older water-works wording),
// its parent-dependent element names, and its generated class and field handles.
#pragma once

#include "uExchangeData.h"

namespace exchange {

// Class handles, one per line of uZtbSchema.inc (TZtbClass::QdxZm).
enum class TZtbClass : int {
#define EX_CLASS(name, ...) name,
#define EX_FIELD(...)
#include "uZtbSchema.inc"
#undef EX_CLASS
#undef EX_FIELD
    Count
};

// Field handles, one per line of uZtbSchema.inc (TZtbField::QdxZm_XmMc).
enum class TZtbField : int {
#define EX_CLASS(...)
#define EX_FIELD(cls, name, ...) cls##_##name,
#include "uZtbSchema.inc"
#undef EX_CLASS
#undef EX_FIELD
    Count
};

// The export kinds of the exchange module's users.
enum TZtbExportKind { zpkZb, zpkTb, zpkZgXj };

// The wording of the file: general, current water-works form ("1.1(2024)") or the older
// water-works form ("1.0(2018)").
enum class TZtbWording { General, Water2024, Water2018 };

// The document kinds and versions of the file.
inline const QString kZtbGeneralVersion = QStringLiteral("1.2(2023)");
inline const QString kZtbWater2024Version = QStringLiteral("1.1(2024)");
inline const QString kZtbWater2018Version = QStringLiteral("1.0(2018)");

class TdmlZtb : public TExchangeData {
public:
    TdmlZtb(TZtbWording wording, TZtbExportKind exportKind);

    // The handle's class or field; a field the variant leaves out is null.
    TSFClass* Class(TZtbClass cls) const { return FHandles.Classes[size_t(cls)]; }
    TSFRowField* Field(TZtbField field) const { return FHandles.Fields[size_t(field)]; }
    TZtbWording Wording() const { return FWording; }
    TZtbExportKind FExportKind;

    // The parent-dependent element names of the file.
    static std::span<const TInstName> InstNames();

private:
    TZtbWording FWording;
};

// A module for one import or export; the caller owns it. The water-works wordings rename and
// add fields; a tender list (zpkZb) leaves out "非主要其他材料费".
std::unique_ptr<TdmlZtb> CreateZtbDataModule(TZtbExportKind AExportKind, TZtbWording AWording);

} // namespace exchange
