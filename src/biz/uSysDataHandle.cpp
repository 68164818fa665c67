// A system library: its dataset and standard.
#include "uSysDataHandle.h"

TSysDataHandler::TSysDataHandler(std::unique_ptr<TSFDataSet> dataSet, TJjGfKind jjGf)
    : FDataSet(std::move(dataSet))
    , FJjGf(jjGf)
{
}

TSysDataHandler::~TSysDataHandler() = default;

TSFRowItem* TSysDataHandler::FindRow(const QString& key)
{
    if (key.isEmpty() || !FDataSet || !FDataSet->Active())
        return nullptr;
    return FDataSet->FindObject(key, true);
}

bool TSysDataHandler::Owns(const TSFRowItem* row) const
{
    return row && FDataSet && row->SFOwner() == FDataSet.get();
}
