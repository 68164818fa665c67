// Norm items from a norm-pricing JSON description (a priced composition as an outside pricing
// service returns it). The whole item tree is checked before anything changes, and the import
// runs as one undo transaction that is taken back when anything fails.
#include "uDeDataImp.h"

#include "json.h"
#include "uException.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDatahandle.h"
#include "uListHelpers.h"
#include "uLocaleNumber.h"
#include "uNumberText.h"
#include "uSCommand.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet.h"
#include "ubizClasses.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

using file_schema::ClassId;

namespace {

// Turns the zero-based indexes into a place that can be counted by hand: the path 0, 2 becomes
// "1.3", the third child of the first item.
QString DeJsonPathText(const QList<int>& path)
{
    QStringList parts;
    for (int n : path)
        parts << QString::number(n + 1);
    return parts.join(u'.');
}

// An empty path means the fault concerns the list as a whole, and the message then goes out
// without a place.
[[noreturn]] void DeJsonFail(const QString& message, const QList<int>& path)
{
    throw Exception(path.isEmpty() ? message : QStringLiteral("%1 (item %2)").arg(message, DeJsonPathText(path)));
}

// The field must be there and hold text. A JSON null counts as a wrong type, while an empty text
// passes.
void DeJsonNeedText(const QJsonObject& object, const QString& key, const QList<int>& path)
{
    const auto at = object.find(key);
    if (at == object.end())
        DeJsonFail(QStringLiteral("Unknown field: %1").arg(key), path);
    if (!at->isString())
        DeJsonFail(QStringLiteral("Wrong type of field: %1").arg(key), path);
}

// Here a missing field and a null are both accepted; only a value of another type is refused.
void DeJsonOptional(const QJsonObject& object, const QString& key, QJsonValue::Type type, const QList<int>& path)
{
    const auto at = object.find(key);
    if (at != object.end() && !at->isNull() && at->type() != type)
        DeJsonFail(QStringLiteral("Wrong type of field: %1").arg(key), path);
}

// Accepts 2 and 2.0 but refuses 2.5 and anything beyond a thousand million either way. The import
// later reads these fields with toInt(), which would quietly give its default for a number that is
// not whole.
void DeJsonOptionalInteger(const QJsonObject& object, const QString& key, const QList<int>& path)
{
    DeJsonOptional(object, key, QJsonValue::Double, path);
    const QJsonValue value = object.value(key);
    if (value.isDouble() && (value.toDouble() != std::floor(value.toDouble()) || std::abs(value.toDouble()) > 1e9))
        DeJsonFail(QStringLiteral("Wrong type of field: %1").arg(key), path);
}

// The leading amount of a unit (1 without one); raises for an amount beyond 32 bits.
int DeJsonUnitAmount(const QString& unit, const QList<int>& path)
{
    int amount = 0;
    try {
        // A missing, zero or negative amount counts as 1, since the import multiplies the usage by
        // this result.
        if (!GetUnitAmount(unit, amount, true) || amount <= 0)
            amount = 1;
    } catch (const Exception&) {
        DeJsonFail(QStringLiteral("Invalid unit: %1").arg(unit), path);
    }
    return amount;
}

// Serves only for comparing units, so a unit whose amount cannot be read is returned as it is
// instead of raising; "100m2" gives "m2".
QString DeJsonUnitWithoutAmount(const QString& unit)
{
    QString rest = unit;
    int amount = 0;
    try {
        SplitUnitAmount(rest, amount, true);
    } catch (const Exception&) {
        return unit;
    }
    return rest;
}

// Checks the items of one level and below; `count` sums the items seen.
void DeJsonCheckItems(const QJsonArray& items, bool fromLibrary, QList<int>& path, int& count)
{
    // The path holds the items above this list, so its length is the depth: 0 for the outermost
    // list. An empty list of children one level too deep is refused as well.
    if (path.size() >= TDeDataImp::JsonMaxDepth)
        DeJsonFail(QStringLiteral("Items nested too deep"), path);
    for (qsizetype i = 0; i < items.size(); ++i) {
        path.append(int(i));
        // The counter is shared by all levels, so the limit applies to the whole tree and not to a
        // single list.
        if (++count > TDeDataImp::JsonMaxItems)
            DeJsonFail(QStringLiteral("Too many items"), path);
        if (!items[i].isObject())
            DeJsonFail(QStringLiteral("Item is not an object"), path);
        const QJsonObject item = items[i].toObject();
        for (const char* key : {"code", "usage", "unit"})
            DeJsonNeedText(item, QString::fromLatin1(key), path);
        if (!item.contains(QStringLiteral("res")))
            DeJsonFail(QStringLiteral("Unknown field: res"), path);
        if (!item.value(QStringLiteral("res")).isObject())
            DeJsonFail(QStringLiteral("Wrong type of field: res"), path);
        for (const char* key : {"price", "labor", "material", "machine"})
            DeJsonOptional(item, QString::fromLatin1(key), QJsonValue::Double, path);
        for (const char* key : {"childReplaced", "hasFactor", "comprehensive"})
            DeJsonOptional(item, QString::fromLatin1(key), QJsonValue::Bool, path);
        const QJsonObject res = item.value(QStringLiteral("res")).toObject();
        DeJsonOptionalInteger(res, QStringLiteral("kind"), path);
        // A kind below 1, or none, makes the item a norm line. Its name is required only if the
        // norm is not to be taken from a library.
        if (!fromLibrary && res.value(QStringLiteral("kind")).toInt() < 1)
            DeJsonNeedText(item, QStringLiteral("name"), path); // the name of a norm line
        DeJsonOptionalInteger(res, QStringLiteral("equipmentKind"), path);
        DeJsonOptional(res, QStringLiteral("price"), QJsonValue::Double, path);
        DeJsonOptional(res, QStringLiteral("taxRate"), QJsonValue::Double, path);
        if (res.value(QStringLiteral("kind")).toInt() >= 1) {
            for (const char* key : {"name", "spec", "origPrice"})
                DeJsonNeedText(res, QString::fromLatin1(key), path);
            const QString origPrice = res.value(QStringLiteral("origPrice")).toString().trimmed();
            bool ok = origPrice.isEmpty();
            if (!ok) {
                const double value = origPrice.toDouble(&ok);
                ok = ok && std::isfinite(value);
            }
            if (!ok)
                DeJsonFail(QStringLiteral("Invalid number in field: origPrice"), path);
        }
        // Called only for its exception: a unit with an unusable amount is thus reported before
        // any row is changed.
        DeJsonUnitAmount(item.value(QStringLiteral("unit")).toString(), path);
        // The field may be missing only when importing from a library. A null passes in either
        // case and means no children, as only an array is followed further.
        const QJsonValue children = item.value(QStringLiteral("children"));
        if (!fromLibrary && children.isUndefined())
            DeJsonFail(QStringLiteral("Unknown field: children"), path);
        if (children.isArray())
            DeJsonCheckItems(children.toArray(), fromLibrary, path, count);
        // One path object serves the entire recursion, so each item has to take its index off
        // again. On a failure this is skipped, because the message already holds the place.
        path.removeLast();
    }
}

// A number as text with at least two decimals and as many more as it needs.
QString DeJsonTwoDecimals(double value)
{
    // So 2 becomes "2.00", 1.5 becomes "1.50" and 0.125 stays as it is. A number in exponent form
    // is returned untouched, since appended zeros would change its exponent.
    QString text = platform::FloatToText(value);
    if (text.contains(u'e') || text.contains(u'E'))
        return text;
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0)
        return text + QStringLiteral(".00");
    while (text.size() - dot - 1 < 2)
        text += u'0';
    return text;
}

