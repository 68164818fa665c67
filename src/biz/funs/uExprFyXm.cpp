// Fee-item expressions: variables, rate replacement, captions, checks with repairs, writing an
// item's derived forms and renumbering row variables.
#include "uExprFyXm.h"

#include "uAllMark.h"
#include "uCalcRegistry.h"
#include "uCalcRowValues.h"
#include "uDiagnostics.h"
#include "uException.h"
#include "uFileData.h"
#include "uFileDatahandle.h"
#include "uNumberText.h"
#include "uSCalcExpr.h"
#include "uSysDataHandle.h"

#include <QHash>
#include <vector>

namespace {

const QString FyBlmMissingText = QStringLiteral(
    "缺少费率名称配置信息，如：F1-企业管理费和利润 用于把表达式变成中文打印表达式的内容");

bool IsFyXm(const TSFRowItem* row)
{
    return row && TdmlFileData::RowToFileType(row) == fotFyXm;
}

bool IsFyMbb(const TSFRowItem* row)
{
    return row && TdmlFileData::RowToFileType(row) == fotFyMbb;
}

// The template above a fee item at any depth; null when the chain does not end in one.
TSFRowItem* TemplateOfItem(TSFRowItem* row)
{
    // The walk starts above the row, so a template handed in does not find itself.
    TSFRowItem* parent = row ? row->SFParent() : nullptr;
    while (IsFyXm(parent))
        parent = parent->SFParent();
    return IsFyMbb(parent) ? parent : nullptr;
}

// Every fee item below `parent`, each before its children.
void CollectItems(TSFRowItem* parent, std::vector<TSFRowItem*>& items)
{
    // A child that is no fee item is passed over with everything below it and takes no row number.
    // RowNumber and ValueOf both rely on this order, so changing it would change what R<n> refers
    // to.
    for (int i = 0; i < parent->Count(); ++i) {
        TSFRowItem* child = parent->GetChildren(i);
        if (!IsFyXm(child))
            continue;
        items.push_back(child);
        CollectItems(child, items);
    }
}

// The number after the first letter of a variable; false unless the rest is a non-empty run of
// decimal digits that fits an int.
bool VarNumber(QStringView name, int& n)
{
    // The first letter is not looked at, and 0 is accepted: callers test the letter and, where it
    // matters, the lower bound themselves. "R007" gives 7, "R" alone fails.
    if (name.size() < 2)
        return false;
    qint64 value = 0;
    for (qsizetype i = 1; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
        // Tested after each digit, so the 64-bit value can't overflow however long the run of
        // digits is.
        if (value > 0x7fffffff)
            return false;
    }
    n = int(value);
    return true;
}

// A rate as it stands in a formula: "15%", "12.5%", "(-2%)".
QString RateText(double value)
{
    const QString text = platform::FloatToText(value) + u'%';
    // The brackets keep a minus from standing right behind an operator: "E1*F1" with a rate of -2
    // becomes "E1*(-2%)".
    return value < 0 ? u'(' + text + u')' : text;
}

double FlOf(TSFRowItem* row)
{
    return calcrow::FloatOf(row, QStringLiteral("Fl"));
}

// The process-wide rate-name captions, read once from the system library.
struct TFlxCaptions {
    bool Built = false;
    QHash<QString, QString> Captions;
};

TFlxCaptions& FlxCaptions()
{
    static TFlxCaptions captions;
    return captions;
}

void BuildFlxCaptions(TFileDataHandler& fileData, TFlxCaptions& captions)
{
    TSFRowItem* root = nullptr;
    // A system library that fails to open is treated like one without the caption root.
    try {
        if (std::shared_ptr<TSysDataHandler> sys = fileData.SysDeData())
            root = sys->FindRootRow(sdskFyBlm);
    } catch (const std::exception&) {
        root = nullptr;
    }
    // Set before the root is tested, so a failed read counts as done and is not tried again until
    // ResetFlxCaptions.
    captions.Built = true;
    if (!root) {
        // Reported once; every name then stands for itself for the rest of the run.
        platform::reportWarning(FyBlmMissingText);
        return;
    }
    if (root->Count() == 0)
        root->LoadChildrenStubs(false);
    for (int i = 0; i < root->Count(); ++i) {
        TSFRowItem* child = root->GetChildren(i);
        const QString name = calcrow::TextOf(child, QStringLiteral("Mc"));
        // The first row of a name wins; later duplicates are ignored.
        if (!name.isEmpty() && !captions.Captions.contains(name))
            captions.Captions.insert(name, calcrow::TextOf(child, QStringLiteral("SxZ")));
    }
}

} // namespace

