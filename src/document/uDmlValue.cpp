// The value file: its classes and fields as stored in the project file, and the finders and
// setters through which the file handler keeps values, tables, bookmarks and files.
#include "uDmlValue.h"

#include "uDmlData.h"
#include "uDmlSchema.h"
#include "uFileSystem.h"
#include "uSFDataHelpers.h"

// Each table here holds one text per file kind, in the order of the enum: the path builders below
// index them with the kind itself, so a new or moved kind must be changed in every table at the
// same position.
const TValueFileKindTexts ValueFileKindNames {
    u"招标", u"投标", u"资格预审", u"资格预审申请", u"招标(资格预审)"};
const TValueFileKindTexts ValueFileKindTemplateNames {
    u"招标", u"投标", u"资格预审", u"资格预审申请", u"招标(资格预审)"};
// The first and last kinds share their codes in this table and in the three below, so a code alone
// does not lead back to one kind.
const TValueFileKindTexts ValueFileKindCodes {u"ZB", u"TB", u"ZY", u"YS", u"ZB"};
const TValueFileKindTexts ProjectNameCodes {
    u"CZ01000087", u"CT01000003", u"CY01020005", u"CS01000003", u"CZ01000087"};
const TValueFileKindTexts ProjectCodeHeadCodes {
    u"CZ01010073", u"CT01000001", u"CY01000024", u"CS01000001", u"CZ01010073"};
const TValueFileKindTexts ProjectCodeTailCodes {
    u"CZ01010074", u"CT01000002", u"CY01000025", u"CS01000002", u"CZ01010074"};

QString DictTemplateFileName(const QString& programFolder, TValueFileKind kind)
{
    // arg() binds tighter than +, so only the literal is filled in and a "%1" inside the folder
    // name stays as it is. The second kind gives programFolder + "/Jsb/NewFile/投标.xml".
    return programFolder
        + QStringLiteral("/Jsb/NewFile/%1.xml").arg(QString::fromUtf16(ValueFileKindNames.at(kind)));
}

QString ExportTemplateFileName(const QString& programFolder, TValueFileKind kind)
{
    return programFolder
        + QStringLiteral("/Jsb/NewFile/导出%1数据模板.xml")
              .arg(QString::fromUtf16(ValueFileKindTemplateNames.at(kind)));
}

