// An input-history store in memory for the pane tests; pushes can be made to fail.
#pragma once

#include "uException.h"
#include "uIntf_KeyValues.h"

#include <QHash>
#include <QStringList>

namespace panestest {

// An input-history store in memory; `FailPushes` makes the next pushes raise.
class TMemoryHistory final : public IKeyValues {
public:
    QHash<QString, QStringList> Values;
    int FailPushes = 0;

    int FindValues(const QString& AKey, QStringList& AValues) const override
    {
        AValues << Values.value(AKey);
        return int(Values.value(AKey).size());
    }
    QStringList FindValues(const QString& AKey) const override { return Values.value(AKey); }
    bool FindValuesText(const QString&, QString&) const override { return false; }
    QString FindValuesText(const QString&) const override { return {}; }
    bool Contains(const QString& AKey) const override { return Values.contains(AKey); }
    int GetKeys(QStringList& AKeys) const override
    {
        AKeys << Values.keys();
        return int(Values.size());
    }
    QStringList GetKeys() const override { return Values.keys(); }
    void PushValue(const QString& AKey, const QString& AValue) override
    {
        if (FailPushes > 0) {
            --FailPushes;
            throw Exception(QStringLiteral("历史记录文件无法写入"));
        }
        Values[AKey].removeAll(AValue);
        Values[AKey].prepend(AValue);
    }
    void ClearValues(const QString& AKey) override { Values.remove(AKey); }
};

} // namespace panestest
