// The working copy of one document table: loading it from the value file and from template
// default records, saving it back, numbering, cell expressions, attached files and the clipboard
// XML of rows.
#include "uDmlTableData.h"

#include "uDmlData.h"
#include "uDmlValue.h"
#include "uListHelpers.h"
#include "uSFDataHelpers.h"
#include "uTableValueHandleUtils.h"
#include "uXmlDocLoader.h"
#include "uXmlNodePath.h"

#include <QRegularExpression>

#include <sstream>

namespace {

// Class "Code" keeps a text field per column, at least this long.
constexpr int kMinCodeFieldLen = 200;

// SaveRowsTo and AppendRowsFrom share these names, so changing one also stops rows copied earlier
// from being read back. The root name is only written: the reader takes whatever the document
// element is.
const char* const kRowsRoot = "数据行";
const char* const kRowNode = "数据行子目";
const char* const kFieldNode = "数据列子目";
const char* const kFieldCaptionAttr = "数据列名称";
const char* const kFieldCodeAttr = "数据列代码";
const char* const kFieldExprAttr = "表达式";

// The returned bytes are a temporary that lasts until the end of the full expression. Calling
// constData() on it inside a single statement is fine, but keeping that pointer for a later
// statement is not.
QByteArray Utf8Of(const QString& text)
{
    return text.toUtf8();
}

} // namespace

TDmlTableData::TDmlTableData(IJsbFileHandler* AFileHandler, const QHash<QString, QString>* ACodeValueCacher)
    : FFileHandler(AFileHandler)
    , FCodeValueCacher(ACodeValueCacher)
{
    sd.Options.Include(sfoMemory);
    sd_Root = TSFClass::CreateNew(&sd, QStringLiteral("Root"), QStringLiteral("Root"));
    sd_Code = TSFClass::CreateNew(&sd, QStringLiteral("Code"));
}

TDmlTableData::~TDmlTableData() = default;

// Builds the row class from the table's definition, then the "Code" class, and opens the dataset
// last, because classes and fields are declared while it is still closed. If no class can be
// created, FTempDef stays null, the dataset is not opened and there is no root; the load, save and
// paste methods test FTempDef for this case.
void TDmlTableData::InitByTable(TDmlData* AData, TDmlValue* AValueFile, TSFRowItem* ATableRow)
{
    FData = AData;
    FValueFile = AValueFile;
    FTableRow = ATableRow;
    FTempDef = FData->CreateClassDef(&sd, FData->GetRowCode(ATableRow));
    if (!FTempDef)
        return;
    for (int i = 0; i < FTempDef->Count(); ++i) {
        TSRowField* field = FTempDef->Fields(i);
        if (!IsValueField(field))
            continue;
        int len = 0;
        // A missing or short length is raised to the minimum: 50 becomes 200, 500 stays 500, and a
        // failed lookup gives 200.
        if (!FData->FindDataLen(ATableRow, field->FieldName(), len) || len < kMinCodeFieldLen)
            len = kMinCodeFieldLen;
        const QString name = QStringLiteral("Code_") + field->FieldName();
        TSFRowField::CreateNew(sd_Code, sftShortString, rfoData, name, name, uint32_t(len));
    }
    sd.FiledHashSize = TSFDataSet::shsMini;
    sd.Open();
    sd.CreateRoot(sd_Root);
}

// Counts top-level rows only, and gives 0 before the root exists, so loops bounded by it never
// reach Rows(), which uses the root unchecked.
int TDmlTableData::RowCount() const
{
    return Root() ? Root()->Count() : 0;
}

TSFRowItem* TDmlTableData::Rows(int AIndex) const
{
    return Root()->GetChildren(AIndex);
}

// Decides what counts as a cell throughout this class: data fields of short text or blob type.
// Fields of another kind or type are left out of loading, saving, numbering and copying.
bool TDmlTableData::IsValueField(const TSRowField* AField)
{
    return AField->FieldOption() == rfoData
        && (AField->FieldType() == sftShortString || AField->FieldType() == sftBlob);
}

std::vector<TSRowField*> TDmlTableData::RowFields(TSFRowItem* ARow) const
{
    std::vector<TSRowField*> fields;
    const TSClass* cls = ARow->ClassDef();
    for (int i = 0; i < cls->Count(); ++i)
        if (IsValueField(cls->Fields(i)))
            fields.push_back(cls->Fields(i));
    return fields;
}

