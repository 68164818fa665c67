// The rules of the project's resource table.
#include "uGljDataImp.h"

#include "uBizDataRegistry.h"
#include "uCommaText.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"
#include "uGljBuilder.h"
#include "uIniFile.h"
#include "uListHelpers.h"
#include "uNumberText.h"
#include "uRowFieldByName.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"
#include "uUserDataHandle.h"

#include <QFileInfo>
#include <QSet>

using RulesFileClass = file_schema::ClassId;

namespace {

// A rate of 0 or -100 percent leaves a price as it is (dividing by 1 + -100/100 would be by 0).
bool RulesAppliesRate(double rate)
{
    // Other rates count, negative ones too: at -20 a price is divided by 1 - 0.2 = 0.8.
    return rate != 0 && rate != -100;
}

// These texts are matched against data as well as written to it. The first two become the names of
// the category rows, the next three are compared with the unit and name of a cost item, and the
// last two are keys in the price file. A changed character stops the match without an error.
const QString kRulesFirstClassCosts = QStringLiteral("一类费用");
const QString kRulesSecondClassCosts = QStringLiteral("二类费用");
const QString kRulesYuan = QStringLiteral("元");
const QString kRulesFuelAndPower = QStringLiteral("燃料动力费");
const QString kRulesLabour = QStringLiteral("人工");
const QString kRulesIniPrice = QStringLiteral("单价");
const QString kRulesIniUnit = QStringLiteral("单位");

// A row put in edit for a few writes and posted; the edit is cancelled when a write fails.
template <class F> void RulesEditAndPost(TSFDataSet& ds, TSFRowItem* row, const F& write)
{
    ds.Edit(row);
    // Post stands inside the try too, so a refused post also ends the edit before the exception
    // goes on to the caller.
    try {
        write();
        ds.Post();
    } catch (...) {
        ds.CancelEdit();
        throw;
    }
}

} // namespace

// The handlers set here hold a plain pointer to this object or to fields of the file's schema, so
// they may run only while this object and the file data live.
TGljDataImp::TGljDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    const file_schema::TFields& fs = FFileData.Fields();
    TSFClass* glj = FFileData.Class(RulesFileClass::Glj);
    // The project's bookkeeping of posted rows runs around this handler (see HookRowPosts).
    glj->BeforePost = [this](TSFRowItem* row, TSFPostStatus) { BeforePost(row); };
    glj->OnCanHaveKey = [](TSFRowItem*) { return true; };

    TSFRowField* mc = fs.Glj.Mc;
    TSFRowField* gg = fs.Glj.Gg;
    // The two fields are captured by value because the locals are gone when the handler runs.
    // Trimming drops the joining space when either the name or the model is empty.
    fs.Glj.McGg->OnCalcField = [mc, gg](TSFRowItem* row, TSFRowField*) {
        return TSVariant((row->GetPropAsString(mc) + u' ' + row->GetPropAsString(gg)).trimmed());
    };
    fs.Glj.Csj->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcCsj(row)); };
    fs.Glj.HsDj->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcHsDj(row)); };
    fs.Glj.IsZyCl->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcIsZyCl(row)); };
    fs.Glj.NeedJpFx->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcNeedJpFx(row)); };
    fs.Glj.Bh20->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcBh20(row)); };
}

// Runs in three steps whose order matters: the refusal comes before any write, and the coefficient
// is settled before the price is computed from the row.
void TGljDataImp::BeforePost(TSFRowItem* row)
{
    const file_schema::TFields& fs = FFileData.Fields();
    // A resource's code is the key its lines and summary rows reach it by: without one, every
    // figure that uses it would fall to nothing. Refused as a code another resource holds is.
    TSFDataSet& ds = FFileData.sdFile();
    // Only a changed code is tested, and a code of blanks counts as empty. A resource that nothing
    // refers to yet may be posted without a code.
    if (row->GetPropChanged(fs.Glj.Bh) && row->GetPropAsString(fs.Glj.Bh).trimmed().isEmpty()
        && ds.HaveRefer(row))
        throw SSException(QStringLiteral("工料机[%1]已被使用，编号不能为空！").arg(ds.NamedObjs().KeyOf(row)),
            sfpKeyViolation);
    // A coefficient of 0 is stored as 1, so the price computed below never starts from a row that
    // holds 0 here.
    if (row->GetPropAsFloat(fs.Glj.TxZlXs) == 0)
        row->SetPropAsFloat(fs.Glj.TxZlXs, 1);
    // A change in one of these five fields makes the stored price out of date. One calculation
    // covers them all, hence the break. When none of them changed, Dj stays as it is, including a
    // value written to it directly.
    for (TSFRowField* field : {fs.Glj.SrDj, fs.Glj.TxZlXs, fs.Glj.DjSrKind, fs.Glj.Fdl, fs.Glj.Zsl}) {
        if (row->GetPropChanged(field)) {
            row->SetPropAsFloat(fs.Glj.Dj, CalcGljJg(FFileData, row, row->GetPropAsFloat(fs.Glj.SrDj)));
            break;
        }
    }
}

