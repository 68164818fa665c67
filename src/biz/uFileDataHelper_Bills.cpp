// Bill questions of the project query vocabulary: the cost items per bill unit that the bill
// analyses and exports show, quantity-detail lines and names, and a bill's quantity precision.
#include "uFileDataHelper_Bills.h"

#include "uAllMark.h"
#include "uFileDataHelper_Internal.h"
#include "uFloatRound.h"
#include "uNumberText.h"

#include <QHash>
#include <algorithm>

using namespace file_data_helper;

namespace {

// Turns a bill's resource summary into cost items per bill unit, adds them up by kind, and reads
// quantity-detail lines and the decimals of a bill's quantity. PickQdFx does the walking, rounding
// and merging; the labour and material functions hand it a predicate, and the Calc functions sum
// the Hj of what it collected. Detail lookups go through GclMxListOf, which chooses the list field
// by the row's class, and TGclMxNamePicker uses it to gather names over whole units.
double RoundFxAmount(int decimals, double value)
{
    // The clamp comes before the cast, since -1 cast directly to uint16_t would become 65535
    // decimals.
    return FloatRound(uint16_t(std::clamp(decimals, 0, 400)), value);
}

// The merge key of a cost item: the price with six decimals and "." in every locale.
QString FxItemKey(const QString& mc, const QString& dw, double dj)
{
    // Callers pass a price already rounded to 2 decimals, so 12.341 and 12.344 both give
    // "12.340000" and can merge.
    return mc + QLatin1Char('_') + dw + QLatin1Char('_') + QString::number(dj, 'f', 6);
}

// A cost item of one summary row; false when the row gives none.
bool FxItemOfGljHz(
    const file_schema::TFields& fs, TSFRowItem* gljHz, double qdAmount, int decimals, TFxItem& item)
{
    item.Mc = gljHz->GetPropAsString(fs.GljHz.Mc);
    item.Dw = gljHz->GetPropAsString(fs.GljHz.Dw);
    // Such a row is carried as money: with Hj 500 and a bill quantity of 20, Sl is 25 at price 1,
    // so the later Dj x Sl gives 25 again.
    if (IsZcSbMark(gljHz->GetPropAsString(fs.GljHz.Bj))) {
        item.Dj = 1;
        item.Sl = FloatRound(2, gljHz->GetPropAsFloat(fs.GljHz.Hj) / qdAmount);
    } else {
        item.Dj = FloatRound(2, gljHz->GetPropAsFloat(fs.GljHz.Dj));
        // Tested after rounding, so a price of 0.004 is skipped too.
        if (item.Dj == 0)
            return false;
        item.Sl = RoundFxAmount(decimals, gljHz->GetPropAsFloat(fs.GljHz.Sl) / qdAmount);
    }
    // An amount that rounds to 0 is dropped before merging: 0.3 / 100 with 2 decimals gives 0, and
    // several such rows never add up to an item.
    return item.Sl != 0;
}

double SumOfFxHj(const TFxItems& items)
{
    // Adds the already rounded Hj values, so the total agrees with the items.
    double sum = 0;
    for (const TFxItem& item : items)
        sum += item.Hj;
    return sum;
}

int FxKindOf(const file_schema::TFields& fs, TSFRowItem* row, bool category)
{
    // The two row classes have separate Kind fields, so the caller must say which class the row
    // is.
    return row->GetPropAsInteger(category ? fs.GljLb.Kind : fs.GljHz.Kind);
}

bool IsFxCategory(const TdmlFileData& fd, TSFRowItem* row)
{
    return IsOf(fd, row, ClassId::GljLb);
}

// The quantity-detail list of a norm, analysed resource, bill or division; null otherwise or
// when it does not exist.
TSFRowItem* GclMxListOf(const TdmlFileData& fd, TSFRowItem* row)
{
    const file_schema::TFields& fs = fd.Fields();
    if (IsOf(fd, row, ClassId::De))
        return row->QueryAggObj(fs.De.GclMx);
    if (IsOf(fd, row, ClassId::FxGlj))
        return row->QueryAggObj(fs.FxGlj.GclMx);
    if (IsOf(fd, row, ClassId::Qd))
        return row->QueryAggObj(fs.Qd.GclMx);
    if (IsOf(fd, row, ClassId::Fb))
        return row->QueryAggObj(fs.Fb.GclMx);
    return nullptr;
}

TSFRowItem* FindGclMxLine(const TdmlFileData& fd, TSFRowItem* row, const QString& mxMc)
{
    TSFRowItem* list = GclMxListOf(fd, row);
    if (!list)
        return nullptr;
    const file_schema::TFields& fs = fd.Fields();
    // The name must match exactly, spaces included; the first matching line wins.
    for (int i = 0; i < list->Count(); ++i)
        if (TSFRowItem* line = list->GetChildren(i);
            IsOf(fd, line, ClassId::GclMx) && line->GetPropAsString(fs.GclMx.Mc) == mxMc)
            return line;
    return nullptr;
}

// Collects quantity-detail names in the order PickGclMxItems gives them.
class TGclMxNamePicker {
public:
    TGclMxNamePicker(TdmlFileData& fd, TGclMxNames& names, int max)
        : FFd(fd)
        , FNames(names)
        , FMax(max)
    {
    }