namespace {

// The value file's own schema, named apart from the project file's (uDmlData.cpp) that the
// unity build may put beside it.
namespace value_schema {

using TClass = dml_schema::TClassDecl<TDmlValue>;
using TField = dml_schema::TFieldDecl<TDmlValue>;

// Lengths of the short-string fields, in characters.
constexpr uint32_t kCodeLen = 64;
// Holds for the string, integer and decimal items alike, as all three keep their value as text.
// Blob values are declared with length 0 and pass CheckValueLength at any size.
constexpr uint32_t kValueLen = 255;
constexpr uint32_t kPathLen = 255;
constexpr uint32_t kExprLen = 1000;
constexpr uint32_t kErrLen = 1000;
constexpr uint32_t kFilePathLen = 1024;
// Also the limit of the time fields, which are stored as text and not as dates.
constexpr uint32_t kVersionLen = 32;

// The stored classes with their captions: the project file's format.
const TClass kClasses[] = {
    {"Root", u"根", &TDmlValue::sd_Root},
    {"DataTable", u"数据表", &TDmlValue::sd_DataTable},
    {"StrProp", u"字符串项", &TDmlValue::sd_StrProp},
    {"IntProp", u"整型数据", &TDmlValue::sd_IntProp},
    {"FloatProp", u"小数项", &TDmlValue::sd_FloatProp},
    {"BlobProp", u"Blob项", &TDmlValue::sd_BlobProp},
    {"DataRow", u"数据行", &TDmlValue::sd_DataRow},
    {"DataPropsRoot", u"数据项根", &TDmlValue::sd_DataPropsRoot},
    {"DataTableRoot", u"数据表根", &TDmlValue::sd_DataTableRoot},
    {"Bookmark", u"书签", &TDmlValue::sd_Bookmark},
    {"Bookmarks", u"书签集", &TDmlValue::sd_Bookmarks},
    {"DataExpr", u"数据表达式", &TDmlValue::sd_DataExpr},
    {"ExprVar", u"表达式变量", &TDmlValue::sd_ExprVar},
    {"DataTableErr", u"数据表错误", &TDmlValue::sd_DataTableErr},
    {"PDFFile", u"PDFFile", &TDmlValue::sd_PDFFile},
    {"PDFFiles", u"PDFFiles", &TDmlValue::sd_PDFFiles},
    {"FileVersion", u"文件版本", &TDmlValue::sd_FileVersion},
};

// The four value classes share their fields.
#define DML_VALUE_FIELDS(C, VALUE_CAPTION, VALUE_TYPE, VALUE_LEN)                                            \
    {#C, "Code", u"编码", sftShortString, kCodeLen, nullptr, &TDmlValue::sd_##C##_Code},                     \
        {#C, "Value", VALUE_CAPTION, VALUE_TYPE, VALUE_LEN, nullptr, &TDmlValue::sd_##C##_Value},            \
        {#C, "AutoInputed", u"自动输入", sftBoolean, 0, nullptr, &TDmlValue::sd_##C##_AutoInputed},          \
    {                                                                                                        \
#C, "Expr", u"表达式", sftAggField, 0, "DataExpr", &TDmlValue::sd_##C##_Expr                         \
    }

// An aggregate field names the class of the object it holds, which must be one of kClasses. For
// DataTableErrs and HisVersions the holder has the same class as the rows added under it, so the
// class alone does not tell the holder from its entries.
const TField kFields[] = {
    {"Root", "DataProps", u"数据项", sftAggField, 0, "DataPropsRoot", &TDmlValue::sd_Root_DataProps},
    {"Root", "DataTables", u"数据表", sftAggField, 0, "DataTableRoot", &TDmlValue::sd_Root_DataTables},
    {"Root", "Kind", u"文件类型", sftByte, 0, nullptr, &TDmlValue::sd_Root_Kind},
    {"Root", "RecentCode", u"最近编码", sftShortString, kCodeLen, nullptr, &TDmlValue::sd_Root_RecentCode},
    {"Root", "RecentPath", u"最近路径", sftShortString, kPathLen, nullptr, &TDmlValue::sd_Root_RecentPath},
    {"Root", "Bookmarks", u"书签", sftAggField, 0, "Bookmarks", &TDmlValue::sd_Root_Bookmarks},
    {"Root", "DataTableErrs", u"数据表错误", sftAggField, 0, "DataTableErr",
        &TDmlValue::sd_Root_DataTableErrs},
    {"Root", "PDFFiles", u"PDFFiles", sftAggField, 0, "PDFFiles", &TDmlValue::sd_Root_PDFFiles},
    {"Root", "LastEditVersion", u"LastEditVersion", sftShortString, kVersionLen, nullptr,
        &TDmlValue::sd_Root_LastEditVersion},
    {"Root", "HisVersions", u"历史版本", sftAggField, 0, "FileVersion", &TDmlValue::sd_Root_HisVersions},
    {"Root", "LastEditTime", u"最后编辑时间", sftShortString, kVersionLen, nullptr,
        &TDmlValue::sd_Root_LastEditTime},
    {"DataTable", "Code", u"编号", sftShortString, kCodeLen, nullptr, &TDmlValue::sd_DataTable_Code},
    DML_VALUE_FIELDS(StrProp, u"值", sftShortString, kValueLen),
    DML_VALUE_FIELDS(IntProp, u"值", sftShortString, kValueLen),
    DML_VALUE_FIELDS(FloatProp, u"值", sftShortString, kValueLen),
    DML_VALUE_FIELDS(BlobProp, u"Value", sftBlob, 0),
    {"Bookmark", "Index", u"索引", sftInteger, 0, nullptr, &TDmlValue::sd_Bookmark_Index},
    {"Bookmark", "Code", u"编码", sftShortString, kCodeLen, nullptr, &TDmlValue::sd_Bookmark_Code},
    {"Bookmark", "Path", u"路径", sftShortString, kPathLen, nullptr, &TDmlValue::sd_Bookmark_Path},
    {"DataExpr", "Value", u"值", sftShortString, kExprLen, nullptr, &TDmlValue::sd_DataExpr_Value},
    {"ExprVar", "Name", u"值", sftShortString, kCodeLen, nullptr, &TDmlValue::sd_ExprVar_Name},
    {"DataTableErr", "Code", u"编号", sftShortString, kCodeLen, nullptr, &TDmlValue::sd_DataTableErr_Code},
    {"DataTableErr", "ErrMsg", u"ErrMsg", sftShortString, kErrLen, nullptr,
        &TDmlValue::sd_DataTableErr_ErrMsg},
    {"PDFFile", "FileKey", u"FileKey", sftShortString, kCodeLen, nullptr, &TDmlValue::sd_PDFFile_FileKey},
    {"PDFFile", "FilePath", u"FilePath", sftShortString, kFilePathLen, nullptr,
        &TDmlValue::sd_PDFFile_FilePath},
    {"FileVersion", "OrigValue", u"原版本", sftShortString, kVersionLen, nullptr,
        &TDmlValue::sd_FileVersion_OrigValue},
    {"FileVersion", "NewValue", u"新版本", sftShortString, kVersionLen, nullptr,
        &TDmlValue::sd_FileVersion_NewValue},
    {"FileVersion", "SaveDateTime", u"保存时间", sftShortString, kVersionLen, nullptr,
        &TDmlValue::sd_FileVersion_SaveDateTime},
};

#undef DML_VALUE_FIELDS

} // namespace value_schema

// Fixed codes of the two children that carry a cell's attached file: the content is a BlobProp
// row, the name a StrProp row, both directly below the cell's value row.
const QString kFileData = QStringLiteral("FileData");
const QString kFileName = QStringLiteral("FileName");
// Codes of ordinary string items under the root's item holder, so these two names share one code
// space with the document's other StrProp values.
const QString kTBQDFileName = QStringLiteral("TBQDFileName");
const QString kZBQDFileName = QStringLiteral("ZBQDFileName");

bool SameText(const QString& a, const QString& b, bool ignoreCase)
{
    return a.compare(b, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

} // namespace

TDmlValue::TDmlValue()
{
    // The tables carry member pointers, and *this is the object they refer to. The finders below
    // compare classes and fields by these pointers and not by name, so the declaration has to come
    // before any row is looked at.
    dml_schema::Declare<TDmlValue>(sd, *this, value_schema::kClasses, value_schema::kFields);
}

TDmlValue::~TDmlValue() = default;

void TDmlValue::OpenAsNew(TValueFileKind AFileKind)
{
    sd.FiledHashSize = TSFDataSet::shsMini;
    sd.Open();
    // The root has to exist before anything else is stored, because CheckWritable refuses a
    // dataset without one.
    TSFRowItem* root = sd.CreateRoot(sd_Root);
    TSFRowItemHelper::SetIntValue(root, sd_Root_Kind, int(AFileKind));
}

TValueFileKind TDmlValue::FileKind()
{
    // The number comes from a stored file, so it is range-checked before the cast. A missing root
    // reads as 0 and a number outside the enum falls back to vfkZb, which keeps the result usable
    // as an index into the kind tables.
    const int kind = Root() ? Root()->GetPropAsInteger(sd_Root_Kind) : 0;
    return kind >= 0 && kind < ValueFileKindCount ? TValueFileKind(kind) : vfkZb;
}

// ---- classes of rows

bool TDmlValue::IsValueRow(const TSFRowItem* row) const
{
    // Tables, records, expressions and holders are not value rows. The null test lives here, so
    // the field finders below can take a null row and answer null.
    const TSClass* cls = row ? row->ClassDef() : nullptr;
    return cls && (cls == sd_StrProp || cls == sd_IntProp || cls == sd_FloatProp || cls == sd_BlobProp);
}

// Wider than IsValueRow: a table has a code but no value. For other classes, a DataRow for
// instance, the answer is null and GetCode turns that into an empty text.
TSFRowField* TDmlValue::CodeFieldOf(const TSFRowItem* row) const
{
    const TSClass* cls = row ? row->ClassDef() : nullptr;
    if (cls == sd_StrProp)
        return sd_StrProp_Code;
    if (cls == sd_IntProp)
        return sd_IntProp_Code;
    if (cls == sd_FloatProp)
        return sd_FloatProp_Code;
    if (cls == sd_BlobProp)
        return sd_BlobProp_Code;
    if (cls == sd_DataTable)
        return sd_DataTable_Code;
    return nullptr;
}

TSFRowField* TDmlValue::ValueFieldOf(const TSFRowItem* row) const
{
    if (!IsValueRow(row))
        return nullptr;
    // The four value classes declare this field under the same name, so one lookup in the row's
    // own class serves them all. The result is that class's field, which is why callers can
    // compare it with sd_BlobProp_Value to recognise a blob.
    return static_cast<TSFClass*>(row->ClassDef())->GetFieldByName(QStringLiteral("Value"));
}

TSFRowField* TDmlValue::AutoInputedFieldOf(const TSFRowItem* row) const
{
    if (!IsValueRow(row))
        return nullptr;
    return static_cast<TSFClass*>(row->ClassDef())->GetFieldByName(QStringLiteral("AutoInputed"));
}

TSFRowField* TDmlValue::ExprFieldOf(const TSFRowItem* row) const
{
    if (!IsValueRow(row))
        return nullptr;
    return static_cast<TSFClass*>(row->ClassDef())->GetFieldByName(QStringLiteral("Expr"));
}

// ---- shared steps

void TDmlValue::CheckWritable() const
{
    // Callers use Root() straight after this check without testing it, so they rely on
    // DataSetError not returning. The closed state is tested first and so wins over the read-only
    // message.
    if (!sd.Active() || !Root())
        DataSetError(QStringLiteral("Dataset not active!"));
    if (sd.ReadOnly())
        DataSetError(QStringLiteral("当前只读状态，不能编辑!"));
}

// With `create` false a missing holder is answered as null and the document stays untouched, so
// lookups also work on a read-only file. With `create` true the file must be writable even when
// the holder is already there.
TSFRowItem* TDmlValue::Holder(TSFRowField* holderField, bool create)
{
    if (create) {
        CheckWritable();
        return Root()->GetAggObj(holderField);
    }
    return Root() ? Root()->QueryAggObj(holderField) : nullptr;
}

// The class to match is taken from the field, so a StrProp and an IntProp with the same code under
// one parent are different rows. A null parent answers null, which lets callers pass the result of
// Holder(..., false) unchecked.
TSFRowItem* TDmlValue::ChildByText(
    TSFRowItem* parent, TSFRowField* field, const QString& text, bool ignoreCase)
{
    if (!parent)
        return nullptr;
    TSClass* cls = field->SFClass();
    return static_cast<TSFRowItem*>(TSFRowItemHelper::FindChildBy(
        parent,
        [&](TSBaseRowItem* row) {
            return row->ClassDef() == cls && SameText(row->GetPropAsString(field), text, ignoreCase);
        },
        false));
}

// Does not look for an existing row with the same text; where a code must stay unique, the caller
// searches first.
TSFRowItem* TDmlValue::AddChildWithText(TSFRowItem* parent, TSFRowField* field, const QString& text)
{
    TSFRowItem* row = parent->Add(field->SFClass());
    TSFRowItemHelper::SetStrValue(row, field, text, false);
    return row;
}

void TDmlValue::CheckValueLength(TSFRowField* field, const QString& value) const
{
    // Counts UTF-16 units, and the limit itself is still allowed: 255 fit an item value, 256 raise
    // the error. Callers run it before the write, so a text that is too long leaves the old value
    // standing.
    if (field->FieldType() == sftShortString && value.size() > field->Length())
        DataSetError(QStringLiteral("字符数量超出%1个").arg(field->Length()));
}

// ---- item values

TSFRowItem* TDmlValue::FindPropRow(TSFRowField* ACodeField, const QString& ACode)
{
    // ACodeField selects the class of item as well as the column to compare. A document without an
    // item holder simply has no match.
    return PropRowIn(Holder(sd_Root_DataProps, false), ACodeField, ACode);
}

TSFRowItem* TDmlValue::GetPropRow(TSFRowField* ACodeField, const QString& ACode)
{
    // Asks for the holder in create mode, so this call needs a writable file even if the row turns
    // out to exist. Use FindPropRow for plain reading.
    TSFRowItem* holder = Holder(sd_Root_DataProps, true);
    if (TSFRowItem* row = PropRowIn(holder, ACodeField, ACode))
        return row;
    // The index maps codes to row pointers and knows nothing of the new row, so it is dropped and
    // the next lookup inside a scope builds it again.
    FPropRowIndex.clear();
    return AddChildWithText(holder, ACodeField, ACode);
}

void TDmlValue::DeletePropRow(TSFRowField* ACodeField, const QString& ACode)
{
    // An unknown code is not an error and passes even on a read-only file; writability is tested
    // only when there is something to remove.
    if (TSFRowItem* row = FindPropRow(ACodeField, ACode)) {
        CheckWritable();
        // Has to be cleared here, since the count test in IndexedPropRow cannot be relied on: with
        // three items, removing one and adding another gives three again, and the index would
        // still point at the removed row.
        FPropRowIndex.clear();
        TSFRowItemHelper::RemoveFromParent(row);
    }
}

TSFRowItem* TDmlValue::PropRowIn(TSFRowItem* holder, TSFRowField* codeField, const QString& code)
{
    // Both ways ignore case and answer the first matching row. The index pays off when many codes
    // are looked up in a row; outside a TPropLookupScope every lookup walks the children.
    if (FPropLookupDepth > 0 && holder)
        return IndexedPropRow(holder, codeField, code);
    return ChildByText(holder, codeField, code, true);
}

TSFRowItem* TDmlValue::IndexedPropRow(TSFRowItem* holder, TSFRowField* codeField, const QString& code)
{
    // One index per code field, as the same code may occur once in each value class.
    TPropRowIndex& index = FPropRowIndex[codeField];
    // Rows may also be added or removed under the holder without passing through GetPropRow or
    // DeletePropRow. A changed count reveals that, and a changed holder means the stored pointers
    // belong to another parent; either one rebuilds this index.
    if (index.Holder != holder || index.Count != holder->Count()) {
        index.Holder = holder;
        index.Count = holder->Count();
        index.Rows.clear();
        const TSClass* cls = codeField->SFClass();
        for (int i = 0; i < index.Count; ++i) {
            TSFRowItem* row = holder->GetChildren(i);
            if (row->ClassDef() != cls)
                continue;
            // Folded here and again at the lookup, so "Ab01" and "AB01" share one key, in line
            // with the case-insensitive walk.
            const QString key = row->GetPropAsString(codeField).toCaseFolded();
            if (!index.Rows.contains(key)) // the walk answers the first row of a code
                index.Rows.insert(key, row);
        }
    }
    const auto it = index.Rows.constFind(code.toCaseFolded());
    if (it == index.Rows.constEnd())
        return nullptr;
    // The hit is read once more before it is trusted. If a row indexed as "A" has since been given
    // the code "B", asking for "A" finds it in the map but fails this comparison.
    if (SameText((*it)->GetPropAsString(codeField), code, true))
        return *it;
    // A code was rewritten behind the index: walk as without a scope.
    FPropRowIndex.remove(codeField);
    return ChildByText(holder, codeField, code, true);
}

TDmlValue::TPropLookupScope::TPropLookupScope(TDmlValue* AValueFile)
    : FValueFile(AValueFile)
{
    // Scopes may be nested, and a null value file is accepted and does nothing. The depth counts
    // the open scopes; the index is used while it is above zero.
    if (FValueFile)
        ++FValueFile->FPropLookupDepth;
}

TDmlValue::TPropLookupScope::~TPropLookupScope()
{
    // Only the outermost scope clears the index: with two nested scopes the depth goes 2, 1, 0 and
    // the inner end keeps what was built. After the last one no row pointer stays cached.
    if (FValueFile && --FValueFile->FPropLookupDepth == 0)
        FValueFile->FPropRowIndex.clear();
}

QString TDmlValue::GetCode(TSFRowItem* AValueRow)
{
    TSFRowField* field = CodeFieldOf(AValueRow);
    return field ? AValueRow->GetPropAsString(field) : QString();
}

QString TDmlValue::GetValue(TSFRowItem* AValueRow)
{
    TSFRowField* field = ValueFieldOf(AValueRow);
    if (!field)
        return {};
    // A blob field is read as text through the helper, while the other three classes hold their
    // value directly as a string property.
    if (field == sd_BlobProp_Value)
        return TSFRowItemHelper::GetBlobString(AValueRow, field);
    return AValueRow->GetPropAsString(field);
}

// Writes the value alone and leaves the AutoInputed mark as it was; SetCellFieldValue is the one
// that also resets the mark. A row that is not a value row answers false.
bool TDmlValue::PostValue(TSFRowItem* AValueRow, const QString& AValue)
{
    TSFRowField* field = ValueFieldOf(AValueRow);
    if (!field)
        return false;
    CheckValueLength(field, AValue);
    return TSFRowItemHelper::SetStrValue(AValueRow, field, AValue, false);
}

bool TDmlValue::SetCellFieldValue(TSFRowItem* AColRow, const QString& AValue)
{
    TSFRowField* value = ValueFieldOf(AColRow);
    if (!value)
        return false;
    TSFRowField* autoInputed = AutoInputedFieldOf(AColRow);
    if (value != sd_BlobProp_Value) {
        CheckValueLength(value, AValue);
        // Value and mark go through one call, so the answer is true if either of them changed:
        // retyping the same text over an automatically filled value still counts, because the mark
        // turns false.
        return TSFRowItemHelper::SetFieldValues(AColRow, {value, autoInputed},
                   TVariantObject(QList<TSVariant> {TSVariant(AValue), TSVariant(false)}))
            > 0;
    }
    // A blob cannot join the combined write above, so the mark is set on its own and its result
    // kept. If the text then proves equal, no blob is stored again and the change of the mark
    // alone decides the answer.
    const bool autoChanged = TSFRowItemHelper::SetBoolValue(AColRow, autoInputed, false);
    if (TSFRowItemHelper::GetBlobString(AColRow, value) == AValue)
        return autoChanged;
    CheckWritable();
    sd.SaveBlobString(AValue, AColRow, value);
    return true;
}

TSFRowItem* TDmlValue::FindFieldRow(TSFRowItem* AValueRow, const QString& AFieldName)
{
    if (!AValueRow)
        return nullptr;
    // Accepts a child of any of the four value classes, unlike ChildByText, which is bound to one.
    // The caller knows the field's name but not the class its value was stored under.
    return static_cast<TSFRowItem*>(TSFRowItemHelper::FindChildBy(
        AValueRow,
        [&](TSBaseRowItem* row) {
            auto* r = static_cast<TSFRowItem*>(row);
            return IsValueRow(r) && SameText(GetCode(r), AFieldName, true);
        },
        false));
}

// ---- expressions

TSFRowItem* TDmlValue::FindExprRow(TSFRowItem* ARow)
{
    TSFRowField* field = ExprFieldOf(ARow);
    return field ? ARow->QueryAggObj(field) : nullptr;
}

// Creates the expression object when the row has none, so it needs a writable file; FindExprRow
// only looks. Both answer null for a row that is not a value row.
TSFRowItem* TDmlValue::GetExprRow(TSFRowItem* ARow)
{
    TSFRowField* field = ExprFieldOf(ARow);
    if (!field)
        return nullptr;
    CheckWritable();
    return ARow->GetAggObj(field);
}

QString TDmlValue::GetRowExpr(TSFRowItem* ARow)
{
    // An absent expression object and one with an empty text look the same to the caller.
    TSFRowItem* expr = FindExprRow(ARow);
    return expr ? expr->GetPropAsString(sd_DataExpr_Value) : QString();
}

// Appends to AVarNames without clearing it, so a caller that wants this cell's names alone passes
// an empty list.
void TDmlValue::GetExprVarNames(TSFRowItem* ARow, QStringList& AVarNames)
{
    TSFRowItem* expr = FindExprRow(ARow);
    for (int i = 0; expr && i < expr->Count(); ++i) {
        TSFRowItem* child = expr->GetChildren(i);
        if (child->ClassDef() == sd_ExprVar)
            AVarNames << child->GetPropAsString(sd_ExprVar_Name);
    }
}

void TDmlValue::SetExprAndVarNames(TSFRowItem* ARow, const QString& AExpr, const QStringList& AVarNames)
{
    // With nothing to store, an existing expression object is only looked up, so clearing a cell
    // that never had an expression creates none. If there is one, it stays in place with an empty
    // text and no names.
    TSFRowItem* expr = AVarNames.isEmpty() && AExpr.isEmpty() ? FindExprRow(ARow) : GetExprRow(ARow);
    if (!expr)
        return;
    // Checked before the old text and names are touched, so an expression that is too long does
    // not leave the new text beside the old names or the reverse.
    CheckValueLength(sd_DataExpr_Value, AExpr);
    TSFRowItemHelper::SetStrValue(expr, sd_DataExpr_Value, AExpr, false);
    // Runs from the end because DeleteItem moves the later children down. Going forward over two
    // names, removing index 0 would put the second one there while the loop went on to 1.
    for (int i = expr->Count() - 1; i >= 0; --i)
        if (expr->GetChildren(i)->ClassDef() == sd_ExprVar)
            expr->DeleteItem(i);
    for (const QString& name : AVarNames)
        AddChildWithText(expr, sd_ExprVar_Name, name);
}

// ---- tables

TSFRowItem* TDmlValue::FindTableRow(const QString& ACode)
{
    // Table codes are compared with case, unlike item codes: "A01" and "a01" are two tables.
    return ChildByText(Holder(sd_Root_DataTables, false), sd_DataTable_Code, ACode, false);
}

TSFRowItem* TDmlValue::GetTableRow(const QString& ACode)
{
    TSFRowItem* holder = Holder(sd_Root_DataTables, true);
    if (TSFRowItem* row = ChildByText(holder, sd_DataTable_Code, ACode, false))
        return row;
    return AddChildWithText(holder, sd_DataTable_Code, ACode);
}

void TDmlValue::DeleteTableRecords(const QString& ACode)
{
    if (TSFRowItem* table = FindTableRow(ACode)) {
        CheckWritable();
        // The table row itself stays, now empty, so FindTableRow still finds it; DeleteTableRow
        // removes it as well. In both, the stored error goes too, since it described records that
        // no longer exist.
        table->ClearItems();
        SetTableRecordErr(ACode, QString());
    }
}

void TDmlValue::DeleteTableRow(const QString& ACode)
{
    if (TSFRowItem* table = FindTableRow(ACode)) {
        CheckWritable();
        TSFRowItemHelper::RemoveFromParent(table);
        SetTableRecordErr(ACode, QString());
    }
}

QString TDmlValue::FindTableRecordErr(const QString& ACode)
{
    TSFRowItem* row = ChildByText(Holder(sd_Root_DataTableErrs, false), sd_DataTableErr_Code, ACode, false);
    return row ? row->GetPropAsString(sd_DataTableErr_ErrMsg) : QString();
}

void TDmlValue::SetTableRecordErr(const QString& ACode, const QString& AErrMsg)
{
    // An empty message means "no error" and removes the entry. The holder is only looked up here,
    // so clearing errors in a document that never had one adds nothing to it.
    if (AErrMsg.isEmpty()) {
        TSFRowItem* holder = Holder(sd_Root_DataTableErrs, false);
        if (TSFRowItem* row = ChildByText(holder, sd_DataTableErr_Code, ACode, false)) {
            CheckWritable();
            TSFRowItemHelper::RemoveFromParent(row);
        }
        return;
    }
    // Comes before the holder and the row are created: a message of 1001 characters fails here and
    // leaves no entry with an empty message.
    CheckValueLength(sd_DataTableErr_ErrMsg, AErrMsg);
    TSFRowItem* holder = Holder(sd_Root_DataTableErrs, true);
    TSFRowItem* row = ChildByText(holder, sd_DataTableErr_Code, ACode, false);
    if (!row)
        row = AddChildWithText(holder, sd_DataTableErr_Code, ACode);
    TSFRowItemHelper::SetStrValue(row, sd_DataTableErr_ErrMsg, AErrMsg, false);
}

// ---- bookmarks

TSFRowItem* TDmlValue::FindBookmarkRow(const QString& APath, const QString& ACode)
{
    // Path and code must both match, with case; the same code under another path is a different
    // place.
    TSFRowItem* holder = Holder(sd_Root_Bookmarks, false);
    return holder ? static_cast<TSFRowItem*>(TSFRowItemHelper::FindChildBy(
               holder,
               [&](TSBaseRowItem* row) {
                   return row->ClassDef() == sd_Bookmark && row->GetPropAsString(sd_Bookmark_Path) == APath
                       && row->GetPropAsString(sd_Bookmark_Code) == ACode;
               },
               false))
                  : nullptr;
}

TSFRowItem* TDmlValue::FindBookmarkRow(int ABookmarkIndex)
{
    TSFRowItem* holder = Holder(sd_Root_Bookmarks, false);
    return holder ? static_cast<TSFRowItem*>(TSFRowItemHelper::FindChildBy(
               holder,
               [&](TSBaseRowItem* row) {
                   return row->ClassDef() == sd_Bookmark
                       && row->GetPropAsInteger(sd_Bookmark_Index) == ABookmarkIndex;
               },
               false))
                  : nullptr;
}

// False both when the index has no bookmark and when its bookmark points to another place.
bool TDmlValue::IsMatchedBookmarkRow(int ABookmarkIndex, const QString& APath, const QString& ACode)
{
    TSFRowItem* row = FindBookmarkRow(ABookmarkIndex);
    return row && row->GetPropAsString(sd_Bookmark_Path) == APath
        && row->GetPropAsString(sd_Bookmark_Code) == ACode;
}

void TDmlValue::SetBookmarkRow(int ABookmarkIndex, const QString& APath, const QString& ACode)
{
    // Keeps a place from having two bookmarks. If the place is stored under 2 and is now set for
    // 5, row 2 is removed and the search runs again until no match is left; each pass removes one
    // row, so the loop ends. A place already stored under the wanted index needs no write.
    while (TSFRowItem* same = FindBookmarkRow(APath, ACode)) {
        if (same->GetPropAsInteger(sd_Bookmark_Index) == ABookmarkIndex)
            return;
        CheckWritable();
        TSFRowItemHelper::RemoveFromParent(same);
    }
    CheckValueLength(sd_Bookmark_Path, APath);
    // An existing row of this index is reused and its former place overwritten, so setting a
    // bookmark moves it and does not add a second one with the same number.
    TSFRowItem* row = FindBookmarkRow(ABookmarkIndex);
    if (!row) {
        row = Holder(sd_Root_Bookmarks, true)->Add(sd_Bookmark);
        TSFRowItemHelper::SetIntValue(row, sd_Bookmark_Index, ABookmarkIndex);
    }
    TSFRowItemHelper::SetFieldValues(
        row, {sd_Bookmark_Path, sd_Bookmark_Code}, TVariantObject(QList<TSVariant> {APath, ACode}));
}

// ---- files attached to table cells

TSFRowItem* TDmlValue::FindCellFileRow(TSFRowItem* valueRow, TSFRowField* codeField, const QString& code)
{
    return IsValueRow(valueRow) ? ChildByText(valueRow, codeField, code, true) : nullptr;
}

// Expects a value row: the search answers null for anything else, and the new child is then added
// to the row as given.
TSFRowItem* TDmlValue::GetCellFileRow(TSFRowItem* valueRow, TSFRowField* codeField, const QString& code)
{
    if (TSFRowItem* row = FindCellFileRow(valueRow, codeField, code))
        return row;
    CheckWritable();
    return AddChildWithText(valueRow, codeField, code);
}

TSFRowItem* TDmlValue::FindAsFileDataRow(TSFRowItem* AValueRow)
{
    // The code field also fixes the class, so a StrProp child that happened to be called
    // "FileData" would not be taken for the content.
    return FindCellFileRow(AValueRow, sd_BlobProp_Code, kFileData);
}

TSFRowItem* TDmlValue::FindAsFileNameRow(TSFRowItem* AValueRow)
{
    return FindCellFileRow(AValueRow, sd_StrProp_Code, kFileName);
}

TSFRowItem* TDmlValue::GetAsFileDataRow(TSFRowItem* AValueRow)
{
    return GetCellFileRow(AValueRow, sd_BlobProp_Code, kFileData);
}

TSFRowItem* TDmlValue::GetAsFileNameRow(TSFRowItem* AValueRow)
{
    return GetCellFileRow(AValueRow, sd_StrProp_Code, kFileName);
}

QString TDmlValue::FindAsFileName(TSFRowItem* AValueRow)
{
    TSFRowItem* row = FindAsFileNameRow(AValueRow);
    return row ? row->GetPropAsString(sd_StrProp_Value) : QString();
}

// ---- embedded files

void TDmlValue::SaveFileData(const QString& ACode, QIODevice& AFileData)
{
    CheckWritable();
    // Has to be asked before GetPropRow, which creates the entry and would make every code look as
    // if it had existed. The cleanup below depends on it.
    const bool existed = FindPropRow(sd_BlobProp_Code, ACode) != nullptr;
    TSFRowItem* row = GetPropRow(sd_BlobProp_Code, ACode);
    // A device that can seek is stored whole, wherever the caller left its position; a sequential
    // one is stored from where it stands.
    if (!AFileData.isSequential())
        AFileData.seek(0);
    try {
        sd.SaveBlob(AFileData, row, sd_BlobProp_Value);
    } catch (...) {
        // A file that could not be stored (a full disk) leaves no empty entry behind; an entry
        // that was there keeps the file it had.
        if (!existed) {
            // A second failure during the cleanup is swallowed so that the rethrow below still
            // carries the original error to the caller.
            try {
                DeletePropRow(sd_BlobProp_Code, ACode);
            } catch (...) {
            }
        }
        throw;
    }
}

// The file is read completely before the document is touched, so a path that cannot be read
// changes nothing, and an entry already stored under the code keeps its content.
void TDmlValue::SaveFileData(const QString& ACode, const QString& AFilePath)
{
    QByteArray content;
    try {
        content = platform::fileSystem().readAll(AFilePath);
    } catch (const platform::FileSystemError& e) {
        throw Exception(QStringLiteral("无法打开文件：%1").arg(AFilePath));
    }
    // The buffer works on `content` without copying it, so the array must live until the save has
    // returned.
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    SaveFileData(ACode, buffer);
}

std::unique_ptr<QBuffer> TDmlValue::ReadFileData(const QString& ACode)
{
    TSFRowItem* row = FindPropRow(sd_BlobProp_Code, ACode);
    if (!row)
        return nullptr;
    // The buffer shares the blob's bytes: a file of many megabytes is not copied once more.
    auto buffer = std::make_unique<QBuffer>();
    // An entry without stored bytes still yields an open, empty buffer; null is answered only when
    // there is no entry at all.
    if (std::optional<QByteArray> bytes = sd.BlobContent(row, sd_BlobProp_Value))
        buffer->setData(std::move(*bytes));
    // Callers may write into the buffer. Qt's implicit sharing detaches the bytes on the first
    // write, so the stored blob does not change with it.
    buffer->open(QIODevice::ReadWrite);
    return buffer;
}

// Writes at the device's current position and answers how far that position moved. It needs a
// random-access device, as pos() of a sequential one stays 0. A result of 0 means either no entry
// or an empty one; HasFileData tells them apart.
int64_t TDmlValue::ReadFileData(const QString& ACode, QIODevice& AFileData)
{
    TSFRowItem* row = FindPropRow(sd_BlobProp_Code, ACode);
    if (!row)
        return 0;
    const int64_t before = AFileData.pos();
    sd.ReadBlob(AFileData, row, sd_BlobProp_Value);
    return AFileData.pos() - before;
}

bool TDmlValue::HasFileData(const QString& ACode)
{
    // Tests for the entry and not for its size, so an entry with an empty blob counts as present.
    return FindPropRow(sd_BlobProp_Code, ACode) != nullptr;
}

bool TDmlValue::HasFileData(const QStringList& ACodes)
{
    // Stops at the first code that is present; an empty list answers false.
    return std::any_of(ACodes.begin(), ACodes.end(), [&](const QString& code) { return HasFileData(code); });
}

// ---- PDF files

TSFRowItem* TDmlValue::FindPDFFiles()
{
    return Holder(sd_Root_PDFFiles, false);
}

TSFRowItem* TDmlValue::GetPDFFiles()
{
    return Holder(sd_Root_PDFFiles, true);
}

void TDmlValue::RecordPdfFile(const QString& ACode, const QString& AFilePath)
{
    // Checked before the list is created or extended, so a path that is too long leaves the list
    // as it was.
    CheckValueLength(sd_PDFFile_FilePath, AFilePath);
    TSFRowItem* holder = GetPDFFiles();
    // One entry per key: recording a key again replaces its path.
    if (TSFRowItem* row = ChildByText(holder, sd_PDFFile_FileKey, ACode, false)) {
        TSFRowItemHelper::SetStrValue(row, sd_PDFFile_FilePath, AFilePath, false);
        return;
    }
    TSFRowItem* row = holder->Add(sd_PDFFile);
    TSFRowItemHelper::SetFieldValues(
        row, {sd_PDFFile_FileKey, sd_PDFFile_FilePath}, TVariantObject(QList<TSVariant> {ACode, AFilePath}));
}

void TDmlValue::SaveAsPDFFile(const QString& ACode, const QString& AFilePath)
{
    // The content goes first: if the file cannot be read or stored, the exception leaves before
    // the list gets an entry that has no content behind it.
    SaveFileData(ACode, AFilePath);
    RecordPdfFile(ACode, AFilePath);
}

void TDmlValue::SaveAsPDFFile(const QString& ACode, const QString& AFilePath, QIODevice& AStream)
{
    // Here the path is only recorded and never opened; the content comes from the stream.
    SaveFileData(ACode, AStream);
    RecordPdfFile(ACode, AFilePath);
}

void TDmlValue::DeletePdfFile(const QString& ACode)
{
    // The list decides: for a code without a PDF entry nothing happens, even if an embedded file
    // is stored under it.
    TSFRowItem* row = ChildByText(FindPDFFiles(), sd_PDFFile_FileKey, ACode, false);
    if (!row)
        return;
    CheckWritable();
    TSFRowItemHelper::RemoveFromParent(row);
    // List entry and content are tied together only by the shared code, so both have to be removed
    // here.
    DeletePropRow(sd_BlobProp_Code, ACode);
}

// ---- bill-of-quantities file names

QString TDmlValue::FindTBQDFileName()
{
    TSFRowItem* row = FindPropRow(sd_StrProp_Code, kTBQDFileName);
    return row ? row->GetPropAsString(sd_StrProp_Value) : QString();
}

QString TDmlValue::FindZBQDFileName()
{
    TSFRowItem* row = FindPropRow(sd_StrProp_Code, kZBQDFileName);
    return row ? row->GetPropAsString(sd_StrProp_Value) : QString();
}

void TDmlValue::SetTBQDFileName(const QString& AFileName)
{
    // GetPropRow creates the item on first use. PostValue then applies the 255-character limit of
    // item values to the file name.
    PostValue(GetPropRow(sd_StrProp_Code, kTBQDFileName), AFileName);
}

void TDmlValue::SetZBQDFileName(const QString& AFileName)
{
    PostValue(GetPropRow(sd_StrProp_Code, kZBQDFileName), AFileName);
}

// ---- versions

void TDmlValue::SetCurrAppVersion(const QString& AVersion)
{
    CheckWritable();
    TSFRowItem* root = Root();
    // Read before the new version overwrites it, since the history entry needs both. In a new
    // document it is empty.
    const QString old = root->GetPropAsString(sd_Root_LastEditVersion);
    const QString now = FormatIsoDateTime(false, Now());
    // A history entry is added only when the version really changes. Going from "1.0" to "1.1"
    // adds one with both texts; opening again with "1.1" adds none and only the time below moves
    // on.
    if (TSFRowItemHelper::SetStrValue(root, sd_Root_LastEditVersion, AVersion, false)) {
        TSFRowItem* row = Holder(sd_Root_HisVersions, true)->Add(sd_FileVersion);
        TSFRowItemHelper::SetFieldValues(row,
            {sd_FileVersion_OrigValue, sd_FileVersion_NewValue, sd_FileVersion_SaveDateTime},
            TVariantObject(QList<TSVariant> {old, AVersion, now}));
    }
    // Outside the condition, so the edit time is renewed on each call. It is the same text as in
    // the history entry, because the clock was read once.
    TSFRowItemHelper::SetStrValue(root, sd_Root_LastEditTime, now, false);
}
