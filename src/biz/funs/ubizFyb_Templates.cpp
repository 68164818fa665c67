// The fee-table business object: the templates of a project row's settings, rates, and
// templates loaded from the system library.
#include "ubizFyb.h"
#include "ubizFyb_Internal.h"

#include "uExprFyXm.h"
#include "uFileDataHelper_Fees.h"
#include "uSysDataHandle.h"

#include <QSet>

using file_schema::ClassId;
using namespace fyb_rows;

namespace {

// Lets code that holds only a TBizClass create the rule object or ask its two static checks. Each
// override forwards to TbizFyb, and ClassDesc hands out the single instance.
class TbizFybClass final : public TBizClassDesc {
public:
    std::unique_ptr<TBizBase> Create(TFileDataHandler* fd) const override { return std::make_unique<TbizFyb>(fd); }
    bool CanExec(TSFRowItem* row, TFileDataHandler* fd) const override { return TbizFyb::CanExec(row, fd); }
    bool CanApply(TSFRowItem* row, TFileDataHandler* fd) const override { return TbizFyb::CanApply(row, fd); }
};

// The first template of the settings with that scope; null.
TSFRowItem* TemplateWithScope(TFileDataHandler* fd, TSFRowItem* settings, const QString& scope, bool equal)
{
    if (!fd || !settings)
        return nullptr;
    TSFRowField* syFw = fd->Fields().FyMbb.SyFw;
    for (int i = 0; i < settings->Count(); ++i) {
        TSFRowItem* child = settings->GetChildren(i);
        // The flag flips the test. With scope "-" and equal false, children scoped "-" then
        // "default" give the second one; an empty scope also counts as different from "-".
        if (IsOf(fd, child, ClassId::FyMbb) && (child->GetPropAsString(syFw) == scope) == equal)
            return child;
    }
    return nullptr;
}

// A template code not used as a key in the project yet.
QString FreeTemplateBh(TFileDataHandler* fd)
{
    TSFDataSet& ds = fd->sdFile();
    // Counts up from 1 and stops at the first number that finds no row, so gaps are filled: with
    // 1, 2 and 4 in use the answer is "3".
    int n = 1;
    while (ds.FindObject(QString::number(n), true))
        ++n;
    return QString::number(n);
}

// The number of a rate name "F<n>" (1 to 999); 0 for any other name.
int RateNameNumber(const QString& name)
{
    // Four characters at most leaves room for three digits, which is where the limit of 999 comes
    // from. The F must be upper case.
    if (name.size() < 2 || name.size() > 4 || name[0] != u'F')
        return 0;
    bool ok = false;
    const int n = name.mid(1).toInt(&ok);
    // The check for a leading zero turns "F01" away, although toInt would read it as 1.
    return ok && n >= 1 && n <= 999 && name[1] != u'0' ? n : 0;
}

// Appends the FyXm rows below parent in tree order, each item before its own children. The parent
// itself is not added, and a child of another class is skipped along with everything under it. The
// parent must not be null.
void CollectItems(TFileDataHandler* fd, TSFRowItem* parent, std::vector<TSFRowItem*>& items)
{
    for (int i = 0; i < parent->Count(); ++i) {
        TSFRowItem* item = parent->GetChildren(i);
        if (!IsOf(fd, item, ClassId::FyXm))
            continue;
        items.push_back(item);
        CollectItems(fd, item, items);
    }
}

} // namespace

// ---- the rule object

TbizFyb::TbizFyb(TFileDataHandler* fileData) : TBizBase(fileData, ClassDesc()) { }

TBizClass TbizFyb::ClassDesc()
{
    // Built on the first call and kept until the program ends, so the returned pointer stays valid
    // for every rule object that holds it.
    static const TbizFybClass desc;
    return &desc;
}

bool TbizFyb::Exec(TSFRowItem* row, void* params)
{
    // The base class still runs, but its result is dropped: this rule reports false in every case,
    // in line with CanExec.
    TBizBase::Exec(row, params);
    return false;
}

bool TbizFyb::CanExec(TSFRowItem*, TFileDataHandler*)
{
    return false;
}

// Scope guard for the bsBizRun state: it begins here and ends in the destructor, so early returns
// and exceptions leave it too. Without file data both ends do nothing.
TbizFyb::TBizRun::TBizRun(TFileDataHandler* fileData) : FFileData(fileData)
{
    if (FFileData)
        FFileData->BeginBizState(bsBizRun);
}

TbizFyb::TBizRun::~TBizRun()
{
    if (FFileData)
        FFileData->EndBizState(bsBizRun);
}

