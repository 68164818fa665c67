// The cost groups around the bills of a bill-of-quantities exchange file: measures (lump-sum
// and unit-price), other items (provisional sums, provisional estimates, day work, the general
// contractor's service fee, separately quoted items), statutory fees, taxes and the water-works
// project equipment list. The tender/bid exporter calls it for each unit project, single project
// and the project as a whole; it adds rows under the exchange row given and reports warnings.
//
//   TZtbExporter exporter(fileData, zpkTb, context);
//   BindZtbCsExporter(exporter);          // the usual way: every level through the exporter
//   exporter.ExportData();
//
// or on its own, with the hooks it needs:
//
//   TZtbCsExportContext ctx;
//   ctx.Kind = zpkTb;
//   ctx.NewGuid = [&](bool forceNew) { return exporter.GetNewRowGuid(forceNew); };
//   QStringList warnings;
//   ctx.Warnings = &warnings;
//   TZtbCsExporter cs(fileData, ztb, ctx);
//   cs.ExportLevel(dwGcExchangeRow, dwGcProjectRow);
//
// Failures that end an export raise ECsExportError with the text the user sees; the row being
// filled is posted first. Warnings never stop the export.
#pragma once

#include "uException.h"
#include "uZtbData.h"

#include <QString>
#include <QStringList>
#include <functional>

class TFileDataHandler;
class TSFRowItem;
class TSFRowField;

namespace exchange {

// A failure that ends the export; Message() is the text the user sees.
class ECsExportError : public Exception {
public:
    using Exception::Exception;
};

// What the cost-group writer takes from the exporter that calls it. Every hook is optional;
// an unset hook gives the behaviour named beside it.
struct TZtbCsExportContext {
    TZtbExportKind Kind = zpkTb;
    // A water-works file written in the 2024 form (no statutory fees then).
    bool Sl2024 = false;

    // A new row identifier; `forceNew` for rows that only priced lists carry. Unset: a fresh
    // GUID in braces, upper case.
    std::function<QString(bool forceNew)> NewGuid;

    // Sets the number field `xh` and the identifier field `guid` of a numbered exchange row from
    // the source row's number and identifier, raising the caller's `counter` by one first.
    // Unset: a bid file keeps a source identifier with its number; otherwise the row takes the
    // counter and a new identifier.
    std::function<void(TSFRowItem* row, TZtbField xh, TZtbField guid, const QString& srcXh,
        const QString& srcGuid, int& counter)>
        SetRowXhGuid;

    // Unit-price measures: the bill counter of the unit project starts again at 0.
    std::function<void()> ResetBillCounter;
    // Writes division `fb` (which holds a coded bill item) as a ZyQd row with its bills under
    // `parent`, numbered with `fbCounter`. Unset: the division is not written.
    std::function<void(TSFRowItem* parent, TSFRowItem* fb, int& fbCounter)> WriteDivision;
    // Writes bill item `qd` as a QdxZm row under `parent`, continuing the unit project's bill
    // counter. Unset: the bill is not written.
    std::function<void(TSFRowItem* parent, TSFRowItem* qd)> WriteBill;
    // Outside bid files: copies the material provisional-price rows collected from the bills of
    // the enclosing level into the ClZgj row. Unset: the ClZgj row keeps what it holds (the bill
    // writer may have filled it already, see below).
    std::function<void(TSFRowItem* clZgj)> FillCollectedClZgj;

    // Where warnings go, one line each; the exporter joins them with a carriage return. Null:
    // warnings are dropped.
    QStringList* Warnings = nullptr;
};

// Other-items, provisional-estimate and material provisional-price rows that already exist
// under the level's exchange row (the bill writer collects material provisional prices there)
// are taken over, and moved behind the groups written before them; missing ones are added.
class TZtbCsExporter {
public:
    // The statutory fees: rate name, fee code and warning name of entries 1 to 6 (entry 0 is
    // empty).
    struct TGfEntry {
        const char* RateName;
        const char* Code;
        const char16_t* Name;
    };
    static const TGfEntry GfEntries[7];
    // The rate name of the tax.
    static constexpr const char* SjRateName = "F5";

