// The project fee table.
#include "uGcFybDataImp.h"

#include "uBizDataRegistry.h"
#include "uFileDataHelper_Bills.h"
#include "uFileDataHelper_Fees.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDataImpRegistry.h"
#include "uFileDatahandle.h"
#include "uFloatRound.h"
#include "uGcGkXmDataImp.h"
#include "uIntf_SysService.h"
#include "uNumberText.h"
#include "uSFDataSet.h"
#include "uSVariant.h"

#include <algorithm>
#include <cmath>
#include <vector>

using file_schema::ClassId;

namespace gcfyb {

const QString BhExistsText = QStringLiteral("该费用代码已经存在");
const QString BhRepeatedText = QStringLiteral("费用代码重复");
const QString ChildCycleText = QStringLiteral("与子行间循环引用");
const QString SelfRefText = QStringLiteral("自身引用, 无法取值");
// The placeholder receives the code as it was written in the base.
const QString NotFoundText = QStringLiteral("未找到费用行[%1]");
const QString CycleText = QStringLiteral("与费用行[%1]循环引用");
// A base the evaluator cannot read (syntax, or beyond its limits) while every code it names
// exists.
const QString BadExprText = QStringLiteral("计算基数表达式无法计算");
// Links two places: the fee item with this Key has its amount copied by WriteGcJsFy into the
// GcGkXm row with the same Id.
const QString GcJsFyKey = QStringLiteral("#GcJsFy");
// LoadDataFrom looks for an item of this name to give it the key above, so the text must match the
// item's Mc exactly.
const QString TotalCostName = QStringLiteral("工程总造价");

// The captions the print expression shows for methods without a base.
QString JsFsCaption(int jsFs)
{
    // The index is the method number, which makes this the legend for the bare numbers in the
    // switches below: 2 sums the children, 3 and 7 read helper tables, 4 runs a base through a
    // rate table, 5 is base × rate %, 6 is price × quantity.
    static const char* const captions[]
        = {"", "工程施工费", "子项合计", "计算表合计", "基数滚费率表", "基数×费率%", "单价×数量",
            "计费项目合计", "工程甲供费", "单位工程施工费", "工程人工费", "工程主要材料费", "工程总价措施费"};
    // The bounds match the 13 entries. A number outside gives an empty text rather than a read
    // beyond the array.
    return jsFs >= 0 && jsFs <= 12 ? QString::fromUtf8(captions[jsFs]) : QString();
}

// These methods take their amount from project rows outside the fee table. No code reference
// announces a change there, so the items are kept in FGcFyRows and refreshed by UpdateGcFy.
bool IsProjectDependent(int jsFs)
{
    return jsFs == 1 || (jsFs >= 8 && jsFs <= 12);
}

// Just these methods evaluate the expression in JsJs and so depend on other items through their
// codes.
bool HasBase(int jsFs)
{
    return jsFs >= 4 && jsFs <= 6;
}

// A row that has no dataset counts as gone, even if the pointer is not null.
bool IsAlive(TSFRowItem* row)
{
    return row && static_cast<IBasicRow*>(row)->GetDataSet();
}

// StoreJe relies on this comparison to decide whether an amount changed, and with it whether a
// chain of recalculations goes on.
bool SameAmount(double a, double b)
{
    return TSFRowItemHelper::SameFloat(a, b);
}

// Writes the values in one edit of the row.
void PostValues(TSFRowItem* row, std::initializer_list<std::pair<TSFRowField*, TSVariant>> values)
{
    TSFDataSet* ds = row ? row->SFOwner() : nullptr;
    if (!ds)
        return;
    // If the row is already being edited, the values join that edit and the code that opened it
    // remains responsible for posting or cancelling. Otherwise the edit is opened and closed here.
    const bool ownEdit = ds->EditingObj() != row;
    if (ownEdit && !ds->Edit(row))
        return;
    try {
        for (const auto& value : values)
            row->SetPropValue(value.first, value.second);
        if (ownEdit)
            ds->Post();
    } catch (...) {
        // An edit opened by someone else is not cancelled, since it may hold further changes; the
        // exception still reaches that code.
        if (ownEdit)
            ds->CancelEdit();
        throw;
    }
}

// Returns the first match without regard to case, or -1. This is how names in a base are compared
// throughout.
int IndexOfText(const QStringList& list, const QString& text)
{
    for (int i = 0; i < list.size(); ++i)
        if (list[i].compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// One entry of a "+"-joined list: quoted when it holds the delimiter or a quote.
QString DelimitedEntry(const QString& text)
{
    // Entries are joined with "+", so a name containing one must be told apart from two entries:
    // a+b becomes "a+b" in quotes, and a quote inside the text is doubled.
    if (!text.contains(u'+') && !text.contains(u'"'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace gcfyb

// Je is a stored field; the fields hooked here are derived from it and from the method whenever
// they are read. Other items and sums read an amount through CalcJeForCalc, not through Je itself.
TGcFybDataImp::TGcFybDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    const file_schema::TGcFyXmFields& x = FFileData.Fields().GcFyXm;
    x.DyMc->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcDyMc(row)); };
    x.JsJsFs->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcJsJsFs(row)); };
    x.JsJsText->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcJsJsText(row)); };
    x.Sl->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcSl(row)); };
    x.MinSlValid->OnCalcField
        = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcMinSlValid(row)); };
    x.JeJsGs->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcJeJsGs(row)); };
    x.JeForCalc->OnCalcField
        = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcJeForCalc(row)); };
    x.JeForShow->OnCalcField
        = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcJeForShow(row)); };
    x.DyBds->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcDyBdsField(row)); };
    x.AutoDyBds->OnCalcField
        = [this](TSFRowItem* row, TSFRowField*) { return TSVariant(CalcAutoDyBds(row)); };
    HookHelperTables();
}

TGcFybDataImp::~TGcFybDataImp()
{
    ClearDicts();
}

// The four collections describe the same set of rows: project-dependent items, rows by code, names
// by row and rows by name. They are emptied together so that none refers to rows the others no
// longer know.
void TGcFybDataImp::ClearDicts()
{
    FGcFyRows = TBasicRows();
    FBh2RowsDict.Clear();
    FRowUseVarsDict.clear();
    FVarInRowsDict.clear();
}

// Without `create` the table is just looked up and may be null; with it the table is made if
// needed. A file without a QtGc row gives null either way.
TSFRowItem* TGcFybDataImp::GcZFyb(bool create) const
{
    TSFRowItem* qtGc = FFileData.QtGc();
    if (!qtGc)
        return nullptr;
    TSFRowField* agg = FFileData.Fields().QtGc.GcZFyb;
    return create ? qtGc->GetAggObj(agg) : qtGc->QueryAggObj(agg);
}

// False for null and for the fee table itself, which lets loops over SFParent use it to stop at
// the top of the item tree.
bool TGcFybDataImp::IsItem(TSFRowItem* row) const
{
    return row && row->SFClassDef() == FFileData.Class(ClassId::GcFyXm);
}

int TGcFybDataImp::JsFsOf(TSFRowItem* row) const
{
    return row->GetPropAsInteger(FFileData.Fields().GcFyXm.JsFs);
}

// When a code occurs more than once, the first valid row supplies the value. An unknown code gives
// null.
TSFRowItem* TGcFybDataImp::FirstValidItemOf(const QString& bh) const
{
    return static_cast<TSFRowItem*>(FBh2RowsDict.FindFirstValidRow(bh));
}

// Returns the names found when the row's base was last registered, as a copy, so RegisterVars can
// replace the entry while it still compares with the old names. A row never registered gives an
// empty list.
QStringList TGcFybDataImp::UsedVars(TSFRowItem* row) const
{
    const auto it = FRowUseVarsDict.constFind(static_cast<IBasicRow*>(row));
    return it != FRowUseVarsDict.cend() ? it->Names : QStringList();
}

// The reverse direction of UsedVars: the rows whose bases name this code. The result is a separate
// list, so recalculating the rows cannot disturb a loop over it.
QList<TSFRowItem*> TGcFybDataImp::UsersOf(const QString& varName) const
{
    QList<TSFRowItem*> users;
    const auto it = FVarInRowsDict.constFind(varName);
    if (it == FVarInRowsDict.cend())
        return users;
    for (TSBaseRowItem* row : it->GetValidRows())
        users.append(static_cast<TSFRowItem*>(row));
    return users;
}

// ---- dictionaries

