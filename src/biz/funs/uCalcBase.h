// The base of every table calculator of a pricing project: the 120 fee elements of a row, the
// value side of fee expressions (elements, rates and fee rows), and the routines the table
// calculators share (extension elements, custom rates, marked sums, rounded result setters).
//
// Calculators are singletons shared by every open project (see uCalcRegistry.h) and run on the
// main thread only. What a task needs (project, destination row, tags, the fee template and
// marks in use) lives in one task context: OnBeginCalc sets it for the task in hand, and the
// four expression entry points of IBizCalcor save and restore it, so an expression evaluated
// during another task never changes that task's destination.
#pragma once

#include "uBizCalcorSource.h"
#include "uSFDataSet_Field.h"
#include "uSFDataSet_Tasks.h"

#include <QString>
#include <array>
#include <functional>

class TFileDataHandler;
class TSFRowItem;
class TCalcBase;

// The text a fee expression's print form shows for an identifier (captions of elements and
// rates): (row, identifier, current row number) -> text.
using TGetRetExprFunc = std::function<QString(TSFRowItem* row, const QString& item, int rowNo)>;

// The calculator interface that projects bind to their table classes.
class IBizCalcor : public ISFCalcor, public IFeeExprVerifier {
public:
    virtual void SetFileData(TFileDataHandler* fileData) = 0;
    // Verifies the calculation formula of fee item `fyXm` as the row numbered `rowNo`; `dyBds`
    // receives the print form. False when the formula is invalid.
    virtual bool VerifyFyhJss(
        TSFRowItem* fyXm, const QString& jss, int rowNo, const TGetRetExprFunc& onGetRetExpr, QString& dyBds)
        = 0;
    // Verifies `expr` with row number 0, where no R<n> and no RZ is accepted.
    virtual bool VerifyFyExpr(
        TSFRowItem* sender, const QString& expr, const TGetRetExprFunc& onGetRetExpr, QString& dyBds)
        = 0;
    // Evaluates `expr` for `sender` (its destination, its position + 1 as row number). An invalid
    // expression gives false, the value 0 and an entry in the project's calculation diagnostics.
    virtual bool CalcFyExpr(TSFRowItem* sender, const QString& expr, double& value) = 0;
    // The value of the single identifier `fyYs` for `sender` with `extData` as row number; false
    // (value untouched, a diagnostic entry) when it has none.
    virtual bool CalcFyYs(TSFRowItem* sender, const QString& fyYs, double& value, int extData) = 0;
};

// The kind code of a fee item's code (FyXm.Bh: kind["."group]) and its group number. `GroupOk` is
// false when digits follow the "." but they are not a whole number that fits an int (or nothing
// usable follows).
struct TFyCode {
    QString Kind;
    int Group = 0;
    bool GroupOk = true;
};
TFyCode SplitFyCode(const QString& bh);

// One fee element of one calculator: what an expression identifier E<n> is bound to.
struct TFyYsMethod {
    TCalcBase* Calcor = nullptr;
    int N = 0;
    double operator()(TSFRowItem* row) const;
    explicit operator bool() const { return Calcor != nullptr; }
};

// Access to a calculator's fee elements by number.
class IInnForCalc {
public:
    virtual ~IInnForCalc() = default;
    // Element n (1 to 120) of this calculator; false, and an empty method, outside that range.
    virtual bool GetFyYsMethod(int n, TFyYsMethod& method) = 0;
};

// The three extension elements (E71 to E73) a calculator collects for a row.
struct TExtFyRec {
    static constexpr int NameMaxLen = 10;
    std::array<QString, 3> ENames {QStringLiteral("E71"), QStringLiteral("E72"), QStringLiteral("E73")};
    std::array<double, 3> EValues {};
    // Adds `value` to the entry named `name`; nothing when no entry has that name.
    void Inc(const QString& name, double value);
    bool HaveNoExtFy() const { return EValues[0] == 0 && EValues[1] == 0 && EValues[2] == 0; }
};

// The per-task state of a calculator.
struct TCalcTaskContext {
    TFileDataHandler* FileData = nullptr;
    TSFRowItem* Dest = nullptr;
    uint16_t Tag = 0; // low 9 bits of the task tag
    uint8_t ExtTag = 0; // bits 9 to 15 of the task tag
    TCalcTaskClass CalcClass = ctcDefault;
    TSFRowItem* FyMb = nullptr; // the fee template in use while a fee table is evaluated
    QString CalcMarks; // resource-mark characters of the fee item being evaluated
    bool PreOrder = false; // a parent fee row is evaluated before its children: RZ has no value
};

