// The pricing project file's data module: declaring the dataset from the schema and binding the
// handlers the schema names.
#include "uFileData.h"

#include "uAllMark.h"

namespace {

TSFRowItem* SFRow(TSBaseRowItem* row)
{
    // Null for a null row or one that is not a TSFRowItem; callers must test the result.
    return dynamic_cast<TSFRowItem*>(row);
}

} // namespace

const TSFSchema& TdmlFileData::Schema()
{
    // Shared by all modules. If parsing throws, the static stays uninitialised and the next call
    // parses again.
    static const std::unique_ptr<TSFSchema> schema = TSFSchema::Parse(file_schema::SchemaText());
    return *schema;
}

TdmlFileData::TdmlFileData()
    : FDataSet(std::make_unique<TSFDataSet>())
{
    // The order matters: Declare makes the classes and fields, Bind then finds the handles in
    // them, and BindHandlers attaches its handlers through those handles.
    Schema().Declare(*FDataSet);
    FFields.Bind(*FDataSet);
    BindHandlers();
    DataModuleCreate();
}

TdmlFileData::~TdmlFileData() = default;

void TdmlFileData::DataModuleCreate()
{
    Schema().ApplySetAtStart(*FDataSet);
}

TFileObjType TdmlFileData::RowToFileType(const TSFRowItem* row)
{
    return row ? RowToFileType(static_cast<TSFClass*>(row->ClassDef())) : fotUnknown;
}

TFileObjType TdmlFileData::RowToFileType(TSFClass* cls)
{
    if (!cls)
        return fotUnknown;
    // A custom id of 0 means "not looked up yet". A class without a kind therefore stores -1;
    // storing 0 would repeat the name lookup on every call.
    if (cls->CustomId == 0) {
        const TFileObjType type = FileObjTypeOfName(cls->DefName());
        cls->CustomId = type == fotUnknown ? kUnknownFileType : int(type);
    }
    return cls->CustomId == kUnknownFileType ? fotUnknown : TFileObjType(cls->CustomId);
}

TSFRowItem* TdmlFileData::DataRoot() const
{
    // An inactive dataset is treated as having no root.
    TSFRowItem* root = FDataSet->Active() ? FDataSet->SFRoot() : nullptr;
    if (!root)
        return nullptr;
    const TSClass* dataRoot = Class(file_schema::ClassId::DataRoot);
    // Searched from the end, so of several DataRoot rows the last one is taken.
    for (int i = root->Count() - 1; i >= 0; --i)
        if (root->GetChildren(i)->ClassDef() == dataRoot)
            return root->GetChildren(i);
    // Index 2 needs at least three children under the root.
    return root->Count() > 2 ? root->GetChildren(2) : nullptr;
}

void TdmlFileData::BindCheckBox(TSFRowField* field, bool hiddenOnBlankRows)
{
    // The handler reads whichever field it is called for, so it captures nothing.
    field->OnGetCheckBoxValue
        = [](TSRowField* sender, TSBaseRowItem* row, int) { return row->GetPropAsBoolean(sender); };
    if (hiddenOnBlankRows)
        field->OnGetCheckBoxVisible
            = [](TSRowField*, TSBaseRowItem* row) { return !row->RowState().Has(rsBlank); };
    field->OnGetDrawText = [](TSRowField*, TSBaseRowItem*, const QString&) { return QString(); };
}

void TdmlFileData::BindDirectInput(
    TSFRowField* isSrSl, TSFRowField* srSl, TSFRowField* expr, TSFRowField* source, TSFRowField* quantity)
{
    // The handles are captured by value because the handler outlives this call.
    isSrSl->OnSetCheckBoxValue = [=](TSRowField*, TSBaseRowItem* item, int, bool value) {
        TSFRowItem* row = SFRow(item);
        TSFDataSet* ds = row ? row->SFOwner() : nullptr;
        // Setting the value the row already has makes no edit, and so no undo step.
        if (!ds || row->GetPropAsBoolean(isSrSl) == value)
            return;
        if (value) {
            // One edit, so that one undo step takes all three back.
            const double given = row->GetPropAsFloat(source);
            const QString text = row->GetPropAsString(source);
            if (!ds->Edit(row))
                return;
            // The source goes in twice, as a number into the input quantity and as its text into
            // the expression.
            row->SetPropAsFloat(srSl, given);
            row->SetPropAsString(expr, text);
            row->SetPropAsBoolean(isSrSl, true);
            ds->Post();
            return;
        }
        // Switching off takes two edits. The flag must be posted before the quantity is read,
        // since the quantity may depend on it; read earlier, the text could still be that of the
        // direct input. If the second edit is refused, the flag stays off and the expression keeps
        // its former text.
        if (!ds->Edit(row))
            return;
        row->SetPropAsBoolean(isSrSl, false);
        ds->Post();
        // The quantity as it stands once the direct input is off.
        const QString text = row->GetPropAsString(quantity);
        if (!ds->Edit(row))
            return;
        row->SetPropAsString(expr, text);
        ds->Post();
    };
}

void TdmlFileData::BindHandlers()
{
    // Every Boolean check box shows the field's own value; the two text columns with a check box
    // show their row's Output flag beside the text.
    for (const TSchemaClass& cls : Schema().Classes())
        for (const TSchemaField& f : cls.Fields)
            if (f.CheckBox != TSchemaCheckBox::None && f.Type == sftBoolean)
                BindCheckBox(
                    static_cast<TSFClass*>(FDataSet->GetSClassByName(cls.Name))->GetFieldByName(f.Name),
                    f.CheckBox == TSchemaCheckBox::NonBlank);
    const file_schema::TFields& fs = FFields;
    // Makes a handler that ignores the field it is called for and reads the given flag instead.
    // The handle is copied into it, as the handler is called long after this method returns.
    const auto showOutput = [](TSFRowField* output) {
        return [output](TSRowField*, TSBaseRowItem* row, int) { return row->GetPropAsBoolean(output); };
    };
    fs.QdXmTz.Mc->OnGetCheckBoxValue = showOutput(fs.QdXmTz.Output);
    fs.QdGzNr.NrMs->OnGetCheckBoxValue = showOutput(fs.QdGzNr.Output);

    // The two calls differ in their columns: De rows copy Gcl in and take the text of Sl back,
    // FxGlj rows copy Sl in and take that of Hl back.
    BindDirectInput(fs.De.IsSrSl, fs.De.SrSl, fs.De.SlExpr, fs.De.Gcl, fs.De.Sl);
    BindDirectInput(fs.FxGlj.IsSrSl, fs.FxGlj.SrSl, fs.FxGlj.HlExpr, fs.FxGlj.Sl, fs.FxGlj.Hl);

    TSFRowField* mark = fs.Glj.GljMark;
    // Derived from the mark bits at each calculation, so the flag follows GljMark and has no value
    // of its own to keep in step.
    fs.Glj.IsJzYgCl->OnCalcField = [mark](TSFRowItem* row, TSFRowField*) {
        return TSVariant(TGljMarks::FromBits(uint32_t(row->GetPropAsInteger(mark))).Contains(gmJzYgCl));
    };
    TSFRowField* sl = fs.DlBj.Sl;
    TSFRowField* dj = fs.DlBj.Dj;
    // The plain product, not rounded here: an Sl of 3 and a Dj of 12.5 give 37.5.
    fs.DlBj.Hj->OnCalcField = [sl, dj](TSFRowItem* row, TSFRowField*) {
        return TSVariant(row->GetPropAsFloat(sl) * row->GetPropAsFloat(dj));
    };
}