    TZtbCsExporter(TFileDataHandler& fileData, TdmlZtb& db, TZtbCsExportContext& context);

    // Everything of a level in the file's order: measures, other items, statutory fees (water-
    // works files without the 2024 form) and taxes. `dest` is the exchange row of the level
    // (DwGc, DxGc or GclQd), `gc` the project row (DwGc, DxGc or QtGc).
    void ExportLevel(TSFRowItem* dest, TSFRowItem* gc);

    // Each group on its own; the parent is the level's exchange row. Each answers the group row.
    TSFRowItem* ExportCs(TSFRowItem* dest, TSFRowItem* gc);
    TSFRowItem* ExportQtXm(TSFRowItem* dest, TSFRowItem* gc);
    // Statutory fees are written whatever the file (ExportLevel decides when).
    TSFRowItem* ExportGf(TSFRowItem* dest, TSFRowItem* gc);
    TSFRowItem* ExportSj(TSFRowItem* dest, TSFRowItem* gc);
    // The water-works project equipment list under the bill list (GclQd); null outside water-
    // works files.
    TSFRowItem* ExportGcSb(TSFRowItem* gclQd);

    // The project's facts that decide what is written.
    bool IsBidFile() const { return FIsBid; }
    bool IsWaterFile() const { return FIsWater; }
    bool IsPriced() const { return FContext.Kind != zpkZb; }

private:
    TSFRowItem* AddRow(TSFRowItem* parent, TZtbClass cls);
    // The last child of the class moved to the end of `parent`'s children, or a new one.
    TSFRowItem* TakeOrAddRow(TSFRowItem* parent, TZtbClass cls);
    void SetText(TSFRowItem* row, TZtbField field, const QString& value);
    void SetFloat(TSFRowItem* row, TZtbField field, double value);
    void SetBool(TSFRowItem* row, TZtbField field, bool value);
    void Post();
    void XhGuid(TSFRowItem* row, TZtbField xh, TZtbField guid, const QString& srcXh, const QString& srcGuid,
        int& counter);
    QString NewGuid(bool forceNew);
    void Warn(const QString& line);
    // The name of the level being written for warnings: DxGcMc or DwGcMc, else "工程项目".
    QString LevelName(TSFRowItem* dest) const;

    void ExportZjCs(TSFRowItem* csXm, TSFRowItem* zjCs);
    void ExportZjCsRows(TSFRowItem* parent, TSFRowItem* src, int& counter);
    void ExportDjCs(TSFRowItem* csXm, TSFRowItem* djCs);
    void ExportZlJe(TSFRowItem* qtXm, TSFRowItem* fl);
    void ExportZgjXx(TSFRowItem* qtXm, TSFRowItem* fl);
    void ExportClZgj(TSFRowItem* zgjXx, TSFRowItem* fl);
    void ExportZyGcZgj(TSFRowItem* zgjXx, TSFRowItem* fl);
    void ExportJrg(TSFRowItem* qtXm, TSFRowItem* fl);
    void ExportZcbFwf(TSFRowItem* qtXm, TSFRowItem* fl);
    void ExportDlBj(TSFRowItem* qtXm, TSFRowItem* fl);
    QString ZyGcZgjGcSx(TSFRowItem* row) const;

    TFileDataHandler& FFileData;
    TdmlZtb& FDb;
    TZtbCsExportContext& FContext;
    bool FIsBid;
    bool FIsWater;
};

class TZtbExporter;

// Lets the bill exporter write its levels' measures, other items, statutory fees, taxes and the
// water-works equipment list through TZtbCsExporter: numbers and identifiers, bills, warnings and
// the other-items rows it made early come from `exporter`.
void BindZtbCsExporter(TZtbExporter& exporter);

} // namespace exchange