namespace gcfyb {

// Every item below the table in pre-order.
void CollectItems(TSFRowItem* table, TSFClass* itemClass, std::vector<TSFRowItem*>& items)
{
    // Each stack entry holds a row and the index of its next child, which gives pre-order without
    // recursion however deep the items are nested.
    std::vector<std::pair<TSFRowItem*, int>> stack {{table, 0}};
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.second >= top.first->Count()) {
            stack.pop_back();
            continue;
        }
        // The index is advanced before the child is pushed, because emplace_back may move the
        // vector's elements and leave `top` dangling.
        TSFRowItem* child = top.first->GetChildren(top.second++);
        // A child of another class is skipped together with everything below it.
        if (!child || child->SFClassDef() != itemClass)
            continue;
        items.push_back(child);
        stack.emplace_back(child, 0);
    }
}

} // namespace gcfyb

// Rebuilds the collections in passes over one list of items. The codes of all items have to be
// indexed before any base is evaluated, since a base may name an item that comes later in the
// table.
void TGcFybDataImp::InitDict()
{
    ClearDicts();
    TSFRowItem* table = GcZFyb(false);
    if (!table)
        return;
    const file_schema::TGcFyXmFields& x = FFileData.Fields().GcFyXm;
    table->LoadStubs(true);
    std::vector<TSFRowItem*> items;
    gcfyb::CollectItems(table, FFileData.Class(ClassId::GcFyXm), items);
    for (TSFRowItem* item : items)
        if (gcfyb::IsProjectDependent(JsFsOf(item)))
            FGcFyRows.Add(TIntf<IBasicRow>(item));
    // Every non-empty code is indexed, whatever its first character: bases and checks find
    // digit and Chinese codes after reopening as they did when the codes were typed.
    for (TSFRowItem* item : items) {
        const QString bh = item->GetPropAsString(x.Bh).trimmed();
        if (!bh.isEmpty())
            FBh2RowsDict.AddRow(bh, TIntf<IBasicRow>(item));
    }
    for (TSFRowItem* item : items) {
        // This pass is run for its registration of names. The computed value is dropped, and
        // neither base value nor amount is written.
        if (!gcfyb::HasBase(JsFsOf(item)))
            continue;
        const QString expr = item->GetPropAsString(x.JsJs).trimmed();
        double value = 0;
        if (!expr.isEmpty())
            EvaluateAndRegister(item, expr, value);
    }
}

// Evaluates a base and collects the codes it names, without touching the dictionaries. `names` is
// added to and not cleared, so callers pass an empty list.
bool TGcFybDataImp::Evaluate(TSFRowItem* row, const QString& expr, double& value, QStringList& names)
{
    value = 0;
    auto callback = [this, &names](TSFRowItem*, const QString& item, double& v, void*) -> bool {
        const QString name = item.trimmed();
        // The name is recorded before it is looked up, so an unknown code is in the list as well;
        // CheckJsJs needs it for its message. Each name is entered once, without regard to case.
        if (gcfyb::IndexOfText(names, name) < 0)
            names.append(name);
        TSFRowItem* source = FirstValidItemOf(name);
        if (!source) {
            v = 0;
            return false;
        }
        // Takes the source's amount in the form used for calculation, so a base works with the
        // rounded amount where the table asks for rounding.
        v = CalcJeForCalc(source);
        return true;
    };
    const bool ok = row->CalcExpr(expr, value, callback, nullptr);
    // A failed evaluation may leave a partial result in `value`; callers are given 0 instead.
    if (!ok)
        value = 0;
    return ok;
}

// The names are registered even if the evaluation fails. A base that names an unknown code is
// therefore already known as its user when an item receives that code.
bool TGcFybDataImp::EvaluateAndRegister(TSFRowItem* row, const QString& expr, double& value)
{
    QStringList names;
    const bool ok = Evaluate(row, expr, value, names);
    RegisterVars(row, names);
    return ok;
}

// Compares the old names of the row with the new ones and changes both directions together. Going
// from A, B to B, C takes the row out of A's users, adds it to C's and leaves B's alone.
void TGcFybDataImp::RegisterVars(TSFRowItem* row, const QStringList& names)
{
    IBasicRow* key = row;
    const QStringList before = UsedVars(row);
    bool changed = false;
    for (const QString& old : before) {
        if (gcfyb::IndexOfText(names, old) >= 0)
            continue;
        auto it = FVarInRowsDict.find(old);
        if (it != FVarInRowsDict.end())
            it->Remove(key);
        changed = true;
    }
    for (const QString& name : names) {
        if (gcfyb::IndexOfText(before, name) >= 0)
            continue;
        TBasicRows& rows = FVarInRowsDict[name];
        // The row may already be among the users of this name, and a second entry would
        // recalculate it twice.
        if (rows.IndexOf(key) < 0)
            rows.Add(TIntf<IBasicRow>(key));
        changed = true;
    }
    // A row registered for the first time gets an entry even when its base names nothing, as with
    // a plain number.
    if (changed || !FRowUseVarsDict.contains(key))
        FRowUseVarsDict.insert(key, TVarList {TIntf<IBasicRow>(key), names});
}

// Moves a code to its new name in both dictionaries: as the key that lists its users and within
// the name list of each user. The bases stored in the rows are not rewritten here.
void TGcFybDataImp::ChangeVarName(const QString& oldBh, const QString& newBh)
{
    const QString o = oldBh.trimmed();
    const QString n = newBh.trimmed();
    if (o.isEmpty())
        return;
    QString found;
    bool hasFound = false;
    for (auto it = FVarInRowsDict.cbegin(); it != FVarInRowsDict.cend(); ++it)
        if (it.key().compare(o, Qt::CaseInsensitive) == 0) {
            // The key is copied because it is needed after the loop, when the entry under it is
            // read and removed.
            found = it.key();
            hasFound = true;
            break;
        }
    if (hasFound && found != n) {
        // An empty new code means that the old one is given up, so the entry is removed without a
        // successor.
        if (!n.isEmpty())
            FVarInRowsDict.insert(n, FVarInRowsDict.value(found));
        FVarInRowsDict.remove(found);
    }
    for (auto it = FRowUseVarsDict.begin(); it != FRowUseVarsDict.end(); ++it) {
        const int i = gcfyb::IndexOfText(it->Names, o);
        if (i < 0)
            continue;
        // The same rule for the name lists: an empty new code drops the name, any other takes its
        // place in the list.
        if (n.isEmpty())
            it->Names.removeAt(i);
        else
            it->Names[i] = n;
    }
}

// ---- codes

QString TGcFybDataImp::CheckBh(TSFRowItem* row, const QString& newBh)
{
    const QString bh = newBh.trimmed();
    // Items may go without a code, so an empty one is accepted. An empty result means there is no
    // objection.
    if (bh.isEmpty())
        return {};
    // The row itself can be indexed under this code already and is not a conflict; the code is
    // refused only if another valid row has it.
    for (TSBaseRowItem* other : FBh2RowsDict.GetValidRows(bh))
        if (other != row)
            return gcfyb::BhExistsText;
    return {};
}

// Checks the code the row has now. The row is in the index itself, so a repeat shows as more than
// one row.
QString TGcFybDataImp::CheckBh(TSFRowItem* row)
{
    if (!IsItem(row))
        return {};
    const QString bh = row->GetPropAsString(FFileData.Fields().GcFyXm.Bh).trimmed();
    if (bh.isEmpty())
        return {};
    if (FBh2RowsDict.GetValidRows(bh).size() > 1)
        return gcfyb::BhRepeatedText;
    // An item that sums its children must not be named by a base below it. IsUsed follows the
    // children and their bases, so indirect references are found as well.
    if (JsFsOf(row) == int(TGcFyXmJsFs::gcfyxmjsfsSumChildren) && IsUsed(bh, row))
        return gcfyb::ChildCycleText;
    return {};
}

// Keeps field, code index and name dictionaries in step. The old code must be read and taken out
// of the index before the field is overwritten, since afterwards nothing tells where the row was
// indexed.
void TGcFybDataImp::UpdateBh(TSFRowItem* row, const QString& newBh)
{
    if (!IsItem(row))
        return;
    TSFRowField* bhField = FFileData.Fields().GcFyXm.Bh;
    const QString old = row->GetPropAsString(bhField).trimmed();
    if (!old.isEmpty())
        FBh2RowsDict.RemoveRow(old, row);
    gcfyb::PostValues(row, {{bhField, TSVariant(newBh)}});
    const QString bh = newBh.trimmed();
    if (!bh.isEmpty())
        FBh2RowsDict.AddRow(bh, TIntf<IBasicRow>(row));
    // Users of the old code are carried over to the new one, so a later change of this item still
    // reaches them through the dictionaries.
    ChangeVarName(old, bh);
}

