// The slots of a pricing project's business-object factory, and the registry of their
// creators. The classes of most slots live in folders above this one (src/biz/data,
// src/biz/funs, src/exchange); each of those folders fills its slots with one explicit call
// at start-up (never in static initialisation). A slot without a creator holds its interface's
// null object (uFileDataImpNulls.h).
#pragma once

#include "uIntf_FileDataImps.h"

#include <array>
#include <functional>
#include <memory>

class TFileDataHandler;

// The factory's slots in creation order (1-based, as the creation table numbers them).
enum class TFileDataSlot : int {
    GclMx = 1,
    Fb,
    Qd,
    CommImp1,
    Ztb,
    DwGc,
    QtXm,
    GljHz,
    De,
    Glj,
    FxGlj,
    CgXm,
    DeFyXsMx,
    FyMbb,
    FyXm,
    Fyh,
    SqShBcXm,
    Fyb,
    DeDataReader,
    CustomYsDeDataReader,
    CustomGsDeDataReader,
    De2KDataReader,
    De16DataReader,
    De18GlDataReader,
    De22GlDataReader,
    GsZbDeDataReader,
    QdDataReader,
    Qd13DataReader,
    Qd18DataReader,
    GljBuilder,
    ClZgjMx,
    DataSet,
    FileData,
    QdSeq,
    GcGkXm,
    FbFx,
    Cs,
    DjCs,
    ZjCsXm,
    DxGc,
    ZbCl,
    DeSlExpr,
    PostEvents,
    PostCalcEvents,
    QtGc,
    GcZFyb,
    GfXm,
    SjXm,
    GljLb,
    AssFyh,
    ZjCs,
    DataChecker,
    DataMerger,
    DataComparer,
    Third,
    // Chosen after each open, not created by the factory.
    QdCsXm,
    DeCsXm,
};
inline constexpr int FileDataSlotCount = int(TFileDataSlot::Third); // 55 created in order
inline constexpr int FileDataSlotMax = int(TFileDataSlot::DeCsXm);

// The interface each slot holds.
template <TFileDataSlot S> struct TFileDataSlotIntf;
#define TV_FILE_DATA_SLOT(slot, intf) \
    template <> struct TFileDataSlotIntf<TFileDataSlot::slot> { \
        using Type = intf; \
    };