    // A max of 0 or below means no limit. Names the caller already had in the list count towards
    // it.
    bool Full() const { return FMax > 0 && int(FNames.size()) >= FMax; }

    void PickDwGc(TSFRowItem* dwGc)
    {
        for (int i = 0; i < dwGc->Count() && !Full(); ++i)
            if (TSFRowItem* fbFx = dwGc->GetChildren(i); IsOf(FFd, fbFx, ClassId::FbFx))
                PickChildren(fbFx);
    }

private:
    void PickChildren(TSFRowItem* parent)
    {
        for (int i = 0; i < parent->Count() && !Full(); ++i)
            PickRow(parent->GetChildren(i));
    }

    // Divisions recurse over all their children, while bills and composite norms pass on only
    // norms and analysed resources. Rows of other classes are ignored.
    void PickRow(TSFRowItem* row)
    {
        if (IsOf(FFd, row, ClassId::Fb)) {
            PickLines(row);
            PickChildren(row);
        } else if (IsOf(FFd, row, ClassId::Qd)) {
            PickLines(row);
            PickNormsAndResources(row);
        } else if (IsOf(FFd, row, ClassId::De)) {
            PickLines(row);
            if (DeMarkSetOf(row->GetPropAsInt64(FFd.Fields().De.Mark)).Contains(dmZhDe))
                PickNormsAndResources(row);
        } else if (IsOf(FFd, row, ClassId::FxGlj)) {
            PickLines(row);
        }
    }

    void PickNormsAndResources(TSFRowItem* parent)
    {
        for (int i = 0; i < parent->Count() && !Full(); ++i)
            if (TSFRowItem* child = parent->GetChildren(i);
                IsOf(FFd, child, ClassId::De) || IsOf(FFd, child, ClassId::FxGlj))
                PickRow(child);
    }

    void PickLines(TSFRowItem* owner)
    {
        TSFRowItem* list = GclMxListOf(FFd, owner);
        // The position is the index in the whole list, so rows that are not detail lines still
        // take up a number.
        for (int i = 0; list && i < list->Count() && !Full(); ++i)
            if (TSFRowItem* line = list->GetChildren(i); IsOf(FFd, line, ClassId::GclMx))
                AddName(line->GetPropAsString(FFd.Fields().GclMx.Mc).trimmed(), i);
    }

    void AddName(const QString& mc, int position)
    {
        if (mc.isEmpty())
            return;
        if (std::any_of(FNames.begin(), FNames.end(), [&](const TGclMxName& n) { return n.Mc == mc; }))
            return;
        // With A at 0, B at 1 and C at 2 held, a new D at 1 skips C, stops at B and goes between B
        // and C. The base() of the reverse iterator is the element after the one found, which is
        // where insert needs to point.
        auto after = std::find_if(
            FNames.rbegin(), FNames.rend(), [&](const TGclMxName& n) { return n.Position <= position; });
        auto at = after == FNames.rend() ? FNames.end() : after.base();
        FNames.insert(at, TGclMxName {mc, position});
    }