// A null row, an unknown name and a field that holds no cell value all give null, so callers need
// just one test.
TSRowField* TDmlTableData::FieldOf(TSFRowItem* ARow, const QString& AFieldName) const
{
    TSRowField* field = ARow ? ARow->ClassDef()->GetFieldByName(AFieldName) : nullptr;
    return field && IsValueField(field) ? field : nullptr;
}

// An unknown field reads as empty text, the same as an empty cell. Use FieldOf where the
// difference matters.
QString TDmlTableData::FieldText(TSFRowItem* ARow, const QString& AFieldName)
{
    TSRowField* field = FieldOf(ARow, AFieldName);
    if (!field)
        return {};
    return field->FieldType() == sftBlob ? TSFRowItemHelper::GetBlobString(ARow, field)
                                         : ARow->GetPropAsString(field);
}

// The result is false for an unknown field, otherwise that of SetStrValue. UpdateRelatedFields and
// ReadFieldsFrom count a true result as a change.
bool TDmlTableData::WriteField(TSFRowItem* ARow, const QString& AFieldName, const QString& AValue)
{
    TSRowField* field = FieldOf(ARow, AFieldName);
    return field && TSFRowItemHelper::SetStrValue(ARow, field, AValue, false);
}

// A null parent means the root. An index outside 0..Count() appends: with 3 children, -1 and 4
// append, while 3 is still a valid insert position at the end. FTempDef must be set.
TSFRowItem* TDmlTableData::NewRow(TSFRowItem* AParentRow, int AIndex)
{
    TSFRowItem* parent = AParentRow ? AParentRow : Root();
    if (AIndex < 0 || AIndex > parent->Count())
        return parent->Add(FTempDef);
    return parent->Insert(AIndex, FTempDef);
}

// ---- the value file

bool TDmlTableData::LoadFromFile()
{
    // False means there is no row class or the file has no such table; a stored table without
    // records still returns true. Records are appended to the rows already here, nothing is
    // cleared first.
    TSFRowItem* table = FTempDef ? FValueFile->FindTableRow(FData->GetRowCode(FTableRow)) : nullptr;
    if (!table)
        return false;
    for (int r = 0; r < table->Count(); ++r)
        LoadRecord(table->GetChildren(r));
    return true;
}

void TDmlTableData::LoadRecord(TSFRowItem* ARecord)
{
    TDmlValue& vf = *FValueFile;
    TSFRowItem* row = NewRow(nullptr, -1);
    for (int c = 0; c < ARecord->Count(); ++c) {
        TSFRowItem* cell = ARecord->GetChildren(c);
        const TSClass* cls = cell->ClassDef();
        // Each kind of value cell keeps its "auto inputed" flag in a field of its own class, so
        // the cell's class selects which one to read. Children of other classes are not values and
        // are skipped.
        TSFRowField* autoField = nullptr;
        if (cls == vf.sd_StrProp)
            autoField = vf.sd_StrProp_AutoInputed;
        else if (cls == vf.sd_BlobProp)
            autoField = vf.sd_BlobProp_AutoInputed;
        else if (cls == vf.sd_IntProp)
            autoField = vf.sd_IntProp_AutoInputed;
        else if (cls == vf.sd_FloatProp)
            autoField = vf.sd_FloatProp_AutoInputed;
        else
            continue;
        const QString fieldName = vf.GetCode(cell);
        // A stored cell whose column is not in the present table definition is dropped here, so
        // the next save no longer writes it.
        if (!FieldOf(row, fieldName))
            continue;
        WriteField(row, fieldName, vf.GetValue(cell));
        // The file stores "auto inputed" while memory tracks the opposite, "manually valued".
        // SaveRecord inverts it again, and both places must stay in step.
        if (!cell->GetPropAsBoolean(autoField))
            SetAsManuValued(row, fieldName);
        // The expression and its variable names are taken as stored, without evaluating, so
        // loading does not alter the saved value.
        if (TSFRowItem* expr = vf.FindExprRow(cell)) {
            SetCellExpr(row, fieldName, expr->GetPropAsString(vf.sd_DataExpr_Value));
            QStringList names;
            vf.GetExprVarNames(cell, names);
            if (!names.isEmpty())
                SetCellExprVars(row, fieldName, names);
        }
        // The attached file's content and name are kept in child rows of the cell, so a cell
        // without children has neither.
        if (cell->Count() == 0)
            continue;
        if (TSFRowItem* data = vf.FindAsFileDataRow(cell)) {
            QBuffer content;
            content.open(QIODevice::ReadWrite);
            vf.sd.ReadBlob(content, data, vf.sd_BlobProp_Value);
            // SetFile rewinds the buffer before reading it, so the position ReadBlob leaves behind
            // does not matter.
            SetFile(row, fieldName, content);
        }
        if (vf.FindAsFileNameRow(cell))
            SetFileName(row, fieldName, vf.FindAsFileName(cell));
    }
}

