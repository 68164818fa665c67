// The project overview items.
#include "uGcGkXmDataImp.h"

#include "uFileDataHelper_Bills.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"
#include "uNumberText.h"
#include "uSCommDef_Text.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet.h"

#include <vector>

using file_schema::ClassId;

namespace gcgkxm {

// The first three ids set off calculations in ItemPosted when their item is posted; the last two
// name items that ApplyAmountRule fills. Posting one of those two lands in the general branch of
// ItemPosted.
const QString JzMjKey = QStringLiteral("#JzMj");
const QString GlGlKey = QStringLiteral("#GlGl");
const QString GcJsFyKey = QStringLiteral("#GcJsFy");
const QString GcJsFyZbKey = QStringLiteral("#GcJsFyZb");
const QString GcJsFyDxKey = QStringLiteral("#GcJsFyDx");
// Posts that set off further posts of overview items go this deep at most.
constexpr int MaxPostDepth = 16;

QString NumberText(double value)
{
    return platform::FloatToText(value);
}

} // namespace gcgkxm

TGcGkXmDataImp::TGcGkXmDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    TSFClass* cls = FFileData.Class(ClassId::GcGkXm);
    if (!cls)
        return;
    TSFPostEvent previous = cls->AfterPost;
    // A handler that is already installed is kept and runs first, so ItemPosted sees what it
    // changed in the row. The lambda holds this object's address, so the object has to stay alive
    // while items of the class are posted.
    cls->AfterPost = [this, previous](TSFRowItem* row, TSFPostStatus status) {
        if (previous)
            previous(row, status);
        ItemPosted(row);
    };
}

// A null row and an unreadable text both answer 0, the same as a real zero, so callers that divide
// by the result test it for 0 first.
double TGcGkXmDataImp::ValueOf(TSFRowItem* row) const
{
    double value = 0;
    if (!row
        || !platform::TryTextToFloat(row->GetPropAsString(FFileData.Fields().GcGkXm.SValue).trimmed(), value))
        return 0;
    return value;
}

// Asks the data set's own lookup first and takes its answer only if the object is an overview
// item. Otherwise it walks the categories below GcGk and their items, and the first item with the
// id wins.
TSFRowItem* TGcGkXmDataImp::FindItem(const QString& id) const
{
    TSFClass* cls = FFileData.Class(ClassId::GcGkXm);
    if (TSFRowItem* row = FFileData.sdFile().FindObject(id, true); row && row->SFClassDef() == cls)
        return row;
    TSFRowItem* qtGc = FFileData.QtGc();
    TSFRowItem* gcGk = qtGc ? qtGc->QueryAggObj(FFileData.Fields().QtGc.GcGk) : nullptr;
    for (int i = 0; gcGk && i < gcGk->Count(); ++i) {
        TSFRowItem* lb = gcGk->GetChildren(i);
        for (int j = 0; lb && j < lb->Count(); ++j) {
            TSFRowItem* xm = lb->GetChildren(j);
            if (xm && xm->SFClassDef() == cls && xm->GetPropAsString(FFileData.Fields().GcGkXm.Id) == id)
                return xm;
        }
    }
    return nullptr;
}

TSFRowItem* TGcGkXmDataImp::FindSibling(TSFRowItem* row, const QString& id) const
{
    TSFRowItem* lb = row ? row->SFParent() : nullptr;
    TSFClass* cls = FFileData.Class(ClassId::GcGkXm);
    for (int i = 0; lb && i < lb->Count(); ++i) {
        TSFRowItem* xm = lb->GetChildren(i);
        if (xm && xm->SFClassDef() == cls && xm->GetPropAsString(FFileData.Fields().GcGkXm.Id) == id)
            return xm;
    }
    return nullptr;
}