// The tolerance is relative to the smaller magnitude but never below 1e-12. For prices around 1000
// it is about 1e-9, and the lower bound lets 0 equal a tiny rounding remainder.
bool DeJsonSame(double a, double b)
{
    return std::abs(a - b) <= std::max(std::min(std::abs(a), std::abs(b)) * 1e-12, 1e-12);
}

} // namespace

// Writes an amount as the expression of a row. Below anything but a bill item it is the number
// itself, with empty text for 0. Below a bill item the amount is per bill unit, so the expression
// either refers to the bill quantity as Q or contains the product with it.
QString TDeDataImp::JsonExprText(TSFRowItem* parent, double value, const QString& usage, const QString& unit)
{
    const file_schema::TFields& fs = FFileData.Fields();
    if (!parent || parent->SFClassDef() != FFileData.Class(ClassId::Qd))
        return value == 0 ? QString() : platform::FloatToText(value);
    // For a norm in "10m3" with usage 0.1 the caller passes 0.1 * 10 = 1, so below a bill item in
    // "m3" the result is "Q"; usage 0.25 gives "Q*2.50". These expressions keep following the bill
    // quantity.
    if (DeJsonUnitWithoutAmount(unit) == parent->GetPropAsString(fs.Qd.Dw))
        return DeJsonSame(value, 1) ? QStringLiteral("Q") : QStringLiteral("Q*") + DeJsonTwoDecimals(value);
    if (value == 0)
        return QString();
    const double sl = parent->GetPropAsFloat(fs.Qd.Sl);
    // With differing units, 0.5 on a bill quantity of 20 gives "10". If the bill quantity is still
    // 0, the product would lose the amount, so the usage text is kept instead.
    return sl != 0 ? platform::FloatToText(value * sl) : usage;
}