// Replaces the stored records so that a failure loses nothing: new records go after the old ones,
// and the old ones are removed only once all are written. With 3 old records and 5 rows from index
// 0, the table briefly holds 8, then records 2, 1 and 0 are deleted and 5 remain. Rows before
// AFromIndex are not saved, and a negative index counts as 0.
void TDmlTableData::SaveToFile(int AFromIndex, const TTableAfterSaveEvent& AAfterSave)
{
    if (!FTempDef)
        return;
    const QString code = FData->GetRowCode(FTableRow);
    TSFRowItem* table = FValueFile->GetTableRow(code);
    const int oldCount = table->Count();
    try {
        for (int i = std::max(AFromIndex, 0); i < RowCount(); ++i)
            SaveRecord(table, Rows(i), AAfterSave);
    } catch (...) {
        // Removes just the records added by this call, from the end back to the old count, then
        // passes the exception on to the caller.
        while (table->Count() > oldCount)
            table->DeleteItem(table->Count() - 1);
        throw;
    }
    // Old records sit at the front. Going from the highest index down keeps the remaining indexes
    // valid while items are deleted.
    for (int i = oldCount - 1; i >= 0; --i)
        table->DeleteItem(i);
    // Runs after the old records are gone, so the message is worked out with only the new ones in
    // the table.
    FValueFile->SetTableRecordErr(code, FindTableRecordErrMsg(FData, FValueFile, FTableRow));
}

// Writes one record with a cell for every value field, including empty ones, and adds the
// expression, file content and file name from the side tables.
void TDmlTableData::SaveRecord(TSFRowItem* ATable, TSFRowItem* ARow, const TTableAfterSaveEvent& AAfterSave)
{
    TDmlValue& vf = *FValueFile;
    TSFRowItem* record = ATable->Add(vf.sd_DataRow);
    for (TSRowField* field : RowFields(ARow)) {
        const QString name = field->FieldName();
        const bool autoInputed = !IsManuValued(ARow, name);
        TSFRowItem* cell = nullptr;
        // Blob text goes through PostValue after the code and flag are set; other text is set
        // together with them. Rows have only text and blob columns, so a number cell read by
        // LoadRecord is written back as text or blob.
        if (field->FieldType() == sftBlob) {
            cell = record->Add(vf.sd_BlobProp);
            TSFRowItemHelper::SetFieldValues(cell, {vf.sd_BlobProp_Code, vf.sd_BlobProp_AutoInputed},
                TVariantObject(QList<TSVariant> {TSVariant(name), TSVariant(autoInputed)}));
            vf.PostValue(cell, FieldText(ARow, name));
        } else {
            cell = record->Add(vf.sd_StrProp);
            TSFRowItemHelper::SetFieldValues(cell,
                {vf.sd_StrProp_Code, vf.sd_StrProp_Value, vf.sd_StrProp_AutoInputed},
                TVariantObject(QList<TSVariant> {
                    TSVariant(name), TSVariant(ARow->GetPropAsString(field)), TSVariant(autoInputed)}));
        }
        // The callback runs once per cell, after its value is stored but before its expression and
        // file are. An exception from it makes SaveToFile roll back.
        if (AAfterSave)
            AAfterSave(ARow, field);
        const QString expr = FindCellExpr(ARow, name);
        if (!expr.isEmpty())
            vf.SetExprAndVarNames(cell, expr, FindCellExprVars(ARow, name));
        else
            vf.SetExprAndVarNames(cell, {}, {});
        auto files = FFileDict.find(ARow);
        if (files != FFileDict.end()) {
            auto file = files->second.find(name);
            if (file != files->second.end()) {
                // An earlier save may have left the read position at the end of the buffer, and
                // the blob must be written from its start.
                file->second->seek(0);
                vf.sd.SaveBlob(*file->second, vf.GetAsFileDataRow(cell), vf.sd_BlobProp_Value);
            }
        }
        // The name is stored independently of the content, so a cell may carry a file name without
        // file data.
        const QString fileName = FindFileName(ARow, name);
        if (!fileName.isEmpty())
            vf.PostValue(vf.GetAsFileNameRow(cell), fileName);
    }
}

