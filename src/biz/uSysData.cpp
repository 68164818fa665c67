// The system library's data module.
#include "uSysData.h"

#include "uAllMark.h"
#include "uSFDataSet.h"
#include "uSFDataSet_Schema.h"

#include <QRegularExpression>

using SysClass = sys_schema::ClassId;

namespace {

// The values choose the field LookupText reads. Its norm branch knows only Mc and Dw and answers
// Dw for whatever is not stMc, so stGg belongs with useNorm false.
enum TSysText : int { stMc, stDw, stGg };

} // namespace

const TSFSchema& TdmlSysData::Schema()
{
    // Parsed on the first call and kept for the rest of the run, so every library is declared from
    // the same schema object.
    static const std::unique_ptr<TSFSchema> schema = TSFSchema::Parse(sys_schema::SchemaText());
    return *schema;
}

QString TdmlSysData::SysFileDataId()
{
    return QStringLiteral("{D8A7FECF-3901-4F45-A80E-CA31C300F228}");
}

TdmlSysData::TdmlSysData()
    : FDataSet(std::make_unique<TSFDataSet>())
    , FHasSchema(true)
{
    // The order matters: Declare creates the classes, Bind takes the field handles from them and
    // BindHandlers hangs hooks on those handles. FHasSchema is already true here, since
    // BindHandlers gets its classes through Class(), which answers null without it.
    Schema().Declare(*FDataSet);
    FFields.Bind(*FDataSet);
    BindHandlers();
}

TdmlSysData::TdmlSysData(std::unique_ptr<TSFDataSet> dataSet)
    : FDataSet(std::move(dataSet))
{
}

TdmlSysData::~TdmlSysData() = default;

TSFClass* TdmlSysData::Class(SysClass id) const
{
    // Class ids are positions in the declared schema. In an adopted dataset the same number need
    // not stand for the same class, hence null.
    return FHasSchema ? FDataSet->SFClasses(int(id)) : nullptr;
}

bool TdmlSysData::IsClass(const TSFRowItem* row, SysClass id) const
{
    return row && FHasSchema && row->ClassDef() == FDataSet->SFClasses(int(id));
}

TSFRowItem* TdmlSysData::FindRow(const QString& key)
{
    if (key.isEmpty() || !FDataSet || !FDataSet->Active())
        return nullptr;
    return FDataSet->FindObject(key, true);
}

QString TdmlSysData::NetMcOf(const QString& name)
{
    const int start = name.indexOf(u'第');
    if (start < 0)
        return name;
    // The marks are tried in this order, not by their place in the text, so with several levels
    // the cut runs to the innermost one. For "第一章 土方工程", 节 is not found, 章 is at 2, and the text
    // from 第 to 章 goes, leaving "土方工程" after trimming. Text before 第 is kept, and a name without a
    // closing mark comes back unchanged.
    for (const QChar mark : {QChar(u'节'), QChar(u'章'), QChar(u'册')}) {
        const int end = name.indexOf(mark, start + 1);
        if (end > start)
            return (name.left(start) + name.mid(end + 1)).trimmed();
    }
    return name;
}

QString TdmlSysData::DeFxLookupKey(const QString& lb, const QString& bh, int kind)
{
    return kind > 7 ? lb + bh : bh;
}

TSFRowItem* TdmlSysData::FindGlj(const QString& bh)
{
    TSFRowItem* row = FindRow(bh);
    // The key may belong to a row of another class, such as a norm; that counts as no resource.
    return IsClass(row, SysClass::Glj) ? row : nullptr;
}

QString TdmlSysData::LookupText(const QString& bh, const QString& normKey, bool useNorm, int what, bool& found)
{
    found = false;
    // Each library is asked for the resource and then the norm before the next one is tried, so a
    // norm here wins over a resource in the base library. A row that is found ends the search even
    // if its text is empty.
    for (TdmlSysData* lib : {this, FBaseData}) {
        if (!lib || !lib->FHasSchema)
            continue;
        // Handles belong to the dataset they were bound to, so a row of the base library must be
        // read with that library's own fields.
        const sys_schema::TFields& fs = lib->FFields;
        if (TSFRowItem* glj = lib->FindGlj(bh)) {
            found = true;
            TSFRowField* f = what == stMc ? fs.Glj.Mc : what == stDw ? fs.Glj.Dw : fs.Glj.Gg;
            return glj->GetPropAsString(f);
        }
        if (!useNorm)
            continue;
        TSFRowItem* de = lib->FindRow(normKey);
        if (lib->IsClass(de, SysClass::De)) {
            found = true;
            return de->GetPropAsString(what == stMc ? fs.De.Mc : fs.De.Dw);
        }
    }
    return {};
}

double TdmlSysData::LookupDj(const QString& bh, bool newDe)
{
    // For a new norm the attached new library takes the place of this one instead of preceding it:
    // after it only the base library is asked. A resource found with price 0 also ends the search.
    TdmlSysData* first = newDe && FNewData ? FNewData : this;
    for (TdmlSysData* lib : {first, FBaseData})
        if (lib && lib->FHasSchema)
            if (TSFRowItem* glj = lib->FindGlj(bh))
                return glj->GetPropAsFloat(lib->FFields.Glj.Dj);
    return 0;
}

