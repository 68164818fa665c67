// The bill-of-quantities exchange data module.
#include "uZtbData.h"

#include "uAllMark.h"

namespace exchange {

// The tables have a name of their own: the folder is built in batches of files.
namespace ztb_tables {

// The include reads this macro to learn which schema to expand, so it must be defined first; the
// undef leaves the name free for another expansion.
#define EX_SCHEMA_FILE "uZtbSchema.inc"
#include "uExchangeSchemaTables.inc"
#undef EX_SCHEMA_FILE

// The element names that depend on the parent row. "总价措施项目子目" under "其他措施项目" is
// listed too: files put such rows there although the class is named "总价措施子目".
constexpr TInstName kInstNames[] = {
    {"FbFx", "ZyQd", u"分部分项专业工程清单"},
    {"DjCsXm", "ZyQd", u"单价措施项目专业工程清单"},
    {"DwGc", "CsXm", u"单位工程-措施项目"},
    {"DwGc", "QtXm", u"单位工程-其他项目"},
    {"DxGc", "CsXm", u"单项工程-措施项目"},
    {"DxGc", "QtXm", u"单项工程-其他项目"},
    {"GclQd", "CsXm", u"工程项目-措施项目"},
    {"GclQd", "QtXm", u"工程项目-其他项目"},
    {"AqWmCsXm", "ZjCsZm", u"总价措施项目子目"},
    {"ZjCsXm", "ZjCsZm", u"总价措施项目子目"},
    {"ZjCsZm", "ZjCsZm", u"总价措施项目子目"},
    {"GclQd", "GcSbXm", u"工程项目-工程设备"},
    {"DlBj", "QdxZm", u"独立报价明细"},
    {"QtCsXm", "ZjCsZm", u"总价措施项目子目"},
};

TExchangeFileRules ZtbRules()
{
    TExchangeFileRules rules;
    rules.DecipherError = QStringLiteral("不可识别的招投标文件！");
    return rules;
}

// Reduces wording and export kind to three independent switches. For example, Water2018 with zpkZb
// sets all three, Water2024 with zpkZb sets Water and TenderList only, and General leaves Water
// and OlderWording false.
TExSchemaVariant VariantOf(TZtbWording wording, TZtbExportKind exportKind)
{
    TExSchemaVariant variant;
    variant.Water = wording != TZtbWording::General;
    variant.OlderWording = wording == TZtbWording::Water2018;
    variant.TenderList = exportKind == zpkZb;
    return variant;
}

} // namespace ztb_tables

std::span<const TInstName> TdmlZtb::InstNames()
{
    return ztb_tables::kInstNames;
}

// ---- TZtbCalc

namespace {

// The constructor gives the calculator to exactly these classes and the destructor takes it back
// through the same list, so a class added here is covered on both sides.
constexpr TZtbClass kCalcClasses[] = {
    TZtbClass::RcjMx,
    TZtbClass::ZhDjZc,
    TZtbClass::ZhDjFxMx,
    TZtbClass::QdxZm,
    TZtbClass::ZyQd,
    TZtbClass::FbFx,
    TZtbClass::DwGc,
    TZtbClass::DxGc,
    TZtbClass::GclQd,
    TZtbClass::CsXm,
    TZtbClass::DjCsXm,
    TZtbClass::ZjCsXm,
    TZtbClass::AqWmCsXm,
    TZtbClass::QtCsXm,
    TZtbClass::ZjCsZm,
    TZtbClass::QtXm,
    TZtbClass::ZlJe,
    TZtbClass::Jrg,
    TZtbClass::ZCbFwf,
    TZtbClass::ZgjXx,
    TZtbClass::ZyGcZgj,
    TZtbClass::DwGcGfXm,
    TZtbClass::DwGcSjXm,
    TZtbClass::DxGcGfXm,
    TZtbClass::DxGcSjXm,
    TZtbClass::GcXmGfXm,
    TZtbClass::GcXmSjXm,
    TZtbClass::ClZgj,
};

} // namespace

std::span<const TZtbClass> TZtbCalc::CalcClasses()
{
    return kCalcClasses;
}

TZtbCalc::TZtbCalc(TdmlZtb& ADataModal)
    : FZtbData(ADataModal)
{
}

// Keeps the destination row because OnEndCalc is not passed one; the record holds a single
// calculation, the latest begun.
bool TZtbCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    FRecord = {calcClass, tag, destObj};
    return true;
}

void TZtbCalc::OnCalcItem(TSBaseRowItem*)
{
}

void TZtbCalc::OnEndCalc(bool, int)
{
    TSBaseRowItem* row = FRecord.Dest;
    // Calculation climbs one parent at a time and stops here: at the bill list row, which is the
    // top of the chain, and at RcjMx rows, whose results are not passed upwards by this route.
    if (!row || row == FZtbData.GclQdRow() || row->ClassDef() == FZtbData.Class(TZtbClass::RcjMx))
        return;
    FZtbData.sd.Tasks().PostParentCalc(row, 0);
}