// ---- records of a bill of quantities

QStringList TDmlTableData::BillPathNames(const QString& APath)
{
    // Names are separated by "\" and, as in the template's delimited lists, by blanks.
    QStringList names;
    // A blank path gives an empty list, not a list with one empty name; MatchBillRecords would
    // take the latter as "every child element".
    if (APath.trimmed().isEmpty())
        return names;
    // Empty parts are kept as empty names: "\A B\C" gives "", "A", "B", "C", and "A\" gives "A",
    // "". LoadFromTBQD relies on the leading empty name, and MatchBillRecords on a trailing one.
    for (const QString& part : APath.split(u'\\')) {
        const QStringList words = part.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (words.isEmpty())
            names.append(QString());
        else
            names.append(words);
    }
    return names;
}

// Turns the path into a list of element names and adds a row for each matching element, returning
// their number. A path starting with "\" is relative to the master table's path, which may itself
// be relative. For example, "\Item" under a master with "Group\Sub" becomes Group, Sub, Item.
int TDmlTableData::LoadFromTBQD(const pugi::xml_node& AContentNode, const QString& APath)
{
    if (!FTempDef)
        return 0;
    QStringList names = BillPathNames(APath);
    if (APath.startsWith(u'\\')) {
        // The leading "\" always yields an empty first name, so there is one to remove. For the
        // path "\" alone one empty name remains, which selects every child element of the master's
        // element.
        names.removeFirst();
        // Holds the table codes already visited, so that tables naming each other as master end
        // the climb instead of looping forever.
        QStringList met {FData->GetRowCode(FTableRow)};
        const TSFRowItem* table = FTableRow;
        while (table) {
            const QString master = FData->FindMasterTableCode(table);
            if (master.isEmpty() || met.contains(master))
                break;
            met.append(master);
            const QString masterPath = FData->FindAttriValue(master, "TBQD", false);
            if (masterPath.isEmpty())
                break;
            QStringList front = BillPathNames(masterPath);
            // Empty names from a master's path are dropped, because only the last name of the
            // joined list may stand for "every child".
            front.removeAll(QString());
            names = front + names;
            // Climbs further only while the master's own path is relative. A full path, or a
            // master without a row, ends the loop.
            table = masterPath.startsWith(u'\\') ? FData->FindPropRow(master) : nullptr;
        }
    }
    if (names.isEmpty())
        return 0;
    return MatchBillRecords(AContentNode, names, 0);
}

// Walks one name per level and follows every element that matches, so records under several
// parents of the same name are all read, in document order. ANames must not be empty and AFrom
// must be a valid index in it.
int TDmlTableData::MatchBillRecords(const pugi::xml_node& ANode, const QStringList& ANames, int AFrom)
{
    const QByteArray name = ANames.at(AFrom).toUtf8();
    int count = 0;
    if (AFrom + 1 < ANames.size()) {
        for (const pugi::xml_node& child : ANode.children(name.constData()))
            count += MatchBillRecords(child, ANames, AFrom + 1);
        return count;
    }
    // One empty name takes every child element as a record.
    for (const pugi::xml_node& child : ANode.children()) {
        if (child.type() != pugi::node_element || (!name.isEmpty() && name != child.name()))
            continue;
        ReadBillRecord(child);
        ++count;
    }
    return count;
}

