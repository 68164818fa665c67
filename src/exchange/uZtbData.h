// The bill-of-quantities exchange data module: the dataset sdZtb declared from uZtbSchema.inc
// in the variant of the file (general, water-works 2024 or the older water-works wording),
// its parent-dependent element names, and its generated class and field handles.
#pragma once

#include "uAllMark.h"
#include "uAppIntf.h"
#include "uExchangeData.h"
#include "uSFDataSet_Tasks.h"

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

// The export kinds of the exchange module's users: the pricing vocabulary's own.
using ::TZtbExportKind;
using enum ::TZtbExportKind;

// The wording of the file: general, current water-works form ("1.1(2024)") or the older
// water-works form ("1.0(2018)").
enum class TZtbWording { General, Water2024, Water2018 };

// The document kinds and versions of the file.
inline const QString kZtbGeneralVersion = QStringLiteral("1.2(2023)");
inline const QString kZtbWater2024Version = QStringLiteral("1.1(2024)");
inline const QString kZtbWater2018Version = QStringLiteral("1.0(2018)");

class TdmlZtb;

// The calculator of the exchange dataset's bill, measure, other-item and fee classes. It
// computes nothing (the exporter writes the totals): a calculation of a row only queues the
// default calculation of the row's parent, so requests climb up to the bill-list row (GclQd),
// where they stop; resource lists (RcjMx) pass nothing up either.
class TZtbCalc final : public ISFCalcor {
public:
    // The calculation task in hand.
    struct TCalcRecord {
        TCalcTaskClass CalcClass = ctcDefault;
        uint16_t Tag = 0;
        TSBaseRowItem* Dest = nullptr;
    };

    explicit TZtbCalc(TdmlZtb& ADataModal);
    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;
    const TCalcRecord& Record() const { return FRecord; }

    // The classes the calculator is bound to.
    static std::span<const TZtbClass> CalcClasses();

private:
    TCalcRecord FRecord;
    TdmlZtb& FZtbData;
};

class TdmlZtb : public TExchangeData {
public:
    TdmlZtb(TZtbWording wording, TZtbExportKind exportKind);
    ~TdmlZtb() override;

    // Opens the dataset when closed and removes every row below the root.
    void Init() override;

    // The handle's class or field; a field the variant leaves out is null.
    TSFClass* Class(TZtbClass cls) const { return FHandles.Classes[size_t(cls)]; }
    TSFRowField* Field(TZtbField field) const { return FHandles.Fields[size_t(field)]; }
    TZtbWording Wording() const { return FWording; }
    TZtbExportKind FExportKind;

    // The parent-dependent element names of the file.
    static std::span<const TInstName> InstNames();

    // The bill-list row (GclQd) of the content, or null; kept by the dataset's insert and
    // remove events.
    TSFRowItem* GclQdRow() const { return FGclQd; }
    const std::shared_ptr<TZtbCalc>& Calc() const { return FCalc; }

    // "ZtbTemplateFile.ztbtf" in the program's configuration folder.
    static QString GetTemplateFileName(IPathService& paths);
    // Writes an empty database of this module's schema (its root row only) as the template
    // file, replacing one that exists. Answers whether the database could be opened.
    bool CreateTemplateFile(IPathService& paths);

private:
    TZtbWording FWording;
    TExSchemaVariant FVariant;
    std::shared_ptr<TZtbCalc> FCalc;
    TSFRowItem* FGclQd = nullptr;
};

// A module for one import or export; the caller owns it. The water-works wordings rename and
// add fields; a tender list (zpkZb) leaves out "非主要其他材料费".
std::unique_ptr<TdmlZtb> CreateZtbDataModule(TZtbExportKind AExportKind, TZtbWording AWording);
// The wording of a project's files from its special tender version: water-works for a
// water-works version (1, 2, 3 or 15), in the 2024 form when ASl2024, else general.
TZtbWording ZtbWordingOf(int specialZtbVer, bool ASl2024);
// The module for a project whose special tender version is `specialZtbVer` (what the project's
// file data answers): the wording of ZtbWordingOf, the tender list's schema for zpkZb.
std::unique_ptr<TdmlZtb> CreateZtbDataModule(int specialZtbVer, TZtbExportKind AExportKind, bool ASl2024);

} // namespace exchange