// Finds the project resource that fits the description, or builds one. A key is filled from the
// JSON fields and compared with fewer and fewer of its parts until something matches. Null means
// that there is no builder or that it gave no key.
TSFRowItem* TDeDataImp::JsonGljRow(TSFRowItem* parent, int kind, const QString& code, const QString& unit,
    const QJsonObject& res, bool fromLibrary)
{
    const std::shared_ptr<IGljBuilder>& builder = FFileData.GljBuilder();
    if (!builder)
        return nullptr;
    const QString cut = CutCodeSuffix(code);
    IGljKeyInfoPtr key;
    // The key is preferably based on the resource known for this code; an empty key is the
    // fallback.
    if (!builder->BuildKeyInfoOfBase(parent, cut, key) || !key)
        if (!builder->BuildKeyInfo(key) || !key)
            return nullptr;
    key->SetOrigBh(cut);
    key->SetKind(TDeGljKind(kind));
    key->SetMc(res.value(QStringLiteral("name")).toString());
    key->SetGg(res.value(QStringLiteral("spec")).toString());
    key->SetDw(unit);
    const QString origPrice = res.value(QStringLiteral("origPrice")).toString().trimmed();
    key->SetSrDj(origPrice.isEmpty() ? 0 : origPrice.toDouble());
    const double taxRate = res.value(QStringLiteral("taxRate")).toDouble(0);
    const double price = res.value(QStringLiteral("price")).toDouble(0);
    // The tax rate becomes part of the key only in VAT mode.
    if (FFileData.JsFs() == int(TJsKind::jskVAT))
        key->SetZsl(taxRate);
    if (kind == int(dgkSb) && res.value(QStringLiteral("equipmentKind")).toInt(0) >= 1)
        key->SetSbKind(TSbKind(res.value(QStringLiteral("equipmentKind")).toInt()));
    if (kind == int(dgkMm) || kind == int(dgkZc)) {
        TGljMarks marks = key->Mark();
        marks.Include(kind == int(dgkMm) ? gmCalMm : gmZyCl);
        key->SetMark(marks);
    }
    // Kept so that the library branch can go back to the full comparison before building;
    // otherwise the new resource would be built from a key that ignores its price, spec, unit and
    // name.
    const TGljKeyInfoCompares all = key->Changeds();
    // Each call removes parts from what the key still compares, so successive calls add up.
    const auto without = [&](std::initializer_list<TGljKeyInfoCompare> drop) {
        TGljKeyInfoCompares set = key->Changeds();
        for (TGljKeyInfoCompare c : drop)
            set.Exclude(c);
        key->SetChangeds(set);
    };
    const file_schema::TFields& fs = FFileData.Fields();
    if (fromLibrary) {
        // First an exact match is tried, then the comparison is loosened step by step: without the
        // prices and tax rate, then also without the spec, the unit and finally the name. The
        // first hit is taken, so the order of the steps decides which resource wins.
        TSFRowItem* found = builder->Find(*key);
        for (const auto& drop : {std::initializer_list<TGljKeyInfoCompare> {gkicZsl, gkicSrDj, gkicFdl},
                 std::initializer_list<TGljKeyInfoCompare> {gkicGg}, std::initializer_list<TGljKeyInfoCompare> {gkicDw},
                 std::initializer_list<TGljKeyInfoCompare> {gkicMc}}) {
            if (found)
                break;
            without(drop);
            found = builder->Find(*key);
        }
        if (found)
            return found;
        key->SetChangeds(all);
        return builder->FindAndBuild(*key, true, false);
    }
    // A matching key is not enough here: the resource's actual price must also equal the one in
    // the JSON.
    if (TSFRowItem* found = builder->Find(*key); found && DeJsonSame(found->GetPropAsFloat(fs.Glj.Dj), price))
        return found;
    if (taxRate != 0) {
        // Second attempt with the entered price taken as including tax: price 100 at a rate of 13
        // is searched as 113.
        key->SetSrDj((taxRate / 100 + 1) * price);
        if (TSFRowItem* found = builder->Find(*key))
            return found;
    }
    without({gkicZsl, gkicSrDj, gkicFdl});
    if (TSFRowItem* found = builder->Find(*key)) {
        if (DeJsonSame(found->GetPropAsFloat(fs.Glj.Dj), price))
            return found;
        // A resource that differs only in price lends its coefficients to the new one, and
        // FindFitDj then looks for an entered price that fits the wanted price under these
        // coefficients.
        key->SetTxZlXs(found->GetPropAsFloat(fs.Glj.TxZlXs));
        key->SetZzClKind(TZzClKind(found->GetPropAsInteger(fs.Glj.ZzClKind)));
        key->SetFdl(found->GetPropAsFloat(fs.Glj.Fdl));
        key->SetSrDj(FindFitDj(FFileData, origPrice, key->TxZlXs(), taxRate, key->Fdl(), price));
    }
    // These parts must count again before building. With them still ignored, the builder could
    // return the very resource whose price was just rejected.
    TGljKeyInfoCompares set = key->Changeds();
    for (TGljKeyInfoCompare c : {gkicKind, gkicFdl, gkicSrDj, gkicTxZlXs, gkicZzClKind, gkicZsl})
        set.Include(c);
    key->SetChangeds(set);
    return builder->FindAndBuild(*key, true, false);
}