// ---- calculated fields

int TGljDataImp::PriceDigits(TSFRowItem* gljRow)
{
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* group = FFileData.QtGc();
    // The clamp keeps the digits within 0 to 15: a setting of 20 gives 15, and -1 gives 0. Callers
    // cast the result to uint16_t, where -1 would turn into 65535.
    if (group && !IsGljMarked(FFileData, gljRow) && group->GetPropAsBoolean(fs.QtGc.TruncGljDj))
        return std::clamp(group->GetPropAsInteger(fs.QtGc.TruncGljDjDigit), 0, 15);
    return 2;
}

// Takes the tax out of the entered price. With SrDj 113 and Zsl 13 the result is 113 / 1.13 = 100.
// Without a rate that applies, the entered price comes back unrounded.
double TGljDataImp::CalcCsj(TSFRowItem* gljRow)
{
    const file_schema::TFields& fs = FFileData.Fields();
    const double srDj = gljRow->GetPropAsFloat(fs.Glj.SrDj);
    const double zsl = gljRow->GetPropAsFloat(fs.Glj.Zsl);
    if (!RulesAppliesRate(zsl))
        return srDj;
    return FloatRound(uint16_t(PriceDigits(gljRow)), srDj / (1 + zsl / 100));
}

// Starts from the stored price Dj, not the entered one, first takes out the Fdl rate and then adds
// the tax. With Dj 100, Fdl 25 and Zsl 13 under VAT: 100 / 1.25 = 80, then 80 * 1.13 = 90.40.
double TGljDataImp::CalcHsDj(TSFRowItem* gljRow)
{
    const file_schema::TFields& fs = FFileData.Fields();
    double value = gljRow->GetPropAsFloat(fs.Glj.Dj);
    if (value == 0)
        return 0;
    const double fdl = gljRow->GetPropAsFloat(fs.Glj.Fdl);
    if (RulesAppliesRate(fdl))
        value /= 1 + fdl / 100;
    const double zsl = gljRow->GetPropAsFloat(fs.Glj.Zsl);
    // Rounding belongs to the tax step alone. Under another calculation method, or with a tax rate
    // of 0 or -100, the quotient from the step above is returned with all its decimals.
    if (FFileData.JsFs() == int(TJsKind::jskVAT) && RulesAppliesRate(zsl))
        value = FloatRound(uint16_t(PriceDigits(gljRow)), value * (1 + zsl / 100));
    return value;
}

bool TGljDataImp::CalcIsZyCl(TSFRowItem* gljRow)
{
    const file_schema::TFields& fs = FFileData.Fields();
    const int kind = gljRow->GetPropAsInteger(fs.Glj.Kind);
    // These two kinds qualify whatever their marks say; for other kinds a single one of the four
    // marks below is enough.
    if (kind == int(dgkZc) || kind == int(dgkSb))
        return true;
    const TGljMarks marks = TGljMarks::FromBits(uint32_t(gljRow->GetPropAsInteger(fs.Glj.GljMark)));
    return marks.Contains(gmZbCl) || marks.Contains(gmCalMm) || marks.Contains(gmZyCl) || marks.Contains(gmZbJx);
}

