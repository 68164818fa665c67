// The pricing project's wiring: calculators bound to table classes, the business objects made
// in their fixed order, the row-post hooks and the measure-item object chosen after an open.
#include "uBizCalcorSource.h"
#include "uFileDataEvents.h"
#include "uFileDatahandle.h"
#include "uOther.h"
#include "uSysDataReader.h"

using file_schema::ClassId;

// The levels run from 0 to 28 and no two classes share one; the order of the entries does not
// follow the level. A new binding needs the size 29 raised here, in the static and in the
// declaration. More entries than the size fail to compile, while fewer would leave
// value-initialised entries at the end that BindCalculators still walks over.
const std::array<TFileDataHandler::TCalcorBinding, 29>& TFileDataHandler::CalcorBindings()
{
    // Built on the first call and shared by every handler afterwards, so the returned reference
    // stays valid for callers to keep.
    static const std::array<TCalcorBinding, 29> bindings {{
        {ClassId::GljHz, "TGljHzCalc", 27},
        {ClassId::QtGc, "TQtGcCalc", 25},
        {ClassId::DxGc, "TDxGcCalc", 24},
        {ClassId::DwGc, "TDwGcCalc", 23},
        {ClassId::FbFx, "TFbFxCalc", 10},
        {ClassId::Fb, "TFbCalc", 9},
        {ClassId::Qd, "TQdCalc", 5},
        {ClassId::De, "TFxDeCalc", 4},
        {ClassId::FxGlj, "TFxGljCalc", 3},
        {ClassId::GljLb, "TGljLbCalc", 28},
        {ClassId::SqShBc, "TSqShBcCalc", 7},
        {ClassId::Cs, "TCsCalc", 15},
        {ClassId::ZjCs, "TZjCsCalc", 14},
        {ClassId::ZjCsFl, "TZjCsFlCalc", 13},
        {ClassId::ZjCsXm, "TZjCsXmCalc", 12},
        {ClassId::DjCs, "TDjCsCalc", 11},
        {ClassId::QtXm, "TQtXmCalc", 22},
        {ClassId::QtXmFl, "TQtXmFlCalc", 21},
        {ClassId::ZgjXxFl, "TZgjXxFlCalc", 20},
        {ClassId::Jrg, "TJrgCalcor", 17},
        {ClassId::ZcbFwf, "TZcbFwfCalcor", 18},
        {ClassId::ZlJe, "TZlJeCalc", 16},
        {ClassId::ZyGcZgj, "TZyGcZgjCalc", 19},
        {ClassId::Fyb, "TFybCalc", 2},
        {ClassId::FyMbb, "TFyMbbCalc", 1},
        {ClassId::FyXm, "TFyXmCalc", 0},
        {ClassId::SlSb, "TSlSbCalc", 6},
        {ClassId::SlSbFb, "TSlSbFbCalc", 8},
        {ClassId::Fyh, "TFyhCalc", 26},
    }};
    return bindings;
}

// Runs its steps once per handler. The calculators are bound first, then the business objects are
// made, and the row hooks come after both because they wrap whatever post handlers the table
// classes hold at that moment.
void TFileDataHandler::InitCalcAndImps()
{
    // A second run would wrap the hooks around themselves, and every post would then pass through
    // the bookkeeping twice.
    if (FImpsCreated)
        return;
    // Set before the work starts, so a creator that comes back into this method returns at once
    // instead of starting a second round.
    FImpsCreated = true;
    BindCalculators();
    CreateDataImps();
    // Must follow CreateDataImps. A business object that assigned cls->BeforePost or
    // cls->AfterPost after this step would replace the wrapper and cut its table off from the
    // bookkeeping.
    HookRowPosts();
    // The callback captures this handler as a plain pointer, so it must not be called once the
    // handler is gone.
    sdFile().CmdMgr()->SetOnFinishUndoRedo([this](void* extData) { OnFinishUndoRedo(extData); });
}

// Fetches each calculator by name from the shared source and stores it with its level on the table
// class. The class is dereferenced unchecked, so each ClassId in the table must exist in the
// opened schema.
void TFileDataHandler::BindCalculators()
{
    IBizCalcorSource& source = BizCalcorSource();
    for (const TCalcorBinding& binding : CalcorBindings()) {
        TSFClass* cls = Class(binding.Class);
        cls->Calcor = source.Calcor(QString::fromLatin1(binding.CalcorName));
        cls->SetCalcLevel(binding.Level);
    }
}

// CreateDataImps calls this and the other named creators below instead of using CreateSlot for
// those slots, so a change in one of them reaches that one object.
std::shared_ptr<IFxGljDataImp> TFileDataHandler::CreateFxGljImp()
{
    return CreateSlot<TFileDataSlot::FxGlj>();
}

