// The business objects of a project's measures: the measures row (Cs) with its unit-price part
// (DjCs, divisions and bills priced like the bill itself) and its lump-sum part (ZjCs with
// categories ZjCsFl and items ZjCsXm), and the plain measure items of norm-mode files (DeCsXm).
// They shape and copy the rows; the calculators compute the amounts.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QString>

class TSFRowField;
class TSVariant;

// The default names of the measure rows.
inline const QString ZjCsDefMc = QStringLiteral("总价措施");
inline const QString DjCsDefMc = QStringLiteral("单价措施");
inline const QString ZjCsFlAqWmMc = QStringLiteral("安全防护、文明施工费");
inline const QString ZjCsFlQtMc = QStringLiteral("其他措施项目");
inline const QString ZjCsXmDefDw = QStringLiteral("项");
// The captions of the two base identifiers in a lump-sum item's print form.
inline const QString ZjCsE1Caption = QStringLiteral("直接费合计");
inline const QString ZjCsE10Caption = QStringLiteral("分部分项费合计");

// Copies of a whole measures row; the calculated management fee and profit of Cs and DjCs, and
// the calculation tags of DjCs (7) and ZjCs (8).
class TCsDataImp : public TFileDataImpBase, public ICsDataImp {
public:
    explicit TCsDataImp(TFileDataHandler& fileData);
    // Norm mode: the target's children are replaced by copies of the source's. Bill mode: the
    // lump-sum and unit-price parts go to their own objects.
    void CopyData(TSFRowItem* csRow, TSFRowItem* srcCsRow) override;
};

class TDjCsDataImp : public TFileDataImpBase, public IDjCsDataImp {
public:
    explicit TDjCsDataImp(TFileDataHandler& fileData);
    // Bid files merge the source's prices into the existing rows (through the project's
    // merger); otherwise the divisions are replaced by copies of the source's.
    void CopyData(TSFRowItem* djCsRow, TSFRowItem* srcDjCsRow) override;
};

class TZjCsDataImp : public TFileDataImpBase, public IZjCsDataImp {
public:
    explicit TZjCsDataImp(TFileDataHandler& fileData);
    // Bid files merge the pair through the project's merger; otherwise the categories are
    // replaced by clones of the source's.
    void CopyData(TSFRowItem* zjCsRow, TSFRowItem* srcZjCsRow) override;
};

// The rules of lump-sum items: the print form of the base, an item with children taking its
// own total as its base, the project keys of the base; and the default measure structure.
class TZjCsXmDataImp : public TFileDataImpBase, public IZjCsXmDataImp {
public:
    explicit TZjCsXmDataImp(TFileDataHandler& fileData);
    bool GetJsJcDys(TSFRowItem* zjCsXmRow, const QString& jsJc, QString& dys) override;
    void InitZjCsFl(TSFRowItem* csRow) override;

protected:
    // Before an item is posted: an item with children takes its total as its base. A
    // descendant may replace the rule.
    virtual void DoBeforePost(TSFRowItem* row);

private:
    void DoJsJcChanged(TSFRowItem* row);
    bool FUpdatingJsJc = false;
};

// Bill-mode measure items: the lump-sum categories and new lump-sum items.
class TQdCsXmDataImp : public TFileDataImpBase, public IQdCsXmDataImp {
public:
    explicit TQdCsXmDataImp(TFileDataHandler& fileData);
    TSFRowItem* FindOfLb(TSFRowItem* parent, TZjCsLb type) override;
    TSFRowItem* AddOfZjXm(TSFRowItem* parent, const QString& mc) override;
};

// Norm-mode measure items: amount from price and quantity, and their line numbers.
class TDeCsXmDataImp : public TFileDataImpBase, public IDeCsXmDataImp {
public:
    explicit TDeCsXmDataImp(TFileDataHandler& fileData);
};
