// The business objects of a project's other items (QtXm with its five categories QtXmFl and
// their detail rows), of statutory fees (GfXm) and taxes (SjXm), whose amounts come from the
// fee rows of the fee table two levels above, and of pre-tax and after-tax price differences
// (SqShBcXm).
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QString>
#include <vector>

// The names of the other-item categories by their type, and of the provisional-estimate
// sub-categories.
QString QtXmLbName(TQtXmLb type);
QString ZgjXxLbName(TZgjXxLb type);
inline const QString QtXmDlBjFbMc = QStringLiteral("独立报价清单");
// The shown name of the day-work category in water-works bill files (with its trailing blank)
// and elsewhere.
inline const QString QtXmJrgSlCaption = QStringLiteral("零星工作项目（计日工） ");
inline const QString QtXmJrgCaption = QStringLiteral("计日工");

class TQtXmDataImp : public TFileDataImpBase, public IQtXmDataImp {
public:
    explicit TQtXmDataImp(TFileDataHandler& fileData);
    TSFRowItem* FindFl(TSFRowItem* parent, TQtXmLb type) override;
    TSFRowItem* FindFl(TSFRowItem* parent, TZgjXxLb type) override;
    TSFRowItem* AddMx(TSFRowItem* parent, TQtXmLb type, const QString& mc) override;
    TSFRowItem* AddMx(TSFRowItem* parent, TZgjXxLb type, const QString& mc) override;
    void InitDefData(TSFRowItem* qtXmRow) override;
    void CopyAllData(TSFRowItem* qtXmRow, TSFRowItem* srcQtXmRow) override;
    void UpdateZtbKind(TSFRowItem* qtXmRow, TZtbZy destZtbKind) override;
    void HandleForGzZcb(TSFRowItem* qtXmRow) override;

private:
    // The other-items row that `parent` stands for; null when none.
    TSFRowItem* QtXmRowOf(TSFRowItem* parent);
    // The category of that type, appended with its name when missing.
    TSFRowItem* EnsureFl(TSFRowItem* qtXmRow, TQtXmLb type);
    void InitFl(TSFRowItem* qtXmRow, TSFRowItem* fl, TQtXmLb type, bool zb);
    void CopyFl(TSFRowItem* fl, TSFRowItem* srcFl, TFileDataHandler& src, bool bid);
    // Replaces (or in bid files, completes) the rows of `list` by those of `srcList`.
    void CopyList(TSFRowItem* list, TSFRowItem* srcList, bool bid);
    // Day work of a bid file: prices of the source's rows given to the rows of the same kind,
    // name and unit; the source's own rows without a partner appended.
    void MergeJrg(TSFRowItem* fl, TSFRowItem* srcFl);
    // The project row above an other-items row that a new division of independent quotes
    // belongs to.
    TSFRowItem* OwnerGcOf(TSFRowItem* row);
};

class TGfXmDataImp : public TFileDataImpBase, public IGfXmDataImp {
public:
    explicit TGfXmDataImp(TFileDataHandler& fileData);
    TSFRowItem* FindFyhByBh(TSFRowItem* row, const QString& bh) override;
};

class TSjXmDataImp : public TFileDataImpBase, public ISjXmDataImp {
public:
    explicit TSjXmDataImp(TFileDataHandler& fileData);
    TSFRowItem* FindSjFyh(TSFRowItem* row) override;
};

class TSqShBcXmDataImp : public TFileDataImpBase, public ISqShBcXmDataImp {
public:
    explicit TSqShBcXmDataImp(TFileDataHandler& fileData);
};