// The fee-table sums a table calculator collects (filled by the fee-table evaluation; zero on
// entry).
struct TFybSums {
    double Value = 0; // the value written last into a fee row
    double GlfLr = 0; // the fee item coded exactly "gl"
    double SbFy = 0; // statutory rows other than social-insurance targets and housing fund
    double ZfGjj = 0; // "gf200" and "gf5"
    double GfFy = 0; // statutory-fee total
    double SjFy = 0; // tax rows ("sj")
    double Gf1 = 0;
    double Gf2 = 0;
    double Gf3 = 0;
    double Gf4 = 0;
};

// One social-insurance target fee row ("gf100") and the shares it received.
struct TSbFyRecord {
    TSFRowItem* SbFyh = nullptr;
    int ZxCount = 0;
    double ZxFy = 0;
};

// The text of the diagnostic entry of a social-insurance share whose group lies beyond every
// registered target.
inline const QString SbFyConfigErrorText = QStringLiteral("费用表中社保费用行配置错误。");
// The text of the diagnostic entry of a project row that has no fee template.
inline const QString NoFyMbText = QStringLiteral("没有费用模板");

class TCalcBase : public IBizCalcor, public IInnForCalc {
public:
    static constexpr int FyYsCount = 120;

    TCalcBase() = default;
    ~TCalcBase() override = default;
    TCalcBase(const TCalcBase&) = delete;
    TCalcBase& operator=(const TCalcBase&) = delete;

    // The calculator's class name ("TCalcBase", "TQdCalc", ...), by which projects bind it.
    virtual QString ClassName() const { return QStringLiteral("TCalcBase"); }

    // ---- fee elements
    // Element n of `row`; 0 outside 1 to 120. The base knows E71-E73 (extension elements) and
    // E115-E118 (marked sums of the destination row); a table calculator overrides the elements
    // its table knows and hands the others to this one.
    virtual double Element(int n, TSFRowItem* row);
    // Rate F<n> of `row`; 0 in the base.
    virtual double GetFlValue(TSFRowItem* row, int n);

    // ---- ISFCalcor
    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

    // ---- IBizCalcor
    void SetFileData(TFileDataHandler* fileData) override { FCtx.FileData = fileData; }
    bool VerifyFyhJss(TSFRowItem* fyXm, const QString& jss, int rowNo, const TGetRetExprFunc& onGetRetExpr,
        QString& dyBds) override;
    bool VerifyFyExpr(TSFRowItem* sender, const QString& expr, const TGetRetExprFunc& onGetRetExpr,
        QString& dyBds) override;
    bool CalcFyExpr(TSFRowItem* sender, const QString& expr, double& value) override;
    bool CalcFyYs(TSFRowItem* sender, const QString& fyYs, double& value, int extData) override;

    // ---- IInnForCalc
    bool GetFyYsMethod(int n, TFyYsMethod& method) override;

    // ---- fee expressions over the current task context
    // The value of identifier `item` in an expression evaluated for `row` at row number `rowNo`
    // (the evaluator's value callback); false makes the expression invalid.
    bool GetExprItemValue(TSFRowItem* row, const QString& item, int rowNo, double& value);
    // Evaluates `expr` for `row` at row number `rowNo` with the current destination; invalid:
    // false, value 0 and a diagnostic entry for `row`.
    bool EvalFyExpr(TSFRowItem* row, const QString& expr, int rowNo, double& value);
    // Fee row n of the fee table above `row` (n >= 1), or the sum of the row's children (n = 0);
    // 1 for a fee item being verified.
    double GetFyhValue(TSFRowItem* row, int n);

    // ---- shared routines
    // The custom rate named `flStr` in dest's "CustomFl" aggregate, as a fraction.
    bool GetCustomFl(TSFRowItem* dest, const QString& flStr, double& value);
    // The extension element `eName` of the row's "ExtFyYs" aggregate, per norm unit for a norm.
    double ValueOfExtFyYs(TSFRowItem* dest, const QString& eName);
    // Result setters rounding by the project's precision rules; the row must be in edit.
    void SetDeJgFldValue(TSFRowField* field, TSFRowItem* obj, double value);
    void SetDeSlFldValue(TSFRowField* field, TSFRowItem* obj, double value);
    void SetGljJgFldValue(TSFRowField* field, TSFRowItem* obj, double value);
    void SetMidFldValue(TSFRowField* field, TSFRowItem* obj, double value);