// ---- TdmlZtb

TdmlZtb::TdmlZtb(TZtbWording wording, TZtbExportKind exportKind)
    : TExchangeData(QStringLiteral("sdZtb"), ztb_tables::ZtbRules())
    , FExportKind(exportKind)
    , FWording(wording)
    , FVariant(ztb_tables::VariantOf(wording, exportKind))
{
    // The exchange rows refer to nothing: posting keeps no reference lists.
    sd.NoReference = true;
    Setup(TExSchema {ztb_tables::kClasses, ztb_tables::kFields}, FVariant, ztb_tables::kInstNames);
    XmlMapAttach(Field(TZtbField::QdxZm_XmMc), {Class(TZtbClass::XmTz), Class(TZtbClass::GcNr)});
    FCalc = std::make_shared<TZtbCalc>(*this);
    sd.Tasks().OnDispatchCalc = [](TSBaseRowItem*, uint16_t, TCalcTaskClass, uint16_t, bool&) { return true; };
    for (TZtbClass cls : TZtbCalc::CalcClasses())
        Class(cls)->Calcor = FCalc;
    TSFClass* gclQd = Class(TZtbClass::GclQd);
    // Caches the bill list row as it is inserted, so GclQdRow needs no search; if a second row of
    // the class is inserted, the later one wins.
    sd.AfterInsertItem = [this, gclQd](TSBaseRowItem* row) {
        if (row->ClassDef() == gclQd)
            FGclQd = static_cast<TSFRowItem*>(row);
    };
    // The pointer is compared as well as the class, so the cache never keeps a row that has just
    // been removed.
    sd.AfterRemoveItem = [this, gclQd](TSBaseRowItem*, TSBaseRowItem* row) {
        if (row->ClassDef() == gclQd || row == FGclQd)
            FGclQd = nullptr;
    };
}

TdmlZtb::~TdmlZtb()
{
    // Both hooks capture this module and write FGclQd, so they are detached before Close can
    // remove rows.
    sd.AfterInsertItem = nullptr;
    sd.AfterRemoveItem = nullptr;
    if (sd.Active())
        sd.Close();
    // The classes hold the calculator too; it must not outlive the module it points to.
    for (TZtbClass cls : TZtbCalc::CalcClasses())
        Class(cls)->Calcor.reset();
}

void TdmlZtb::Init()
{
    // The rows below the root go, and with them the bill list, however deep it lay.
    FGclQd = nullptr;
    // Runs after the reset, so a bill list row inserted during the base Init is still cached by
    // the insert hook.
    TExchangeData::Init();
}

QString TdmlZtb::GetTemplateFileName(IPathService& paths)
{
    return paths.AppConfigPath()->FileName(QStringLiteral("ZtbTemplateFile.ztbtf"));
}

// Builds the template in a separate dataset with this module's schema and variant, leaving the
// module's own rows untouched. False means the dataset did not become active.
bool TdmlZtb::CreateTemplateFile(IPathService& paths)
{
    QString error;
    paths.AppConfigPath()->ForceCreate(false, error);
    TSFDataSet templateDb(QStringLiteral("sdZtb"));
    const TExSchemaHandles handles = DeclareExchangeSchema(
        templateDb, TExSchema {ztb_tables::kClasses, ztb_tables::kFields}, FVariant);
    // Needed before Open, since DeleteDataSet has just dropped the old template and Open must
    // create a new one.
    templateDb.Options.Include(sfoUnExistsCreate);
    templateDb.DatabaseName = GetTemplateFileName(paths);
    templateDb.DeleteDataSet();
    templateDb.Open();
    if (!templateDb.Active())
        return false;
    // The root takes the first class of the schema table, so the order of that table matters.
    templateDb.CreateRoot(handles.Classes.front());
    templateDb.Save();
    templateDb.Close();
    return true;
}

std::unique_ptr<TdmlZtb> CreateZtbDataModule(TZtbExportKind AExportKind, TZtbWording AWording)
{
    return std::make_unique<TdmlZtb>(AWording, AExportKind);
}

// The 2024 flag counts only for water-works versions: for any other version the result is General,
// even with ASl2024 true.
TZtbWording ZtbWordingOf(int specialZtbVer, bool ASl2024)
{
    if (!IsSlQdZtbVer(specialZtbVer))
        return TZtbWording::General;
    return ASl2024 ? TZtbWording::Water2024 : TZtbWording::Water2018;
}

// Takes the version first and the export kind second, then derives the wording and hands over to
// the overload above, where the export kind comes first.
std::unique_ptr<TdmlZtb> CreateZtbDataModule(int specialZtbVer, TZtbExportKind AExportKind, bool ASl2024)
{
    return CreateZtbDataModule(AExportKind, ZtbWordingOf(specialZtbVer, ASl2024));
}

} // namespace exchange
