// The checker of a pricing project: check runs before a tender, bid or control-price export,
// the single-value checks of overview values and codes, the corrections of date and number
// texts that ask the user first, and the repair of overused bill-code stems.
#pragma once

#include "uAllMark.h"
#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"
#include "uUserPrompt.h"

#include <QHash>
#include <memory>

// The value rule of a project-overview item: length limits (0: none) and edit kind.
struct TGcGkXmCheckRule {
    int Max = 0;
    int Min = 0;
    TDataEditKind EditKind = dekNone;
};

class TDataChecker final : public TFileDataImpBase, public IDataChecker {
public:
    using TFileDataImpBase::TFileDataImpBase;

    bool TryStrToDate(const QString& s, QDate& value) override;
    QString GetDateStr(const QDate& value) override;
    bool TryCorrectDate(QString& dateStr) override;
    bool TryCorrectInt(QString& numberStr) override;
    bool TryCorrectFloat(QString& numberStr) override;
    QString CheckAsGcXmValue(TSFRowItem* row, const QString& value) override;
    QString CheckAsZjCsXmBh(TSFRowItem* row, const QString& value) override;
    QString CheckAsQdBh(const QString& value) override;
    int Check(TCheckWorkKind workKind, TSFRowItem* row, TCheckResults& results,
        const TCheckProgressEvent& progress, bool forQtHy, const TCheckOptions& options) override;
    int RepairQdBh() override;
    int CalcCountOfNeedAutoRepairQdBh() override;
    void SetUserPrompt(std::shared_ptr<IUserPrompt> prompt) override { FPrompt = std::move(prompt); }

    // Whether the overview template's rules are cached (loaded once with success).
    bool HasGcGkXmRules() const { return FGcGkXmCheckRuleDict != nullptr; }

private:
    void LoadGcGkXmRules();
    bool Ask(const QString& message, const QString& title);

    std::unique_ptr<QHash<QString, TGcGkXmCheckRule>> FGcGkXmCheckRuleDict;
    IUserPromptPtr FPrompt;
};
