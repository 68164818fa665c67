// Where a pricing project finds the calculators it binds to its table classes. The calculators
// are shared by every open project; the calculation engine installs its registry as the source
// at start-up with one explicit call. Until then every name answers one shared calculator that
// calculates nothing.
#pragma once

#include "uSFDataSet_Tasks.h"

#include <QString>
#include <functional>
#include <memory>

class TSFRowItem;

// The text a fee expression's print form shows for an identifier (captions of elements and
// rates): (row, identifier, current row number) -> text.
using TGetRetExprFunc = std::function<QString(TSFRowItem* row, const QString& item, int rowNo)>;

// The fee-expression check of a table's calculator, for business objects that hold only the
// table: whether `expr` is valid for `sender` (row number 0) and, in `dyBds`, its print form.
class IFeeExprVerifier {
public:
    virtual ~IFeeExprVerifier() = default;
    virtual bool VerifyFyExpr(
        TSFRowItem* sender, const QString& expr, const TGetRetExprFunc& onGetRetExpr, QString& dyBds)
        = 0;
};

class IBizCalcorSource {
public:
    virtual ~IBizCalcorSource() = default;
    // The calculator of a calculator class name ("TQdCalc", ...); null leaves the table without one.
    virtual std::shared_ptr<ISFCalcor> Calcor(const QString& calcorClassName) = 0;
};

// The calculator that calculates nothing: every task ends at once.
class TNoOpCalcor final : public ISFCalcor {
public:
    bool OnBeginCalc(TCalcTaskClass, uint16_t, TSBaseRowItem*) override { return false; }
    void OnCalcItem(TSBaseRowItem*) override { }
    void OnEndCalc(bool, int) override { }
};

// The installed source; the no-op source when none is installed.
IBizCalcorSource& BizCalcorSource();
// Installs a source for the process (null restores the no-op source). Answers the previous one.
std::shared_ptr<IBizCalcorSource> SetBizCalcorSource(std::shared_ptr<IBizCalcorSource> source);
// The one shared no-op calculator.
const std::shared_ptr<ISFCalcor>& NoOpCalcor();
