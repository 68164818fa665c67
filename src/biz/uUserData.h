// The user library's data module: a dataset declared from the user-library schema and its
// field handles.
#pragma once

#include "uUserSchema.h"

#include <memory>

class TSFDataSet;
class TSFRowItem;
class TSFSchema;

class TdmlUserData {
public:
    TdmlUserData();
    virtual ~TdmlUserData();
    TdmlUserData(const TdmlUserData&) = delete;
    TdmlUserData& operator=(const TdmlUserData&) = delete;

    static const TSFSchema& Schema();

    TSFDataSet& sdUser() { return *FDataSet; }
    const TSFDataSet& sdUser() const { return *FDataSet; }
    const user_schema::TFields& Fields() const { return FFields; }
    TSFClass* Class(user_schema::ClassId id) const;
    bool IsClass(const TSFRowItem* row, user_schema::ClassId id) const;

protected:
    // A fresh dataset declared from the schema in place of the current one (closed first).
    void Redeclare();

private:
    std::unique_ptr<TSFDataSet> FDataSet;
    user_schema::TFields FFields;
};