    TdmlFileData& FFd;
    TGclMxNames& FNames;
    int FMax;
};

} // namespace

// ---- cost items of a bill

void PickQdFx(
    TdmlFileData& fd, TSFRowItem* qdRow, TFxItems& items, int decimals, const TFxRowPredicate& predicate)
{
    if (!IsOf(fd, qdRow, ClassId::Qd))
        return;
    const file_schema::TFields& fs = fd.Fields();
    TSFRowItem* summary = qdRow->QueryAggObj(fs.Qd.GljHz);
    if (!summary)
        return;
    double qdAmount = qdRow->GetPropAsFloat(fs.Qd.Sl);
    if (qdAmount == 0)
        qdAmount = 1;
    // Starts empty on each call, so items already in the caller's list are never merged into. It
    // holds indexes because push_back may move the elements.
    QHash<QString, size_t> merged; // key -> index in `items`
    for (int i = 0; i < summary->Count(); ++i) {
        TSFRowItem* category = summary->GetChildren(i);
        // A rejected category drops all its rows without asking the predicate about them.
        if (!IsFxCategory(fd, category) || (predicate && !predicate(category)))
            continue;
        for (int j = 0; j < category->Count(); ++j) {
            TSFRowItem* gljHz = category->GetChildren(j);
            TFxItem item;
            if (!IsOf(fd, gljHz, ClassId::GljHz) || (predicate && !predicate(gljHz))
                || !FxItemOfGljHz(fs, gljHz, qdAmount, decimals, item))
                continue;
            const QString key = FxItemKey(item.Mc, item.Dw, item.Dj);
            if (auto known = merged.constFind(key); known != merged.constEnd()) {
                TFxItem& existing = items[*known];
                existing.Sl += item.Sl;
                // Recomputed instead of adding the rounded parts: two rows of 0.1 at price 0.33
                // would give 0.03 + 0.03 = 0.06, but 0.33 x 0.2 rounds to 0.07.
                existing.Hj = FloatRound(2, existing.Dj * existing.Sl);
                continue;
            }
            item.Hj = FloatRound(2, item.Dj * item.Sl);
            merged.insert(key, items.size());
            items.push_back(item);
        }
    }
}

void PickQdRgf(TdmlFileData& fd, TSFRowItem* qdRow, int digit, TFxItems& rgfItems)
{
    const file_schema::TFields& fs = fd.Fields();
    // PickQdFx calls the predicate for categories and for their rows, so it first finds out which
    // one it holds. Both must have Kind 1.
    PickQdFx(fd, qdRow, rgfItems, digit,
        [&](TSFRowItem* row) { return FxKindOf(fs, row, IsFxCategory(fd, row)) == 1; });
}

void PickGlQdZcf(TdmlFileData& fd, TSFRowItem* qdRow, int digit, TFxItems& zcfItems)
{
    const file_schema::TFields& fs = fd.Fields();
    PickQdFx(fd, qdRow, zcfItems, digit, [&](TSFRowItem* row) {
        if (IsFxCategory(fd, row))
            return FxKindOf(fs, row, true) == 2;
        return !IsZcSbOrLMark(row->GetPropAsString(fs.GljHz.Bj));
    });
}

double CalcQdRgf(TdmlFileData& fd, TSFRowItem* qdRow, int digit)
{
    TFxItems items;
    PickQdRgf(fd, qdRow, digit, items);
    return SumOfFxHj(items);
}

double CalcGlQdZcf(TdmlFileData& fd, TSFRowItem* qdRow, int digit)
{
    TFxItems items;
    PickGlQdZcf(fd, qdRow, digit, items);
    return SumOfFxHj(items);
}

double CalcGlQdFcf(TdmlFileData& fd, TSFRowItem* qdRow)
{
    const file_schema::TFields& fs = fd.Fields();
    TFxItems items;
    // Same category test as PickGlQdZcf but the opposite mark test, so a row of a Kind 2 category
    // is accepted by exactly one of the two.
    PickQdFx(fd, qdRow, items, 2, [&](TSFRowItem* row) {
        if (IsFxCategory(fd, row))
            return FxKindOf(fs, row, true) == 2;
        return IsZcSbOrLMark(row->GetPropAsString(fs.GljHz.Bj));
    });
    return SumOfFxHj(items);
}

