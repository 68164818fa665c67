// The lump-sum measure items: a rate of the item's base expression, or the sum of its sub-items.
#include "uZjCsXmCalc.h"

#include "uCalcRowEdit.h"
#include "uExprFyXm.h"
#include "uFileDataHelper.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDatahandle.h"
#include "uGcCalcRows.h"

#include <algorithm>

bool TZjCsXmCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    FHj = 0;
    return result && FCtx.Dest && FCtx.Dest->Count() > 0;
}

void TZjCsXmCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    TSFRowItem* row = cscalc::LiveChild(FCtx, curObj);
    if (row && FCtx.CalcClass == ctcDefault && TdmlFileData::RowToFileType(row) == fotZjCsXm)
        FHj += cscalc::F(row, "Hj");
}

void TZjCsXmCalc::OnEndCalc(bool needDetail, int)
{
    TSFRowItem* xm = FCtx.Dest;
    TFileDataHandler* fd = FCtx.FileData;
    if (!xm || !fd || TdmlFileData::RowToFileType(xm) != fotZjCsXm)
        return;
    double hj = 0;
    if (!needDetail) {
        hj = BasedAmount(*fd, xm);
    } else if (FCtx.CalcClass == ctcDefault) {
        hj = fd->Ztb_FormatJg(FHj);
    } else {
        return;
    }
    calcrow::EditAndPost(fd->sdFile(), xm, [&] { cscalc::Set(xm, "Hj", hj); });
}

double TZjCsXmCalc::BasedAmount(TFileDataHandler& fd, TSFRowItem* xm)
{
    // The base expression may name other rows' elements ("#QTGC.E1"); an invalid one counts 0
    // and leaves its entry in the project's calculation diagnostics. No base is worth 0, and
    // evaluating it drops the entry of a base the user has cleared.
    const QString jsJc = calcrow::TextOf(xm, QStringLiteral("JsJc")).trimmed();
    double value = 0;
    if (!CalcFyExpr(xm, jsJc, value))
        value = 0;
    return fd.Ztb_FormatJg(cscalc::F(xm, "Fl") * value / 100);
}

void TZjCsXmCalc::QueueItemsOnMovedBases(TFileDataHandler& fd, TSFRowItem* gcRow)
{
    TSFClass* itemClass = fd.Class(file_schema::ClassId::ZjCsXm);
    auto* calc = dynamic_cast<TZjCsXmCalc*>(itemClass->Calcor.get());
    if (!calc || !gcRow)
        return;
    const file_schema::TZjCsXmFields& f = fd.Fields().ZjCsXm;
    TSFTaskRunner& runner = fd.sdFile().Tasks();
    // The project rows, their units, and the measures of each with their lump-sum parts; the
    // unit-price measures, bills, norms and resources are not walked.
    auto onTheWay = [](TFileObjType type) {
        return type == fotDxGc || type == fotDwGc || type == fotCs || type == fotZjCs || type == fotZjCsFl
            || type == fotZjCsXm;
    };
    std::vector<TSFRowItem*> stack {gcRow};
    while (!stack.empty()) {
        TSFRowItem* row = stack.back();
        stack.pop_back();
        const TFileObjType type = TdmlFileData::RowToFileType(row);
        // A single project's and the group's own measures are their aggregates.
        if (type == fotDxGc || type == fotQtGc)
            if (TSFRowItem* cs = calcrow::QueryAgg(row, QStringLiteral("Cs")))
                stack.push_back(cs);
        for (int i = 0; i < row->Count(); ++i)
            if (onTheWay(TdmlFileData::RowToFileType(row->GetChildren(i))))
                stack.push_back(row->GetChildren(i));
        // Only a prefixed identifier reads another row's figures; a unit follows its own (#GC.).
        if (type == fotZjCsXm && row->Count() == 0 && row->GetPropAsString(f.JsJc).contains(u'.')
            && calc->BasedAmount(fd, row) != row->GetPropAsFloat(f.Hj))
            runner.PostCalc(row, ctcDefault, runner.BuildCalcTag(0, row->SFParent(), row), false);
    }
}