// Looks through lines of the form name=value and returns what follows the first "=" of the first
// match, ignoring the case of the name. For "Bh", the line "bh=12" gives "12". A missing name and
// an empty value both come back as empty text.
QString TFybSetParams::Info(const QString& name) const
{
    const QString prefix = name + u'=';
    for (const QString& line : TemplateInfo)
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return line.mid(prefix.size());
    return {};
}

// ---- templates of a project row

TSFRowItem* TbizFyb::GetSettings(TSFRowItem* gcRow)
{
    if (!gcRow)
        return nullptr;
    // The first lookup may create the settings object, so even the plain getters below can add to
    // the project. When that throws, the second lookup settles for what exists, and the template
    // getters accept a null result.
    try {
        return GetAggObjByName(gcRow, QStringLiteral("FyMb"), true);
    } catch (const std::exception&) {
        return GetAggObjByName(gcRow, QStringLiteral("FyMb"), false); // read-only: none made
    }
}

TSFRowItem* TbizFyb::GetGcFybMb(TSFRowItem* gcRow)
{
    return TemplateWithScope(FFileData, GetSettings(gcRow), QStringLiteral("-"), true);
}

TSFRowItem* TbizFyb::GetDefFybMb(TSFRowItem* gcRow)
{
    return GetDefFybMbOf(GetSettings(gcRow));
}

TSFRowItem* TbizFyb::GetDefFybMbOf(TSFRowItem* settings)
{
    return TemplateWithScope(FFileData, settings, QStringLiteral("default"), true);
}

TSFRowItem* TbizFyb::GetFirstFbFybMb(TSFRowItem* gcRow)
{
    // Passing false asks for the first template whose scope is anything other than "-", which may
    // well be the "default" one.
    return TemplateWithScope(FFileData, GetSettings(gcRow), QStringLiteral("-"), false);
}

// Looks for the mode from the nearest source outwards: the row's own JfMs field, then an enclosing
// DwGc row, then an enclosing QtGc row that has the field. A null row, or one where none of these
// applies, gives 2.
int TbizFyb::GetJfMs(TSFRowItem* proNode)
{
    if (!proNode)
        return 2;
    if (TSFRowField* own = proNode->GetFieldByName(QStringLiteral("JfMs")))
        return proNode->GetPropAsInteger(own);
    TFileDataHandler* fd = FileDataOfRow(proNode);
    if (fd) {
        if (TSFRowItem* unit = proNode->GetAncestorOf(fd->Class(ClassId::DwGc), true))
            return unit->GetPropAsInteger(fd->Fields().DwGc.JfMs);
        if (TSFRowItem* group = proNode->GetAncestorOf(fd->Class(ClassId::QtGc), true))
            if (TSFRowField* field = group->GetFieldByName(QStringLiteral("JfMs")))
                return group->GetPropAsInteger(field);
    }
    return 2;
}

TSFRowItem* TbizFyb::AddEmptyFybMb(TSFRowItem* settings, const QString& title, const QString& syFw, const QString& wh,
    const QString& gcLx, bool addBlankRow)
{
    if (!settings || !FFileData)
        return nullptr;
    TBizRun run(FFileData);
    const file_schema::TFyMbbFields& f = FFileData->Fields().FyMbb;
    TSFRowItem* mb = settings->Add(FFileData->Class(ClassId::FyMbb));
    if (!mb)
        return nullptr;
    // The code must be chosen before the edit below stores it, because the search looks for
    // numbers already taken in the data set.
    const QString bh = FreeTemplateBh(FFileData);
    PostEdit(mb, [&] {
        mb->SetPropAsString(f.Bh, bh);
        mb->SetPropAsString(f.Mc, title);
        mb->SetPropAsString(f.SyFw, syFw);
        mb->SetPropAsString(f.Wh, wh);
        mb->SetPropAsString(f.GcLb, gcLx);
    });
    // The empty edit posts the new item without setting any field, so the template starts with one
    // blank row.
    if (addBlankRow)
        if (TSFRowItem* item = mb->Add(FFileData->Class(ClassId::FyXm)))
            PostEdit(item, [] { });
    // The scope goes through SetMbScope only once the new row has been posted with its code, and
    // an empty scope skips that step.
    if (!syFw.isEmpty())
        SetMbScope(mb, syFw);
    return mb;
}