    const TCalcTaskContext& Context() const { return FCtx; }

protected:
    // Evaluates the fee table of the destination row: decides whether the row carries its own
    // fee calculation (the answer), finds the template, mirrors it into the fee table and
    // writes every item's value into its fee row, collecting the sums. `rowsSkipped` is read
    // and may be set (a bill or division of a unit charged by norms: rows mirrored, none
    // evaluated); `round` writes whole numbers (halves to even), the sums keep the values.
    // A row that is not own loses its fee rows.
    bool CalcFyb(TFybSums& sums, bool& rowsSkipped, bool round);
    // GljLb.JsJc of the row's aggregate `aggField`; 0 without one.
    double GetAggJsJc(TSFRowItem* row, const QString& aggField);
    // The float value of the named field; 0 when the row's class has no such field.
    double GetFieldValueByName(TSFRowItem* row, const QString& fieldName);
    // Writes the named field when the row's class has it (the row must be in edit).
    void SetFieldValueByName(TSFRowItem* row, const QString& fieldName, double value);
    // Adds factor x EValue of each ExtFyh child of `listRow`, unless `skip`.
    void AddExtFyhValues(TExtFyRec& rec, TSFRowItem* listRow, double factor, bool skip);
    // Adds the machine-analysis extension elements of the analysed resource's resource.
    void AddJxFxValues(TExtFyRec& rec, TSFRowItem* fxGlj);
    // Writes the record into the destination row's "ExtFyYs" aggregate.
    void SaveExtFyYs(const TExtFyRec& rec, double factor);
    // The marked sum of `kind` (0 direct cost, 1 labour, 2 material, 3 machine, 4 per norm
    // quantity) of the destination row; always true.
    bool CalcMarkedSum(int kind, double& value, const std::function<bool(TSFRowItem* fxGlj)>& filter = {});

    // Saves the task context on entry and restores it on every way out.
    class TContextScope {
    public:
        explicit TContextScope(TCalcBase& calc)
            : FCalc(calc)
            , FSaved(calc.FCtx)
        {
        }
        ~TContextScope() { FCalc.FCtx = std::move(FSaved); }
        TContextScope(const TContextScope&) = delete;
        TContextScope& operator=(const TContextScope&) = delete;

    private:
        TCalcBase& FCalc;
        TCalcTaskContext FSaved;
    };

    TCalcTaskContext FCtx;

    // Why an expression evaluated for `row` may not read element `n` of `elementRow`, in the
    // user's words; empty when it may. A refused element makes the expression invalid. Only
    // evaluation asks, so a refused base still verifies and keeps its print form.
    virtual QString RefusedElement(TSFRowItem* row, TSFRowItem* elementRow, int n);

private:
    struct TExprBinding {
        TFyYsMethod Element;
        TSFRowItem* ElementRow = nullptr;
        QChar Numbered; // 'F' or 'R' for a rate or fee-row binding, null otherwise
        int N = 0;
    };
    TExprBinding FindExprItem(TSFRowItem* row, QStringView item);
    // With `refusal`, an element that RefusedElement refuses has no value and *refusal says why.
    bool ItemValue(TSFRowItem* row, QStringView item, int rowNo, double& value, QString* refusal = nullptr);
    // The object key an identifier's prefix names, seen from `row`.
    QString ConvertObjKey(TSFRowItem* row, const QString& prefix);
    bool Verify(
        TSFRowItem* row, const QString& expr, int rowNo, const TGetRetExprFunc& onGetRetExpr, QString& dyBds);
    // The first identifier that had no value in the last evaluation, for the diagnostic text.
    QString FFailedItem;
    // Why it had none, when RefusedElement said so; empty for an unknown identifier.
    QString FFailedReason;

    // ---- fee-table evaluation (uCalcBase_Fyb.cpp)
    struct TFybRun;
    bool IsOwnFyb(TSFRowItem* dest, bool& rowsSkipped);
    TSFRowItem* FindFybTemplate(TSFRowItem* dest, TSFRowItem*& fyb);
    bool MirrorFyb(TSFRowItem* fybNode, TSFRowItem* mbNode);
    void WalkFyb(TFybRun& run, TSFRowItem* mbNode, TSFRowItem* fybNode, int depth, bool underGf);
    bool EvalFyItem(TFybRun& run, TSFRowItem* fyXm, TSFRowItem* fyh, int rowNo, bool underGf);
    void WriteFyhValue(TFybRun& run, TSFRowItem* fyh, double value);
};
