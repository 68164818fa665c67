// The resource summary: owner supply (甲供) up and down the levels, settlement values and their
// price difference, queued recalculation and the material attribution store.
#include "uGljHzDataImp.h"

#include "uFileDataHelper.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"
#include "uGljGsLbData.h"
#include "uOther.h"
#include "uRowFieldByName.h"
#include "uSFDataSet.h"

#include <QHash>
#include <algorithm>

using file_schema::ClassId;

namespace gljhz_jg {

// The settlement fields whose change asks for a new price difference.
const char16_t* const JcFieldNames[] = {u"IsTc", u"Hz_SrZbj", u"Hz_ZbqSl", u"Hz_Ss_SrJsj", u"Hz_SsZsl", u"Hz_SrJsj",
    u"Hz_JsZsl", u"Hz_FxXs"};

// Depth-first search that descends through categories but never into a summary row, so the first
// match in tree order wins when a code occurs twice. A null node yields null.
TSFRowItem* FirstHzOfBh(TFileDataHandler& fd, TSFRowItem* node, const QString& bh)
{
    const auto& h = fd.Fields().GljHz;
    for (int i = 0; node && i < node->Count(); ++i) {
        TSFRowItem* child = node->GetChildren(i);
        if (child->SFClassDef() == fd.Class(ClassId::GljHz)) {
            if (child->GetPropAsString(h.Bh) == bh)
                return child;
            continue;
        }
        if (TSFRowItem* found = FirstHzOfBh(fd, child, bh))
            return found;
    }
    return nullptr;
}

// Maps a caller's QVariant to the row value type. Unsigned types go through the signed
// conversions, and a type without a case of its own, an invalid QVariant included, is stored as
// text.
TSVariant ToValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return TSVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
        return TSVariant(value.toInt());
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return TSVariant(int64_t(value.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return TSVariant(value.toDouble());
    default:
        return TSVariant(value.toString());
    }
}

} // namespace gljhz_jg

using namespace gljhz_jg;

// ---- the levels of owner supply

TSFRowItem* TGljHzDataImp::UpRowOf(TSFRowItem* gljHz)
{
    TFileDataHandler& fd = FFileData;
    TSFRowItem* owner = OwnerOf(gljHz);
    TSFRowItem* parent = owner ? owner->SFParent() : nullptr;
    if (!parent)
        return nullptr;
    TSFRowItem* list = nullptr;
    // The level comes from the owner's parent, and the row there is found by its code, not through
    // the stored UpLevelGljHz link. A parent of another file type leaves the list null, which ends
    // the upward walks built on this method.
    switch (TdmlFileData::RowToFileType(parent)) {
    case fotDxGc:
        list = parent->QueryAggObj(fd.Fields().DxGc.GljHz);
        break;
    // Only the group of this very project counts; a group row that is not fd.QtGc() gives no upper
    // row.
    case fotQtGc:
        if (parent == fd.QtGc())
            list = parent->QueryAggObj(fd.Fields().QtGc.GljHz);
        break;
    default:
        break;
    }
    return list ? FirstHzOfBh(fd, list, gljHz->GetPropAsString(fd.Fields().GljHz.Bh)) : nullptr;
}

void TGljHzDataImp::HandleAsPartJgl(TSFRowItem* gljHz, double quantity)
{
    if (!IsHzRow(gljHz))
        return;
    const auto& h = FFileData.Fields().GljHz;
    // Read ahead of SetJg, because the level above moves by the difference between the new and the
    // old Jgl2.
    const double before = gljHz->GetPropAsFloat(h.Jgl2);
    SetJg(gljHz, int(ajkPart), quantity);
    // The upper row takes the change, not the quantity itself, so the shares of its other
    // referrers survive. If this row goes from 10 to 25 and the upper one holds 40, that one
    // becomes 55, and its own change of 15 travels on until UpRowOf returns null.
    if (TSFRowItem* up = UpRowOf(gljHz))
        HandleAsPartJgl(up, up->GetPropAsFloat(h.Jgl2) + (quantity - before));
}