// ---- quantity details and precision

bool FindGclMxValue(TdmlFileData& fd, TSFRowItem* row, const QString& mxMc, double& value)
{
    TSFRowItem* line = FindGclMxLine(fd, row, mxMc);
    if (!line)
        return false;
    value = line->GetPropAsFloat(fd.Fields().GclMx.Jsz);
    return true;
}

QString FindGclMxText(TdmlFileData& fd, TSFRowItem* row, const QString& mxMc)
{
    TSFRowItem* line = FindGclMxLine(fd, row, mxMc);
    if (!line)
        return {};
    const file_schema::TFields& fs = fd.Fields();
    const bool quantityLine = line->GetPropAsString(fs.GclMx.Code) == QLatin1String("sl")
        || line->GetPropAsString(fs.GclMx.Mc) == QStringLiteral("合计");
    // With Jsz 250 and Dwl 100 the text is that of 2.5. A Dwl of 0 falls through to the display
    // text, which also avoids dividing by zero.
    if (quantityLine && IsOf(fd, row, ClassId::De))
        if (const int dwl = row->GetPropAsInteger(fs.De.Dwl); dwl != 0)
            return platform::FloatToText(line->GetPropAsFloat(fs.GclMx.Jsz) / dwl);
    return line->GetPropDrawText(fs.GclMx.Jsz);
}

void PickGclMxItems(TdmlFileData& fd, TGclMxNames& mcItems, TSFRowItem* dwGc, int max)
{
    TGclMxNamePicker picker(fd, mcItems, max);
    // Only null means the whole project; a row of another class must end here and not fall through
    // to the walk below.
    if (dwGc) {
        if (IsOf(fd, dwGc, ClassId::DwGc))
            picker.PickDwGc(dwGc);
        return;
    }
    WalkDwGc(fd, [&](TSFRowItem*, TSFRowItem*, TSFRowItem* unit) {
        picker.PickDwGc(unit);
        return !picker.Full();
    });
}

bool GetQdGclJd(TdmlFileData& fd, TSFRowItem* qdRow, int& prec)
{
    if (!IsOf(fd, qdRow, ClassId::Qd))
        return false;
    const file_schema::TFields& fs = fd.Fields();
    // The bill's own setting comes first and is returned as stored, without the lower bound
    // applied to Jdz below.
    if (qdRow->GetPropAsBoolean(fs.Qd.IsGclJdCustomed)) {
        prec = qdRow->GetPropAsInteger(fs.Qd.CustomedGclJd);
        return true;
    }
    TSFRowItem* qtGc = FindQtGc(fd);
    TSFRowItem* table = qtGc ? qtGc->QueryAggObj(fs.QtGc.QdGclJd) : nullptr;
    if (!table)
        return false;
    const QString dw = qdRow->GetPropAsString(fs.Qd.Dw);
    TSFRowItem* used = nullptr;
    // The first row with the bill's unit ends the search, even if it is not marked as used.
    for (int i = 0; i < table->Count() && !used; ++i)
        if (TSFRowItem* unitRow = table->GetChildren(i);
            IsOf(fd, unitRow, ClassId::GclDwJd) && unitRow->GetPropAsString(fs.GclDwJd.Dw) == dw)
            used = unitRow;
    // The table row has the same fields as its unit rows and serves as the default: if the row for
    // the bill's unit is missing or unused, a used table row with Jdz 3 gives 3.
    if (!used || !used->GetPropAsBoolean(fs.GclDwJd.IsUsed))
        used = table->GetPropAsBoolean(fs.GclDwJd.IsUsed) ? table : nullptr;
    if (!used)
        return false;
    if (used->GetPropAsBoolean(fs.GclDwJd.AsInt)) {
        prec = 0;
        return true;
    }
    const int jdz = used->GetPropAsInteger(fs.GclDwJd.Jdz);
    // Zero decimals are expressed through AsInt, so a Jdz below 1 counts as no setting and prec
    // stays as it was.
    if (jdz < 1)
        return false;
    prec = jdz;
    return true;
}