bool TGljDataImp::CalcNeedJpFx(TSFRowItem* gljRow)
{
    const file_schema::TFields& fs = FFileData.Fields();
    const int jpFx = gljRow->GetPropAsInteger(fs.Glj.JpFx);
    // The resource's own setting wins over the group's. 0 means it has none, and a non-zero value
    // other than gjtYes is a no. Without a group the answer is no as well.
    if (jpFx != 0)
        return jpFx == int(TGljJpFxType::gjtYes);
    TSFRowItem* group = FFileData.QtGc();
    return group && group->GetPropAsBoolean(fs.QtGc.JpFx);
}

// An unmarked resource has no such code. In a file of work kind fwkTb the code is the one stored
// in ZbBh; in other kinds it is built from the resource's own codes and category.
QString TGljDataImp::CalcBh20(TSFRowItem* gljRow)
{
    if (!IsGljMarked(FFileData, gljRow))
        return {};
    const file_schema::TFields& fs = FFileData.Fields();
    if (FFileData.WorkKind() == fwkTb) {
        QString zbBh = gljRow->GetPropAsString(fs.Glj.ZbBh);
        TSFRowItem* parent = gljRow->SFParent();
        // A row without its own code borrows its parent's, one level up only. The class test keeps
        // out parents that are not resources.
        if (zbBh.isEmpty() && parent && parent->SFClassDef() == gljRow->SFClassDef())
            zbBh = parent->GetPropAsString(fs.Glj.ZbBh);
        return zbBh;
    }
    return BuildZbClKey(FFileData, gljRow->GetPropAsString(fs.Glj.Bh), gljRow->GetPropAsString(fs.Glj.SysGljBh),
        gljRow->GetPropAsString(fs.Glj.GljFl));
}

// ---- IGljDataImp

QString TGljDataImp::GetNexBcGljSeq(const QString& startBh)
{
    // A start code of more than three characters gives its first three as the prefix; a shorter
    // one, or one of exactly three, falls back to _BC. The prefix only selects the codes to look
    // at and is cut off the result again.
    const QString prefix = startBh.size() > 3 ? startBh.left(3) : QStringLiteral("_BC");
    TSFRowItem* root = FFileData.GljRoot();
    TSFClass* glj = FFileData.Class(RulesFileClass::Glj);
    TSFRowField* bhField = FFileData.Fields().Glj.Bh;
    QSet<QString> taken;
    QString largest;
    // Variants of the start code (its code followed by ".") are not candidates.
    const QString startVariants = startBh + u'.';
    // Resource rows are looked at, not walked into: variants below a resource do not count.
    std::vector<TSFRowItem*> stack;
    if (root)
        stack.push_back(root);
    while (!stack.empty()) {
        TSFRowItem* row = stack.back();
        stack.pop_back();
        for (int i = row->Count() - 1; i >= 0; --i) {
            TSFRowItem* child = row->GetChildren(i);
            if (child->SFClassDef() != glj) {
                stack.push_back(child);
                continue;
            }
            const QString bh = child->GetPropAsString(bhField);
            if (!bh.startsWith(prefix) || taken.contains(bh))
                continue;
            // The code is noted before the variant test, so a variant's code still counts as taken
            // when the next number is sought, though it can't be the largest.
            taken.insert(bh);
            if (!startBh.isEmpty() && bh.startsWith(startVariants))
                continue;
            // Codes are compared as text, which follows the number order where the digits have
            // equal width: _BC0010 is above _BC0009.
            if (largest.isEmpty() || QString::compare(bh, largest, Qt::CaseSensitive) > 0)
                largest = bh;
        }
    }
    // Reached when there is no resource root or no candidate with the prefix.
    if (largest.isEmpty())
        return QStringLiteral("0001");
    // The search for the next code is given the codes collected above, so that it can pass over
    // those in use. A next code of _BC0004 is returned as 0004.
    const QString next = GetNextSerialText(largest, [&taken](const QString& code) { return taken.contains(code); }, 0, 1);
    return next.startsWith(prefix) ? next.mid(prefix.size()) : next;
}