void TbizFyb::ApplySettingsOfFyb(TSFRowItem* fyb, TSFRowItem* mb)
{
    if (!mb || !FFileData || !IsOf(FFileData, fyb, ClassId::Fyb))
        return;
    const file_schema::TFybFields& f = FFileData->Fields().Fyb;
    TSFRowItem* owner = fyb->SFParent();
    TSFRowItem* unit = owner ? owner->GetAncestorOf(FFileData->Class(ClassId::DwGc), true) : nullptr;
    const QString key = mb->GetKey();
    // Inside a unit the unit's mode wins. Outside one the table's own value is read back, so the
    // comparison below then depends on the template key alone.
    const int jfMs = unit ? GetJfMs(unit) : fyb->GetPropAsInteger(f.JfMs);
    // Leaves without opening an edit when neither value would change.
    if (fyb->GetPropAsString(f.MbKey) == key && fyb->GetPropAsInteger(f.JfMs) == jfMs)
        return;
    PostEdit(fyb, [&] {
        if (unit)
            fyb->SetPropAsInteger(f.JfMs, jfMs);
        // The key is written only if it differs, so a change of mode alone does not set it again.
        if (fyb->GetPropAsString(f.MbKey) != key)
            fyb->SetPropAsString(f.MbKey, key);
    });
}

// ---- rates

std::unique_ptr<TRateList> TbizFyb::CreateRateList(TFileDataHandler* fileData, TSFRowItem* fybMb)
{
    // Works through a temporary rule object, since filling is a member function. A null template
    // still gives a list, just one that nothing was loaded into.
    auto rates = std::make_unique<TRateList>();
    TbizFyb biz(fileData);
    biz.FillRatesOf(*rates, fybMb);
    return rates;
}

void TbizFyb::FillRatesOf(TRateList& rates, TSFRowItem* fybMb)
{
    if (fybMb)
        rates.Load(fybMb);
}

// Merges the given rates into the template's stored list, re-derives its items, then adds rates
// their expressions use but the list lacks. With null rates the list text is not touched here;
// only the items and the final FillFlb are run.
void TbizFyb::LoadRates(TSFRowItem* fybMb, const TRateList* rates)
{
    if (!IsOf(FFileData, fybMb, ClassId::FyMbb))
        return;
    TBizRun run(FFileData);
    TSFRowField* flList = FFileData->Fields().FyMbb.FlList;
    if (rates) {
        TRateList stored;
        stored.Load(fybMb);
        stored.UpdateFrom(*rates, false);
        SetTextIfChanged(fybMb, flList, stored.ValueList());
    }

    std::vector<TSFRowItem*> items;
    // The rows are gathered before any is updated, so the loop below does not walk the tree while
    // expressions are being rewritten.
    CollectItems(FFileData, fybMb, items);
    TExprFyXm expr(fybMb, rates);
    QStringList used;
    for (TSFRowItem* item : items)
        expr.UpdateRowExpr(item, &used);

    if (rates) {
        // Reads the text back from the row, so the additions extend what is actually stored after
        // the merge above.
        QString text = fybMb->GetPropAsString(flList);
        TRateList listed;
        listed.SetValues(text);
        QStringList added;
        QSet<int> seen;
        for (const QString& name : used) {
            const int n = RateNameNumber(name);
            // Skips names outside the F1 to F999 form, repeats, and rates already listed. With
            // "F1=5.00" stored and F1, F3, F3 used, only F3 is added; at 2.5 the text becomes
            // "F1=5.00,F3=2.50".
            if (n == 0 || seen.contains(n) || listed.IndexOf(name) >= 0)
                continue;
            seen.insert(n);
            added << QStringLiteral("%1=%2").arg(name, QString::number(rates->GetValue(name), 'f', 2));
        }
        if (!added.isEmpty()) {
            if (!text.isEmpty())
                text += u',';
            text += added.join(u',');
            SetTextIfChanged(fybMb, flList, text);
        }
    }
    // Has to come last, when the list text and the item expressions are both final.
    FFileData->FyMbbImp()->FillFlb(fybMb);
}