std::shared_ptr<IDeDataImp> TFileDataHandler::CreateDeImp()
{
    return CreateSlot<TFileDataSlot::De>();
}

std::shared_ptr<IQdDataImp> TFileDataHandler::CreateQdImp()
{
    return CreateSlot<TFileDataSlot::Qd>();
}

std::shared_ptr<IDwGcDataImp> TFileDataHandler::CreateDwGcImp()
{
    return CreateSlot<TFileDataSlot::DwGc>();
}

std::shared_ptr<IDxGcDataImp> TFileDataHandler::CreateDxGcImp()
{
    return CreateSlot<TFileDataSlot::DxGc>();
}

std::shared_ptr<IZjCsXmDataImp> TFileDataHandler::CreateZjCsXmImp()
{
    return CreateSlot<TFileDataSlot::ZjCsXm>();
}

std::shared_ptr<ISFExpr> TFileDataHandler::CreateDeSlExpr()
{
    return CreateSlot<TFileDataSlot::DeSlExpr>();
}

std::shared_ptr<IGljBuilder> TFileDataHandler::CreateGljBuilder()
{
    return CreateSlot<TFileDataSlot::GljBuilder>();
}

// Each object is stored in its member before the next is made. A creator that reads a sibling
// through the handler therefore finds just the ones assigned above it, and moving a line can hand
// it an empty pointer.
void TFileDataHandler::CreateDataImps()
{
    using enum TFileDataSlot;
    // The library readers are built here unless the registry brings a creator of its own.
    FGclMxImp = CreateSlot<GclMx>();
    FFbImp = CreateSlot<Fb>();
    FQdImp = CreateQdImp();
    FCommImp1 = CreateSlot<CommImp1>();
    FZtbImp = CreateSlot<Ztb>();
    FDwGcImp = CreateDwGcImp();
    FQtXmImp = CreateSlot<QtXm>();
    FGljHzImp = CreateSlot<GljHz>();
    FDeImp = CreateDeImp();
    FGljImp = CreateSlot<Glj>();
    FFxGljImp = CreateFxGljImp();
    FCgXmImp = CreateSlot<CgXm>();
    FDeFyXsMxImp = CreateSlot<DeFyXsMx>();
    FFyMbbImp = CreateSlot<FyMbb>();
    FFyXmImp = CreateSlot<FyXm>();
    FFyhImp = CreateSlot<Fyh>();
    FSqShBcXmImp = CreateSlot<SqShBcXm>();
    FFybImp = CreateSlot<Fyb>();
    // The registry is asked first, so CreateSlot is not called for a reader slot without a
    // creator. The same choice is repeated for each library reader down to FQd18DataReader.
    FDeDataReader = FRegistry->HasCreator(DeDataReader) ? CreateSlot<DeDataReader>() : sys_readers::MakeDeDataReader(*this);
    FCustomYsDeKDataReader = FRegistry->HasCreator(CustomYsDeDataReader) ? CreateSlot<CustomYsDeDataReader>() : sys_readers::MakeCustomYsDeDataReader(*this);
    FCustomGsDeKDataReader = FRegistry->HasCreator(CustomGsDeDataReader) ? CreateSlot<CustomGsDeDataReader>() : sys_readers::MakeCustomGsDeDataReader(*this);
    FDe2KDataReader = FRegistry->HasCreator(De2KDataReader) ? CreateSlot<De2KDataReader>() : sys_readers::MakeDe2KDataReader(*this);
    FDe16DataReader = FRegistry->HasCreator(De16DataReader) ? CreateSlot<De16DataReader>() : sys_readers::MakeDe16DataReader(*this);
    FDe18GlDataReader = FRegistry->HasCreator(De18GlDataReader) ? CreateSlot<De18GlDataReader>() : sys_readers::MakeDe18GlDataReader(*this);
    FDe22GlDataReader = FRegistry->HasCreator(De22GlDataReader) ? CreateSlot<De22GlDataReader>() : sys_readers::MakeDe22GlDataReader(*this);
    FGsZbDeDataReader = FRegistry->HasCreator(GsZbDeDataReader) ? CreateSlot<GsZbDeDataReader>() : sys_readers::MakeGsZbDeDataReader(*this);
    FQdDataReader = FRegistry->HasCreator(QdDataReader) ? CreateSlot<QdDataReader>() : sys_readers::MakeQdDataReader(*this);
    FQd13DataReader = FRegistry->HasCreator(Qd13DataReader) ? CreateSlot<Qd13DataReader>() : sys_readers::MakeQd13DataReader(*this);
    FQd18DataReader = FRegistry->HasCreator(Qd18DataReader) ? CreateSlot<Qd18DataReader>() : sys_readers::MakeQd18DataReader(*this);
    FGljBuilder = CreateGljBuilder();
    FClZgjMxImp = CreateSlot<ClZgjMx>();
    FDataSetImp = CreateSlot<DataSet>();
    FFileDataImp = CreateSlot<FileData>();
    FQdSeq = CreateSlot<QdSeq>();
    FGcGkXmImp = CreateSlot<GcGkXm>();
    FFbFxImp = CreateSlot<FbFx>();
    FCsImp = CreateSlot<Cs>();
    FDjCsImp = CreateSlot<DjCs>();
    FZjCsXmImp = CreateZjCsXmImp();
    FDxGcImp = CreateDxGcImp();
    FZbClImp = CreateSlot<ZbCl>();
    FDeSlExpr = CreateDeSlExpr();
    // The dispatchers are this layer's own classes; a registered creator still takes precedence.
    FPostEvents = FRegistry->Create<PostEvents>(*this);
    // BeforeRowPost and AfterRowPost call FPostEvents without testing it, so it must never stay
    // empty. Testing the result, rather than asking HasCreator, also covers a creator that answers
    // null.
    if (!FPostEvents)
        FPostEvents = std::make_shared<TFileDataEvents>(*this);
    FPostCalcEvents = FRegistry->Create<PostCalcEvents>(*this);
    // AfterRowPost uses this object for posts made during a calculation, again without a null
    // test.
    if (!FPostCalcEvents)
        FPostCalcEvents = std::make_shared<TFileDataCalcEvents>(*this);
    FQtGcImp = CreateSlot<QtGc>();
    FGcZFybImp = CreateSlot<GcZFyb>();
    FGfXmImp = CreateSlot<GfXm>();
    FSjXmImp = CreateSlot<SjXm>();
    FGljLbImp = CreateSlot<GljLb>();
    FAssFyhImp = CreateSlot<AssFyh>();
    FZjCsImp = CreateSlot<ZjCs>();
    FDataChecker = CreateSlot<DataChecker>();
    FDataMerger = CreateSlot<DataMerger>();
    FDataComparer = CreateSlot<DataComparer>();
    // The design-number lookup is this layer's own class too.
    FThird = FRegistry->Create<Third>(*this);
    if (!FThird)
        FThird = std::make_shared<TThird>(*this);
}