// Adds the row before looking for values, so a record in which nothing matches still leaves a row
// and is still counted.
void TDmlTableData::ReadBillRecord(const pugi::xml_node& ARecord)
{
    TSFRowItem* row = NewRow(nullptr, -1);
    for (TSRowField* field : RowFields(row)) {
        QString path;
        TXmlPathNode node;
        // A column with a "TBQD" entry is found by that path, and an empty entry means the column
        // is not read at all. Only a column without an entry falls back to an attribute or child
        // named like its caption.
        if (FData->FindTableFieldAttriValue(FTableRow, field->FieldName(), "TBQD", path, false)) {
            if (path.isEmpty())
                continue;
            node = FindNodeByPath(ARecord, path);
        } else {
            node = FindAttrOrChild(ARecord, field->Caption(), true);
        }
        if (!node)
            continue;
        const QString text = node.Text();
        if (!text.isEmpty())
            WriteField(row, field->FieldName(), text);
    }
}

// ---- new rows

void TDmlTableData::LoadDefaultRows(const pugi::xml_node& ANodesRow)
{
    if (!FTempDef)
        return;
    for (const pugi::xml_node& record : ANodesRow.children()) {
        if (record.type() != pugi::node_element)
            continue;
        TSFRowItem* row = NewRow(nullptr, -1);
        for (const pugi::xml_node& col : record.child("数据列").children()) {
            if (col.type() != pugi::node_element)
                continue;
            const QString fieldName = XmlText(col.attribute(kFieldCodeAttr).value());
            if (!FieldOf(row, fieldName))
                continue;
            const QString text = XmlText(col.text().get());
            // Template text counts as a manual value, except in numbering columns, whose content
            // is generated.
            if (!text.isEmpty()) {
                WriteField(row, fieldName, text);
                if (!FData->IsNoField(FTableRow, fieldName))
                    SetAsManuValued(row, fieldName);
            }
            const QString expr = XmlText(col.attribute(kFieldExprAttr).value()).trimmed();
            if (expr.isEmpty())
                continue;
            // Saving is forced, so the expression stays with the cell even if it has no variables
            // or cannot be evaluated yet. Its value is used only when the template gives no text
            // of its own.
            const QString value = UpdateExprAndVars(row, fieldName, expr, true);
            if (text.isEmpty() && !value.isEmpty())
                WriteField(row, fieldName, value);
        }
    }
}

TSFRowItem* TDmlTableData::AddBlankRow(TSFRowItem* ATopRow)
{
    TSFRowItem* row = NewRow(nullptr, -1);
    // Numbers are set first, then defaults, which may overwrite a numbering column; a row that is
    // not blank is therefore numbered again. The second pass starts from the previous row too, so
    // it gives the same number and does not skip one.
    HandleNoFields(row, nullptr, ATopRow);
    for (TSRowField* field : RowFields(row)) {
        QString defValue;
        if (FData->FindDefValue(FTableRow, field->FieldName(), defValue))
            WriteField(row, field->FieldName(), defValue);
    }
    if (!IsBlankRow(row))
        HandleNoFields(row, nullptr, ATopRow);
    return row;
}

bool TDmlTableData::IsBlankRow(TSFRowItem* ARow) const
{
    return TSFRowItemHelper::IsBlank(ARow);
}

// Fills the numbering columns of this one row from its previous sibling; rows after it are not
// renumbered. AIgnoreField is left as it is.
void TDmlTableData::HandleNoFields(TSFRowItem* ARow, TSRowField* AIgnoreField, TSFRowItem* ATopRow)
{
    for (TSRowField* field : RowFields(ARow)) {
        if (field == AIgnoreField || !FData->IsNoField(FTableRow, field->FieldName()))
            continue;
        auto* prev = static_cast<TSFRowItem*>(TSFRowItemHelper::PrevSibling(ARow));
        // A previous row that is ATopRow is treated as absent, so numbering restarts at "1" below
        // it, as it does after a row whose number is empty.
        const QString prevText = prev && prev != ATopRow ? FieldText(prev, field->FieldName()) : QString();
        const QString serial
            = prevText.isEmpty() ? QStringLiteral("1") : GetNextSerialText(prevText, {}, 0, 1);
        WriteField(ARow, field->FieldName(), serial);
    }
}

// The side tables are keyed by the row's address. Entries left after a row is gone could attach to
// a new row created at the same address, so every new side table needs a line here.
void TDmlTableData::ForgetRow(const TSFRowItem* ARow)
{
    FFileDict.erase(ARow);
    FFileNameDict.erase(ARow);
    FCellExprDict.erase(ARow);
    FCellExprVarsDict.erase(ARow);
    FManuValueDict.erase(ARow);
}

