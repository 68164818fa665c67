// The pricing project file's data module: the dataset of a project declared from the embedded
// schema (parsed once per process, when the first module is made), its class ids and field
// handles, and the handlers of the schema's check boxes and handler-calculated fields.
#pragma once

#include "uDataTypeDefines.h"
#include "uFileSchema.h"

// One project dataset with its schema. The file data handler derives from it and adds the
// behaviour; business objects reach classes and fields only through Class() and Fields().
class TdmlFileData {
public:
    // Declares the dataset from the schema and runs DataModuleCreate. Raises ESchemaError when
    // the embedded schema is unsound (the self-check tests keep that from shipping).
    TdmlFileData();
    virtual ~TdmlFileData();
    TdmlFileData(const TdmlFileData&) = delete;
    TdmlFileData& operator=(const TdmlFileData&) = delete;

    // The project schema, parsed from the embedded text on first use.
    static const TSFSchema& Schema();

    TSFDataSet& sdFile() { return *FDataSet; }
    const TSFDataSet& sdFile() const { return *FDataSet; }
    // The dataset's tag ("dg").
    const QString& Tag() const { return Schema().DataSet().Tag; }
    const file_schema::TFields& Fields() const { return FFields; }
    TSFClass* Class(file_schema::ClassId id) const { return FDataSet->SFClasses(int(id)); }

    // The kind of a row's class; fotUnknown for none.
    static TFileObjType RowToFileType(const TSFRowItem* row);
    // The kind of a class by its DefName, cached in the class's custom id (a class without a
    // kind of its own caches kUnknownFileType there and answers fotUnknown).
    static TFileObjType RowToFileType(TSFClass* cls);
    static constexpr int kUnknownFileType = -1;

    // The last child of the root row whose class is DataRoot; without one the root's child at
    // index 2; none when the dataset has no root or the root fewer children.
    TSFRowItem* DataRoot() const;

protected:
    // Sets the calculation flags and tags the schema marks as set at start.
    void DataModuleCreate();

private:
    void BindHandlers();
    // A check box's value, visibility and the empty cell text under it.
    void BindCheckBox(TSFRowField* field, bool hiddenOnBlankRows);
    // Direct quantity input of norms and analysed resources: switching it on copies `source`
    // into the input quantity and the expression; switching it off writes the quantity's text
    // back into the expression.
    void BindDirectInput(TSFRowField* isSrSl, TSFRowField* srSl, TSFRowField* expr, TSFRowField* source,
        TSFRowField* quantity);

    std::unique_ptr<TSFDataSet> FDataSet;
    file_schema::TFields FFields;
};
