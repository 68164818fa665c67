// Quantity details ("工程量明细"): named lines with formulas under the total row (GclMxHj) that a
// division, bill, norm or analysed resource holds as its GclMx aggregate. The sum of the
// accumulated lines becomes the owner's quantity. A formula is a calculation expression (see
// uSCalcExpr.h) that also accepts full-width parentheses and names other lines by their codes.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

class TSFRowField;

// Answers the stored value of the line whose code is `code`; false when no line has it.
using TCodeValueFinder = std::function<bool(const QString& code, double& value)>;

// Evaluates line formulas of one list. The unknown codes and other faults it meets accumulate
// over its calls; a failing formula evaluates to 0 and never raises.
class TGclMxBdsParser {
public:
    // Formulas longer than this are refused before evaluation.
    static constexpr int MaxBdsLength = 1000;

    // `codes` (optional, not owned) collects every code met; `parentRow` is the total row whose
    // lines the finder looks up.
    TGclMxBdsParser(TFileDataHandler& fd, QStringList* codes, TSFRowItem* parentRow, TCodeValueFinder codeFinder);
    virtual ~TGclMxBdsParser() = default;
    TGclMxBdsParser(const TGclMxBdsParser&) = delete;
    TGclMxBdsParser& operator=(const TGclMxBdsParser&) = delete;

    // The value of `bds` evaluated on line `destRow` (the total row when null); 0 when it fails.
    virtual double ParseBds(TSFRowItem* destRow, const QString& bds);

    // Whether the last ParseBds failed (an unknown code, a refused or invalid formula).
    bool LastFailed() const { return FLastFailed; }
    const QStringList& ErrItems() const { return FErrItems; }
    // "含未知代码:a,b" for the unknown codes, then each other fault met ("；" between them).
    QString ErrMsg() const;
    TSFRowItem* ParentRow() const { return FParentRow; }

private:
    bool CodeValue(TSFRowItem* destRow, const QString& code, double& value);
    void AddFault(const QString& fault);
    // The fault of a formula the evaluator refused, as far as it can be told.
    QString DiagnoseFailure(TSFRowItem* row, const QString& text);
    bool DivisorIsZero(TSFRowItem* row, const QString& text);

    TFileDataHandler& FFD;
    TSFRowItem* FParentRow;
    TCodeValueFinder FCodeFinder;
    QStringList* FCodes;
    QStringList FErrItems;
    QStringList FFaults;
    bool FLastFailed = false;
    bool FCallFailed = false; // a code of the current call was unknown or refused
};

// The parser as the interface handed out by GetBdsParser: codes are looked up among the lines of
// the total row it was made for.
class TGclMxBdsParserImp : public TFileDataImpBase, public IGclMxBdsParser {
public:
    TGclMxBdsParserImp(TFileDataHandler& fd, TSFRowItem* rootRow);

    double ParseBds(TSFRowItem* destRow, const QString& bds) override;
    void GetErrMsg(QString& errMsg) override;
    TGclMxBdsParser& Parser() { return FParser; }

private:
    TSFRowItem* FRootRow;
    QHash<QString, TSFRowItem*> FLinesByCode; // first line of each code, built on first use
    bool FIndexed = false;
    TGclMxBdsParser FParser;
};

class TGclMxDataImp : public TFileDataImpBase, public IGclMxDataImp {
public:
    explicit TGclMxDataImp(TFileDataHandler& fileData);

    void RecalcGclMx(TSFRowItem* gclMxRow) override;
    bool CalcGclMx(TSFRowItem* gclMxRow, const QString& bds, double& value, QString& errMsg) override;
    void GetBdsParser(TSFRowItem* rootRow, std::shared_ptr<IGclMxBdsParser>& parser) override;
    bool TryUpdateGclMx(TSFRowItem* rootRow, double gcl) override;
    void SetGclMxItems(TSFRowItem* rootRow, const QStringList& items) override;
    QString LastRecalcErrMsg() const override { return FLastRecalcErrMsg; }

private:
    bool IsLine(TSFRowItem* row) const;
    bool IsTotalRow(TSFRowItem* row) const;
    // The sum of Jsz over the accumulated lines of `root`.
    double SumLj(TSFRowItem* root) const;
    // Writes the total into the owner of `root` (quantity or quantity expression).
    void PushToOwner(TSFRowItem* root, double total);

    QString FLastRecalcErrMsg;
};
