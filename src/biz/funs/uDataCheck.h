// One check run over a pricing project row and everything below it: the walk through single
// and unit projects, fee templates, division lists, measures, other items and resource
// summaries, the project-level rules and the rules of single rows. A run appends findings to
// the caller's list, reports progress through the caller's callback (which may cancel) and
// never changes the project.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// The check options a run reads (on only when present with true):
//   "NeedCheckDiffDjOfSameQd"  bid and control-price runs in bill mode: equal bills, different prices
//   "NeedCheckDiffDjOfSameGlj" one resource (name and model) with different prices
//   "NeedCheckDiffDwOfSameGlj" one resource with different units that do not convert
//   "NeedCheckGlFl"            tender files: also the rate range of the fee item "gl"
//   "NeedCheckZbBug"           bid runs: also what the tender side left incomplete
//   "NeedCheckGljDj"           summary resources whose typed price is zero
//   "NeedCheckXmTz"            feature rows of own bills with an empty name or value
//   "NeedCheckDeGclDecimals"   norm quantities below a bill with more than 3 decimals (off by
//                              default; the interactive check asked for it with the Ctrl key)

class TQdBhCheck;
class TGuidCheck;

// An entry of the calculations' diagnostics below a row, as a check run reports it.
struct TCalcDiagnosticFinding {
    TSFRowItem* Row = nullptr; // the row whose calculation recorded the entry
    QString Path; // its labels from below the row asked about down to it, joined by "\"
    QString Msg; // "计算式[expression]有误: reason", or "没有费用模板"
    TCheckResultKind Kind = crkError;
};

// The project's calculation diagnostics of `top` and of the loaded rows below it, ordered by path
// and message; empty for a null row. A failed expression was calculated as 0, so it is an error
// of the figures: the check run counts it, and the priced exports refuse it. A project level
// whose fee table has no template evaluated nothing and failed nothing: like a level without fee
// templates it is a hint, counted by no one and refused by no export.
std::vector<TCalcDiagnosticFinding> CalcDiagnosticFindings(TFileDataHandler& fd, TSFRowItem* top);

class TDataCheck final : public TFileDataImpBase {
public:
    TDataCheck(TFileDataHandler& fileData, IDataChecker& checker, TCheckWorkKind workKind,
        TCheckResults& results, const TCheckProgressEvent& progress, bool forQtHy, const TCheckOptions& options);
    ~TDataCheck() override;

    // The indexes a run in bill mode uses (built by the checker before Check).
    void BuildQdBhIndex();
    void BuildGuidIndex();
    // Checks `row` and its subtree; the number of counted findings.
    int Check(TSFRowItem* row);
    // Every character of "InvalidCharList.txt" that occurs in `str`, in list order.
    QString CheckInvalidChars(const QString& str);
    bool Cancelled() const { return FCancelled; }

private:
    // ---- findings and progress
    void Add(TSFRowItem* row, TCheckResultKind kind, const QString& msg, const QString& path, bool counted);
    // After child `index` of `count`: advances the bar and asks the callback; false to stop.
    bool Checkpoint(const QString& path, int index, int count);
    bool Option(const char* key) const;

    // ---- the walks of the project
    void CheckQtGc(TSFRowItem* qtGc);
    void CheckDxGc(TSFRowItem* dxGc, const QString& path, bool top);
    void CheckDwGc(TSFRowItem* dwGc, const QString& path, bool top);
    void CheckFbFx(TSFRowItem* fbFx, const QString& path);
    void CheckList(TSFRowItem* list, const QString& path);
    void CheckCs(TSFRowItem* cs, const QString& path);
    void CheckQtXm(TSFRowItem* qtXm, const QString& path);
    void CheckSlSb(TSFRowItem* slSb, const QString& path);
    void CheckGljHzPrices(TSFRowItem* gljHz);
    void CheckFyMb(TSFRowItem* fyMb, TSFRowItem* gf, TSFRowItem* sj, const QString& path);
    void CheckFyMbb(TSFRowItem* fyMbb, TSFRowItem* gf, TSFRowItem* sj, const QString& path);
    void CheckBillRepeats(TSFRowItem* row, bool top);
    void CheckGljRepeats(TSFRowItem* gcRow, bool top);