// Keeps at most one of the two measure-item objects alive, the one that fits the current mode.
void TFileDataHandler::CreateCsXmImp()
{
    // Both are released first, so a change of mode leaves no object of the former mode behind.
    FQdCsXmImp.reset();
    FDeCsXmImp.reset();
    if (IsQdMode())
        FQdCsXmImp = CreateSlot<TFileDataSlot::QdCsXm>();
    else
        FDeCsXmImp = CreateSlot<TFileDataSlot::DeCsXm>();
}

// Cheap to call again: an object that already fits the mode is kept. If the handler holds
// FDeCsXmImp and the file is now in bill mode, FQdCsXmImp is empty, so CreateCsXmImp drops the old
// object and makes the other.
void TFileDataHandler::ChooseCsXmImpOfMode()
{
    if (IsQdMode() ? !FQdCsXmImp : !FDeCsXmImp)
        CreateCsXmImp();
}

void TFileDataHandler::HookRowPosts()
{
    // Every table's posts go through the changed-field bookkeeping; a table handler a business
    // object set before keeps running, inside the bookkeeping: before a post the handler first,
    // so the fields it writes count as changed in this edit and a handler that raises leaves no
    // record behind; after a post the handler first, then the bookkeeping.
    TSFDataSet& ds = sdFile();
    for (int i = 0; i < ds.Classes().Count(); ++i) {
        TSFClass* cls = ds.SFClasses(i);
        // The earlier handlers are copied and captured by value. Reading cls->BeforePost inside
        // the lambda instead would find the wrapper itself and recurse without end.
        TSFPostEvent before = cls->BeforePost;
        TSFPostEvent after = cls->AfterPost;
        // The status goes to the earlier handler alone; the bookkeeping works from the row and the
        // state of the handler.
        cls->BeforePost = [this, before](TSFRowItem* row, TSFPostStatus status) {
            if (before)
                before(row, status);
            BeforeRowPost(row);
        };
        cls->AfterPost = [this, after](TSFRowItem* row, TSFPostStatus status) {
            if (after)
                after(row, status);
            AfterRowPost(row);
        };
    }
}

// Answers null when no exporter creator is registered, so callers must test the result. The
// creator takes the source handler, then the destination, then the row, which is not the order of
// this method's own parameters.
std::shared_ptr<IDwGcExporter> TFileDataHandler::CreateExporter(TSFRowItem* dwGcRow, TFileDataHandler& destFile)
{
    return FRegistry->DwGcExporterCreator ? FRegistry->DwGcExporterCreator(*this, destFile, dwGcRow) : nullptr;
}