// Inserts one level of items below parent and calls itself for their children; the items must have
// passed CheckJsonItems. The result counts nested rows too. target stays the row the import began
// at, while lookup is the library norm whose children the items are matched against. made collects
// only the outermost rows, as removing those removes what lies below them.
int TDeDataImp::ImportJsonItems(TSFRowItem* target, TSFRowItem* parent, TSFRowItem* lookup, const QJsonArray& items,
    int index, bool fromLibrary, QList<int>& path, QList<TSFRowItem*>* made)
{
    const file_schema::TFields& fs = FFileData.Fields();
    const bool zbFlag = GetWorkKind(FFileData) == TFileWorkKind::fwkZb;
    int count = 0;
    int at = index;
    for (qsizetype i = 0; i < items.size(); ++i) {
        path.append(int(i));
        const QJsonObject item = items[i].toObject();
        const QString code = item.value(QStringLiteral("code")).toString();
        const QString usage = item.value(QStringLiteral("usage")).toString();
        QString unit = item.value(QStringLiteral("unit")).toString();
        const QJsonObject res = item.value(QStringLiteral("res")).toObject();
        const int kind = res.value(QStringLiteral("kind")).toInt(0);
        TSFRowItem* library = nullptr;
        if (lookup) {
            // The library norm's children have to be loaded before they can be searched. The first
            // child with the same code is used.
            lookup->LoadStubs(false);
            for (int c = 0; c < lookup->Count() && !library; ++c) {
                TSFRowField* bh = lookup->GetChildren(c)->GetFieldByName(QStringLiteral("Bh"));
                if (bh && lookup->GetChildren(c)->GetPropAsString(bh) == code)
                    library = lookup->GetChildren(c);
            }
        }
        // Must be called only when library is set; both uses below test that first.
        const auto libHl = [library]() {
            TSFRowField* hl = library->GetFieldByName(QStringLiteral("Hl"));
            return hl ? library->GetPropAsFloat(hl) : 0.0;
        };
        TSFRowItem* row = nullptr;
        double value = 0;
        // A usage that is not a number is taken to be an expression and stored unchanged.
        const bool numeric = TryStrToFloatLocale(usage, value);
        if (kind >= 1) {
            TSFRowItem* glj = JsonGljRow(parent, kind, code, unit, res, fromLibrary);
            if (!glj)
                DeJsonFail(QStringLiteral("The resource could not be made: %1").arg(code), path);
            row = InsertAt(parent, glj, !fromLibrary, at, zbFlag);
            if (!row)
                DeJsonFail(QStringLiteral("The resource could not be inserted: %1").arg(code), path);
            if (lookup && library)
                DeInsertJsonPost(row, {{fs.FxGlj.OrigDeFxBh, TSVariant(code)}, {fs.FxGlj.SysHl, TSVariant(libHl())}});
            const QString text = numeric ? JsonExprText(parent, value, usage, unit) : usage;
            DeInsertJsonPost(row, {{fs.FxGlj.HlExpr, TSVariant(text)}});
        } else {
            // Without a library norm above it, the code is searched in the service libraries. If
            // neither way finds a row, library stays null and InsertAt makes a blank norm.
            if (!lookup)
                library = FFileData.FindSysDeRowOfBh(code);
            row = InsertAt(parent, library, !fromLibrary, at, zbFlag);
            if (!row)
                DeJsonFail(QStringLiteral("The norm could not be inserted: %1").arg(code), path);
            if (lookup && library)
                DeInsertJsonPost(row, {{fs.De.OrigDeFxBh, TSVariant(code)}, {fs.De.SysHl, TSVariant(libHl())}});
            // Outside a library import the JSON's code, name and unit replace what the library
            // supplied. In a library import the library's unit stands, and it replaces the JSON
            // unit in the conversion below.
            if (!fromLibrary)
                DeInsertJsonPost(row, {{fs.De.Bh, TSVariant(code)},
                                          {fs.De.Mc, TSVariant(item.value(QStringLiteral("name")).toString())},
                                          {fs.De.Dw, TSVariant(unit)}});
            else if (library)
                if (TSFRowField* dw = library->GetFieldByName(QStringLiteral("Dw")))
                    unit = library->GetPropAsString(dw);
            // A norm's usage is counted in its own unit, so it is multiplied by the unit's amount:
            // 0.02 of "100m2" becomes 2.
            const QString text
                = numeric ? JsonExprText(parent, value * DeJsonUnitAmount(unit, path), usage, unit) : usage;
            DeInsertJsonPost(row, {{fs.De.SlExpr, TSVariant(text)}});
        }
        ++count;
        if (made)
            made->append(row);
        // Moves on so that the items keep their order. A negative index stays negative and goes on
        // meaning append.
        if (at >= 0)
            ++at;
        UpdateSlByExpr(row, false);
        // A norm or resource found in the library keeps the children read from there, and the
        // item's own children are ignored. Otherwise the JSON composition counts, and outside a
        // library import any existing children are removed first so that they do not mix with it.
        if (!fromLibrary || !library) {
            if (!fromLibrary)
                while (row->Count() > 0)
                    TSFRowItemHelper::RemoveFromParent(row->GetChildren(row->Count() - 1));
            const QJsonValue children = item.value(QStringLiteral("children"));
            if (children.isArray() && !children.toArray().isEmpty())
                count += ImportJsonItems(target, row, library, children.toArray(), -1, fromLibrary, path, nullptr);
        }
        if (IsDe(row)) {
            // A norm with neither children nor a library row has nothing to be priced from, so it
            // becomes a temporary norm. Its labor, material and machine costs are taken over only
            // if the item has a price, and zero costs are not written.
            if (row->Count() == 0 && !library) {
                FillAsTemp(row, code);
                if (item.value(QStringLiteral("price")).toDouble(0) != 0) {
                    const std::pair<const char*, TSFRowField*> costs[] = {
                        {"labor", fs.De.Rgf}, {"material", fs.De.Clf}, {"machine", fs.De.Jxf}};
                    for (const auto& [key, field] : costs)
                        if (const double cost = item.value(QString::fromLatin1(key)).toDouble(0); cost != 0)
                            DeInsertJsonPost(row, {{field, TSVariant(cost)}});
                }
            }
            if (!fromLibrary) {
                const bool onBillOrFb = target->SFClassDef() == FFileData.Class(ClassId::Qd)
                    || target->SFClassDef() == FFileData.Class(ClassId::Fb);
                TDeMarks marks = ReadDeMarks(row);
                if (item.value(QStringLiteral("childReplaced")).toBool(false))
                    marks.Include(dmDeHs);
                // The factor mark is also allowed below a norm, provided that norm is marked
                // dmZhDe itself; the next mark is limited to bill items and Fb rows.
                if (item.value(QStringLiteral("hasFactor")).toBool(false)
                    && (onBillOrFb || (IsDe(target) && ReadDeMarks(target).Contains(dmZhDe))))
                    marks.Include(dmZmXs);
                if (item.value(QStringLiteral("comprehensive")).toBool(false) && onBillOrFb)
                    marks.Include(dmZhDe);
                const int64_t old = row->GetPropAsInt64(fs.De.Mark);
                // Only the lower 16 bits are replaced and the higher ones survive: an old value of
                // 0x30001 with new marks 0x5 gives 0x30005.
                const int64_t bits = (old & ~int64_t(0xFFFF)) | int64_t(marks.ToBits());
                if (bits != old)
                    DeInsertJsonPost(row, {{fs.De.Mark, TSVariant(bits)}});
            }
        }
        path.removeLast();
    }
    return count;
}

