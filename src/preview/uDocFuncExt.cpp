// The table functions: each selects the dataset of its table code and runs one aggregate of
// the dataset; an unknown table code gives an empty text, the sums too.
#include "uDocFuncExt.h"

namespace {

QString ArgText(const TSVariant& AValue)
{
    return ScriptValueToText(AValue);
}

using TTableBody = TSVariant (*)(TDocTableDataSet& ADataSet, TScriptArgs AArgs);

// One script function: the declaration is the text it is registered by, the body the call that
// answers it.
struct TTableFunction {
    const char* Declaration;
    TTableBody Body; // receives the arguments after the table code
};

// The order of this table is the order of registration and of Declarations(). Body indexes are one
// lower than the declared positions, since the table code is already taken off: a[0] is the second
// declared parameter. The bodies check no argument count, so a declaration and the indexes its
// body reads must be changed together.
const TTableFunction kTableFunctions[] = {
    {"function SumFieldAll(const TableCode: string; const SumFieldCode: string): Double",
        [](TDocTableDataSet& ds, TScriptArgs a) { return TSVariant(ds.SumField(ArgText(a[0]))); }},
    {"function SumField(const TableCode: string; const SumFieldCode, FilterField, FilterValue: string): "
     "Double",
        [](TDocTableDataSet& ds, TScriptArgs a) {
            // Three texts choose the overload that compares a field with a value: the field to
            // sum, the filter field and the filter value.
            return TSVariant(ds.SumField(ArgText(a[0]), ArgText(a[1]), ArgText(a[2])));
        }},
    {"function SumFieldWithFilter(const TableCode: string; const SumFieldCode, FilterExpr: string): Double",
        [](TDocTableDataSet& ds, TScriptArgs a) {
            // Two texts choose the overload whose second text is a filter expression, evaluated on
            // the records one by one. The number of texts alone separates this from the field
            // comparison.
            return TSVariant(ds.SumField(ArgText(a[0]), ArgText(a[1])));
        }},
    {"function SumAllRecords(const TableCode: string; const RecordExpr, FilterField, FilterValue: string): "
     "Double",
        [](TDocTableDataSet& ds, TScriptArgs a) { return TSVariant(ds.SumRecords(ArgText(a[0]))); }},
    {"function SumRecords(const TableCode: string; const RecordExpr, FilterField, FilterValue: string): "
     "Double",
        [](TDocTableDataSet& ds, TScriptArgs a) {
            // The record expression stands where SumField has a field code; the two filter texts
            // work the same way.
            return TSVariant(ds.SumRecords(ArgText(a[0]), ArgText(a[1]), ArgText(a[2])));
        }},
    {"function SumRecordsWithFilter(const TableCode: string; const RecordExpr, FilterExpr: string): Double",
        [](TDocTableDataSet& ds, TScriptArgs a) {
            return TSVariant(ds.SumRecords(ArgText(a[0]), ArgText(a[1])));
        }},
    {"function ListFieldAll(const TableCode: string; const ListFieldCode: string): string",
        [](TDocTableDataSet& ds, TScriptArgs a) { return TSVariant(ds.ListField(ArgText(a[0]))); }},
    {"function ListField(const TableCode: string; const ListFieldCode, FilterField, FilterValue: string): "
     "string",
        [](TDocTableDataSet& ds, TScriptArgs a) {
            return TSVariant(ds.ListField(ArgText(a[0]), ArgText(a[1]), ArgText(a[2])));
        }},
    // Declared as Double, answers the list text: templates rely on the declaration as it is.
    {"function ListFieldWithFilter(const TableCode: string; const SumFieldCode, FilterExpr: string): Double",
        [](TDocTableDataSet& ds, TScriptArgs a) {
            return TSVariant(ds.ListField(ArgText(a[0]), ArgText(a[1])));
        }},
    {"function ListAllRecords(const TableCode: string; const RecordExpr: string): string",
        [](TDocTableDataSet& ds, TScriptArgs a) { return TSVariant(ds.ListRecords(ArgText(a[0]))); }},
    {"function ListRecords(const TableCode: string; const RecordExpr, FilterField, FilterValue: string): "
     "string",
        [](TDocTableDataSet& ds, TScriptArgs a) {
            return TSVariant(ds.ListRecords(ArgText(a[0]), ArgText(a[1]), ArgText(a[2])));
        }},
    {"function ListRecordsWithFilter(const TableCode: string; const RecordExpr, FilterExpr: string): string",
        [](TDocTableDataSet& ds, TScriptArgs a) {
            // The expression builds a record's line, and the filter expression decides whether the
            // record is listed.
            return TSVariant(ds.ListRecords(ArgText(a[0]), ArgText(a[1])));
        }},
};

} // namespace

// The pointer is kept, not a copy of the dictionary, so later changes to the dictionary are seen
// by functions already registered.
TDocFuncExt::TDocFuncExt(const TDocDataSetDict* ADict)
    : FDict(ADict)
{
}

TDocTableDataSet* TDocFuncExt::DataSet(const TSVariant& ATableCode) const
{
    // Both a missing dictionary and an unknown code end in null, which Reg turns into the empty
    // answer.
    return FDict ? FDict->value(ArgText(ATableCode)) : nullptr;
}

void TDocFuncExt::Reg(TScriptContext& AScript)
{
    const QString category = QStringLiteral("扩展");
    for (const TTableFunction& f : kTableFunctions) {
        // The closure keeps the body's pointer and this registrar, whose dictionary is asked only
        // when the script calls. A dataset entered after registration is therefore found too.
        const TTableBody body = f.Body;
        AScript.AddMethod(
            QString::fromLatin1(f.Declaration),
            [this, body](TScriptContext&, TScriptArgs args) -> TSVariant {
                // All declarations begin with TableCode, so the first argument names the table
                // whichever function is called.
                TDocTableDataSet* dataSet = DataSet(args[0]);
                // Answered before the body runs, as the bodies take the dataset by reference and
                // need a real one. The answer is a text even for functions declared as Double, so
                // callers must not count on a number.
                if (!dataSet)
                    return TSVariant(QString());
                // Takes the table code off, which gives the bodies their shifted indexes.
                return body(*dataSet, args.subspan(1));
            },
            category, QString());
    }
}

// Read from the table that Reg uses, so the list needs no upkeep of its own when a function is
// added.
QStringList TDocFuncExt::Declarations()
{
    QStringList declarations;
    for (const TTableFunction& f : kTableFunctions)
        declarations.append(QString::fromLatin1(f.Declaration));
    return declarations;
}