// Stores the method, updates the list of project-dependent items and refreshes the rate or
// quantity for methods 5 and 6. The amount is not recalculated here.
void TGcFybDataImp::UpdateJsFs(TSFRowItem* row, TGcFyXmJsFs jsFs)
{
    if (!IsItem(row))
        return;
    const int old = JsFsOf(row);
    const int now = int(jsFs);
    if (old == now)
        return;
    gcfyb::PostValues(row, {{FFileData.Fields().GcFyXm.JsFs, TSVariant(now)}});
    // A method that no longer depends on the project leaves the list whatever the new one is.
    if (gcfyb::IsProjectDependent(old))
        FGcFyRows.Remove(row);
    // Methods 5 and 6 take their SrSl from helper tables, so it is looked up anew for the method
    // just chosen.
    if (now == 5 || now == 6)
        UpdateSl(row);
    else if (gcfyb::IsProjectDependent(now) && FGcFyRows.IndexOf(row) < 0)
        FGcFyRows.Add(TIntf<IBasicRow>(row));
}

// ---- bases

QString TGcFybDataImp::CheckJsJs(TSFRowItem* row, const QString& expr)
{
    if (!IsItem(row))
        return {};
    const file_schema::TGcFyXmFields& x = FFileData.Fields().GcFyXm;
    QStringList names;
    double value = 0;
    // The names are not registered, so checking an expression that is then turned down leaves the
    // dictionaries as they were.
    const bool ok = Evaluate(row, expr, value, names);
    const QString self = row->GetPropAsString(x.Bh).trimmed();
    // The checks run per name in the order of the expression, and the first objection is returned:
    // self reference, unknown code, a summing parent, then a cycle through other bases. An item
    // without a code cannot be named by others, so the tests on its own code are skipped.
    for (const QString& name : names) {
        if (!self.isEmpty() && name.compare(self, Qt::CaseInsensitive) == 0)
            return gcfyb::SelfRefText;
        TSFRowItem* source = FirstValidItemOf(name);
        if (!source)
            return gcfyb::NotFoundText.arg(name);
        // A parent that sums its children depends on this row, so naming it closes a cycle. The
        // climb goes on while the parents use method 2; above a parent with another method the
        // amounts no longer come from here.
        for (TSFRowItem* p = row->SFParent(); IsItem(p) && JsFsOf(p) == 2; p = p->SFParent())
            if (p->GetPropAsString(x.Bh).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return gcfyb::CycleText.arg(name);
        // Asks whether the named item depends on this one. If B's base names A, then giving A a
        // base that names B is refused here, also when other items lie between them.
        if (!self.isEmpty() && IsUsed(self, source))
            return gcfyb::CycleText.arg(name);
    }
    // All names were fine, so a failure can only come from the expression itself.
    return ok ? QString() : gcfyb::BadExprText;
}

QString TGcFybDataImp::CheckJsJs(TSFRowItem* row)
{
    if (!IsItem(row))
        return {};
    const QString expr = row->GetPropAsString(FFileData.Fields().GcFyXm.JsJs).trimmed();
    // An item without a base has nothing to object to.
    return expr.isEmpty() ? QString() : CheckJsJs(row, expr);
}

// Registers the names, then stores the expression and its value in one edit. An expression that
// cannot be evaluated is stored as well, with the value 0; Je is left alone.
void TGcFybDataImp::UpdateJsJs(TSFRowItem* row, const QString& expr)
{
    if (!IsItem(row))
        return;
    double value = 0;
    EvaluateAndRegister(row, expr, value);
    const file_schema::TGcFyXmFields& x = FFileData.Fields().GcFyXm;
    gcfyb::PostValues(row, {{x.JsJs, TSVariant(expr)}, {x.JsJsz, TSVariant(value)}});
}

// The form for callers that need just the value: the collected names are dropped and the
// dictionaries stay as they are.
bool TGcFybDataImp::CalcJsJcExpr(TSFRowItem* row, const QString& expr, double& value)
{
    QStringList names;
    return Evaluate(row, expr, value, names);
}

// Tells whether the amount of `row` depends on the code, directly or through other items. It
// searches from the row towards its sources: to the children of a summing item and to the items
// named in a base. Items with other methods end their branch.
bool TGcFybDataImp::IsUsed(const QString& varName, TSFRowItem* row)
{
    if (!gcfyb::IsAlive(row) || !IsItem(row))
        return false;
    const TSFClass* itemClass = FFileData.Class(ClassId::GcFyXm);
    // Each item is examined once, so the search also ends when the stored bases already contain a
    // cycle.
    QSet<TSFRowItem*> visited {row};
    std::vector<TSFRowItem*> stack {row};
    while (!stack.empty()) {
        TSFRowItem* r = stack.back();
        stack.pop_back();
        const int jsFs = JsFsOf(r);
        if (jsFs == 2) {
            for (int i = 0; i < r->Count(); ++i) {
                TSFRowItem* child = r->GetChildren(i);
                if (child && child->SFClassDef() == itemClass && !visited.contains(child)) {
                    visited.insert(child);
                    stack.push_back(child);
                }
            }
        } else if (gcfyb::HasBase(jsFs)) {
            // Method 4 is followed as well: its base is evaluated like those of 5 and 6, so a
            // cycle through it would recalculate without end.
            const QStringList names = UsedVars(r);
            // The code is searched for in the base before the named items are followed, so a
            // direct use is found without going further.
            if (gcfyb::IndexOfText(names, varName) >= 0)
                return true;
            // All valid rows with the code are followed, not just the first one, so a dependency
            // through a repeated code is found as well.
            for (const QString& name : names)
                for (TSBaseRowItem* base : FBh2RowsDict.GetValidRows(name)) {
                    auto* item = static_cast<TSFRowItem*>(base);
                    if (!visited.contains(item)) {
                        visited.insert(item);
                        stack.push_back(item);
                    }
                }
        }
    }
    return false;
}

// ---- amounts

TSFRowItem* TGcFybDataImp::FindBand(TSFRowItem* flb, double base)
{
    if (!flb)
        return nullptr;
    const TSFClass* bandClass = FFileData.Class(ClassId::GcFyXmFlbh);
    std::vector<TSFRowItem*> rows;
    for (int i = 0; i < flb->Count(); ++i)
        if (TSFRowItem* r = flb->GetChildren(i); r && r->SFClassDef() == bandClass)
            rows.push_back(r);
    if (rows.empty())
        return nullptr;
    TSFRowField* je = FFileData.Fields().GcFyXmFlbh.Je;
    // The limits are kept in units of ten thousand (万), while the base is a plain amount: a limit
    // of 100 stands for 1,000,000.
    const auto limit = [je](TSFRowItem* r) { return r->GetPropAsFloat(je) * 10000; };
    // A single band applies to every base. Otherwise a limit belongs to the next band: with a
    // first limit of 100, a base of 999,999 takes the first band and one of 1,000,000 goes on.
    if (rows.size() == 1 || base < limit(rows.front()))
        return rows.front();
    for (size_t i = 1; i + 1 < rows.size(); ++i)
        if (limit(rows[i]) > base)
            return rows[i];
    return base >= limit(rows.back()) ? rows.back() : nullptr;
}

namespace gcfyb {

// A null row gives null, so calls can be chained without a test between them, as in the search for
// the first DwGc.
TSFRowItem* FirstChildOf(TSFRowItem* row, TSFClass* cls)
{
    for (int i = 0; row && i < row->Count(); ++i)
        if (TSFRowItem* c = row->GetChildren(i); c && c->SFClassDef() == cls)
            return c;
    return nullptr;
}

} // namespace gcfyb

// Works out an amount without storing it in Je. When `computed` comes back false, the 0 returned
// is no result and StoreJe keeps the old amount.
double TGcFybDataImp::ComputeAmount(TSFRowItem* row, int jsFs, bool& computed)
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TFields& f = fd.Fields();
    const file_schema::TGcFyXmFields& x = f.GcFyXm;
    computed = true;
    TSFRowItem* qtGc = fd.QtGc();
    const auto firstDwGc = [&fd, qtGc]() -> TSFRowItem* {
        TSFRowItem* dx = gcfyb::FirstChildOf(qtGc, fd.Class(ClassId::DxGc));
        return gcfyb::FirstChildOf(dx, fd.Class(ClassId::DwGc));
    };
    const auto summaryList = [&]() -> TSFRowItem* {
        if (!qtGc)
            return nullptr;
        // With OnlyDwGc set, the list of the first DwGc under the first DxGc is used instead of
        // the one at the QtGc row. Method 12 makes the same choice.
        if (qtGc->GetPropAsBoolean(f.QtGc.OnlyDwGc)) {
            TSFRowItem* dw = firstDwGc();
            return dw ? dw->QueryAggObj(f.DwGc.GljHz) : nullptr;
        }
        return qtGc->QueryAggObj(f.QtGc.GljHz);
    };
    switch (jsFs) {
    case 1:
        return qtGc ? qtGc->GetPropAsFloat(f.QtGc.TbZj) : 0;
    case 2: {
        // The children are added in their calculation form, so in a table with rounding the sum
        // equals the sum of the rounded amounts.
        double sum = 0;
        for (int i = 0; i < row->Count(); ++i)
            if (TSFRowItem* c = row->GetChildren(i); IsItem(c))
                sum += CalcJeForCalc(c);
        return sum;
    }
    case 3: {
        TSFRowItem* jsb = FindGcFyXmJsbRow(fd, row);
        return jsb ? jsb->GetPropAsFloat(f.GcFyXmJsb.Je) : 0;
    }
    case 4:
    case 5:
    case 6: {
        const QString expr = row->GetPropAsString(x.JsJs).trimmed();
        // An empty base is not an error: it counts as 0 and the calculation goes on with it.
        double base = 0;
        // A base that cannot be evaluated (an unknown code, a fault, beyond the evaluator's
        // limits) leaves the amount as it is rather than turning it into 0.
        if (!expr.isEmpty() && !CalcJsJcExpr(row, expr, base)) {
            computed = false;
            return 0;
        }
        // The base value is stored as a side effect. The formula texts later choose their band by
        // this field, so it has to match the base the amount was made from.
        TSFRowItemHelper::SetFloatValue(row, x.JsJsz, true, base);
        if (jsFs == 4) {
            TSFRowItem* flb = FindGcFyXmFlbRow(fd, row);
            TSFRowItem* band = FindBand(flb, base);
            double amount = base;
            if (band) {
                const file_schema::TGcFyXmFlbhFields& h = f.GcFyXmFlbh;
                const double rate = band->GetPropAsFloat(h.Flz);
                // IsLj charges each part of the base at its own band's rate. Take bands 100 at 2%,
                // 500 at 1% and 1000 at 0.5%: a base of 3,000,000 falls in the second, where JcFy
                // is 2 and JcJe 100, giving 20,000 + 1 × 2,000,000 / 100 = 40,000. Without IsLj it
                // is 1% of the whole, 30,000.
                if (flb->GetPropAsBoolean(f.GcFyXmFlb.IsLj))
                    amount = band->GetPropAsFloat(h.JcFy) * 10000
                        + rate * (base - band->GetPropAsFloat(h.JcJe) * 10000) / 100;
                else
                    amount = base * rate / 100;
            }
            // The table's minimum is a lower bound for the result. It applies whether or not a
            // band was found; without one the amount is the base itself.
            if (flb)
                amount = std::max(amount, flb->GetPropAsFloat(f.GcFyXmFlb.MinJe));
            return amount;
        }
        const double sl = CalcSl(row);
        if (jsFs == 6)
            return sl * base;
        // A rate of 0 means that no rate is set, and the base is taken whole: 2,000 at a rate of 3
        // gives 60, at 0 it gives 2,000.
        double amount = sl != 0 ? sl * base / 100 : base;
        // For this method a rate table is optional. Its minimum applies only if the item names a
        // table that exists.
        const QString flbName = row->GetPropAsString(x.Flb).trimmed();
        if (TSFRowItem* flb = flbName.isEmpty() ? nullptr : FindGcFyXmFlbRow(fd, flbName))
            amount = std::max(amount, flb->GetPropAsFloat(f.GcFyXmFlb.MinJe));
        return amount;
    }
    case 7: {
        TSFRowItem* jfXm = FindGcFyXmJfXmRow(fd, row);
        return jfXm ? jfXm->GetPropAsFloat(f.GcFyXmJfXm.Je) : 0;
    }
    case 8: {
        double sum = 0;
        TSFRowItem* list = summaryList();
        for (int i = 0; list && i < list->Count(); ++i)
            if (TSFRowItem* lb = list->GetChildren(i); lb && lb->SFClassDef() == fd.Class(ClassId::GljLb))
                sum += lb->GetPropAsFloat(f.GljLb.Jgf);
        return sum;
    }
    case 9:
        // The item's own name selects what is summed here, so renaming the item can change its
        // amount.
        return SumZjOfGcMc(fd, row->GetPropAsString(x.Mc).trimmed());
    case 10: {
        double sum = 0;
        // Covers the DwGc rows directly below the DxGc rows of the project; rows of other classes
        // on either level are passed over.
        for (int i = 0; qtGc && i < qtGc->Count(); ++i) {
            TSFRowItem* dx = qtGc->GetChildren(i);
            if (!dx || dx->SFClassDef() != fd.Class(ClassId::DxGc))
                continue;
            for (int j = 0; j < dx->Count(); ++j)
                if (TSFRowItem* dw = dx->GetChildren(j); dw && dw->SFClassDef() == fd.Class(ClassId::DwGc))
                    sum += dw->GetPropAsFloat(f.DwGc.Rgf);
        }
        return sum;
    }
    case 11: {
        TSFRowItem* list = summaryList();
        return list ? SumZbClHj(fd, list) : 0;
    }
    case 12: {
        TSFRowItem* cs = nullptr;
        if (qtGc && qtGc->GetPropAsBoolean(f.QtGc.OnlyDwGc))
            cs = gcfyb::FirstChildOf(firstDwGc(), fd.Class(ClassId::Cs));
        else if (qtGc)
            cs = qtGc->QueryAggObj(f.QtGc.Cs);
        // `cs` may still be null here, which FirstChildOf accepts; the amount is then 0.
        TSFRowItem* zjCs = gcfyb::FirstChildOf(cs, fd.Class(ClassId::ZjCs));
        return zjCs ? zjCs->GetPropAsFloat(f.ZjCs.Csf) : 0;
    }
    default:
        // Any other method, 0 included, has no calculation, so the stored amount of the item is
        // left as it is.
        computed = false;
        return 0;
    }
}

