// The automatic tender-material responder: matches the analysed resources below a bill to the
// bill's tender materials by name and model and responds them through the register.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class TZbClAutoResper : public TFileDataImpBase, public IZbClAutoResper {
public:
    explicit TZbClAutoResper(TFileDataHandler& fileData);

    void ExecuteQd(TSFRowItem* qdRow) override;
    void ExecuteDe(TSFRowItem* deRow) override;
    void ExecuteFxGlj(TSFRowItem* fxGljRow) override;

    // Whether the line may be responded automatically: no supply, main-material, equipment or
    // "A" mark in its mark text, a material-like kind (2, 4, 5, 6) and no tender mark of the file.
    bool Qualifies(TSFRowItem* fxGlj);

private:
    // Loads the tender materials of the bill. Every call for a bill rebuilds them, so rows
    // added to a bill's summary since an earlier call are seen.
    void LoadQd(TSFRowItem* qdRow);
    void RespLine(TSFRowItem* fxGlj);
    TSFRowItem* QdOf(TSFRowItem* row) const;

    QStringList FZbClList;
    QStringList FFxGljList;
    QHash<QString, QList<TSFRowItem*>> FZbClDict;
    TSFRowItem* FZbClQd = nullptr;
    QList<TSFRowItem*> FZbGljHzRows;
};
