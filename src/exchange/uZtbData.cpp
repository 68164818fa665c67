// The bill-of-quantities exchange data module.
#include "uZtbData.h"

namespace exchange {

// The tables have a name of their own: the folder is built in batches of files.
namespace ztb_tables {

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

TdmlZtb::TdmlZtb(TZtbWording wording, TZtbExportKind exportKind)
    : TExchangeData(QStringLiteral("sdZtb"), ztb_tables::ZtbRules())
    , FExportKind(exportKind)
    , FWording(wording)
{
    Setup(TExSchema {ztb_tables::kClasses, ztb_tables::kFields}, ztb_tables::VariantOf(wording, exportKind),
        ztb_tables::kInstNames);
    XmlMapAttach(Field(TZtbField::QdxZm_XmMc), {Class(TZtbClass::XmTz), Class(TZtbClass::GcNr)});
}

std::unique_ptr<TdmlZtb> CreateZtbDataModule(TZtbExportKind AExportKind, TZtbWording AWording)
{
    return std::make_unique<TdmlZtb>(AWording, AExportKind);
}

} // namespace exchange