void TGljHzDataImp::SetAsAllJg(TSFRowItem* gljHz)
{
    if (!IsHzRow(gljHz))
        return;
    const auto& h = FFileData.Fields().GljHz;
    const double sl = gljHz->GetPropAsFloat(h.Sl);
    // The part of the total not yet supplied, taken before SetJg: with a total of 100 and 30
    // already supplied, 70 is passed upwards.
    const double delta = sl - gljHz->GetPropAsFloat(h.Jgl2);
    SetJg(gljHz, int(ajkAll), sl);
    // The two tests are independent, so a row that passes both is carried up and down.
    if (OwnerIsDwOrDxGc(gljHz))
        SetParentHzRow(gljHz, delta);
    if (OwnerIsGroupOrDxGc(gljHz))
        SetChildrenAllJg(gljHz);
}

void TGljHzDataImp::SetParentHzRow(TSFRowItem* gljHz, double delta)
{
    const auto& h = FFileData.Fields().GljHz;
    TSFRowItem* up = UpRowOf(gljHz);
    // The row found by code must also be the one this row is linked to. Otherwise its total does
    // not rest on this link, and it is left alone.
    if (!up || gljHz->GetLookupKey(h.UpLevelGljHz) != up->GetKey())
        return;
    const std::vector<TSFRowItem*> referrers = HzReferrersOf(up);
    // An upper row fed by other rows too cannot be called fully supplied on the strength of this
    // one, so it is marked as part and raised by the delta. With no other referrer it becomes
    // fully supplied itself.
    const bool others = std::any_of(referrers.begin(), referrers.end(), [gljHz](TSFRowItem* r) { return r != gljHz; });
    if (others) {
        HandleAsPartJgl(up, up->GetPropAsFloat(h.Jgl2) + delta);
        return;
    }
    const double upSl = up->GetPropAsFloat(h.Sl);
    // The next step up needs the upper row's own missing quantity, which can differ from the delta
    // handed in, and it must be computed before SetJg.
    const double upDelta = upSl - up->GetPropAsFloat(h.Jgl2);
    SetJg(up, int(ajkAll), upSl);
    if (TdmlFileData::RowToFileType(OwnerOf(up)) == fotDxGc)
        SetParentHzRow(up, upDelta);
}

// Marks every summary row below as fully supplied, each with its own total. Nothing is divided
// here, so the order of the referrers does not matter.
void TGljHzDataImp::SetChildrenAllJg(TSFRowItem* gljHz)
{
    const auto& h = FFileData.Fields().GljHz;
    for (TSFRowItem* lower : HzReferrersOf(gljHz)) {
        SetJg(lower, int(ajkAll), lower->GetPropAsFloat(h.Sl));
        SetChildrenAllJg(lower);
    }
}

void TGljHzDataImp::DispachJgl(TSFRowItem* gljHzRow, double value)
{
    if (!IsHzRow(gljHzRow) || !OwnerIsGroupOrDxGc(gljHzRow))
        return;
    const auto& h = FFileData.Fields().GljHz;
    // Fills the lower rows in referrer order, each up to its total: 100 over totals of 60, 50 and
    // 30 gives 60, 40 and 0. Rows after the point where the quantity runs out are still written,
    // which replaces their earlier values. The row passed in is not written.
    double rest = value;
    for (TSFRowItem* lower : HzReferrersOf(gljHzRow)) {
        const double q = lower->GetPropAsFloat(h.Sl);
        if (rest > q) {
            DispachJgl(lower, q);
            SetJg(lower, int(ajkPart), q);
            rest -= q;
        } else {
            DispachJgl(lower, rest);
            // Demanding a positive rest keeps a row whose total is 0 from being marked as fully
            // supplied when nothing is left to hand out.
            if (rest > 0 && rest == q)
                SetJg(lower, int(ajkAll), rest);
            else
                SetJg(lower, int(ajkPart), rest);
            rest = 0;
        }
    }
}