// Two tests must both hold: the new code has to be related to the old one in form, and it has to
// exist in the project or in the system library.
bool TGljDataImp::IsMatchedGljBh(const QString& gljBh, const QString& newGljBh)
{
    if (FFileData.DeGf() != jgk16De)
        return false;
    // The new code must be strictly longer, as R001.1 is for R001. Two equal codes therefore don't
    // pass here.
    const bool extends = gljBh.size() < newGljBh.size() && newGljBh.startsWith(gljBh);
    // Codes of equal length match on their first eight characters if they are longer than that:
    // 010101001 and 010101002 share 01010100. With eight characters or fewer this test fails even
    // for equal codes.
    const bool sameStem = gljBh.size() == newGljBh.size() && gljBh.size() > 8 && gljBh.left(8) == newGljBh.left(8);
    if (!extends && !sameStem)
        return false;
    if (FFileData.sdFile().FindObject(newGljBh, true))
        return true;
    std::shared_ptr<TSysDataHandler> lib = FFileData.SysDeData();
    return lib && lib->FindRow(newGljBh);
}

// Builds one entry per resource in the form name model(unit) and joins them as comma text. A code
// that finds no row is listed as it stands, so the reader still sees it.
QString TGljDataImp::GetGljMcListStr(const QStringList& gljBhs)
{
    std::shared_ptr<TSysDataHandler> deLib = FFileData.SysDeData();
    std::shared_ptr<TSysDataHandler> de2kLib;
    // The second library is accepted as a source only when the project's own library is the one
    // the service returns as its 2016 data.
    if (const ISysServicePtr& service = FFileData.SysService(); service && deLib && deLib == service->GetDe16Data())
        de2kLib = service->GetDe2KData();
    std::shared_ptr<TUserDataHandler> user = FFileData.UserData();
    const auto isLibResource = [](const std::shared_ptr<TSysDataHandler>& lib, TSFRowItem* row) {
        return lib && lib->HasSchema() && lib->Owns(row) && lib->IsClass(row, sys_schema::ClassId::Glj);
    };
    QStringList list;
    for (const QString& bh : gljBhs) {
        TSFRowItem* row = FFileData.FindGljRow(bh);
        if (!row) {
            list.append(bh);
            continue;
        }
        // The row may come from the project, a system library or the user's data, and must be a
        // resource there, or a DeFx row in the user's data. Other rows are left out without an
        // entry.
        const bool known = (row->SFOwner() == &FFileData.sdFile() && row->SFClassDef() == FFileData.Class(RulesFileClass::Glj))
            || isLibResource(deLib, row) || isLibResource(de2kLib, row)
            || (user && row->SFOwner() == &user->sdUser()
                && (user->IsClass(row, user_schema::ClassId::Glj) || user->IsClass(row, user_schema::ClassId::DeFx)));
        if (!known)
            continue;
        // Fields are read by name because the row can belong to data sets with different schemas,
        // where the project's field objects would not fit.
        QString name = row_field::Text(row, QStringLiteral("Mc"));
        const QString gg = row_field::Text(row, QStringLiteral("Gg"));
        if (!gg.isEmpty())
            name += u' ' + gg;
        const QString entry = QStringLiteral("%1(%2)").arg(name, row_field::Text(row, QStringLiteral("Dw")));
        // Resources with different codes but the same name, model and unit share one entry.
        if (!list.contains(entry))
            list.append(entry);
    }
    return CommaText(list);
}