// Searches the tree below GcGk in pre-order for the first GcGkXm row with the reserved Id and
// writes the amount there as text. Nothing happens if there is no such row.
void TGcFybDataImp::WriteGcJsFy(double je)
{
    TSFRowItem* qtGc = FFileData.QtGc();
    TSFRowItem* gcGk = qtGc ? qtGc->QueryAggObj(FFileData.Fields().QtGc.GcGk) : nullptr;
    if (!gcGk)
        return;
    const file_schema::TGcGkXmFields& g = FFileData.Fields().GcGkXm;
    TSFClass* cls = FFileData.Class(ClassId::GcGkXm);
    std::vector<std::pair<TSFRowItem*, int>> walk {{gcGk, 0}};
    while (!walk.empty()) {
        auto& top = walk.back();
        if (top.second >= top.first->Count()) {
            walk.pop_back();
            continue;
        }
        TSFRowItem* child = top.first->GetChildren(top.second++);
        if (!child)
            continue;
        if (child->SFClassDef() == cls && child->GetPropAsString(g.Id) == gcfyb::GcJsFyKey) {
            TSFRowItemHelper::SetStrValue(child, g.SValue, platform::FloatToText(je), false);
            return;
        }
        // Rows that do not match are entered whatever their class, so the wanted row may lie below
        // any of them.
        walk.emplace_back(child, 0);
    }
}

// Recalculates one item and returns true only when a different amount was stored. That result ends
// or continues the chains in UpdateJe and Recalc.
bool TGcFybDataImp::StoreJe(TSFRowItem* row)
{
    bool computed = false;
    const double amount = ComputeAmount(row, JsFsOf(row), computed);
    // NaN and infinite results are dropped, since once stored they would spread to every item that
    // uses this one.
    if (!computed || !std::isfinite(amount))
        return false;
    const file_schema::TGcFyXmFields& x = FFileData.Fields().GcFyXm;
    if (gcfyb::SameAmount(row->GetPropAsFloat(x.Je), amount))
        return false;
    gcfyb::PostValues(row, {{x.Je, TSVariant(amount)}});
    // The item with the reserved key is mirrored to the GcGkXm row at the moment its amount
    // changes; an unchanged amount is not written again.
    if (row->GetPropAsString(x.Key).trimmed() == gcfyb::GcJsFyKey)
        WriteGcJsFy(amount);
    return true;
}

// Recalculates the item and, if asked to, the items that depend on it. The result tells whether
// this item changed and says nothing about the others.
bool TGcFybDataImp::UpdateJe(TSFRowItem* row, bool needCalcNext)
{
    if (!IsItem(row))
        return false;
    if (!StoreJe(row))
        return false;
    if (!needCalcNext)
        return true;
    // The chain goes on through the items that need this one, depth first, each item visited
    // at most MaxVisits times: a cycle whose amounts keep changing ends there.
    QHash<TSFRowItem*, int> visits;
    std::vector<TSFRowItem*> stack;
    const auto pushNext = [this, &stack](TSFRowItem* r) {
        // The stack returns the last entry first, so the rows are pushed in reverse to be handled
        // in their listed order.
        const QList<TSFRowItem*> next = FindNextNeedCalcRows(r);
        for (auto it = next.crbegin(); it != next.crend(); ++it)
            stack.push_back(*it);
    };
    pushNext(row);
    while (!stack.empty()) {
        TSFRowItem* r = stack.back();
        stack.pop_back();
        int& count = visits[r];
        if (count >= MaxVisits)
            continue;
        ++count;
        // An item whose amount stays the same ends its branch, because nothing that uses it can
        // change through it.
        if (StoreJe(r))
            pushNext(r);
    }
    return true;
}