    // ---- project-level rules
    void CheckGcGkLb(TSFRowItem* gcGkLb, const QString& path);
    void CheckGcGkXm(TSFRowItem* gcGkXm, const QString& path, bool soft);
    void CheckGfCancelled(TSFRowItem* fyMb, double amount, const QString& path);
    void CheckZhDjKind(TSFRowItem* fyMb);
    void CheckNoAnyTrunc(TSFRowItem* qtGc);
    void CheckAwFl(TSFRowItem* qtGc);
    void CheckDwGcIsNameRepeated(TSFRowItem* dwGc);
    void CheckDxGcIsNameRepeated(TSFRowItem* dxGc);
    // A sibling of the row's class has the row's name: one finding with the message.
    void CheckNameRepeated(TSFRowItem* row, TSFRowField* mcField, const QString& message);
    void CheckFirstRepeatedDwGc(TSFRowItem* dxGc);
    void CheckHasDiffSjFlz(TSFRowItem* gcRow);
    void CheckAsTbFlList(TSFRowItem* fyMbb, TSFRowItem* gf, TSFRowItem* sj, const QString& path);
    void CheckFyXmRate(TSFRowItem* fyXm, TSFRowItem* fyMbb, bool main, const QString& path);
    void CheckRepeatedQdBh(TSFRowItem* row);
    void CheckSameQdDj(TSFRowItem* row);
    void CheckSameGljDj(TSFRowItem* gcRow);
    void CheckSameGljDw(TSFRowItem* gcRow);
    // The calculation diagnostics of `row` and the rows below it: each failed expression, which
    // calculated as 0, is an error of the figures.
    void CheckCalcDiagnostics(TSFRowItem* row);
    // The texts of `row` and the rows below it (aggregates' rows included) that hold characters
    // an exchange file cannot hold: an export writes each as U+FFFD.
    void CheckFileChars(TSFRowItem* row);
    // The labels of the rows from below `top` down to `row`, as a finding's path.
    QString RowPath(TSFRowItem* row, TSFRowItem* top);

    // ---- rules of single rows
    void CheckFb(TSFRowItem* fb, const QString& path);
    void CheckAsQd(TSFRowItem* qd, const QString& path);
    void CheckXmTz(TSFRowItem* qd, const QString& path);
    void CheckQdGljHz(TSFRowItem* qd, const QString& path);
    void CheckDeChildren(TSFRowItem* row, const QString& path);
    void CheckDe(TSFRowItem* de, const QString& path);
    void CheckCustomFl(TSFRowItem* de, const QString& path);
    void CheckFxGlj(TSFRowItem* fxGlj, const QString& path);
    void CheckZjCsFl(TSFRowItem* zjCsFl, const QString& path);
    void CheckZjCsXm(TSFRowItem* zjCsXm, const QString& path);
    void CheckJrg(TSFRowItem* jrg, const QString& path);
    void CheckZcbFwf(TSFRowItem* zcbFwf, const QString& path);
    void CheckSlSbRow(TSFRowItem* slSb, const QString& path);
    void CheckZbClRow(TSFRowItem* gljHz, const QString& lbMc, const QString& path);

    // ---- terms of the rules
    bool IsZbRun() const { return FWorkKind == cwkZb; }
    bool IsTbRun() const { return FWorkKind == cwkTb; }
    bool IsKzjRun() const { return FWorkKind == cwkZbKzj; }
    bool IsZbOrKzjRun() const { return FWorkKind == cwkZb || FWorkKind == cwkZbKzj; }
    bool IsTbOrKzjRun() const { return FWorkKind == cwkTb || FWorkKind == cwkZbKzj; }
    bool IsZbFileKind() const;
    bool IsTbFileKind() const;
    void LoadInvalidChars();

    IDataChecker& FChecker;
    TCheckWorkKind FWorkKind;
    TCheckResults& FCheckResults;
    TCheckProgressEvent FProgressEvent;
    bool FForQtHy;
    const TCheckOptions& FCheckOptions;
    std::optional<QStringList> FInvalidChars;
    uint16_t FPercent = 0;
    std::unique_ptr<TQdBhCheck> FQdBhCheck;
    std::unique_ptr<TGuidCheck> FGuidCheck;
    int FCount = 0;
    bool FCancelled = false;
    bool FGcGkTemplateNoted = false;
    // The terms of the file, read once per run.
    bool FQdMode = false;
    bool FGl = false;
    bool FQd13 = false;
    bool FSlZtb = false;
    bool FSlFile = false;
    bool FQtHyFile = false;
};
