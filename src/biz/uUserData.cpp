// The user library's data module.
#include "uUserData.h"

#include "uSFDataSet.h"
#include "uSFDataSet_Schema.h"

// Parses the user schema once, on first use, and gives every data module its own dataset declared
// from it; field handles belong to one dataset, so Redeclare() swaps the dataset and binds the
// handles again in one step.
const TSFSchema& TdmlUserData::Schema()
{
    static const std::unique_ptr<TSFSchema> schema = TSFSchema::Parse(user_schema::SchemaText());
    return *schema;
}

TdmlUserData::TdmlUserData()
{
    Redeclare();
}

TdmlUserData::~TdmlUserData() = default;

void TdmlUserData::Redeclare()
{
    if (FDataSet && FDataSet->Active())
        FDataSet->Close();
    FDataSet = std::make_unique<TSFDataSet>();
    Schema().Declare(*FDataSet);
    FFields.Bind(*FDataSet);
}

TSFClass* TdmlUserData::Class(user_schema::ClassId id) const
{
    return FDataSet->SFClasses(int(id));
}

bool TdmlUserData::IsClass(const TSFRowItem* row, user_schema::ClassId id) const
{
    return row && row->ClassDef() == FDataSet->SFClasses(int(id));
}