// Lists the users of the item's code and the parent, if that sums its children.
QList<TSFRowItem*> TGcFybDataImp::FindNextNeedCalcRows(TSFRowItem* row)
{
    QList<TSFRowItem*> rows;
    if (!IsItem(row))
        return rows;
    const QString bh = row->GetPropAsString(FFileData.Fields().GcFyXm.Bh).trimmed();
    if (!bh.isEmpty())
        rows = UsersOf(bh);
    TSFRowItem* parent = row->SFParent();
    if (IsItem(parent) && JsFsOf(parent) == 2) {
        // A parent can also be a user of the code. It is taken out and appended again so that it
        // appears once and after the other users.
        rows.removeAll(parent);
        rows.append(parent);
    }
    return rows;
}

// Refreshes the items fed from the project. Each is calculated alone first, and Recalc is started
// for its dependants only if the amount changed.
void TGcFybDataImp::UpdateGcFy()
{
    for (TSBaseRowItem* base : FGcFyRows.GetValidRows()) {
        auto* item = static_cast<TSFRowItem*>(base);
        if (UpdateJe(item, false))
            Recalc(item);
    }
}

// Fetches the rate (method 5) or the quantity (method 6) from the helper tables into SrSl. True
// means that a source was found, not that the value is different; otherwise SrSl keeps its value.
bool TGcFybDataImp::UpdateSl(TSFRowItem* row)
{
    if (!IsItem(row))
        return false;
    TFileDataHandler& fd = FFileData;
    const file_schema::TFields& f = fd.Fields();
    const file_schema::TGcFyXmFields& x = f.GcFyXm;
    const int jsFs = JsFsOf(row);
    if (jsFs == 5) {
        const QString name = row->GetPropAsString(x.Flb).trimmed();
        // The band is chosen by the stored base value, so JsJsz must be up to date before this
        // method is called.
        TSFRowItem* band
            = name.isEmpty() ? nullptr : FindBand(FindGcFyXmFlbRow(fd, name), row->GetPropAsFloat(x.JsJsz));
        if (!band)
            return false;
        TSFRowItemHelper::SetFloatValue(row, x.SrSl, true, band->GetPropAsFloat(f.GcFyXmFlbh.Flz));
        return true;
    }
    if (jsFs == 6) {
        const QString name = row->GetPropAsString(x.Slb).trimmed();
        TSFRowItem* jsb = name.isEmpty() ? nullptr : FindGcFyXmJsbRow(fd, name);
        if (!jsb)
            return false;
        double q = jsb->GetPropAsFloat(f.GcFyXmJsb.Sl);
        const QString from = jsb->GetPropAsString(f.GcFyXmJsb.Dw).trimmed();
        const QString to = row->GetPropAsString(x.Dw).trimmed();
        // Conversion is needed only for a quantity other than 0 with two differing units. If no
        // converter is available or it does not know the pair, the quantity is taken over as it
        // stands.
        if (q != 0 && !from.isEmpty() && !to.isEmpty() && from.compare(to, Qt::CaseInsensitive) != 0) {
            const auto& sys = fd.SysService();
            std::shared_ptr<IUnitConverter> units = sys ? sys->GetUnitConverter() : nullptr;
            double factor = 1;
            if (units && units->GetFactor(from, to, factor)) {
                q *= factor;
                // The minimum is applied here to a converted quantity: 2,500 with a factor of
                // 0.001 becomes 2.5, and a valid MinSl of 5 raises that to 5.
                if (CalcMinSlValid(row))
                    q = std::max(q, row->GetPropAsFloat(x.MinSl));
            }
        }
        TSFRowItemHelper::SetFloatValue(row, x.SrSl, true, q);
        return true;
    }
    return false;
}

void TGcFybDataImp::DeleteRow(TSFRowItem* row)
{
    if (!IsItem(row))
        return;
    const file_schema::TGcFyXmFields& x = FFileData.Fields().GcFyXm;
    // With method 0 and amount 0 the row no longer has a base or sums its children while it is
    // being taken out of the collections.
    gcfyb::PostValues(row, {{x.JsFs, TSVariant(0)}, {x.Je, TSVariant(0.0)}});
    std::vector<TSFRowItem*> rows;
    for (int i = 0; i < row->Count(); ++i)
        if (TSFRowItem* c = row->GetChildren(i); IsItem(c))
            rows.push_back(c);
    // The row follows its children, so its own code is withdrawn last.
    rows.push_back(row);
    for (TSFRowItem* r : rows) {
        const QString bh = r->GetPropAsString(x.Bh).trimmed();
        FBh2RowsDict.RemoveRow(bh, r);
        // The code is also dropped from the name lists of the items that used it; the text of
        // their bases stays.
        if (!bh.isEmpty())
            ChangeVarName(bh, QString());
    }
    FGcFyRows.Remove(row);
    // The row leaves its parent at the very end, because the steps above still read its fields and
    // use it as a key.
    TSFRowItemHelper::RemoveFromParent(row);
}

// ---- recalculation

bool TGcFybDataImp::Recalc(TSFRowItem* row)
{
    // Carries a change of this item on to everything that depends on it. The item's own amount is
    // not calculated here, so callers update it first.
    if (!IsItem(row))
        return false;
    const file_schema::TGcFyXmFields& x = FFileData.Fields().GcFyXm;
    // Tasks run depth first: the users of a code, one user, or the parent of an item.
    enum class TStep { Row, Users, User, Parent };
    // A Users task is described by the code alone and has no row; the other three steps use the
    // row and leave the code empty.
    struct TTask {
        TStep Step;
        TSFRowItem* Row;
        QString Code;
    };
    QHash<TSFRowItem*, int> visits;
    std::vector<TTask> stack {{TStep::Row, row, {}}};
    bool changed = false;
    while (!stack.empty()) {
        // The task is moved out before the pop, since the steps push new tasks onto the same
        // vector.
        TTask task = std::move(stack.back());
        stack.pop_back();
        switch (task.Step) {
        case TStep::Row: {
            const QString bh = task.Row->GetPropAsString(x.Bh).trimmed();
            // The parent is pushed first and therefore handled last, after all users and whatever
            // they set off. A summing parent then sees the new amounts of its children.
            stack.push_back({TStep::Parent, task.Row, {}});
            if (bh.isEmpty())
                changed = true;
            else
                stack.push_back({TStep::Users, nullptr, bh});
            break;
        }
        case TStep::Users: {
            // The users are looked up when the task runs, not when it was pushed, and pushed in
            // reverse to keep their order.
            const QList<TSFRowItem*> users = UsersOf(task.Code);
            for (auto it = users.crbegin(); it != users.crend(); ++it)
                stack.push_back({TStep::User, *it, {}});
            break;
        }
        case TStep::User: {
            TSFRowItem* u = task.Row;
            // Counts the visits per item. At MaxVisits the branch is dropped, which ends a cycle
            // of bases whose amounts never settle.
            auto it = visits.find(u);
            if (it == visits.end())
                visits.insert(u, 1);
            else if (*it >= MaxVisits)
                break;
            else
                ++*it;
            const int jsFs = JsFsOf(u);
            if (gcfyb::HasBase(jsFs)) {
                // For method 5 the rate depends on the base, so base and rate are renewed before
                // the amount. With a first limit of 100, a base growing from 900,000 to 3,000,000
                // leaves the first band, and the old rate would give a wrong product.
                if (jsFs == 5) {
                    const QString expr = u->GetPropAsString(x.JsJs).trimmed();
                    double value = 0;
                    if (!expr.isEmpty() && CalcJsJcExpr(u, expr, value)
                        && TSFRowItemHelper::SetFloatValue(u, x.JsJsz, true, value))
                        UpdateSl(u);
                }
                // An unchanged amount ends the branch here: neither the parent nor the users of
                // this item are scheduled.
                if (!UpdateJe(u, false))
                    break;
                changed = true;
            }
            // The same order as for the starting row: the parent goes below the users on the
            // stack, so they come first.
            stack.push_back({TStep::Parent, u, {}});
            const QString bh = u->GetPropAsString(x.Bh).trimmed();
            if (!bh.isEmpty())
                stack.push_back({TStep::Users, nullptr, bh});
            break;
        }
        case TStep::Parent: {
            TSFRowItem* parent = task.Row->SFParent();
            // Just a parent that sums its children is affected. If its amount changes, it is
            // handled like a starting row, so its own users and its parent follow.
            if (IsItem(parent) && JsFsOf(parent) == 2 && UpdateJe(parent, false)) {
                changed = true;
                stack.push_back({TStep::Row, parent, {}});
            }
            break;
        }
        }
    }
    return changed;
}