void TGljHzDataImp::ResetParentAllJgl(TSFRowItem* gljHz)
{
    const auto& h = FFileData.Fields().GljHz;
    TSFRowItem* up = UpRowOf(gljHz);
    if (!up)
        return;
    double jgl = 0;
    double jgl2 = 0;
    for (TSFRowItem* r : HzReferrersOf(up)) {
        jgl += r->GetPropAsFloat(h.Jgl);
        jgl2 += r->GetPropAsFloat(h.Jgl2);
    }
    // Both quantity fields are summed over all referrers of the upper row and the larger sum
    // counts: sums of 80 and 100 give 100.
    const double d = std::max(jgl, jgl2);
    if (d != 0) {
        // The upper row counts as fully supplied only if this row is and the sum also covers the
        // upper total. With a total of 120, a sum of 100 stays a part.
        const bool all = gljHz->GetPropAsInteger(h.AllJg) == int(ajkAll) && d >= up->GetPropAsFloat(h.Sl);
        SetJg(up, all ? int(ajkAll) : int(ajkPart), d);
    } else {
        SetFieldValues(up, {{h.Jgl, TSVariant(d)}});
    }
    // Goes on only after the upper row is written, since its fresh quantities and mark feed the
    // sum one level higher.
    ResetParentAllJgl(up);
}

QString TGljHzDataImp::JglKeyOf(TFileDataHandler& fd, TSFRowItem* gljHz)
{
    // The fields belong to the file of the row, so fd must be the handler of that row's own file;
    // keys from two files can then be compared as text. An empty field keeps its place between the
    // separators.
    const auto& h = fd.Fields().GljHz;
    const TSFRowField* fields[] = {h.OrigBh, h.Kind, h.SbKind, h.Mc, h.Gg, h.Dw, h.TxZlXs, h.ZzClKind, h.SrDj, h.Bj,
        h.GljMark, h.Zsl, h.Fdl};
    QStringList parts;
    for (const TSFRowField* field : fields)
        parts << gljHz->GetPropAsString(const_cast<TSFRowField*>(field));
    return parts.join(u'_');
}

void TGljHzDataImp::CollectJglRows(TSFRowItem* node, TFileDataHandler& fd, bool any, std::vector<TSFRowItem*>& rows)
{
    const auto& h = fd.Fields().GljHz;
    for (int i = 0; node && i < node->Count(); ++i) {
        TSFRowItem* child = node->GetChildren(i);
        if (child->SFClassDef() == fd.Class(ClassId::GljHz)) {
            // With `any` false only rows that carry a supply mark or a quantity are taken, as
            // suits sources; targets are collected with `any` true, because they may have none
            // yet.
            if (any || child->GetPropAsInteger(h.AllJg) != 0 || child->GetPropAsFloat(h.Jgl) != 0)
                rows.push_back(child);
            continue;
        }
        CollectJglRows(child, fd, any, rows);
    }
}

void TGljHzDataImp::CopyGljJgl(TSFRowItem* gljHzRow, TSFRowItem* srcGljHzRow)
{
    TFileDataHandler* srcFd = TFileDataHandler::FileDataOfRow(srcGljHzRow);
    if (!srcGljHzRow || !gljHzRow || !srcFd)
        return;
    // Both arguments serve as roots of a walk: the summary rows below them take part, not the two
    // rows themselves.
    std::vector<TSFRowItem*> sources;
    CollectJglRows(srcGljHzRow, *srcFd, false, sources);
    std::vector<TSFRowItem*> targets;
    CollectJglRows(gljHzRow, FFileData, true, targets);
    if (sources.empty() || targets.empty())
        return;
    QHash<QString, TSFRowItem*> byKey;
    for (TSFRowItem* src : sources)
        byKey.insert(JglKeyOf(*srcFd, src), src); // the later row of a key wins
    const auto& sh = srcFd->Fields().GljHz;
    for (TSFRowItem* target : targets) {
        TSFRowItem* src = byKey.value(JglKeyOf(FFileData, target));
        if (!src)
            continue;
        // Mark and quantity are copied as they stand, without fitting them to the target's total.
        // A target without a matching key keeps what it has.
        SetJg(target, src->GetPropAsInteger(sh.AllJg), src->GetPropAsFloat(sh.Jgl));
        // Done for each target at once, so the levels above are summed again from the values just
        // copied.
        ResetParentAllJgl(target);
    }
}

