// The twelve table functions of the preview's reports: sums and lists over the records of a
// document table, through the preview's table datasets.
#pragma once

#include "uDocTableDataSet.h"
#include "uScriptExpr.h"

class TDocFuncExt {
public:
    // Keeps the dictionary of table datasets; it must outlive every script this registers on.
    explicit TDocFuncExt(const TDocDataSetDict* ADict);

    // Registers the table functions on `AScript` in their fixed order, each by its declaration
    // text, in the category "扩展" with an empty description. This registrar must outlive
    // `AScript`'s use of them.
    void Reg(TScriptContext& AScript);

    // The declarations as registered, in order.
    static QStringList Declarations();

private:
    TDocTableDataSet* DataSet(const TSVariant& ATableCode) const;

    const TDocDataSetDict* FDict;
};