// The item's id chooses the follow-up. Values written there can post items again and come back
// here, so FPostDepth counts the nesting, and a call that finds it at the limit returns without
// calculating.
void TGcGkXmDataImp::ItemPosted(TSFRowItem* row)
{
    if (!row || FPostDepth >= gcgkxm::MaxPostDepth)
        return;
    ++FPostDepth;
    try {
        const file_schema::TGcGkXmFields& g = FFileData.Fields().GcGkXm;
        const QString id = row->GetPropAsString(g.Id);
        if (id == gcgkxm::JzMjKey) {
            RecalcGcGk();
            ApplyAmountRule(row);
        } else if (id == gcgkxm::GlGlKey) {
            RecalcGcGk();
        } else if (id == gcgkxm::GcJsFyKey) {
            ApplyAmountRule(row);
        } else {
            // An ordinary item names in CalcParam, as a plain number, the row id of the sibling
            // that depends on it: with "57" the sibling 57 is recalculated. A type-2 parameter
            // such as "A;57" is not a number, so posting a type-2 item starts no further one from
            // here.
            bool ok = false;
            const qint64 rowId = row->GetPropAsString(g.CalcParam).trimmed().toLongLong(&ok);
            TSFRowItem* lb = row->SFParent();
            for (int i = 0; ok && lb && i < lb->Count(); ++i) {
                TSFRowItem* sibling = lb->GetChildren(i);
                if (sibling && sibling != row && sibling->SFClassDef() == row->SFClassDef()
                    && sibling->GetId64() == rowId) {
                    CalcType2(sibling);
                    break;
                }
            }
        }
    } catch (...) {
        // Without this the count would stay raised after an exception, and repeated failures would
        // end up blocking the follow-ups for good.
        --FPostDepth;
        throw;
    }
    --FPostDepth;
}

// With an amount of 1000000 and an area of 800 the per-unit item gets 1250; a missing or zero area
// gives the text "0" instead of a division by zero. Either item may be the posted one, the other
// is read from the same category.
void TGcGkXmDataImp::ApplyAmountRule(TSFRowItem* row)
{
    const file_schema::TGcGkXmFields& g = FFileData.Fields().GcGkXm;
    const QString id = row->GetPropAsString(g.Id);
    TSFRowItem* area = nullptr;
    double amount = 0;
    if (id == gcgkxm::JzMjKey) {
        area = row;
        amount = ValueOf(FindSibling(row, gcgkxm::GcJsFyKey));
    } else if (id == gcgkxm::GcJsFyKey) {
        amount = ValueOf(row);
        area = FindSibling(row, gcgkxm::JzMjKey);
        // The capital text depends on the amount alone, so posting the area leaves it untouched.
        // If the amount yields no currency value, the old text stays.
        if (TSFRowItem* dx = FindSibling(row, gcgkxm::GcJsFyDxKey))
            if (const std::optional<TCurrencyValue> currency = CurrencyFromDouble(FloatRound(4, amount)))
                TSFRowItemHelper::SetStrValue(dx, g.SValue, CurrencyToChineseCapital(*currency), false);
    } else {
        return;
    }
    if (TSFRowItem* zb = FindSibling(row, gcgkxm::GcJsFyZbKey)) {
        const double a = ValueOf(area);
        const QString text = a == 0 ? QStringLiteral("0") : gcgkxm::NumberText(FloatRound(2, amount / a));
        TSFRowItemHelper::SetStrValue(zb, g.SValue, text, false);
    }
}