// ---- settlement

void TGljHzDataImp::DispachJcVal(TSFRowItem* gljHzRow, const QStringList& fields, const QList<QVariant>& values)
{
    if (!IsHzRow(gljHzRow) || !OwnerIsGroupOrDxGc(gljHzRow))
        return;
    TSFClass* cls = FFileData.Class(ClassId::GljHz);
    for (TSFRowItem* lower : HzReferrersOf(gljHzRow)) {
        // Works from the lowest level upwards. The starting row is not written here; only its
        // referrers receive the values.
        DispachJcVal(lower, fields, values);
        TFieldValues list;
        // Names and values are paired by position. A surplus in either list is ignored, and so is
        // a name the class does not have.
        for (int i = 0; i < fields.size() && i < values.size(); ++i)
            if (TSFRowField* field = row_field::Field(cls, fields[i]))
                list.emplace_back(field, ToValue(values[i]));
        SetFieldValues(lower, list);
        RecalcJsJc(lower);
    }
}

void TGljHzDataImp::RecalcJsJc(TSFRowItem* gljHzRow)
{
    TFileDataHandler& fd = FFileData;
    if (!IsHzRow(gljHzRow) || fd.ModulesID() != 1 || fd.InUpdating)
        return;
    TSFClass* cls = fd.Class(ClassId::GljHz);
    auto field = [cls](const char16_t* name) { return row_field::Field(cls, QString::fromUtf16(name)); };
    bool changed = false;
    // One changed settlement field is enough; without any, the stored difference stays untouched.
    for (const char16_t* name : JcFieldNames)
        if (TSFRowField* f = field(name); f && gljHzRow->GetPropChanged(f)) {
            changed = true;
            break;
        }
    if (!changed)
        return;

    // Stays 0 for a row that does not qualify, has no price or lies within the band, so an
    // outdated difference is overwritten.
    double jsJc = 0;
    TSFRowField* isTc = field(u"IsTc");
    if (isTc && fd.IsHtRow(gljHzRow) && gljHzRow->GetPropAsBoolean(isTc)) {
        const auto& h = fd.Fields().GljHz;
        const auto& q = fd.Fields().QtGc;
        TSFRowItem* group = fd.QtGc();
        int digits = 0;
        if (group && group->GetPropAsBoolean(q.TruncGljDj)) {
            if (IsMarked(gljHzRow) && gljHzRow->GetPropAsInteger(h.ZbClKind) == 0)
                digits = fd.IsCalcMode1() ? GetZbGljDjDigit(fd) : 2;
            else
                digits = group->GetPropAsInteger(q.TruncGljDjDigit);
        }
        const int bs = fd.BsState();
        const bool early = bs == 0 || bs == 1 || bs == 4;
        // The choice flips during a conversion: states 0, 1 and 4 read Hz_Jsj0 then and Hz_Ss_Jsj
        // otherwise, while the remaining states do the reverse.
        const bool useJsj0 = fd.InConverting ? early : !early;
        auto value = [&](const char16_t* name) {
            TSFRowField* f = field(name);
            return f ? gljHzRow->GetPropAsFloat(f) : 0.0;
        };
        double p = value(useJsj0 ? u"Hz_Jsj0" : u"Hz_Ss_Jsj");
        double b = value(u"Hz_Zbj0");
        // Zero digits means no rounding at all, not rounding to whole numbers. Base and price are
        // rounded alike before they are compared.
        if (digits > 0) {
            b = FloatRound(digits, b);
            p = FloatRound(digits, p);
        }
        // Hz_FxXs is a percentage around the base price. Base 200 with 5 gives a band from 190 to
        // 210: a price of 225 stores 15, 180 stores -10 and 205 stores 0.
        const double e = b * value(u"Hz_FxXs") * 0.01;
        const double low = b - e;
        const double high = b + e;
        // Every difference outside the band is stored as computed, 0.001 included.
        if (p != 0 && (p < low || p > high))
            jsJc = p > high ? p - high : p - low;
    }
    TSFRowField* target = fd.Fields().GljHz.JsJc;
    TSFDataSet& ds = fd.sdFile();
    // A row already under edit gets the value inside that edit, which stays open for whoever began
    // it.
    if (ds.EditingObj() == gljHzRow) {
        if (gljHzRow->GetPropAsFloat(target) != jsJc)
            gljHzRow->SetPropAsFloat(target, jsJc);
    } else {
        SetFieldValues(gljHzRow, {{target, TSVariant(jsJc)}});
    }
}