// Fills the machine's analysis in two stages: rows are created from the cost items first, then the
// second-class ones get their prices. Without a row, a data service or cost items, nothing is
// added.
void TGljDataImp::LoadJxFxData(TSFRowItem* jxGljRow)
{
    const ISysServicePtr& service = FFileData.SysService();
    std::shared_ptr<IJxDataService> jxData = service ? service->GetJxDataService() : nullptr;
    if (!jxGljRow || !jxData)
        return;
    const file_schema::TFields& fs = FFileData.Fields();
    const QList<TJxCostItem> costs = jxData->JxCostItems(jxGljRow->GetPropAsString(fs.Glj.OrigBh));
    if (costs.isEmpty())
        return;
    TSFRowItem* analysis = jxGljRow->GetAggObj(fs.Glj.JxFx);
    if (!analysis)
        return;
    TSFDataSet& ds = FFileData.sdFile();
    const bool glQd = IsGlQdFile(FFileData);
    TSFClass* kindClass = FFileData.Class(RulesFileClass::JxFxKind);
    TSFClass* itemClass = FFileData.Class(RulesFileClass::JxFx);
    const auto category = [&](const QString& mc) {
        TSFRowItem* row = analysis->Add(kindClass);
        RulesEditAndPost(ds, row, [&] {
            row->SetPropAsString(fs.JxFxKind.Mc, mc);
            row->SetPropAsBoolean(fs.JxFxKind.Selected, glQd);
        });
        return row;
    };
    TSFRowItem* first = category(kRulesFirstClassCosts);
    TSFRowItem* second = category(kRulesSecondClassCosts);
    QList<TSFRowItem*> secondItems;
    for (const TJxCostItem& cost : costs) {
        // The unit decides the category and the meaning of Sl. In yuan it is an amount: 12.5 gives
        // price 12.5, quantity 1 and total 12.5. In another unit it is a quantity: 30 kg gives
        // quantity 30, with price and total 0 until the pricing below.
        const bool inYuan = cost.Dw == kRulesYuan;
        TSFRowItem* item = (inYuan ? first : second)->Add(itemClass);
        RulesEditAndPost(ds, item, [&] {
            double dj = 0;
            double hl = 0;
            if (inYuan) {
                dj = cost.Sl;
                hl = 1;
                item->SetPropAsBoolean(fs.JxFx.Selected, glQd && cost.Mc != kRulesFuelAndPower);
            } else {
                hl = cost.Sl;
                item->SetPropAsBoolean(fs.JxFx.Selected, cost.Mc != kRulesLabour);
            }
            item->SetPropAsFloat(fs.JxFx.Dj, dj);
            item->SetPropAsFloat(fs.JxFx.Hl, hl);
            item->SetPropAsString(fs.JxFx.Mc, cost.Mc);
            item->SetPropAsString(fs.JxFx.Dw, cost.Dw);
            item->SetPropAsFloat(fs.JxFx.Hj, dj * hl);
            item->SetPropAsString(fs.JxFx.EName, cost.FyYsMc);
        });
        if (!inYuan)
            secondItems.append(item);
    }
    // Both calls overwrite price and total, so the later one decides. An item the second call
    // finds no match for keeps what the first one left.
    PriceFromJxFxIni(jxGljRow, secondItems);
    PriceFromJxFxFy(secondItems);
}

void TGljDataImp::PriceFromJxFxIni(TSFRowItem* gljRow, const QList<TSFRowItem*>& items)
{
    const ISysServicePtr& service = FFileData.SysService();
    std::shared_ptr<IPathService> paths = service ? service->GetPathService() : nullptr;
    std::shared_ptr<IPath> dataPath = paths ? paths->AppDataPath() : nullptr;
    if (items.isEmpty() || !dataPath)
        return;
    const QString fileName = dataPath->FileName(JxFxIniName());
    if (!QFileInfo(fileName).isFile())
        return;
    TIniFile ini;
    try {
        ini = TIniFile::Load(fileName);
    } catch (const std::exception&) {
        // An unreadable or oversized price file prices nothing; the items keep their prices.
        return;
    }
    // The service needs no null test here, since without one dataPath is null and the method has
    // already returned.
    std::shared_ptr<IUnitConverter> units = service->GetUnitConverter();
    const file_schema::TFields& fs = FFileData.Fields();
    TSFDataSet& ds = FFileData.sdFile();
    for (TSFRowItem* item : items) {
        const QString mc = item->GetPropAsString(fs.JxFx.Mc);
        double price = 0;
        // A missing, unreadable or infinite price becomes 0, and 0 means the file has no price for
        // this item, which then stays as it is.
        if (!platform::TryTextToFloat(ini.Value(mc, kRulesIniPrice), price) || !std::isfinite(price))
            price = 0;
        if (price == 0)
            continue;
        const QString dw = item->GetPropAsString(fs.JxFx.Dw);
        // A price without a unit is taken to be per the item's own unit.
        const QString unit = ini.Value(mc, kRulesIniUnit, dw);
        // The converter answers how many of the item's unit make one unit of the price, so a
        // price per that unit divides by it (5 per L is 5 / 0.85 per kg).
        double factor = 1.0;
        // When no conversion is possible, or the factor is 0 or not finite, the price is used
        // unconverted.
        if (units && units->CanConvert(gljRow, unit, dw, factor) && std::isfinite(factor) && factor != 0)
            price /= factor;
        if (price == 0)
            continue;
        // The total is stored, not calculated on reading, so it has to be written along with the
        // price: 6 at a quantity of 30 gives 180.
        RulesEditAndPost(ds, item, [&] {
            item->SetPropAsFloat(fs.JxFx.Dj, price);
            item->SetPropAsFloat(fs.JxFx.Hj, price * item->GetPropAsFloat(fs.JxFx.Hl));
        });
    }
}