TV_FILE_DATA_SLOT(GclMx, IGclMxDataImp)
TV_FILE_DATA_SLOT(Fb, IFbDataImp)
TV_FILE_DATA_SLOT(Qd, IQdDataImp)
TV_FILE_DATA_SLOT(CommImp1, ICommDataImp1)
TV_FILE_DATA_SLOT(Ztb, IFileDataHelperForZtb)
TV_FILE_DATA_SLOT(DwGc, IDwGcDataImp)
TV_FILE_DATA_SLOT(QtXm, IQtXmDataImp)
TV_FILE_DATA_SLOT(GljHz, IGljHzDataImp)
TV_FILE_DATA_SLOT(De, IDeDataImp)
TV_FILE_DATA_SLOT(Glj, IGljDataImp)
TV_FILE_DATA_SLOT(FxGlj, IFxGljDataImp)
TV_FILE_DATA_SLOT(CgXm, ICgXmDataImp)
TV_FILE_DATA_SLOT(DeFyXsMx, IDeFyXsMxDataImp)
TV_FILE_DATA_SLOT(FyMbb, IFyMbbDataImp)
TV_FILE_DATA_SLOT(FyXm, IFyXmDataImp)
TV_FILE_DATA_SLOT(Fyh, IFyhDataImp)
TV_FILE_DATA_SLOT(SqShBcXm, ISqShBcXmDataImp)
TV_FILE_DATA_SLOT(Fyb, IFybDataImp)
TV_FILE_DATA_SLOT(DeDataReader, ISysDataReader)
TV_FILE_DATA_SLOT(CustomYsDeDataReader, ISysDataReader)
TV_FILE_DATA_SLOT(CustomGsDeDataReader, ISysDataReader)
TV_FILE_DATA_SLOT(De2KDataReader, ISysDataReader)
TV_FILE_DATA_SLOT(De16DataReader, ISysDataReader)
TV_FILE_DATA_SLOT(De18GlDataReader, ISysDataReader)
TV_FILE_DATA_SLOT(De22GlDataReader, ISysDataReader)
TV_FILE_DATA_SLOT(GsZbDeDataReader, ISysDataReader)
TV_FILE_DATA_SLOT(QdDataReader, ISysDataReader)
TV_FILE_DATA_SLOT(Qd13DataReader, ISysDataReader)
TV_FILE_DATA_SLOT(Qd18DataReader, ISysDataReader)
TV_FILE_DATA_SLOT(GljBuilder, IGljBuilder)
TV_FILE_DATA_SLOT(ClZgjMx, IClZgjMxDataImp)
TV_FILE_DATA_SLOT(DataSet, IDataSetImp)
TV_FILE_DATA_SLOT(FileData, IFileDataImp)
TV_FILE_DATA_SLOT(QdSeq, IQdSeq)
TV_FILE_DATA_SLOT(GcGkXm, IGcGkXmDataImp)
TV_FILE_DATA_SLOT(FbFx, IFbFxDataImp)
TV_FILE_DATA_SLOT(Cs, ICsDataImp)
TV_FILE_DATA_SLOT(DjCs, IDjCsDataImp)
TV_FILE_DATA_SLOT(ZjCsXm, IZjCsXmDataImp)
TV_FILE_DATA_SLOT(DxGc, IDxGcDataImp)
TV_FILE_DATA_SLOT(ZbCl, IZbClImp)
TV_FILE_DATA_SLOT(DeSlExpr, ISFExpr)
TV_FILE_DATA_SLOT(PostEvents, ISFEvents)
TV_FILE_DATA_SLOT(PostCalcEvents, ISFCalcEvents)
TV_FILE_DATA_SLOT(QtGc, IQtGcDataImp)
TV_FILE_DATA_SLOT(GcZFyb, IGcFybDataImp)
TV_FILE_DATA_SLOT(GfXm, IGfXmDataImp)
TV_FILE_DATA_SLOT(SjXm, ISjXmDataImp)
TV_FILE_DATA_SLOT(GljLb, IGljLbDataImp)
TV_FILE_DATA_SLOT(AssFyh, IAssFyhImp)
TV_FILE_DATA_SLOT(ZjCs, IZjCsDataImp)
TV_FILE_DATA_SLOT(DataChecker, IDataChecker)
TV_FILE_DATA_SLOT(DataMerger, IDataMerger)
TV_FILE_DATA_SLOT(DataComparer, IDataComparer)
TV_FILE_DATA_SLOT(Third, IThird)
TV_FILE_DATA_SLOT(QdCsXm, IQdCsXmDataImp)
TV_FILE_DATA_SLOT(DeCsXm, IDeCsXmDataImp)
#undef TV_FILE_DATA_SLOT

template <TFileDataSlot S> using TFileDataSlotIntfT = typename TFileDataSlotIntf<S>::Type;

// A creator of one slot's object: made with the project as its only argument.
template <TFileDataSlot S>
using TFileDataImpCreator = std::function<std::shared_ptr<TFileDataSlotIntfT<S>>(TFileDataHandler&)>;

// The creators by slot. One process-wide instance serves every project (Instance()); a test
// may hand a project a registry of its own.
class TFileDataImpRegistry {
public:
    static TFileDataImpRegistry& Instance();

    template <TFileDataSlot S> void Register(TFileDataImpCreator<S> creator)
    {
        FCreators[size_t(S)] = creator ? TErased([creator](TFileDataHandler& fileData) -> std::shared_ptr<void> {
            return creator(fileData);
        })
                                       : TErased();
    }
    void UnRegister(TFileDataSlot slot) { FCreators[size_t(slot)] = {}; }
    // The maker of unit-project exporters (source project, destination project, unit project row).
    using TDwGcExporterCreator
        = std::function<std::shared_ptr<IDwGcExporter>(TFileDataHandler&, TFileDataHandler&, TSFRowItem*)>;
    TDwGcExporterCreator DwGcExporterCreator;
    void Clear();
    bool HasCreator(TFileDataSlot slot) const { return bool(FCreators[size_t(slot)]); }

    // The slot's new object, or null when the slot has no creator.
    template <TFileDataSlot S> std::shared_ptr<TFileDataSlotIntfT<S>> Create(TFileDataHandler& fileData) const
    {
        const TErased& creator = FCreators[size_t(S)];
        return creator ? std::static_pointer_cast<TFileDataSlotIntfT<S>>(creator(fileData)) : nullptr;
    }

private:
    using TErased = std::function<std::shared_ptr<void>(TFileDataHandler&)>;
    std::array<TErased, FileDataSlotMax + 1> FCreators;
};
