// Fuzz target of the expression evaluator: any text, with names resolved, used items and
// the display form asked for. The evaluator must neither crash nor throw, and an invalid
// result must be 0.
#include "uSCalcExpr.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString expr = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    TCalcExprExtParam ext;
    ext.OnGetValue = [](TGetValueParam& p) {
        if (p.Expr.startsWith(u'!'))
            p.Invalid = true;
        if (p.RetExprP)
            *p.RetExprP = p.Expr.toString();
        return double(p.Expr.size()) - 3.5;
    };
    QString used;
    QString display;
    TCalcExprRetParam ret {&used, &display};
    TCalcExprParam param {expr, false, &ext, &ret};
    const double value = EvaluateExpression(param);
    if ((param.Invalid && value != 0) || !std::isfinite(value))
        std::abort();
    return 0;
}
