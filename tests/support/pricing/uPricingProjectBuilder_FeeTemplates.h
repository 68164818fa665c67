// Fee-template helpers over the project builder: templates of a specialty class with a scope and
// a rate list, fee-template categories served by a stand-in library reader.
#pragma once

#include "uIntf_FileDataImps.h"
#include "uPricingProjectBuilder.h"

#include <QList>
#include <QString>

// A template in the project level's list with its class (GcLb), scope (SyFw) and rate list
// (FlList); its key is the one the project gives it.
TSFRowItem* AddClassedTemplate(TPricingProjectBuilder& b, TSFRowItem* gc, const QString& gcLb,
    const QString& scope = {}, const QString& flList = {});

// A library reader that answers the fee-template categories it was given for every bill kind.
class TCategoryReader final : public ISysDataReader {
public:
    QList<TSFRowItem*> Categories;
    void FillMatchedFyMbFlRows(const QList<TDeGljKind>&, QList<TSFRowItem*>& list, const QString&, const QString&,
        const QString&) override
    {
        list = Categories;
    }
};
