// The creators of the row classes' business objects. One explicit start-up call hands them to
// a project factory's registry; nothing of this happens in static initialisation. Each module of
// this folder contributes one registration function, called from InstallBizDataImps.
#pragma once

class TFileDataImpRegistry;

// Registers every creator of this folder; a second call replaces them with the same ones.
void InstallBizDataImps(TFileDataImpRegistry& registry);
// The same for the process-wide registry.
void InstallBizDataImps();
// Removes the creators of this folder's slots again (their slots fall back to null objects).
void ReleaseBizDataImps(TFileDataImpRegistry& registry);
void ReleaseBizDataImps();

// One registration function per module; each registers and releases its own slots.
namespace biz_data {
void RegisterGljDataImps(TFileDataImpRegistry& registry, bool install);
void RegisterGljBuilder(TFileDataImpRegistry& registry, bool install);
void RegisterFxGljDataImps(TFileDataImpRegistry& registry, bool install);
// The norm (De), over-height item (CgXm) and fee-coefficient detail (DeFyXsMx) objects.
void RegisterDeDataImps(TFileDataImpRegistry& registry, bool install);
// The provisional-price detail (ClZgjMx) and summary category (GljLb) objects.
void RegisterClZgjMxDataImps(TFileDataImpRegistry& registry, bool install);
void RegisterGljLbDataImps(TFileDataImpRegistry& registry, bool install);
// The store of bill sequence numbers.
void RegisterQdSeqImps(TFileDataImpRegistry& registry, bool install);
// The common row services and the dataset hook.
void RegisterCommDataImps(TFileDataImpRegistry& registry, bool install);
// The bill-item object.
void RegisterQdDataImps(TFileDataImpRegistry& registry, bool install);
// Fee templates, fee items, fee rows, fee tables and auxiliary fee rows.
void RegisterFeeDataImps(TFileDataImpRegistry& registry, bool install);
// The project fee table (GcZFyb) and the project overview items (GcGkXm).
void RegisterGcFybDataImps(TFileDataImpRegistry& registry, bool install);
// The division (Fb) and division-items root (FbFx) objects.
void RegisterFbDataImps(TFileDataImpRegistry& registry, bool install);
// The quantity details (GclMx) and their formulas.
void RegisterGclMxDataImps(TFileDataImpRegistry& registry, bool install);
// The resource summary (GljHz) object.
void RegisterGljHzDataImps(TFileDataImpRegistry& registry, bool install);
// The unit-project (DwGc) object.
void RegisterDwGcDataImps(TFileDataImpRegistry& registry, bool install);
// The project group (QtGc) and single-project (DxGc) objects and the unit-project exporter.
void RegisterQtGcDataImps(TFileDataImpRegistry& registry, bool install);
void RegisterDxGcDataImps(TFileDataImpRegistry& registry, bool install);
void RegisterDwGcExporter(TFileDataImpRegistry& registry, bool install);
// The tender-material register (ZbCl).
void RegisterZbClImps(TFileDataImpRegistry& registry, bool install);
// The measure objects (Cs, DjCs, ZjCs, ZjCsXm and the bill-mode and norm-mode measure items).
void RegisterCsDataImps(TFileDataImpRegistry& registry, bool install);
// The other items, statutory fees, taxes and price differences.
void RegisterQtXmDataImps(TFileDataImpRegistry& registry, bool install);
// The file-level operations (FileData).
void RegisterFileDataImps(TFileDataImpRegistry& registry, bool install);
} // namespace biz_data