// ---- queued recalculation

void TGljHzDataImp::RecalcSl(TSFRowItem* gljHzRow)
{
    if (!gljHzRow)
        return;
    const std::vector<TSFRowItem*> referrers = ReferrersOf(gljHzRow);
    // Only rows at the end of the referrer chains are queued; a row that others refer to merely
    // passes the request on.
    if (referrers.empty()) {
        if (TSFDataSet* ds = gljHzRow->SFOwner())
            ds->Tasks().PostCalc(gljHzRow, ctcDefault, 0, false);
        return;
    }
    for (TSFRowItem* r : referrers)
        RecalcSl(r);
}

// ---- material attributions

void TGljHzDataImp::SaveGsLbRow(TSFRowItem* gljHz, int& count)
{
    TFileDataHandler& fd = FFileData;
    TSFRowItem* owner = OwnerOf(gljHz);
    // Attributions are recorded per bill, so a row of a higher level is followed down its
    // referrers until a row owned by a bill is reached.
    if (TdmlFileData::RowToFileType(owner) != fotQd) {
        for (TSFRowItem* lower : HzReferrersOf(gljHz))
            SaveGsLbRow(lower, count);
        return;
    }
    const auto& h = fd.Fields().GljHz;
    const auto& qf = fd.Fields().Qd;
    const QString qdBh = owner->GetPropAsString(qf.OrigBh).trimmed();
    const QString qdMc = owner->GetPropAsString(qf.Mc).trimmed();
    // A bill without a name needs a code that is neither blank nor accepted by IsBcQdBh. A name
    // alone is enough. Trimming serves this test only; the store receives the texts as they are.
    if ((qdBh.isEmpty() || IsBcQdBh(fd, qdBh)) && qdMc.isEmpty())
        return;
    std::shared_ptr<TdmGljGsLbData> store = fd.SysService() ? fd.SysService()->GetGljGsLbData() : nullptr;
    if (!store)
        return;
    bool changed = false;
    store->GljGsLbFindOrAdd(gljHz->GetPropAsString(h.GsLbMc), gljHz->GetPropAsString(h.OrigBh),
        gljHz->GetPropAsString(h.Mc), gljHz->GetPropAsString(h.Dw), owner->GetPropAsString(qf.OrigBh),
        owner->GetPropAsString(qf.Mc), owner->GetPropAsString(qf.Dw), changed);
    // Counts the entries the store reports as changed, so one starting row can add several or
    // none.
    if (changed)
        ++count;
}

int TGljHzDataImp::SaveToSysGljGsLbData(const QList<TSFRowItem*>& rows)
{
    const auto& h = FFileData.Fields().GljHz;
    int count = 0;
    for (TSFRowItem* row : rows) {
        if (!IsHzRow(row))
            continue;
        // A row needs a code or a name, and also an attribution text. These tests apply to the
        // rows passed in, not to the lower rows reached from them.
        if (row->GetPropAsString(h.OrigBh).trimmed().isEmpty() && row->GetPropAsString(h.Mc).trimmed().isEmpty())
            continue;
        if (row->GetPropAsString(h.GsLbMc).trimmed().isEmpty())
            continue;
        SaveGsLbRow(row, count);
    }
    // The store is saved once after all rows, and only if something changed.
    if (count > 0)
        if (std::shared_ptr<TdmGljGsLbData> store = FFileData.SysService() ? FFileData.SysService()->GetGljGsLbData() : nullptr)
            store->GljGsLbStoreSave();
    return count;
}