// The handlers capture this and read FBaseData and FNewData when a value is calculated, so
// libraries attached after construction are still consulted.
void TdmlSysData::BindHandlers()
{
    const sys_schema::TFields& fs = FFields;
    TSFDataSet* ds = FDataSet.get();

    // Keyed rows: a catalogue row only with its catalogue key, a sub-root only with a prefix.
    TSFClass* deMl = Class(SysClass::DeMl);
    TSFRowField* mlKey = fs.DeMl.MlKey;
    deMl->OnCanHaveKey = [mlKey](TSFRowItem* row) { return !row->GetPropAsString(mlKey).isEmpty(); };
    TSFClass* subRoot = Class(SysClass::SubRoot);
    TSFRowField* idPrefix = fs.SubRoot.IdPrefix;
    subRoot->OnCanHaveKey = [idPrefix](TSFRowItem* row) { return !row->GetPropAsString(idPrefix).isEmpty(); };

    // Catalogue and resource names.
    TSFRowField* mlMc = fs.DeMl.Mc;
    fs.DeMl.NetMc->OnCalcField
        = [mlMc](TSFRowItem* row, TSFRowField*) { return TSVariant(NetMcOf(row->GetPropAsString(mlMc))); };
    TSFRowField* gljMc = fs.Glj.Mc;
    TSFRowField* gljGg = fs.Glj.Gg;
    fs.Glj.McGg->OnCalcField = [gljMc, gljGg](TSFRowItem* row, TSFRowField*) {
        // Trimming removes the joining blank when either part is empty.
        return TSVariant((row->GetPropAsString(gljMc) + u' ' + row->GetPropAsString(gljGg)).trimmed());
    };

    // Analysis rows: the lookup key and the values taken from resources and norms.
    const auto fx = fs.DeFx;
    const auto normKey = [fx](TSFRowItem* row) {
        return DeGljKindName(TDeGljKind(row->GetPropAsInteger(fx.Kind))) + row->GetPropAsString(fx.Bh);
    };
    const auto lookupKey = [fx](TSFRowItem* row, TSFRowField*, const QString&) {
        return DeFxLookupKey(row->GetPropAsString(fx.Lb), row->GetPropAsString(fx.Bh), row->GetPropAsInteger(fx.Kind));
    };
    fx.Mc->OnBuildLookupKey = lookupKey;
    fx.Dw->OnBuildLookupKey = lookupKey;
    fx.Dj->OnBuildLookupKey = lookupKey;
    // Builds one handler per field, with what and useNorm copied into it because it outlives this
    // call. The found flag is dropped: a missing row simply shows as empty text.
    const auto text = [this, fx, normKey](int what, bool useNorm) {
        return [this, fx, normKey, what, useNorm](TSFRowItem* row, TSFRowField*) {
            bool found = false;
            return TSVariant(LookupText(row->GetPropAsString(fx.Bh), normKey(row), useNorm, what, found));
        };
    };
    fx.Mc->OnCalcField = text(stMc, true);
    fx.Dw->OnCalcField = text(stDw, true);
    fx.Gg->OnCalcField = text(stGg, false);
    fx.McGg->OnCalcField = [this, fx, normKey](TSFRowItem* row, TSFRowField*) {
        const QString bh = row->GetPropAsString(fx.Bh);
        // Resources of both libraries come first here, so unlike in LookupText a base resource
        // wins over a norm of this library. The LookupText call below is then left with the norms.
        for (TdmlSysData* lib : {this, FBaseData})
            if (lib && lib->FHasSchema)
                if (TSFRowItem* glj = lib->FindGlj(bh))
                    return TSVariant(glj->GetPropAsString(lib->FFields.Glj.McGg));
        bool found = false;
        return TSVariant(LookupText(bh, normKey(row), true, stMc, found));
    };
    // Only this library is searched; a resource known to the base library alone gives false, and
    // dwl below then reads the number from the row's Dw text.
    fx.IsGlj->OnCalcField
        = [this, fx](TSFRowItem* row, TSFRowField*) { return TSVariant(FindGlj(row->GetPropAsString(fx.Bh)) != nullptr); };
    fx.Dj->OnCalcField = [this, fx](TSFRowItem* row, TSFRowField*) {
        const double deDj = row->GetPropAsFloat(fx.DeDj);
        // A DeDj other than 0 overrides the looked-up price; 0 counts as not set.
        if (deDj != 0)
            return TSVariant(deDj);
        return TSVariant(LookupDj(row->GetPropAsString(fx.Bh), row->GetPropAsBoolean(fx.NewDe)));
    };
    const auto dwl = [fx](TSFRowItem* row) {
        if (row->GetPropAsBoolean(fx.IsGlj))
            return 1;
        // Takes the number that leads the Dw text: "10m3" gives 10, "m3" gives 1. A resource row
        // gives 1 whatever its text.
        static const QRegularExpression leading(QStringLiteral("^\\s*(\\d+)"));
        const QRegularExpressionMatch m = leading.match(row->GetPropAsString(fx.Dw));
        return m.hasMatch() ? m.captured(1).toInt() : 1;
    };
    fx.Dwl->OnCalcField = [dwl](TSFRowItem* row, TSFRowField*) { return TSVariant(dwl(row)); };
    fx.ShowHl->OnCalcField = [fx, dwl](TSFRowItem* row, TSFRowField*) {
        const int unit = dwl(row);
        // An Hl of 25 with "10m3" shows as 2.5. The unit can be 0, from a text such as "0m3" or a
        // number too large for int, and 1 then stands in as the divisor.
        return TSVariant(row->GetPropAsFloat(fx.Hl) / (unit == 0 ? 1 : unit));
    };
    (void)ds;
}