// The row id in CalcParam, after the semicolon, belongs to the sibling whose value divides the
// sum: 1200000 over 400 gives 3000. A malformed parameter leaves the item as it is, while a zero
// sum, a missing sibling or a zero divisor empties its value.
void TGcGkXmDataImp::CalcType2(TSFRowItem* row)
{
    const file_schema::TGcGkXmFields& g = FFileData.Fields().GcGkXm;
    const QStringList parts = row->GetPropAsString(g.CalcParam).split(u';');
    if (parts.size() < 2)
        return;
    bool ok = false;
    const qint64 rowId = parts[1].trimmed().toLongLong(&ok);
    if (!ok)
        return;
    const double sum = FloatRound(2, SumDwGcZjOfGcLx(FFileData, parts[0]));
    QString text;
    if (sum != 0) {
        TSFRowItem* ref = nullptr;
        TSFRowItem* lb = row->SFParent();
        for (int i = 0; lb && i < lb->Count(); ++i) {
            TSFRowItem* sibling = lb->GetChildren(i);
            if (sibling && sibling != row && sibling->SFClassDef() == row->SFClassDef()
                && sibling->GetId64() == rowId) {
                ref = sibling;
                break;
            }
        }
        const double divisor = ValueOf(ref);
        if (divisor != 0)
            text = gcgkxm::NumberText(FloatRound(2, sum / divisor));
    }
    TSFRowItemHelper::SetStrValue(row, g.SValue, text, false);
}

void TGcGkXmDataImp::RecalcGcGk()
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TGcGkXmFields& g = fd.Fields().GcGkXm;
    QString a;
    QString b;
    switch (fd.WorkKind()) {
    case fwkZb:
        a = QStringLiteral("#ZgXj");
        b = QStringLiteral("#ZgXjZjZb");
        break;
    case fwkTb:
        a = QStringLiteral("#TbZj");
        b = QStringLiteral("#TbZjZb");
        break;
    case fwkYs:
    case fwkGs:
        a = QStringLiteral("#YsZzj");
        b = QStringLiteral("#YsZjZb");
        break;
    default:
        break;
    }
    // Work kinds without keys skip the indicator but still go on to the calculated items below.
    if (!a.isEmpty()) {
        TSFRowItem* total = FindItem(a);
        TSFRowItem* indicator = FindItem(b);
        TSFRowItem* base = FindItem(fd.IsGlQdFile() ? gcgkxm::GlGlKey : gcgkxm::JzMjKey);
        if (total && indicator && base) {
            const double divisor = ValueOf(base);
            // A zero divisor writes 0 here, whereas CalcType2 empties the value.
            const double value = divisor != 0 ? fd.Ztb_FormatJg(ValueOf(total) / divisor) : 0;
            TSFDataSet& ds = fd.sdFile();
            if (ds.Edit(indicator)) {
                try {
                    indicator->SetPropAsString(g.SValue, gcgkxm::NumberText(value));
                    ds.Post();
                } catch (...) {
                    // Ends the edit that Post could not finish, so the data set is not left
                    // editing the indicator when the exception moves on.
                    ds.CancelEdit();
                    throw;
                }
            }
        }
    }
    TSFRowItem* qtGc = fd.QtGc();
    TSFRowItem* gcGk = qtGc ? qtGc->QueryAggObj(fd.Fields().QtGc.GcGk) : nullptr;
    TSFClass* cls = fd.Class(ClassId::GcGkXm);
    // The items are gathered before the first write, because writing a value can post the item and
    // run ItemPosted while the tree would still be walked.
    std::vector<TSFRowItem*> calculated;
    for (int i = 0; gcGk && i < gcGk->Count(); ++i) {
        TSFRowItem* lb = gcGk->GetChildren(i);
        for (int j = 0; lb && j < lb->Count(); ++j)
            if (TSFRowItem* xm = lb->GetChildren(j);
                xm && xm->SFClassDef() == cls && xm->GetPropAsInteger(g.BjKzXx) == 3)
                calculated.push_back(xm);
    }
    for (TSFRowItem* xm : calculated) {
        const int type = xm->GetPropAsInteger(g.CalcType);
        // Type 1 shows the sum itself, a zero included, and is skipped when it names no project
        // type. Other types than 1 and 2 keep their value.
        if (type == 1) {
            const QString gcLx = xm->GetPropAsString(g.CalcParam);
            if (!gcLx.isEmpty())
                TSFRowItemHelper::SetStrValue(
                    xm, g.SValue, gcgkxm::NumberText(FloatRound(2, SumDwGcZjOfGcLx(fd, gcLx))), false);
        } else if (type == 2) {
            CalcType2(xm);
        }
    }
}