void TbizFyb::LoadSysRates(TSFRowItem* fybMb, const QString& flId)
{
    if (!FFileData || !fybMb || flId.isEmpty())
        return;
    // The mode of the project decides which of the two system libraries the id is looked up in. If
    // the library or the row is absent, the template stays as it was.
    std::shared_ptr<TSysDataHandler> lib = FFileData->IsQdMode() ? FFileData->SysQdData() : FFileData->SysDeData();
    TSFRowItem* flb = lib ? lib->FindRow(flId) : nullptr;
    if (!flb)
        return;
    TSFRowField* bh = flb->GetFieldByName(QStringLiteral("Bh"));
    std::vector<std::pair<QString, double>> pairs;
    for (int i = 0; i < flb->Count(); ++i) {
        TSFRowItem* flh = flb->GetChildren(i);
        TSFRowField* name = flh->GetFieldByName(QStringLiteral("Bh"));
        TSFRowField* value = flh->GetFieldByName(QStringLiteral("Flz"));
        // Compares field pointers, not their text: a child that shares its Bh field with the table
        // row itself is left out. Children lacking either column are left out too.
        if (name && value && name != bh)
            pairs.emplace_back(flh->GetPropAsString(name), flh->GetPropAsFloat(value));
    }
    TRateList rates;
    rates.Load(pairs);
    LoadRates(fybMb, &rates);
}

// ---- library templates

TMbCfgKeys TbizFyb::GetMbCfgKeys(TFileDataHandler* fileData, TSFRowItem* gcRow, TSFRowItem* flCfg, int zhDjKind,
    int jfMs)
{
    TMbCfgKeys keys;
    if (!flCfg)
        return keys;
    // A column the configuration row does not have reads as empty text, and LoadTemplate ignores
    // an empty key.
    const auto column = [flCfg](const char* name) {
        TSFRowField* field = flCfg->GetFieldByName(QString::fromLatin1(name));
        return field ? flCfg->GetPropAsString(field) : QString();
    };
    const bool isDx = IsOf(fileData, gcRow, ClassId::DxGc);
    const bool isZt = IsOf(fileData, gcRow, ClassId::QtGc);
    // Mode 0 fills only the main key, and only for a DwGc row or no row. Mode 1 ignores the kind
    // of row. Mode 2 picks the column set by zhDjKind, then the main key by row class: zdkQfy on a
    // QtGc row reads QfyZtGcFyb and QfyDjFyb. Any other mode leaves both keys empty.
    switch (jfMs) {
    case 0:
        if (!gcRow || IsOf(fileData, gcRow, ClassId::DwGc))
            keys.Mast = column("DwGcFyb");
        break;
    case 1:
        keys.Mast = column("FbjfZFyb");
        keys.Detail = column("FbFyb");
        break;
    case 2:
        if (zhDjKind == int(zdkQfy)) {
            keys.Mast = column(isDx ? "QfyDxGcFyb" : isZt ? "QfyZtGcFyb" : "QfyDjZFyb");
            keys.Detail = column("QfyDjFyb");
        } else if (zhDjKind == int(zdkQfyNoSj)) {
            keys.Mast = column(isDx ? "QfyNoSjDxGcFyb" : isZt ? "QfyNoSjZtGcFyb" : "QfyNoSjDjZFyb");
            keys.Detail = column("QfyNoSjDjFyb");
        } else {
            keys.Mast = column(isDx ? "DxGcFyb" : isZt ? "ZtGcFyb" : "ZhdjZFyb");
            keys.Detail = column("ZhdjFyb");
        }
        break;
    default:
        break;
    }
    return keys;
}

void TbizFyb::LoadTemplate(TSFRowItem* fybMb, const QString& mbKey, const QString& postfix, bool onlyLoadSmFw)
{
    if (mbKey.isEmpty() || !FFileData || !fybMb)
        return;
    // Key "12" with postfix "A" is looked up as "12_A"; there is no second try without the
    // postfix.
    const QString key = postfix.isEmpty() ? mbKey : mbKey + u'_' + postfix;
    TSFRowItem* found = FindOfBase(key, 0);
    if (!found) {
        // Road-maintenance budgets take the other norm standard's template.
        const TFileWorkKind work = FFileData->WorkKind();
        TSFRowItem* qtGc = FFileData->QtGc();
        const bool maintenance = qtGc
            && qtGc->GetPropAsString(FFileData->Fields().QtGc.MbFl) == QStringLiteral("上海养护定额");
        // Reached only after the normal lookup has failed. The two standards stand in for each
        // other, and with any other one the search ends with nothing found.
        if (maintenance && (work == fwkYs || work == fwkGs)) {
            const TJjGfKind jjGf = FFileData->JjGf();
            if (jjGf == jgk2kDe)
                found = FindOfBase(key, int(jgk16De));
            else if (jjGf == jgk16De)
                found = FindOfBase(key, int(jgk2kDe));
        }
    }
    // Returning here, before anything is deleted, keeps the template's present items when the key
    // is unknown.
    if (!found)
        return;
    if (onlyLoadSmFw)
        LoadSmFwFromTemplate(fybMb, found);
    else
        LoadTemplate(fybMb, found);
}