// Looks up each item in the group's price table by name and unit together. Units are compared as
// text and not converted, so a price per L doesn't reach an item in kg.
void TGljDataImp::PriceFromJxFxFy(const QList<TSFRowItem*>& items)
{
    TSFRowItem* group = FFileData.QtGc();
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* table = group ? group->QueryAggObj(fs.QtGc.JxFxFy) : nullptr;
    if (!table || items.isEmpty())
        return;
    TSFDataSet& ds = FFileData.sdFile();
    TSFClass* priceClass = FFileData.Class(RulesFileClass::JxFxFy);
    for (TSFRowItem* item : items) {
        const QString mc = item->GetPropAsString(fs.JxFx.Mc);
        const QString dw = item->GetPropAsString(fs.JxFx.Dw);
        for (int i = 0; i < table->Count(); ++i) {
            TSFRowItem* price = table->GetChildren(i);
            if (price->SFClassDef() != priceClass || price->GetPropAsString(fs.JxFxFy.Mc) != mc
                || price->GetPropAsString(fs.JxFxFy.Dw) != dw)
                continue;
            // Unlike in the price file, a 0 counts as a price here: a matching row with 0 sets the
            // item's price and total to 0.
            const double dj = price->GetPropAsFloat(fs.JxFxFy.Dj);
            const QString eName = price->GetPropAsString(fs.JxFxFy.EName);
            RulesEditAndPost(ds, item, [&] {
                item->SetPropAsFloat(fs.JxFx.Dj, dj);
                item->SetPropAsFloat(fs.JxFx.Hj, dj * item->GetPropAsFloat(fs.JxFx.Hl));
                item->SetPropAsString(fs.JxFx.EName, eName);
            });
            // The first matching row wins; later duplicates in the table are ignored.
            break;
        }
    }
}

// Returns the Guid of the category with exactly this name and adds the category when there is
// none, so a repeated call with the same name gets the same Guid. The result is empty only if the
// list can't be had or the found row holds no Guid.
QString TGljDataImp::ForceGljGsLbGuid(const QString& gljGsLb)
{
    TSFRowItem* group = FFileData.QtGc();
    const file_schema::TFields& fs = FFileData.Fields();
    TSFRowItem* list = group ? group->GetAggObj(fs.QtGc.GljGsLb) : nullptr;
    if (!list)
        return {};
    TSFClass* lbClass = FFileData.Class(RulesFileClass::GljGsLb);
    for (int i = 0; i < list->Count(); ++i) {
        TSFRowItem* row = list->GetChildren(i);
        if (row->SFClassDef() == lbClass && row->GetPropAsString(fs.GljGsLb.Mc) == gljGsLb)
            return row->GetPropAsString(fs.GljGsLb.Guid);
    }
    TSFRowItem* row = list->Add(lbClass);
    const QString guid = TGljBuilder::BuildNewSimpleGuid();
    // Guid and name go in with one post, so the category isn't posted with only one of them.
    RulesEditAndPost(FFileData.sdFile(), row, [&] {
        row->SetPropAsString(fs.GljGsLb.Guid, guid);
        row->SetPropAsString(fs.GljGsLb.Mc, gljGsLb);
    });
    return guid;
}

namespace biz_data {

// One function serves both directions, so the slot that is filled and the slot that is cleared
// stay the same. What is registered is a factory: each call of it makes a new object bound to the
// file data it is given.
void RegisterGljDataImps(TFileDataImpRegistry& registry, bool install)
{
    if (!install) {
        registry.UnRegister(TFileDataSlot::Glj);
        return;
    }
    registry.Register<TFileDataSlot::Glj>(
        [](TFileDataHandler& fileData) { return std::make_shared<TGljDataImp>(fileData); });
}

} // namespace biz_data