// Unlike DeInsPost, a refused edit raises here. That is what makes InsertFromJson take the entire
// import back instead of leaving a row half described.
void TDeDataImp::DeInsertJsonPost(TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
{
    TSFDataSet* ds = row->SFOwner();
    if (!ds || !ds->Edit(row))
        throw Exception(QStringLiteral("The row cannot be edited"));
    try {
        for (const auto& [field, value] : values)
            row->SetPropValue(field, value);
        ds->Post();
    } catch (...) {
        ds->CancelEdit();
        throw;
    }
}

void TDeDataImp::CheckJsonItems(const QJsonArray& items, bool fromLibrary)
{
    QList<int> path;
    int count = 0;
    DeJsonCheckItems(items, fromLibrary, path, count);
}

// Returns the number of rows made, nested ones included, and 0 for a null row or an empty list.
// Any failure is passed on to the caller after the changes have been taken back.
int TDeDataImp::InsertFromJson(TSFRowItem* row, const QJsonArray& items, int index, bool fromLibrary)
{
    if (!row)
        return 0;
    // The check precedes the transaction, so a faulty description fails before an undo step is
    // begun.
    CheckJsonItems(items, fromLibrary);
    if (items.isEmpty())
        return 0;
    // Only a norm as the target offers a library norm to match the items against. For other rows
    // lookup is null and each code is searched on its own.
    TSFRowItem* lookup = IsDe(row) ? FFileData.FindSysDeRow(row) : nullptr;
    TSUndoTransaction trans(FFileData.sdFile().GetCmdMgr(), QStringLiteral("导入组价"));
    QList<TSFRowItem*> made;
    QList<int> path;
    try {
        FFileData.BeginBizState(bsDataFill);
        int count = 0;
        try {
            count = ImportJsonItems(row, row, lookup, items, index, fromLibrary, path, &made);
        } catch (...) {
            // The fill state is not tied to a scope object here, so it has to be ended on the
            // failing path as well as on the normal one, or it would stay on after the import.
            FFileData.EndBizState(bsDataFill);
            throw;
        }
        FFileData.EndBizState(bsDataFill);
        trans.Commit();
        return count;
    } catch (...) {
        // An edit that is still open is dropped first, before the rows it may belong to are
        // removed.
        FFileData.sdFile().CancelEdit();
        // The import is taken back: leaving the scope rolls the transaction back, and without a
        // log what it made is removed.
        if (!trans.Logged())
            for (qsizetype i = made.size() - 1; i >= 0; --i)
                TSFRowItemHelper::RemoveFromParent(made[i]);
        throw;
    }
}

// The text is parsed twice: TJSON serves only as the stricter check, and the items themselves come
// from the Qt document.
int TDeDataImp::InsertFromJsonText(TSFRowItem* row, QByteArrayView text, int index, bool fromLibrary, qsizetype maxBytes)
{
    // Tested before any parsing, so an oversized text costs no memory for a tree. A maxBytes of 0
    // or less switches the limit off.
    if (maxBytes > 0 && text.size() > maxBytes)
        throw Exception(QStringLiteral("The JSON text is too large (%1 bytes, at most %2)").arg(text.size()).arg(maxBytes));
    std::unique_ptr<TJSON> checked = TJSON::ParseUtf8(text); // refuses duplicate names and deep nesting
    if (!checked || !checked->IsList())
        throw Exception(QStringLiteral("The JSON text holds no list of items"));
    // Frees the first tree before the second is built, so that both are not held in memory
    // together.
    checked.reset();
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw Exception(QStringLiteral("The JSON text holds no list of items"));
    return InsertFromJson(row, document.array(), index, fromLibrary);
}