// ---- calculated texts and values

QString TGcFybDataImp::CalcDyMc(TSFRowItem* row)
{
    // Falls back from the name to the code and then to "?", so the text is never empty and a
    // formula built from it has no gaps.
    const file_schema::TGcFyXmFields& x = FFileData.Fields().GcFyXm;
    QString text = row->GetPropAsString(x.Mc).trimmed();
    if (text.isEmpty())
        text = row->GetPropAsString(x.Bh).trimmed();
    return text.isEmpty() ? QStringLiteral("?") : text;
}

bool TGcFybDataImp::CalcJsJsFs(TSFRowItem* row)
{
    return gcfyb::HasBase(JsFsOf(row));
}

// The minimum quantity counts only if the item names a calculation table that exists and has its
// DwLx filled.
bool TGcFybDataImp::CalcMinSlValid(TSFRowItem* row)
{
    const QString name = row->GetPropAsString(FFileData.Fields().GcFyXm.Slb).trimmed();
    TSFRowItem* jsb = name.isEmpty() ? nullptr : FindGcFyXmJsbRow(FFileData, name);
    return jsb && !jsb->GetPropAsString(FFileData.Fields().GcFyXmJsb.DwLx).isEmpty();
}

// Brings the quantity up to the next multiple of MinSl when that minimum is valid: 2.3 with a
// minimum of 0.5 gives 4.6 steps and thus 0.5 + 0.5 × 4 = 2.5. A quantity or minimum of 0 switches
// this off.
double TGcFybDataImp::CalcSl(TSFRowItem* row)
{
    const file_schema::TGcFyXmFields& x = FFileData.Fields().GcFyXm;
    const double srSl = row->GetPropAsFloat(x.SrSl);
    const double minSl = row->GetPropAsFloat(x.MinSl);
    if (srSl == 0 || minSl == 0 || !CalcMinSlValid(row))
        return srSl;
    const double times = srSl / minSl;
    // An exact multiple must not gain another step. The tolerance is needed because 0.3 / 0.1 is
    // slightly less than 3 in floating point.
    if (std::fabs(times - std::round(times)) <= 1e-9)
        return srSl;
    return minSl + minSl * std::trunc(times);
}

namespace gcfyb {

// The TruncFyXm of the table the item belongs to; 0 outside one.
int TruncModeOf(TFileDataHandler& fd, TSFRowItem* row)
{
    TSFClass* tableClass = fd.Class(ClassId::GcFyb);
    for (TSFRowItem* p = row->SFParent(); p; p = p->SFParent())
        if (p->SFClassDef() == tableClass)
            return p->GetPropAsInteger(fd.Fields().GcFyb.TruncFyXm);
    return 0;
}

} // namespace gcfyb

// The amount that bases and sums work with. Mode 1 rounds every item to whole units, mode 2 just
// those with NeedTruncJe, and any other mode leaves the stored value unrounded.
double TGcFybDataImp::CalcJeForCalc(TSFRowItem* row)
{
    const file_schema::TGcFyXmFields& x = FFileData.Fields().GcFyXm;
    const double je = row->GetPropAsFloat(x.Je);
    const int mode = gcfyb::TruncModeOf(FFileData, row);
    if (mode == 1 || (mode == 2 && row->GetPropAsBoolean(x.NeedTruncJe)))
        return FloatRound(0, je);
    return je;
}

// Display rounds more often than calculation: in mode 0 an amount of 12.345 is calculated with as
// it is and shown as 12. Two decimals appear just for unmarked items in mode 2.
double TGcFybDataImp::CalcJeForShow(TSFRowItem* row)
{
    const file_schema::TGcFyXmFields& x = FFileData.Fields().GcFyXm;
    const double je = row->GetPropAsFloat(x.Je);
    if (gcfyb::TruncModeOf(FFileData, row) == 2 && !row->GetPropAsBoolean(x.NeedTruncJe))
        return FloatRound(2, je);
    return FloatRound(0, je);
}

// Lists the children of a summing item, by name for the print form and by code otherwise.
QString TGcFybDataImp::ChildrenList(TSFRowItem* row, bool printVariant)
{
    const file_schema::TGcFyXmFields& x = FFileData.Fields().GcFyXm;
    QStringList entries;
    for (int i = 0; i < row->Count(); ++i) {
        TSFRowItem* c = row->GetChildren(i);
        if (!IsItem(c))
            continue;
        const QString bh = c->GetPropAsString(x.Bh);
        const bool noName = c->GetPropAsString(x.Mc).isEmpty();
        // Leaves out children that would say nothing: amount 0 and no code, and for the print form
        // also no name.
        if (c->GetPropAsFloat(x.Je) == 0 && bh.isEmpty() && (!printVariant || noName))
            continue;
        QString entry;
        if (printVariant) {
            entry = CalcDyMc(c);
        } else {
            double number = 0;
            // A code that reads as a number is put in brackets, so the code 12 appears as [12] and
            // cannot be taken for the value 12.
            entry = platform::TryTextToFloat(bh, number) ? QStringLiteral("[%1]").arg(bh) : bh;
        }
        if (!entry.isEmpty())
            entries.append(entry);
    }
    if (entries.isEmpty())
        return gcfyb::JsFsCaption(2);
    // Long lists are shortened to the first two and the last entry: A, B, C, D, E becomes
    // A+B+...+E. Four entries are still shown in full.
    if (entries.size() > 4)
        entries = QStringList {entries[0], entries[1], QStringLiteral("..."), entries.last()};
    QStringList quoted;
    for (const QString& e : entries)
        quoted.append(gcfyb::DelimitedEntry(e));
    return quoted.join(u'+');
}

// Shows a sum by the name of the table or charged item it comes from. If that is empty the item's
// own name is used, and then "?".
QString TGcFybDataImp::NamedSum(TSFRowItem* row, TSFRowField* field)
{
    QString name = row->GetPropAsString(field).trimmed();
    if (name.isEmpty())
        name = row->GetPropAsString(FFileData.Fields().GcFyXm.Mc).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("?");
    return QStringLiteral("Σ") + name;
}

QString TGcFybDataImp::SlText(TSFRowItem* row, const QString& base, bool testSl, const QString& pattern)
{
    const double sl = CalcSl(row);
    // With `testSl` a rate of 0 leaves the base alone, which matches method 5, where such an
    // amount is the whole base. Method 6 does not ask for the test and shows the ×0.
    if (base.isEmpty() || (testSl && sl == 0))
        return base;
    // The brackets keep the meaning of the product: A+B at a rate of 3 reads (A+B)×3%.
    const QString shown
        = base.contains(u'+') || base.contains(u'-') ? QStringLiteral("(%1)").arg(base) : base;
    // Both values go into one arg call, so a "%2" that happens to be part of the base text is not
    // taken for a placeholder.
    return pattern.arg(shown, platform::FloatToText(sl));
}

QString TGcFybDataImp::CalcDyBds(TSFRowItem* row)
{
    const file_schema::TGcFyXmFields& x = FFileData.Fields().GcFyXm;
    QString expr = row->GetPropAsString(x.JsJs);
    // A blank base is returned as it is, which saves the walk over the table.
    if (expr.trimmed().isEmpty())
        return expr;
    // The codes of the items below the table (the nearest ancestor that is no item); an item
    // without code is not entered; of equal codes the first in pre-order counts.
    TSFRowItem* root = row;
    while (IsItem(root))
        root = root->SFParent();
    QHash<QString, TSFRowItem*> byCode;
    std::vector<std::pair<TSFRowItem*, int>> walk {{root, 0}};
    while (root && !walk.empty()) {
        auto& top = walk.back();
        if (top.second >= top.first->Count()) {
            walk.pop_back();
            continue;
        }
        TSFRowItem* c = top.first->GetChildren(top.second++);
        if (!IsItem(c))
            continue;
        const QString bh = c->GetPropAsString(x.Bh).trimmed();
        if (bh.isEmpty())
            continue;
        if (!byCode.contains(bh))
            byCode.insert(bh, c);
        walk.emplace_back(c, 0);
    }
    QStringList names;
    // The evaluator is used here just to find the names. Each one is accepted with the value 0,
    // and the result of the expression is ignored.
    auto callback = [&names](TSFRowItem*, const QString& item, double& v, void*) -> bool {
        const QString name = item.trimmed();
        if (!names.contains(name))
            names.append(name);
        v = 0;
        return true;
    };
    double value = 0;
    row->CalcExpr(expr, value, callback, nullptr);
    names.sort();
    // Going backwards through the sorted names handles a longer code before its own beginning: F10
    // is replaced before F1, which would otherwise turn F10 into the name of F1 followed by a 0.
    // Items without a name keep their code in the text.
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        TSFRowItem* item = byCode.value(*it);
        const QString mc = item ? item->GetPropAsString(x.Mc).trimmed() : QString();
        if (!mc.isEmpty())
            expr.replace(*it, mc, Qt::CaseSensitive);
    }
    return expr;
}

