// The register of a project's tender materials (招标材料): it hands out tender-material and
// tender-machine codes, adds tender materials to a bill's resource summary, points analysed
// resources at them (响应) keeping what they were before, and undoes those responses.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QString>

class TZbClRep : public TFileDataImpBase, public IZbClImp {
public:
    explicit TZbClRep(TFileDataHandler& fileData);

    QString GetNextZbClBh() override { return NextCode(false); }
    QString GetNextZbJxBh() override { return NextCode(true); }
    TSFRowItem* InsertAt(TSFRowItem* qdRow, TSFRowItem* srcDataRow, TDeGljKind defKind, int insertIndex) override;
    using IZbClImp::Resp;
    // A line whose new content expression does not evaluate is not responded.
    void Resp(TSFRowItem* zbClRow, TSFRowItem* fxGlj, double factor) override;
    void RespCode(TSFRowItem* qdRow, TSFRowItem* zbClRow, const QString& clBh) override;
    void CancelResp(TSFRowItem* qdRow, const QString& origClBh) override;
    void RestoreFxGlj(TSFRowItem* fxGljRow) override;
    void CancelAllResp(TSFRowItem* parentRow, const QString& zbClBh) override;
    TSFRowItem* FindXyqGljRow(TSFRowItem* fxGljRow) override;
    QString GetXyGljListStr(TSFRowItem* zbGljRow) override;
    std::shared_ptr<IZbClAutoResper> BuildAutoResper() override;

    // The factor of the line's unit into the tender material's unit; 1 when the host knows no
    // conversion (or has no converter).
    static double DwFactor(TFileDataHandler& fd, const QString& lineDw, const QString& zbClDw);

private:
    QString NextCode(bool machine);
    // The content expression evaluated for the line; false when it does not evaluate.
    bool EvalHl(TSFRowItem* fxGlj, const QString& expr, double& value);
    // The bill's summary holds a marked row of the code.
    bool HasMarkedHzRow(TSFRowItem* qdRow, const QString& bh);
    // Restores the lines below the row that are marked in this file and pass the test, inside
    // the data-fill state.
    void RestoreBelow(TSFRowItem* row, const std::function<bool(TSFRowItem*)>& test);
};