void TDmlTableData::DeleteRows(const TTableRows& ARows)
{
    for (TSFRowItem* row : ARows) {
        ForgetRow(row);
        TSFRowItemHelper::RemoveFromParent(row);
    }
}

// ---- side tables

void TDmlTableData::SetAsManuValued(TSFRowItem* ARow, const QString& AFieldName)
{
    QStringList& names = FManuValueDict[ARow];
    if (!names.contains(AFieldName))
        names.append(AFieldName);
}

// Names are compared with case, so marks must use the spelling of the field definition, which is
// what SaveRecord asks for.
bool TDmlTableData::IsManuValued(TSFRowItem* ARow, const QString& AFieldName) const
{
    auto it = FManuValueDict.find(ARow);
    return it != FManuValueDict.end() && it->second.contains(AFieldName);
}

bool TDmlTableData::HasFile(TSFRowItem* ARow, const QString& AFieldName) const
{
    auto it = FFileDict.find(ARow);
    return it != FFileDict.end() && it->second.count(AFieldName) > 0;
}

// The name is removed along with the content, as SaveRecord would otherwise still write it.
void TDmlTableData::RemoveFile(TSFRowItem* ARow, const QString& AFieldName)
{
    auto it = FFileDict.find(ARow);
    if (it != FFileDict.end())
        it->second.erase(AFieldName);
    auto names = FFileNameDict.find(ARow);
    if (names != FFileNameDict.end())
        names->second.remove(AFieldName);
}

// Copies the whole content, so the caller keeps its device. A device that can seek is read from
// its start, a sequential one from where it stands. A file already attached to the cell is
// replaced.
void TDmlTableData::SetFile(TSFRowItem* ARow, const QString& AFieldName, QIODevice& AFileData)
{
    std::unique_ptr<QBuffer>& stored = FFileDict[ARow][AFieldName];
    if (!stored)
        stored = std::make_unique<QBuffer>();
    // QBuffer refuses setData while open, so a reused buffer has to be closed first.
    stored->close();
    if (!AFileData.isSequential())
        AFileData.seek(0);
    stored->setData(AFileData.readAll());
    stored->open(QIODevice::ReadWrite);
}

// Writes nothing when there is no file, which looks the same as an empty file; HasFile tells them
// apart. Reading through data() leaves the stored buffer's position alone.
void TDmlTableData::GetFile(TSFRowItem* ARow, const QString& AFieldName, QIODevice& AFileData)
{
    auto it = FFileDict.find(ARow);
    if (it == FFileDict.end())
        return;
    auto file = it->second.find(AFieldName);
    if (file != it->second.end())
        AFileData.write(file->second->data());
}

int TDmlTableData::FileCount() const
{
    int count = 0;
    for (const auto& [row, files] : FFileDict)
        count += int(files.size());
    return count;
}

QString TDmlTableData::FindFileName(TSFRowItem* ARow, const QString& AFieldName) const
{
    auto it = FFileNameDict.find(ARow);
    return it == FFileNameDict.end() ? QString() : it->second.value(AFieldName);
}

void TDmlTableData::SetFileName(TSFRowItem* ARow, const QString& AFieldName, const QString& AFileName)
{
    FFileNameDict[ARow].insert(AFieldName, AFileName);
}

QString TDmlTableData::FindCellExpr(TSFRowItem* ARow, const QString& AFieldName) const
{
    auto it = FCellExprDict.find(ARow);
    return it == FCellExprDict.end() ? QString() : it->second.value(AFieldName);
}

// Returns whether the stored text changed, which ReadFieldsFrom uses to avoid evaluating again. An
// empty expression is stored as such, and FindCellExpr then reports it just like none.
bool TDmlTableData::SetCellExpr(TSFRowItem* ARow, const QString& AFieldName, const QString& AExpr)
{
    TFieldTexts& exprs = FCellExprDict[ARow];
    auto it = exprs.find(AFieldName);
    if (it != exprs.end() && *it == AExpr)
        return false;
    exprs.insert(AFieldName, AExpr);
    return true;
}

// Appends to the caller's list without clearing it, and returns how many names were added, not the
// list's size.
int TDmlTableData::FindCellExprVars(TSFRowItem* ARow, const QString& AFieldName, QStringList& AVaNames) const
{
    const QStringList names = FindCellExprVars(ARow, AFieldName);
    AVaNames.append(names);
    return int(names.size());
}

