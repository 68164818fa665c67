// The BIM-platform exchange data module.
#include "uBimData.h"

namespace exchange {

// The tables have a name of their own: the folder is built in batches of files.
namespace bim_tables {

// The table include takes the schema to expand from this macro, so it must be defined first. The
// include supplies kClasses and kFields, which the constructor hands to Setup.
#define EX_SCHEMA_FILE "uBimSchema.inc"
#include "uExchangeSchemaTables.inc"
#undef EX_SCHEMA_FILE

constexpr TInstName kInstNames[] = {
    {"FbFx", "ZyQd", u"分部分项专业工程清单"},
    {"CsXm", "ZyQd", u"措施项目专业工程清单"},
};

// Indexed by the numeric value of TBimTransKind, so the order must follow that enum; a new kind
// needs its text at the matching position.
constexpr const char16_t* kKindTexts[]
    = {u"", u"组价信息", u"招标清单", u"合同变更", u"进度款支付", u"工程变更"};

} // namespace bim_tables

QString BimTransKindText(TBimTransKind kind)
{
    return QString::fromUtf16(bim_tables::kKindTexts[int(kind)]);
}

TBimTransKind BimTransKindOf(const QString& text)
{
    // The search starts at bmtExportZj, so an empty text matches no kind and falls through to
    // bmtUnkown.
    for (int kind = int(bmtExportZj); kind <= int(bmtImportGcBg); ++kind)
        if (text == QString::fromUtf16(bim_tables::kKindTexts[kind]))
            return TBimTransKind(kind);
    return bmtUnkown;
}

TExchangeFileRules TdmlBim::Rules()
{
    TExchangeFileRules rules;
    rules.Map.ClassFirst = true;
    rules.Map.SkipBlankValues = true;
    rules.Map.NoteFieldName = true;
    rules.Map.CheckFieldCaptions = true;
    rules.DecipherError = QStringLiteral("不可识别的Bim平台交互文件！");
    rules.PlainCauseFirst = false;
    return rules;
}

std::span<const TInstName> TdmlBim::InstNames()
{
    return bim_tables::kInstNames;
}

TdmlBim::TdmlBim()
    : TExchangeData(QStringLiteral("sdBim"), Rules())
{
    // kInstNames gives ZyQd its element name according to the parent, FbFx or CsXm.
    Setup(TExSchema {bim_tables::kClasses, bim_tables::kFields}, {}, bim_tables::kInstNames);
    XmlMapAttach(Field(TBimField::QdxZm_XmMc), {Class(TBimClass::XmTz), Class(TBimClass::GcNr)});
}

std::unique_ptr<TdmlBim> NewBimDb()
{
    return std::make_unique<TdmlBim>();
}

} // namespace exchange