// Builds the print text with names where CalcJeJsGs shows codes. Methods without a base, children
// or named source get their fixed caption.
QString TGcFybDataImp::CalcAutoDyBds(TSFRowItem* row)
{
    const file_schema::TGcFyXmFields& x = FFileData.Fields().GcFyXm;
    const int jsFs = JsFsOf(row);
    switch (jsFs) {
    case 2:
        return ChildrenList(row, true);
    case 3:
        return NamedSum(row, x.Slb);
    case 7:
        return NamedSum(row, x.JfXm);
    case 4: {
        const QString base = CalcDyBds(row);
        TSFRowItem* band = FindBand(FindGcFyXmFlbRow(FFileData, row), row->GetPropAsFloat(x.JsJsz));
        const QString gs = band ? band->GetPropAsString(FFileData.Fields().GcFyXmFlbh.JsGs) : QString();
        // The band's formula carries "?" where the base belongs. Without a band, or with a formula
        // that lacks the mark, the base alone is printed.
        if (!gs.contains(u'?'))
            return base;
        return QString(gs).replace(QStringLiteral("?"), base);
    }
    case 5:
        return SlText(row, CalcDyBds(row), true, QStringLiteral("%1×%2%"));
    case 6:
        return SlText(row, CalcDyBds(row), false, QStringLiteral("%1×%2"));
    case 9:
        return CalcJsJsText(row);
    default:
        return jsFs > 12 ? CalcJsJsText(row) : gcfyb::JsFsCaption(jsFs);
    }
}

QString TGcFybDataImp::CalcDyBdsField(TSFRowItem* row)
{
    const file_schema::TGcFyXmFields& x = FFileData.Fields().GcFyXm;
    // A locked text is the one entered in SrDyBds and no longer follows changes of the item.
    return row->GetPropAsBoolean(x.LockDyBds) ? row->GetPropAsString(x.SrDyBds) : CalcAutoDyBds(row);
}

// Describes what the base consists of, in codes and without rate or quantity. Methods that have no
// such description give an empty text.
QString TGcFybDataImp::CalcJsJsText(TSFRowItem* row)
{
    const file_schema::TGcFyXmFields& x = FFileData.Fields().GcFyXm;
    const int jsFs = JsFsOf(row);
    switch (jsFs) {
    case 2:
        return ChildrenList(row, false);
    case 3:
        return NamedSum(row, x.Slb);
    case 7:
        return NamedSum(row, x.JfXm);
    case 4:
    case 5:
    case 6:
        return row->GetPropAsString(x.JsJs);
    case 9:
        return QStringLiteral("Σ%1").arg(CalcDyMc(row));
    default:
        return jsFs > 12 ? row->GetPropAsString(x.JsJs) : QString();
    }
}

// Shows how the amount is made, with codes and with the rate or quantity included.
QString TGcFybDataImp::CalcJeJsGs(TSFRowItem* row)
{
    const file_schema::TGcFyXmFields& x = FFileData.Fields().GcFyXm;
    const int jsFs = JsFsOf(row);
    switch (jsFs) {
    case 2:
        return ChildrenList(row, false);
    case 3:
        return NamedSum(row, x.Slb);
    case 7:
        return NamedSum(row, x.JfXm);
    case 4: {
        TSFRowItem* band = FindBand(FindGcFyXmFlbRow(FFileData, row), row->GetPropAsFloat(x.JsJsz));
        const QString gs = band ? band->GetPropAsString(FFileData.Fields().GcFyXmFlbh.JsGs) : QString();
        // The formula is copied first because replace changes the string in place and `gs` is
        // const.
        return QString(gs).replace(QStringLiteral("?"), row->GetPropAsString(x.JsJs));
    }
    case 5:
        return SlText(row, row->GetPropAsString(x.JsJs).trimmed(), true, QStringLiteral("%1×%2%"));
    case 6:
        return SlText(row, row->GetPropAsString(x.JsJs).trimmed(), false, QStringLiteral("%1×%2"));
    default:
        return jsFs > 12 ? row->GetPropAsString(x.JsJs) : QString();
    }
}

// ---- the helper tables

namespace gcfyb {

// The band rows of the rate table before `row`, in order, with `row` last.
std::vector<TSFRowItem*> BandsUpTo(TSFRowItem* row)
{
    std::vector<TSFRowItem*> rows;
    TSFRowItem* table = row->SFParent();
    for (int i = 0; table && i < table->Count(); ++i) {
        TSFRowItem* r = table->GetChildren(i);
        if (!r || r->SFClassDef() != row->SFClassDef())
            continue;
        rows.push_back(r);
        if (r == row)
            break;
    }
    // A band that is not found below its parent is returned alone. Callers can therefore rely on a
    // list that is not empty and ends with the band itself.
    if (rows.empty() || rows.back() != row)
        rows.assign(1, row);
    return rows;
}

} // namespace gcfyb