QStringList TDmlTableData::FindCellExprVars(TSFRowItem* ARow, const QString& AFieldName) const
{
    auto it = FCellExprVarsDict.find(ARow);
    return it == FCellExprVarsDict.end() ? QStringList() : it->second.value(AFieldName);
}

void TDmlTableData::SetCellExprVars(TSFRowItem* ARow, const QString& AFieldName, const QStringList& ANames)
{
    FCellExprVarsDict[ARow].insert(AFieldName, ANames);
}

// ---- cell expressions

QString TDmlTableData::UpdateExprAndVars(
    TSFRowItem* ARow, const QString& AFieldName, const QString& AExpr, bool AForceSave, QString* AErrMsg)
{
    // The result starts as the expression itself, and an empty expression returns at once without
    // touching the side tables.
    QString result = AExpr;
    if (AExpr.isEmpty())
        return result;
    if (!FExprParser)
        FExprParser = FFileHandler->StrExprParser();
    QStringList names;
    QString errMsg;
    bool ok = false;
    TRowValueDict dict(this, ARow);
    try {
        ok = FExprParser->ParseAsStr(AExpr, &names, result, errMsg, &dict, QStringLiteral("[,]"));
    } catch (const std::exception& e) {
        // An evaluation that raised did not succeed: the cell keeps what it had.
        errMsg = QString::fromUtf8(e.what());
        ok = false;
    }
    if (AErrMsg)
        *AErrMsg = ok ? QString() : errMsg;
    // Without AForceSave, a failed evaluation leaves the stored expression and variable names as
    // they were.
    if (!ok && !AForceSave)
        return result;
    SetCellExprVars(ARow, AFieldName, names);
    // An expression without variables can never need recalculation, so unless forced it is not
    // kept: "1+2" leaves only its value, while one that uses a field is stored for
    // UpdateRelatedFields.
    SetCellExpr(ARow, AFieldName, !names.isEmpty() || AForceSave ? AExpr : QString());
    return result;
}

// Recalculates in one pass the fields whose stored variable names include AActionField, ignoring
// case, and returns how many were written. Dependence is not followed further: if B uses A and C
// uses only B, a change of A updates B but not C.
int TDmlTableData::UpdateRelatedFields(TSFRowItem* ARow, const QString& AActionField)
{
    int changed = 0;
    for (TSRowField* field : RowFields(ARow)) {
        const QString name = field->FieldName();
        if (name.compare(AActionField, Qt::CaseInsensitive) == 0)
            continue;
        const QString expr = FindCellExpr(ARow, name);
        if (expr.isEmpty() || !FindCellExprVars(ARow, name).contains(AActionField, Qt::CaseInsensitive))
            continue;
        if (WriteField(ARow, name, UpdateExprAndVars(ARow, name, expr, false)))
            ++changed;
    }
    return changed;
}

// ---- the clipboard form

QString TDmlTableData::GetAsRowsXmlNodesText(const TTableRows& ARows)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SaveRowsToAsXmlNodesText(ARows, buffer);
    return QString::fromUtf8(buffer.data());
}

void TDmlTableData::SaveRowsToAsXmlNodesText(const TTableRows& ARows, QIODevice& AStream)
{
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    SaveRowsTo(ARows, doc.append_child(kRowsRoot));
    std::ostringstream out;
    // Raw format adds no indentation or line breaks between elements. The declaration is appended
    // by hand above, so pugixml does not add its own.
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    const std::string text = out.str();
    AStream.write(text.data(), qint64(text.size()));
}

void TDmlTableData::SaveRowsTo(const TTableRows& ARows, pugi::xml_node ANode)
{
    for (TSFRowItem* row : ARows)
        SaveFieldsTo(row, ANode.append_child(kRowNode));
}

// Writes empty cells too, so pasting clears the matching target cell. Attached files and manual
// marks are not part of this form.
void TDmlTableData::SaveFieldsTo(TSFRowItem* ARow, pugi::xml_node ANode)
{
    for (TSRowField* field : RowFields(ARow)) {
        pugi::xml_node col = ANode.append_child(kFieldNode);
        // Both caption and code are written because ReadFieldsFrom tries the code first and falls
        // back to the caption, which lets rows go between tables whose codes differ.
        col.append_attribute(kFieldCaptionAttr) = Utf8Of(field->Caption()).constData();
        col.append_attribute(kFieldCodeAttr) = Utf8Of(field->FieldName()).constData();
        const QString expr = FindCellExpr(ARow, field->FieldName());
        if (!expr.isEmpty())
            col.append_attribute(kFieldExprAttr) = Utf8Of(expr).constData();
        col.text().set(Utf8Of(FieldText(ARow, field->FieldName())).constData());
    }
}

