// Fee expressions: which identifiers exist (E<n>, F<n>, R<n>, RZ, optionally behind an object
// key and "."), what they are bound to, and the four expression entry points of IBizCalcor.
#include "uCalcBase.h"

#include "uCalcRowValues.h"
#include "uFileDataHelper_Codes.h"
#include "uFileDatahandle.h"
#include "uSCalcExpr.h"

#include <limits>

namespace {

// Items after a prefix are taken as at most this many characters.
constexpr int MaxPrefixedItemLength = 100;

// The diagnostic slot of a row's fee expression.
const QString kFyExprSlot = QStringLiteral("FyExpr");

// The number after the first letter of an item; false when the rest is not a decimal integer
// that fits an int.
bool ItemNumber(QStringView item, int& n)
{
    // A lone letter such as "E" has no number to read. The first character is not checked here,
    // because FindExprItem has already chosen the case by it.
    if (item.size() < 2)
        return false;
    // The 64-bit accumulator holds one digit beyond the int range, and the range test follows each
    // digit, so it cannot overflow. For "E2147483648" the last step gives 2147483648, one above
    // the int maximum, and the item is rejected.
    int64_t value = 0;
    for (qsizetype i = 1; i < item.size(); ++i) {
        const char16_t c = item[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
        if (value > std::numeric_limits<int>::max())
            return false;
    }
    // n is written only on success. Leading zeros are accepted, so "F007" yields 7.
    n = int(value);
    return true;
}

TCalcDiagnostics* DiagnosticsOf(TFileDataHandler* fileData, TSFRowItem* row)
{
    // A caller without a file in its context falls back to the file that owns the row. If there is
    // none either, the result is null and the callers skip reporting.
    if (!fileData)
        fileData = TFileDataHandler::FileDataOfRow(row);
    return fileData ? &fileData->CalcDiagnostics() : nullptr;
}

QString ItemText(const QString& item, const QString& reason)
{
    return QStringLiteral("[%1]: %2").arg(item, reason);
}

QString UnresolvedText(const QString& item)
{
    return ItemText(item, QStringLiteral("无法识别的标识符"));
}

} // namespace

// ---- resolution

QString TCalcBase::ConvertObjKey(TSFRowItem* row, const QString& prefix)
{
    const TFileObjType type = TdmlFileData::RowToFileType(row);
    // Object keys are rewritten through BuildGcKey for these two row types; a prefix used from any
    // other row is looked up exactly as written.
    if (type != fotQd && type != fotZjCsXm)
        return prefix;
    TFileDataHandler* fileData = FCtx.FileData ? FCtx.FileData : TFileDataHandler::FileDataOfRow(row);
    return fileData ? BuildGcKey(*fileData, row, prefix) : prefix;
}

// Resolves an identifier without computing a value. The result holds either Element with its row,
// or Numbered with N; a binding with neither means the identifier is not recognised.
TCalcBase::TExprBinding TCalcBase::FindExprItem(TSFRowItem* row, QStringView ident)
{
    TExprBinding binding;
    if (ident.isEmpty())
        return binding;
    TCalcBase* target = this;
    TSFRowItem* targetRow = FCtx.Dest;
    QStringView item = ident;
    // The last dot separates key from item, so the key may contain dots itself: "A.B.E5" gives the
    // key "A.B" and the item "E5".
    const qsizetype dot = ident.lastIndexOf(u'.');
    const bool prefixed = dot >= 0;
    if (prefixed) {
        const QString key = ConvertObjKey(row, ident.left(dot).toString());
        TSFDataSet* ds = FCtx.FileData ? &FCtx.FileData->sdFile() : (row ? row->SFOwner() : nullptr);
        TSFRowItem* found = ds ? ds->FindObject(key, true) : nullptr;
        // If the key finds no row, or the row's class has a calculator of another type, target is
        // null and the E case below leaves the binding empty.
        target = found ? dynamic_cast<TCalcBase*>(found->SFClassDef()->Calcor.get()) : nullptr;
        // The element method comes from the other row's calculator, so that calculator must work
        // on the same file as this one.
        if (target)
            target->SetFileData(FCtx.FileData);
        targetRow = found;
        item = ident.mid(dot + 1, MaxPrefixedItemLength);
    }
    // A trailing dot, as in "A.", leaves nothing after the prefix, and front() must not be called
    // on an empty view.
    if (item.isEmpty())
        return binding;
    int n = 0;
    switch (item.front().unicode()) {
    case 'E':
        if (target && ItemNumber(item, n) && target->GetFyYsMethod(n, binding.Element))
            binding.ElementRow = targetRow;
        break;
    case 'F':
        // Rates belong to this calculator's destination: a prefix naming another row would be
        // silently ignored, so a prefixed rate is not recognised.
        if (!prefixed && ItemNumber(item, n) && n >= 1)
            binding = {{}, nullptr, u'F', n};
        break;
    case 'R':
        if (prefixed)
            break;
        // RZ is stored as N = 0, which is why a written "R0" is refused below. It sums child rows,
        // so it stays unresolved while PreOrder says that the children are not evaluated yet;
        // WalkFyb then repeats the item after them.
        if (item == u"RZ") {
            if (!FCtx.PreOrder)
                binding = {{}, nullptr, u'R', 0};
        } else if (ItemNumber(item, n) && n >= 1) {
            binding = {{}, nullptr, u'R', n};
        }
        break;
    default:
        break;
    }
    return binding;
}

bool TCalcBase::GetExprItemValue(TSFRowItem* row, const QString& item, int rowNo, double& value)
{
    // No refusal pointer is passed, so RefusedElement is not consulted on this path.
    return ItemValue(row, item, rowNo, value);
}

QString TCalcBase::RefusedElement(TSFRowItem*, TSFRowItem*, int)
{
    return {};
}

// Computes what FindExprItem bound. value is written only when the result is true; refusal is
// optional and gets a text only for a refused element.
bool TCalcBase::ItemValue(TSFRowItem* row, QStringView item, int rowNo, double& value, QString* refusal)
{
    const TExprBinding binding = FindExprItem(row, item);
    if (binding.Element) {
        // The refusal is asked before the element runs, so a refused element is not evaluated at
        // all.
        if (refusal) {
            *refusal = RefusedElement(row, binding.ElementRow, binding.Element.N);
            if (!refusal->isEmpty())
                return false;
        }
        value = binding.Element(binding.ElementRow);
        return true;
    }
    if (binding.Numbered == u'F') {
        // Rates are read from the destination row of the context, which can differ from the row
        // whose expression is being evaluated.
        value = GetFlValue(FCtx.Dest, binding.N);
        return true;
    }
    if (binding.Numbered == u'R') {
        const TFileObjType type = TdmlFileData::RowToFileType(row);
        // A row may refer only to rows numbered before it: in row 3, R1 and R2 pass while R3 and
        // R4 fail. RZ, with N = 0, passes from row 1 on, and rowNo 0 refuses every R item.
        if (binding.N >= rowNo || (type != fotFyh && type != fotFyXm))
            return false;
        value = GetFyhValue(row, binding.N);
        return true;
    }
    return false;
}

double TCalcBase::GetFyhValue(TSFRowItem* row, int n)
{
    // A row of this type gets 1 for every reference instead of a looked-up amount, so "R1+R2"
    // evaluates to 2 there.
    if (TdmlFileData::RowToFileType(row) == fotFyXm)
        return 1;
    if (!row)
        return 0;
    TFileDataHandler* fileData = FCtx.FileData ? FCtx.FileData : TFileDataHandler::FileDataOfRow(row);
    if (!fileData)
        return 0;
    const file_schema::TFields& fs = fileData->Fields();
    TSFClass* fyhClass = fileData->Class(file_schema::ClassId::Fyh);
    auto jszOf = [&](TSFRowItem* fyh) {
        // A missing row or one of another class counts as 0.
        return fyh && fyh->SFClassDef() == fyhClass ? fyh->GetPropAsFloat(fs.Fyh.Jsz) : 0;
    };
    if (n == 0) {
        double sum = 0;
        // RZ adds the direct children only; amounts further down count solely through what those
        // children hold.
        for (int i = 0; i < row->Count(); ++i)
            sum += jszOf(row->GetChildren(i));
        return sum;
    }
    // R<n> is looked up through the numbering object of the fee table. CalcFyb brings that
    // numbering in line with the rows before it evaluates any item.
    TSFRowItem* fyb = TFileDataHandler::GetParentFyb(row);
    TSFRowItem* ass = fyb ? fyb->QueryAggObj(fs.Fyb.Ass) : nullptr;
    return ass ? jszOf(fileData->FyhByRowNo(ass, n)) : 0;
}

// ---- evaluation

bool TCalcBase::EvalFyExpr(TSFRowItem* row, const QString& expr, int rowNo, double& value)
{
    value = 0;
    if (!row)
        return false;
    // These members outlive one evaluation, so a leftover from an earlier expression would be
    // reported for this one.
    FFailedItem.clear();
    FFailedReason.clear();
    // The evaluator of the database, as the row's CalcExpr runs it, without the detour through
    // the table's item handler: fee expressions are evaluated in bulk.
    TCalcExprExtParam ext {[this, row, rowNo](TGetValueParam& param) {
                               double v = 0;
                               bool ok = false;
                               QString refusal;
                               // An exception from an element turns into an invalid item here
                               // instead of travelling through the evaluator.
                               try {
                                   ok = ItemValue(row, param.Expr, rowNo, v, &refusal);
                               } catch (...) {
                                   ok = false;
                               }
                               param.Invalid = !ok;
                               // The first failing item is kept, so the diagnostic names it and
                               // not a later one.
                               if (!ok && FFailedItem.isEmpty()) {
                                   FFailedItem = param.Expr.toString();
                                   FFailedReason = refusal;
                               }
                               return ok ? v : 0.0;
                           },
        nullptr};
    TCalcExprParam param {expr, false, &ext, nullptr};
    value = EvaluateExpression(param);
    const bool valid = !param.Invalid;
    // Whatever the evaluator returned for an invalid expression is dropped, so callers get 0 along
    // with false.
    if (!valid)
        value = 0;
    // A row has one fee expression (a fee row's formula, a bill's or a measure's base): its
    // entry follows the row's current expression, whatever text it had before.
    if (TCalcDiagnostics* diagnostics = DiagnosticsOf(FCtx.FileData, row)) {
        // Three failure texts are possible: no failed item means the expression itself is invalid,
        // a failed item without a reason is unresolved, and a refused element brings its own
        // reason.
        if (valid)
            diagnostics->Resolve(row, kFyExprSlot);
        else
            diagnostics->AddIn(row, kFyExprSlot, expr,
                FFailedItem.isEmpty()        ? QStringLiteral("计算式无效")
                    : FFailedReason.isEmpty() ? UnresolvedText(FFailedItem)
                                              : ItemText(FFailedItem, FFailedReason));
    }
    return valid;
}

bool TCalcBase::CalcFyExpr(TSFRowItem* sender, const QString& expr, double& value)
{
    TContextScope scope(*this);
    FCtx.FileData = TFileDataHandler::FileDataOfRow(sender);
    FCtx.Dest = sender;
    // Index() counts from zero, so the third child gets number 3 and may use R1 and R2.
    return EvalFyExpr(sender, expr, sender ? sender->Index() + 1 : 0, value);
}

// Evaluates a single identifier, not an expression. extData is the row number that limits R items,
// and value keeps its old content on failure, unlike in CalcFyExpr.
bool TCalcBase::CalcFyYs(TSFRowItem* sender, const QString& fyYs, double& value, int extData)
{
    if (!sender)
        return false;
    TContextScope scope(*this);
    FCtx.FileData = TFileDataHandler::FileDataOfRow(sender);
    FCtx.Dest = sender;
    double result = 0;
    bool ok = false;
    try {
        ok = GetExprItemValue(sender, fyYs, extData, result);
    } catch (...) {
        ok = false;
    }
    if (ok)
        value = result;
    // The entry is filed under the identifier's text, so it does not touch the slot EvalFyExpr
    // uses for the row's expression.
    if (TCalcDiagnostics* diagnostics = DiagnosticsOf(FCtx.FileData, sender)) {
        if (ok)
            diagnostics->Resolve(sender, fyYs);
        else
            diagnostics->Add(sender, fyYs, UnresolvedText(fyYs));
    }
    return ok;
}

bool TCalcBase::Verify(
    TSFRowItem* row, const QString& expr, int rowNo, const TGetRetExprFunc& onGetRetExpr, QString& dyBds)
{
    if (!row)
        return false;
    // ext carries the address of rowNo, passed to VerifyExpr below, which is why both callbacks
    // cast it back to int*. rowNo must therefore stay alive until that call returns.
    const TSFGetExprItemValue onValue = [this](TSFRowItem* r, const QString& item, double& v, void* ext) {
        try {
            return GetExprItemValue(r, item, *static_cast<int*>(ext), v);
        } catch (...) {
            return false;
        }
    };
    const TSFGetExprItemRetExpr onRetExpr = [&onGetRetExpr](TSFRowItem* r, const QString& item, void* ext) {
        // Without a callback the identifier is returned unchanged.
        return onGetRetExpr ? onGetRetExpr(r, item, *static_cast<int*>(ext)) : item;
    };
    try {
        return row->VerifyExpr(expr, onValue, onRetExpr, &rowNo, &dyBds, nullptr);
    } catch (...) {
        return false;
    }
}

bool TCalcBase::VerifyFyExpr(
    TSFRowItem* sender, const QString& expr, const TGetRetExprFunc& onGetRetExpr, QString& dyBds)
{
    dyBds.clear();
    TContextScope scope(*this);
    FCtx.FileData = TFileDataHandler::FileDataOfRow(sender);
    // Row number 0 makes every R item fail the check in ItemValue, so such an expression cannot
    // refer to fee rows.
    return Verify(sender, expr, 0, onGetRetExpr, dyBds);
}

bool TCalcBase::VerifyFyhJss(
    TSFRowItem* fyXm, const QString& jss, int rowNo, const TGetRetExprFunc& onGetRetExpr, QString& dyBds)
{
    dyBds.clear();
    TContextScope scope(*this);
    FCtx.FileData = TFileDataHandler::FileDataOfRow(fyXm);
    // The row number applies the same limit as evaluation does: a formula checked as row 4 may use
    // R1 to R3.
    return Verify(fyXm, jss, rowNo, onGetRetExpr, dyBds);
}