// Hooks the calculated fields of the rate and calculation tables. The handlers outlive this
// method, so they hold the helper lambdas by value, while the handler `fd` is held by reference
// and must still exist when a field is read.
void TGcFybDataImp::HookHelperTables()
{
    TFileDataHandler& fd = FFileData;
    const file_schema::TFields& f = fd.Fields();
    const auto& h = f.GcFyXmFlbh;
    const auto isLj = [&fd](TSFRowItem* band) {
        TSFRowItem* table = band->SFParent();
        return table && table->SFClassDef() == fd.Class(ClassId::GcFyXmFlb)
            && table->GetPropAsBoolean(fd.Fields().GcFyXmFlb.IsLj);
    };
    // Adds up the fee at the upper limit of the band, each part at its own rate. For 100 at 2% and
    // 500 at 1% the first band gives 2 and the second 1 × (500 - 100) / 100 + 2 = 6, in the unit
    // of the limits.
    const auto maxFy = [&fd](TSFRowItem* band) {
        const auto& hf = fd.Fields().GcFyXmFlbh;
        double previousJe = 0;
        double value = 0;
        bool first = true;
        for (TSFRowItem* r : gcfyb::BandsUpTo(band)) {
            const double je = r->GetPropAsFloat(hf.Je);
            const double flz = r->GetPropAsFloat(hf.Flz);
            value = first ? flz * je / 100 : flz * (je - previousJe) / 100 + value;
            previousJe = je;
            first = false;
        }
        return value;
    };
    // The list ends with the band itself, so its predecessor is the last entry but one; the first
    // band has none.
    const auto previous = [](TSFRowItem* band) -> TSFRowItem* {
        const std::vector<TSFRowItem*> rows = gcfyb::BandsUpTo(band);
        return rows.size() > 1 ? rows[rows.size() - 2] : nullptr;
    };
    h.MaxFy->OnCalcField = [maxFy](TSFRowItem* row, TSFRowField*) { return TSVariant(maxFy(row)); };
    // The fee and the limit of the preceding band are the starting point for ComputeAmount. Both
    // are 0 for the first band and in tables without IsLj.
    h.JcFy->OnCalcField = [isLj, previous, maxFy](TSFRowItem* row, TSFRowField*) {
        TSFRowItem* prev = isLj(row) ? previous(row) : nullptr;
        return TSVariant(prev ? maxFy(prev) : 0.0);
    };
    h.JcJe->OnCalcField = [isLj, previous, &fd](TSFRowItem* row, TSFRowField*) {
        TSFRowItem* prev = isLj(row) ? previous(row) : nullptr;
        return TSVariant(prev ? prev->GetPropAsFloat(fd.Fields().GcFyXmFlbh.Je) : 0.0);
    };
    // Writes the calculation of ComputeAmount as text, with "?" for the base. In the example of
    // 100 at 2% and 500 at 1% the first band reads ?×2% and the second 2万+(?-100万)×1%.
    h.JsGs->OnCalcField = [isLj, previous, maxFy, &fd](TSFRowItem* row, TSFRowField*) {
        const auto& hf = fd.Fields().GcFyXmFlbh;
        const QString flz = platform::FloatToText(row->GetPropAsFloat(hf.Flz));
        TSFRowItem* prev = isLj(row) ? previous(row) : nullptr;
        if (!prev)
            return TSVariant(QStringLiteral("?×%1%").arg(flz));
        return TSVariant(QStringLiteral("%1万+(?-%2万)×%3%")
                             .arg(platform::FloatToText(maxFy(prev)),
                                 platform::FloatToText(prev->GetPropAsFloat(hf.Je)), flz));
    };

    const auto& jsbh = f.GcFyXmJsbh;
    jsbh.Sl->OnCalcField = [&fd](TSFRowItem* row, TSFRowField*) {
        return TSVariant(row->GetPropAsFloat(fd.Fields().GcFyXmJsbh.SrSl));
    };
    jsbh.Je->OnCalcField = [&fd](TSFRowItem* row, TSFRowField*) {
        const auto& r = fd.Fields().GcFyXmJsbh;
        return TSVariant(row->GetPropAsFloat(r.Dj) * row->GetPropAsFloat(r.SrSl));
    };
    // Adds the rows directly below the table and does not go deeper.
    const auto jsbSum = [&fd](TSFRowItem* row, TSFRowField* field) {
        double sum = 0;
        for (int i = 0; i < row->Count(); ++i)
            if (TSFRowItem* c = row->GetChildren(i); c && c->SFClassDef() == fd.Class(ClassId::GcFyXmJsbh))
                sum += c->GetPropAsFloat(field);
        return sum;
    };
    f.GcFyXmJsb.Sl->OnCalcField = [jsbSum, &fd](TSFRowItem* row, TSFRowField*) {
        return TSVariant(jsbSum(row, fd.Fields().GcFyXmJsbh.Sl));
    };
    f.GcFyXmJsb.Je->OnCalcField = [jsbSum, &fd](TSFRowItem* row, TSFRowField*) {
        return TSVariant(jsbSum(row, fd.Fields().GcFyXmJsbh.Je));
    };
    f.GcFyXmJfXmz.Je->OnCalcField = [&fd](TSFRowItem* row, TSFRowField*) {
        // The price is multiplied by the quantity of the nearest calculation row above; a value
        // outside such a row counts with its price alone.
        const double dj = row->GetPropAsFloat(fd.Fields().GcFyXmJfXmz.Dj);
        // The value row sits in the aggregate list of a calculation-table row.
        for (TSFRowItem* p = row->SFParent(); p; p = p->SFParent())
            if (p->SFClassDef() == fd.Class(ClassId::GcFyXmJsbh))
                return TSVariant(dj * p->GetPropAsFloat(fd.Fields().GcFyXmJsbh.Sl));
        return TSVariant(dj);
    };
    // The calculation table a charged item belongs to; null.
    const auto jsbOf = [&fd](TSFRowItem* row) -> TSFRowItem* {
        // Ancestors without a name are passed over, so a table counts only once it has one.
        for (TSFRowItem* p = row->SFParent(); p; p = p->SFParent())
            if (p->SFClassDef() == fd.Class(ClassId::GcFyXmJsb)
                && !p->GetPropAsString(fd.Fields().GcFyXmJsb.Mc).isEmpty())
                return p;
        return nullptr;
    };
    f.GcFyXmJfXm.WzMc->OnCalcField = [jsbOf, &fd](TSFRowItem* row, TSFRowField*) {
        TSFRowItem* jsb = jsbOf(row);
        const QString table = jsb ? jsb->GetPropAsString(fd.Fields().GcFyXmJsb.Mc).trimmed() : QString();
        const QString name = row->GetPropAsString(fd.Fields().GcFyXmJfXm.Mc).trimmed();
        // The combined name needs both parts; if one is empty the result is empty rather than half
        // a name.
        return TSVariant(table.isEmpty() || name.isEmpty() ? QString() : table + name);
    };
    f.GcFyXmJfXm.Je->OnCalcField = [jsbOf, &fd](TSFRowItem* row, TSFRowField*) {
        const file_schema::TFields& ff = fd.Fields();
        const QString name = row->GetPropAsString(ff.GcFyXmJfXm.Mc).trimmed();
        // Values are matched to the charged item by name, so an item without a name reads 0 and
        // the table is not searched.
        TSFRowItem* jsb = name.isEmpty() ? nullptr : jsbOf(row);
        if (!jsb)
            return TSVariant(0.0);
        double sum = 0;
        std::vector<TSFRowItem*> stack;
        for (int i = jsb->Count() - 1; i >= 0; --i)
            stack.push_back(jsb->GetChildren(i));
        // Goes through the calculation rows on all levels and adds the values whose name equals
        // the item's, without regard to case. A row of another class is skipped with everything
        // below it.
        while (!stack.empty()) {
            TSFRowItem* r = stack.back();
            stack.pop_back();
            if (!r || r->SFClassDef() != fd.Class(ClassId::GcFyXmJsbh))
                continue;
            if (TSFRowItem* values = r->QueryAggObj(ff.GcFyXmJsbh.JfXmZ))
                for (int i = 0; i < values->Count(); ++i) {
                    TSFRowItem* v = values->GetChildren(i);
                    if (v && v->SFClassDef() == fd.Class(ClassId::GcFyXmJfXmz)
                        && v->GetPropAsString(ff.GcFyXmJfXmz.Mc).trimmed().compare(name, Qt::CaseInsensitive)
                            == 0)
                        sum += v->GetPropAsFloat(ff.GcFyXmJfXmz.Je);
                }
            for (int i = r->Count() - 1; i >= 0; --i)
                stack.push_back(r->GetChildren(i));
        }
        return TSVariant(sum);
    };
}

// ---- copying another project's table

void TGcFybDataImp::LoadDataFrom(TSFRowItem* srcGcZFyb)
{
    TFileDataHandler& fd = FFileData;
    TSFRowItem* target = GcZFyb(true);
    // Copying a table onto itself must stop here, since the steps below remove the target's items
    // before they read the source.
    if (!srcGcZFyb || !target || srcGcZFyb == target)
        return;
    const file_schema::TFields& f = fd.Fields();
    // The source may come from another project with its own field objects, so its fields are
    // looked up by name on the row itself.
    TSFRowField* srcFlb = srcGcZFyb->GetFieldByName(QStringLiteral("Flb"));
    TSFRowField* srcJsb = srcGcZFyb->GetFieldByName(QStringLiteral("Jsb"));
    if (TSFRowItem* flb = srcFlb ? srcGcZFyb->QueryAggObj(srcFlb) : nullptr)
        TSFRowItemHelper::CopyAggFrom(target, f.GcFyb.Flb, flb, true, false);
    if (TSFRowItem* jsb = srcJsb ? srcGcZFyb->QueryAggObj(srcJsb) : nullptr)
        TSFRowItemHelper::CopyAggFrom(target, f.GcFyb.Jsb, jsb, true, false);
    // Removal runs from the end because taking out a child moves those after it. Just items are
    // removed; other children of the table stay.
    for (int i = target->Count() - 1; i >= 0; --i)
        if (TSFRowItem* c = target->GetChildren(i); IsItem(c))
            TSFRowItemHelper::RemoveFromParent(c);
    if (TSFRowField* trunc = srcGcZFyb->GetFieldByName(QStringLiteral("TruncFyXm")))
        TSFRowItemHelper::SetIntValue(target, f.GcFyb.TruncFyXm, srcGcZFyb->GetPropAsInteger(trunc));
    TSFRowItemHelper::CopyChildrenFrom(target, srcGcZFyb, true, true);
    const file_schema::TGcFyXmFields& x = f.GcFyXm;
    for (int i = 0; i < target->Count(); ++i) {
        TSFRowItem* c = target->GetChildren(i);
        // The first top-level item with this name and method 5 receives the reserved key, and from
        // then on StoreJe passes its amount on to the GcGkXm row. The loop stops there so that
        // just one item is marked.
        if (IsItem(c) && c->GetPropAsString(x.Mc) == gcfyb::TotalCostName && JsFsOf(c) == 5) {
            TSFRowItemHelper::SetStrValue(c, x.Key, gcfyb::GcJsFyKey, false);
            break;
        }
    }
    // The dictionaries still describe the removed items and do not know the copied ones, so they
    // are rebuilt once the table is complete.
    if (const auto& imp = fd.GcZFybImp())
        imp->InitDict();
}

void biz_data::RegisterGcFybDataImps(TFileDataImpRegistry& registry, bool install)
{
    // Both slots are registered and removed together; the GcGkXm object is handled here although
    // its class is defined elsewhere.
    if (!install) {
        registry.UnRegister(TFileDataSlot::GcZFyb);
        registry.UnRegister(TFileDataSlot::GcGkXm);
        return;
    }
    registry.Register<TFileDataSlot::GcZFyb>(
        [](TFileDataHandler& fileData) { return std::make_shared<TGcFybDataImp>(fileData); });
    registry.Register<TFileDataSlot::GcGkXm>(
        [](TFileDataHandler& fileData) { return std::make_shared<TGcGkXmDataImp>(fileData); });
}