int TDmlTableData::AppendRowsFromXmlNodes(TSFRowItem* AParentRow, const QString& AXmlNodesText, int AIndex)
{
    QBuffer buffer;
    buffer.setData(AXmlNodesText.toUtf8());
    buffer.open(QIODevice::ReadOnly);
    return AppendRowsFromXmlNodes(AParentRow, buffer, AIndex);
}

int TDmlTableData::AppendRowsFromXmlNodes(TSFRowItem* AParentRow, QIODevice& AStream, int AIndex)
{
    pugi::xml_document doc;
    LoadXmlDocument(doc, AStream.readAll());
    return AppendRowsFrom(AParentRow, doc.document_element(), AIndex);
}

// Adds a row for each row node, but returns only the number of rows in which something changed, so
// the result can be lower than the rows added. With AIndex 2, three nodes land at 2, 3 and 4; a
// negative index appends them all.
int TDmlTableData::AppendRowsFrom(TSFRowItem* AParentRow, const pugi::xml_node& AParentNode, int AIndex)
{
    if (!FTempDef)
        return 0;
    int read = 0;
    int position = AIndex;
    for (const pugi::xml_node& node : AParentNode.children(kRowNode)) {
        TSFRowItem* row = NewRow(AParentRow, position);
        if (position >= 0)
            ++position; // the copied order is kept
        if (ReadFieldsFrom(row, node) > 0)
            ++read;
    }
    return read;
}

int TDmlTableData::ReadFieldsFrom(TSFRowItem* ARow, const pugi::xml_node& ANode)
{
    int changed = 0;
    for (TSRowField* field : RowFields(ARow)) {
        const QByteArray code = Utf8Of(field->FieldName());
        const QByteArray caption = Utf8Of(field->Caption());
        auto withAttr = [&](const char* attr, const QByteArray& value) {
            // find_node searches all descendants depth first, so the column element need not be a
            // direct child, and the first match wins.
            return ANode.find_node([&](const pugi::xml_node& n) {
                return strcmp(n.name(), kFieldNode) == 0 && value == n.attribute(attr).value();
            });
        };
        pugi::xml_node col = withAttr(kFieldCodeAttr, code);
        if (!col)
            col = withAttr(kFieldCaptionAttr, caption);
        if (!col)
            continue;
        bool counted = WriteField(ARow, field->FieldName(), XmlText(col.text().get()));
        const QString expr = XmlText(col.attribute(kFieldExprAttr).value());
        // Evaluation here serves to record the variable names; the computed value is ignored and
        // the cell keeps the copied text. The expression counts as a change even when the text is
        // the same.
        if (!expr.isEmpty() && SetCellExpr(ARow, field->FieldName(), expr)) {
            UpdateExprAndVars(ARow, field->FieldName(), expr, false);
            counted = true;
        }
        if (counted)
            ++changed;
    }
    return changed;
}

// ---- variables of a row

TRowValueDict::TRowValueDict(TDmlTableData* ATableData, TSFRowItem* ARow)
    : FTableData(ATableData)
    , FRow(ARow)
{
}

// Looks in the row first, then in the shared code values, then in the file handler's saver, so a
// column hides an outside value of the same name. An empty cell still counts as found and ends the
// search.
bool TRowValueDict::FindVarValue(const QString& AName, TSVariant& AValue)
{
    if (FRow && FRow->ClassDef()->GetFieldByName(AName)) {
        AValue = TSVariant(FTableData->FieldText(FRow, AName));
        return true;
    }
    if (const QHash<QString, QString>* cacher = FTableData->CodeValueCacher()) {
        auto it = cacher->constFind(AName);
        if (it != cacher->constEnd()) {
            AValue = TSVariant(*it);
            return true;
        }
    }
    ICodeValuesCacherPtr saver = FTableData->FileHandler()->ValueSaver();
    return saver && saver->FindVarValue(AName, AValue);
}