void TbizFyb::LoadTemplate(TSFRowItem* fybMb, TSFRowItem* templateMb)
{
    if (!IsOf(FFileData, fybMb, ClassId::FyMbb) || !templateMb)
        return;
    TBizRun run(FFileData);
    const file_schema::TFyMbbFields& fm = FFileData->Fields().FyMbb;
    const file_schema::TFyXmFields& fx = FFileData->Fields().FyXm;
    // A name already given to the template is kept; the library's name only fills an empty one.
    if (fybMb->GetPropAsString(fm.Mc).isEmpty())
        if (TSFRowField* mc = templateMb->GetFieldByName(QStringLiteral("Mc")))
            SetTextIfChanged(fybMb, fm.Mc, templateMb->GetPropAsString(mc));
    // Runs backwards because a deletion shifts the rows after it. Children of other classes stay.
    for (int i = fybMb->Count() - 1; i >= 0; --i)
        if (IsOf(FFileData, fybMb->GetChildren(i), ClassId::FyXm))
            fybMb->DeleteItem(i);

    TExprFyXm expr(fybMb);
    TSFClass* fyXmClass = FFileData->Class(ClassId::FyXm);
    // Source columns are found by name and written to this file's own fields as text; a column the
    // source lacks is skipped.
    const std::pair<const char*, TSFRowField*> copied[]
        = {{"Mc", fx.Mc}, {"Bds", fx.Bds}, {"SmFw", fx.SmFw}, {"Bh", fx.Bh}, {"JsJc", fx.JsJc}};
    // Depth first with an explicit stack; an item is re-derived once its children are there.
    struct TFrame {
        TSFRowItem* Source;
        TSFRowItem* Dest;
        // Index of the next child of Source to copy, which lets the walk resume after a subtree is
        // finished.
        int Next;
    };
    std::vector<TFrame> stack {{templateMb, fybMb, 0}};
    while (!stack.empty()) {
        TFrame& top = stack.back();
        if (top.Next >= top.Source->Count()) {
            // Dest is saved first because pop_back ends the life of the frame that top refers to.
            // For item A with children B and C the updates run B, C, A; the template itself is the
            // root and is not an item to update.
            TSFRowItem* done = top.Dest;
            stack.pop_back();
            if (done != fybMb)
                expr.UpdateRowExpr(done, nullptr);
            continue;
        }
        TSFRowItem* source = top.Source->GetChildren(top.Next++);
        // Tested by class name, whereas rows of this file are tested with IsOf.
        if (source->SFClassDef()->DefName() != QLatin1String("FyXm"))
            continue;
        TSFRowItem* item = top.Dest->Add(fyXmClass);
        if (!item)
            continue;
        PostEdit(item, [&] {
            for (const auto& [name, field] : copied)
                if (TSFRowField* from = source->GetFieldByName(QString::fromLatin1(name)))
                    item->SetPropAsString(field, source->GetPropAsString(from));
        });
        // May reallocate the stack and leave top dangling, so nothing may use top after this.
        stack.push_back({source, item, 0});
    }
    if (!FFileData->DataIniting)
        FFileData->AfterLoadDataBlock(fybMb);
}

// Copies only SmFw, matching direct children by exact name, and adds or deletes no rows. An item
// without a match keeps its value, and nested items are not visited.
void TbizFyb::LoadSmFwFromTemplate(TSFRowItem* fybMb, TSFRowItem* templateMb)
{
    if (!IsOf(FFileData, fybMb, ClassId::FyMbb) || !templateMb)
        return;
    TBizRun run(FFileData);
    const file_schema::TFyXmFields& fx = FFileData->Fields().FyXm;
    for (int i = 0; i < fybMb->Count(); ++i) {
        TSFRowItem* item = fybMb->GetChildren(i);
        if (!IsOf(FFileData, item, ClassId::FyXm))
            continue;
        TSFRowItem* match = nullptr;
        // Stops at the first row with the same name, so later duplicates in the library template
        // have no effect.
        for (int j = 0; j < templateMb->Count() && !match; ++j) {
            TSFRowItem* candidate = templateMb->GetChildren(j);
            TSFRowField* mc = candidate->GetFieldByName(QStringLiteral("Mc"));
            if (mc && candidate->GetPropAsString(mc) == item->GetPropAsString(fx.Mc))
                match = candidate;
        }
        if (TSFRowField* smFw = match ? match->GetFieldByName(QStringLiteral("SmFw")) : nullptr)
            SetTextIfChanged(item, fx.SmFw, match->GetPropAsString(smFw));
    }
}