// Just the pointer to `rates` is kept, so the list must outlive this object.
TExprFyXm::TExprFyXm(TSFRowItem* fyMb, const TRateList* rates) : FLRates(rates)
{
    SetFyb(fyMb);
}

TExprFyXm::~TExprFyXm() = default;

void TExprFyXm::SetFyb(TSFRowItem* fyMb)
{
    FFD = fyMb ? TFileDataHandler::FileDataOfRow(fyMb) : nullptr;
    if (IsFyMbb(fyMb))
        FFyMb = fyMb;
    else if (IsFyXm(fyMb))
        FFyMb = TemplateOfItem(fyMb);
    else
        FFyMb = nullptr;
    // The cached rates belong to the former template; CurTplRates loads them anew when next asked.
    FCurTplRates.reset();
}

// ---- row numbers

int TExprFyXm::RowNumber(TSFRowItem* fyXmRow)
{
    if (!IsFyXm(fyXmRow))
        return 0;
    TSFRowItem* tpl = TemplateOfItem(fyXmRow);
    if (!tpl)
        return 0;
    // Example: a first item with two children takes 1, its children 2 and 3, and the next
    // top-level item 4. The number is worked out afresh on each call, so it follows insertions and
    // moves.
    std::vector<TSFRowItem*> items;
    CollectItems(tpl, items);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == fyXmRow)
            return int(i + 1);
    return 0;
}

QString TExprFyXm::RowVarName(TSFRowItem* fyXmRow)
{
    return RowVarName(RowNumber(fyXmRow));
}

QString TExprFyXm::RowVarName(int rowNum)
{
    if (rowNum < 0)
        throw Exception(QStringLiteral("行号是从1开始的，0为无效行，不能传-1"));
    return rowNum == 0 ? QString() : u'R' + QString::number(rowNum);
}

// ---- expression texts

int TExprFyXm::GetVarsOfExpr(const QString& expr, QStringList& varList)
{
    // Lets the parser find the identifiers: the expression is evaluated with 1 for each variable
    // and the result is thrown away. The value 1 also keeps a plain "E1/E2" from dividing by zero.
    varList.clear();
    if (expr.isEmpty())
        return 0;
    QString used;
    TCalcExprExtParam ext {[](TGetValueParam&) { return 1.0; }, nullptr};
    TCalcExprRetParam ret {&used, nullptr};
    TCalcExprParam param {expr, false, &ext, &ret};
    EvaluateExpression(param);
    // Splitting an empty string would yield one empty entry and a count of 1.
    if (!used.isEmpty())
        varList = used.split(u',');
    return int(varList.size());
}

QString TExprFyXm::ExprReplaceVar(const QString& expr, const TGetVarReplaceVal& fun, void* params)
{
    if (expr.isEmpty())
        return {};
    QStringList vars;
    if (GetVarsOfExpr(expr, vars) == 0 || !fun)
        return expr;
    QString result;
    // The result is pieced together from left to right. For "E1*F1" the entries are "E1=1" and
    // "F1=4"; if `fun` declines E1 and answers "15%" for F1, position 3 makes "E1*" the copied
    // stretch, "15%" follows, and `from` moves to 5.
    qsizetype from = 0; // 0-based start of the text not yet copied
    bool replaced = false;
    for (const QString& entry : vars) {
        const qsizetype eq = entry.lastIndexOf(u'=');
        bool ok = false;
        const qsizetype pos = eq > 0 ? entry.mid(eq + 1).toLongLong(&ok) - 1 : -1;
        // Skips entries with no usable position and those that lie before the text already copied
        // or past its end, which keeps the stretches below in order and within range.
        if (!ok || pos < from || pos >= expr.size())
            continue;
        const QString name = entry.left(eq);
        QString text;
        // `from` stays put for a declined variable, so its name is carried over with the next
        // stretch or the tail.
        if (!fun(name, text, params))
            continue;
        result += QStringView(expr).mid(from, pos - from);
        result += text;
        from = pos + name.size();
        replaced = true;
    }
    if (!replaced)
        return expr;
    result += QStringView(expr).mid(from);
    return result;
}

QString TExprFyXm::ExprToCaption(const QString& expr, TSFRowItem* flh)
{
    return ExprReplaceVar(
        expr,
        [this, flh](const QString& name, QString& value, void*) {
            value = CaptionOf(name, flh);
            return value != name;
        },
        nullptr);
}