namespace {

// The elements of a unit that are totals of its fee table's rows by their kind code: the
// statutory fees (every "gf" row), the housing fund ("gf200", "gf5") and the tax ("sj").
constexpr int GfFyElement = 92;
constexpr int ZfGjjElement = 97;
constexpr int SjFyElement = 98;
// The total of the level below a single or group project: its units', or its single projects'.
constexpr int LowerLevelTotalElement = 99;

// Whether `upper` is a row above `row`.
bool IsAbove(TSFRowItem* upper, TSFRowItem* row)
{
    for (TSFRowItem* r = row ? row->SFParent() : nullptr; r; r = r->SFParent())
        if (r == upper)
            return true;
    return false;
}

bool IsElementOfKind(int n, const QString& kind)
{
    switch (n) {
    case GfFyElement:
        return kind.startsWith(u"gf");
    case ZfGjjElement:
        return kind == u"gf200" || kind == u"gf5";
    case SjFyElement:
        return kind == u"sj";
    default:
        return false;
    }
}

// The number after the first letter of an identifier ("E21", "R3"); 0 when there is none.
int IdentNumber(QStringView ident)
{
    bool ok = false;
    const int n = ident.mid(1).toInt(&ok);
    return ok && n > 0 && ident.mid(1).front().isDigit() ? n : 0;
}

void CollectItems(TSFRowItem* parent, TSFClass* fyXmClass, std::vector<TSFRowItem*>& items)
{
    for (int i = 0; i < parent->Count(); ++i) {
        TSFRowItem* item = parent->GetChildren(i);
        if (item->SFClassDef() != fyXmClass)
            continue;
        items.push_back(item);
        CollectItems(item, fyXmClass, items);
    }
}

} // namespace

TZjCsXmCalc::TMeasuresReach::TMeasuresReach(TFileDataHandler& fd, TSFRowItem* gcRow)
    : FFd(fd)
{
    // Only a unit's own fee table gives these elements; in road-works bill files its statutory
    // fees and tax are the division items' sums instead.
    if (TdmlFileData::RowToFileType(gcRow) != fotDwGc || IsGlQdFile(fd))
        return;
    if (TSFRowItem* fyMbb = FindFyMbbOfFyb(fd, gcRow))
        CollectItems(fyMbb, fd.Class(file_schema::ClassId::FyXm), FItems);
}

bool TZjCsXmCalc::TMeasuresReach::Element(int n)
{
    if (n == gccalc::CsfElement || n == gccalc::ZjCsfElement)
        return true;
    if (!FVisitedElements.insert(n).second)
        return false;
    const file_schema::TFyXmFields& x = FFd.Fields().FyXm;
    for (TSFRowItem* item : FItems)
        if (IsElementOfKind(n, SplitFyCode(item->GetPropAsString(x.Bh)).Kind) && Item(item))
            return true;
    return false;
}

bool TZjCsXmCalc::TMeasuresReach::Total()
{
    return std::any_of(FItems.begin(), FItems.end(), [this](TSFRowItem* item) { return Item(item); });
}

int TZjCsXmCalc::TMeasuresReach::RowNumber(TSFRowItem* item) const
{
    return int(std::find(FItems.begin(), FItems.end(), item) - FItems.begin()) + 1;
}

bool TZjCsXmCalc::TMeasuresReach::Item(TSFRowItem* item)
{
    if (!FVisitedItems.insert(item).second)
        return false;
    const file_schema::TFyXmFields& x = FFd.Fields().FyXm;
    // Items the fee table does not evaluate, and marked sums, read no element.
    const int jsFs = item->GetPropAsInteger(x.JsFs);
    const QString bds = item->GetPropAsString(x.Bds);
    if (jsFs != 0 && (jsFs != 1 || bds.trimmed().isEmpty()))
        return false;
    QStringList vars;
    TExprFyXm::GetVarsOfExpr(bds, vars);
    for (const QString& var : vars) {
        // Identifiers with a prefix read another row; rates read nothing.
        const QStringView ident = QStringView(var).left(var.lastIndexOf(u'='));
        if (ident.isEmpty() || ident.contains(u'.'))
            continue;
        if (ident == u"RZ") {
            for (int i = 0; i < item->Count(); ++i)
                if (Item(item->GetChildren(i)))
                    return true;
            continue;
        }
        const int n = IdentNumber(ident);
        if (n == 0)
            continue;
        if (ident.front() == u'E' && Element(n))
            return true;
        // Only earlier rows have a value in a fee table.
        if (ident.front() == u'R' && n < RowNumber(item) && Item(FItems[size_t(n - 1)]))
            return true;
    }
    return false;
}

QString TZjCsXmCalc::RefusedElement(TSFRowItem* row, TSFRowItem* elementRow, int n)
{
    // The measures totals of the item's own project row, and the fee-table totals of that row
    // worked out from them, are summed after the item (the levels run items before the project):
    // read here they are the previous run's, and the item's amount would change with every
    // recalculation. So is the total of the level below a single or group project above it
    // (E99), which holds the item's unit whenever that unit's total holds its measures.
    TFileDataHandler* fd = FCtx.FileData ? FCtx.FileData : TFileDataHandler::FileDataOfRow(row);
    if (!elementRow || !fd)
        return {};
    TSFRowItem* own = FindGcRow(*fd, row, false);
    const bool reaches = elementRow == own
        ? TMeasuresReach(*fd, elementRow).Element(n)
        : n == LowerLevelTotalElement && IsAbove(elementRow, own) && TMeasuresReach(*fd, own).Total();
    return reaches ? QStringLiteral("计算基数包含措施项目费本身，形成循环引用") : QString();
}