QString TExprFyXm::JoinExpr(const QString& subExpr, const QString& varPlace, const QString& expr)
{
    if (subExpr.isEmpty())
        return expr;
    if (varPlace.isEmpty())
        return expr + subExpr;
    const qsizetype at = expr.indexOf(varPlace);
    if (at < 0)
        return expr;
    // Example: "+E2" placed at ")" in "(E1)" goes in at index 3 and gives "(E1+E2)".
    QString result = expr;
    result.insert(at, subExpr);
    return result;
}

QString TExprFyXm::GetFlVarName(const QString& expr)
{
    QStringList vars;
    GetVarsOfExpr(expr, vars);
    for (const QString& entry : vars)
        if (entry.startsWith(u'F'))
            return entry.left(entry.lastIndexOf(u'='));
    return {};
}

// ---- captions and values

QString TExprFyXm::CaptionOf(const QString& varName, TSFRowItem* curRow)
{
    if (varName.isEmpty())
        return varName;
    int n = 0;
    // The first letter decides the kind. Names that fit no rule come back unchanged, which
    // ExprToCaption takes as nothing to replace.
    switch (varName[0].unicode()) {
    case u'R':
        if (varName == QLatin1String("RZ"))
            return QStringLiteral("子项费用合计");
        // "R3" prints as "[3]"; "R0" names no item and stays as it is.
        if (VarNumber(varName, n) && n >= 1)
            return u'[' + QString::number(n) + u']';
        return varName;
    case u'E':
        return FlxCaption(FFD, varName);
    case u'F':
        // A numbered rate prints as its percentage, from the rates being applied if there are any,
        // else from the Fl stored on `curRow`. With neither, or without a number from 1, it falls
        // through to its caption.
        if (VarNumber(varName, n) && n >= 1) {
            if (FLRates)
                return RateText(FLRates->GetValue(varName));
            if (curRow)
                return RateText(FlOf(curRow));
        }
        return FlxCaption(FFD, varName);
    default:
        return varName;
    }
}

QString TExprFyXm::CallGetExprItemRetExpr(TSFRowItem* sender, const QString& expr, int)
{
    return CaptionOf(expr, sender);
}

double TExprFyXm::ValueOf(const QString& varName)
{
    int n = 0;
    if (!FFyMb || !varName.startsWith(u'R') || !VarNumber(varName, n) || n < 1)
        return 0;
    // Row variables count the template's items depth first, as the fee table does.
    std::vector<TSFRowItem*> items;
    CollectItems(FFyMb, items);
    // Row numbers start at 1 and the vector at 0. The Jsz is read as stored, not calculated, so
    // the item must have been evaluated before.
    return size_t(n) <= items.size() ? calcrow::FloatOf(items[size_t(n - 1)], QStringLiteral("Jsz")) : 0;
}

double TExprFyXm::VarValue(TSFRowItem* fyb, const QString& varName)
{
    if (!fyb)
        return 0;
    // The temporary object carries no rate list, and the template is found from `fyb` even when
    // that is one of its items.
    TExprFyXm expr(fyb);
    return expr.ValueOf(varName);
}

QString TExprFyXm::VarCaption(TSFRowItem* fyb, const QString& varName, TSFRowItem* flh)
{
    if (!fyb)
        return varName;
    TExprFyXm expr(fyb);
    return expr.CaptionOf(varName, flh);
}

QString TExprFyXm::FlxCaption(TFileDataHandler* fileData, const QString& name)
{
    TFlxCaptions& captions = FlxCaptions();
    if (!captions.Built) {
        // Built stays false here, so a later call that does bring file data can still load the
        // captions.
        if (!fileData)
            return name;
        BuildFlxCaptions(*fileData, captions);
    }
    const auto it = captions.Captions.constFind(name);
    // A caption that is present but empty counts as missing.
    return it == captions.Captions.cend() || it->isEmpty() ? name : *it;
}

void TExprFyXm::ResetFlxCaptions()
{
    FlxCaptions() = {};
}

// ---- rates

const TRateList& TExprFyXm::CurTplRates()
{
    // Loaded on first use. The reference returned holds until SetFyb drops the list.
    if (!FCurTplRates) {
        FCurTplRates = std::make_unique<TRateList>();
        FCurTplRates->Load(FFyMb);
    }
    return *FCurTplRates;
}

// The callback behind Formula: it replaces F<n> and declines the rest, so E, R and RZ stay in the
// formula as variables.
bool TExprFyXm::GetRatioValue(const QString& varName, QString& value, void* params)
{
    int n = 0;
    if (!varName.startsWith(u'F') || !VarNumber(varName, n))
        return false;
    auto* p = static_cast<TGetVarRatioParams*>(params);
    double v = 0;
    if (p && p->Rates)
        v = p->Rates->GetValueDef(varName, p->DefVal);
    else
        v = CurTplRates().GetValueDef(varName, p ? p->DefVal : 0);
    value = RateText(v);
    if (p) {
        // Overwritten at each rate, so the last one in the expression remains: for "E1*F1+E2*F2"
        // with rates of 15 and 3, UserVal ends as 3.
        p->UserVal = v;
        p->UserRate = varName;
    }
    // Set for the duration of UpdateExpr's formula run. A rate used twice is listed twice.
    if (FUsedVarNames)
        FUsedVarNames->append(varName);
    return true;
}

QString TExprFyXm::Formula(TSFRowItem* fyXm, const QString& expr, TGetVarRatioParams& params)
{
    // A rate the list lacks falls back to the item's present Fl. UserVal starts at 0, so an
    // expression without rates reports 0.
    params.Rates = FLRates;
    params.DefVal = FlOf(fyXm);
    params.UserVal = 0;
    return ExprReplaceVar(
        expr, [this](const QString& name, QString& value, void* p) { return GetRatioValue(name, value, p); },
        &params);
}

// Expects the formula with its rates already replaced, not the raw Bds. The print form is built
// along the way through CallGetExprItemRetExpr. `dyBds` is emptied when the check fails, but left
// untouched when there is no calculator or no item.
bool TExprFyXm::Verify(TSFRowItem* fyXm, const QString& jss, QString* dyBds)
{
    std::shared_ptr<TCalcBase> calcor = BareCalcor();
    if (!calcor || !fyXm)
        return false;
    QString print;
    const bool ok = calcor->VerifyFyhJss(fyXm, jss, RowNumber(fyXm),
        [this](TSFRowItem* row, const QString& item, int rowNo) { return CallGetExprItemRetExpr(row, item, rowNo); },
        print);
    if (dyBds)
        *dyBds = ok ? print : QString();
    return ok;
}

QString TExprFyXm::BdsToJss(TSFRowItem* fyXm, const QString& bds)
{
    // A throwaway lookup: the rate found is dropped and nothing is written to the item.
    TGetVarRatioParams params;
    return Formula(fyXm, bds, params);
}

QString TExprFyXm::BdsToDyBds(TSFRowItem* fyXm, const QString& bds)
{
    QString dyBds;
    Verify(fyXm, BdsToJss(fyXm, bds), &dyBds);
    return dyBds;
}

// ---- checking and writing

bool TExprFyXm::CheckExpr(TSFRowItem* fyXm, const QString& expr)
{
    return Verify(fyXm, BdsToJss(fyXm, expr), nullptr);
}

// The repairs build on one another in `text`, which is checked again after each step that changed
// it. The first text that passes is handed back, so the user's wording is altered no further than
// needed.
bool TExprFyXm::CheckExprAdv(TSFRowItem* fyXm, QString& expr)
{
    if (CheckExpr(fyXm, expr))
        return true;
    bool checked = false;
    QString text = expr;

    const QString noFullWidth = QString(text).replace(u'（', u'(').replace(u'）', u')');
    if (noFullWidth != text) {
        text = noFullWidth;
        checked = CheckExpr(fyXm, text);
        if (checked) {
            expr = text;
            return true;
        }
    }

    for (const QChar op : {u'+', u'-', u'*', u'/', u'(', u')'}) {
        const QString blankBefore = QString(u' ') + op;
        const QString blankAfter = QString(op) + u' ';
        // One pass may leave blanks behind: "E1  + E2" becomes "E1 +E2" and, if that doesn't
        // check, "E1+E2" in the next. Each changing pass shortens the text, so the loop ends.
        for (;;) {
            const QString before = text;
            text.replace(blankAfter, QString(op));
            text.replace(blankBefore, QString(op));
            if (text == before)
                break;
            checked = CheckExpr(fyXm, text);
            if (checked) {
                expr = text;
                return true;
            }
        }
    }

    // Works on the text with the earlier repairs in it: "E1*0。5" is tried as "E1*0.5".
    const QString noFullStop = QString(text).replace(u'。', u'.');
    if (noFullStop != text) {
        checked = CheckExpr(fyXm, noFullStop);
        if (checked)
            expr = noFullStop;
    }
    return checked;
}

// Formula and print form are both worked out before the row is opened for editing, so an invalid
// expression leaves the stored fields alone.
int32_t TExprFyXm::UpdateExpr(TSFRowItem* fyXm, const QString& expr, bool checkOrg, bool needTran, bool isNew,
    QStringList* usedVarNames)
{
    if (!IsFyXm(fyXm))
        return S_FALSE;
    // Letter case is ignored, so "e1*f1" counts as the stored "E1*F1" and Bds keeps its spelling.
    // With `checkOrg` set an unchanged expression ends here, unless the item is new and still
    // lacks its derived forms.
    const bool same = calcrow::TextOf(fyXm, QStringLiteral("Bds")).compare(expr, Qt::CaseInsensitive) == 0;
    if (checkOrg && same && !isNew)
        return S_OK;

    TGetVarRatioParams params;
    // Put back on the normal path and after an exception alike, so the pointer to the caller's
    // list doesn't outlast this call.
    QStringList* const savedUsed = FUsedVarNames;
    FUsedVarNames = usedVarNames;
    QString formula;
    try {
        formula = Formula(fyXm, expr, params);
    } catch (...) {
        FUsedVarNames = savedUsed;
        throw;
    }
    FUsedVarNames = savedUsed;

    QString dyBds;
    if (!Verify(fyXm, formula, &dyBds))
        return S_FALSE;

    TSFDataSet* ds = fyXm->SFOwner();
    if (!ds)
        return S_FALSE;
    if (needTran)
        if (ISCommandMgr* mgr = ds->GetCmdMgr())
            mgr->StartTransaction(QStringLiteral("修改费用表行计算式为: \"%1\"").arg(expr), nullptr, nullptr);
    if (!ds->Edit(fyXm))
        return S_FALSE;
    try {
        // Bds is left alone when unchanged, while Jss, DyBds and Fl are rewritten in any case,
        // since they depend on the rates as well.
        if (!same)
            fyXm->SetPropAsString(fyXm->GetFieldByName(QStringLiteral("Bds")), expr);
        fyXm->SetPropAsString(fyXm->GetFieldByName(QStringLiteral("Jss")), formula);
        fyXm->SetPropAsString(fyXm->GetFieldByName(QStringLiteral("DyBds")), dyBds);
        // One field for the whole expression: the last rate replaced, or 0 when it uses none.
        fyXm->SetPropAsFloat(fyXm->GetFieldByName(QStringLiteral("Fl")), params.UserVal);
        fyXm->SetPropAsInteger(fyXm->GetFieldByName(QStringLiteral("JsFs")), 0);
        // A post that is refused closes the edit again, as an exception does below, so the row
        // isn't left in edit mode.
        if (ds->Post() != 0) {
            ds->CancelEdit();
            return S_FALSE;
        }
    } catch (const std::exception&) {
        ds->CancelEdit();
        return S_FALSE;
    }
    return S_OK;
}

bool TExprFyXm::UpdateRowExpr(TSFRowItem* fyXm, QStringList* usedVarNames)
{
    // Clear flags matter here: with `checkOrg` the unchanged Bds would return at once, and new
    // rates would not reach Jss, DyBds and Fl.
    return UpdateExpr(fyXm, calcrow::TextOf(fyXm, QStringLiteral("Bds")), false, false, false, usedVarNames) == S_OK;
}

// Works on the positions the parser reports, not on a text search, so renumbering R1 can't touch
// the start of "R12".
QString TExprFyXm::RebulidRowVar(const QString& expr, int optRowIndex, bool increase)
{
    QStringList vars;
    if (GetVarsOfExpr(expr, vars) == 0)
        return expr;
    QString result;
    qsizetype from = 0;
    for (const QString& entry : vars) {
        const qsizetype eq = entry.lastIndexOf(u'=');
        bool ok = false;
        const qsizetype pos = eq > 0 ? entry.mid(eq + 1).toLongLong(&ok) - 1 : -1;
        const QString name = eq > 0 ? entry.left(eq) : QString();
        int a = 0;
        // R<a> stands for index a - 1, and items before the changed place keep their numbers. With
        // `optRowIndex` 2, R2 stays in both cases.
        if (!ok || pos < from || !name.startsWith(u'R') || !VarNumber(name, a) || a < 1 || a - 1 < optRowIndex)
            continue;
        QString text;
        // With `optRowIndex` 2 an insertion turns R3 into R4, while a deletion turns R3 into "0"
        // and R4 into R3. The largest int is kept as it is, because adding 1 would overflow.
        if (increase)
            text = a < 0x7fffffff ? u'R' + QString::number(a + 1) : name;
        else
            text = a - 1 > optRowIndex ? u'R' + QString::number(a - 1) : QStringLiteral("0");
        result += QStringView(expr).mid(from, pos - from);
        result += text;
        from = pos + name.size();
    }
    // With nothing renumbered `from` is still 0, and the tail is the whole expression.
    result += QStringView(expr).mid(from);
    return result;
}
