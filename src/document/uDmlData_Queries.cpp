// Questions about the dictionary's items, tables and columns, answered from the elements the
// rows are bound to; column elements are cached by table row and field name.
#include "uDmlData.h"

#include "uListHelpers.h"
#include "uSFDataHelpers.h"

namespace {

QString NodeAttr(const pugi::xml_node& node, const char* name)
{
    return QString::fromUtf8(node.attribute(name).value());
}

// The attribute of the element; with `byParent` also of its parents up to the root element.
bool FindAttr(pugi::xml_node node, const char* name, QString& value, bool byParent)
{
    // The climb ends at the document node, which is not an element. Presence decides, not content:
    // an empty attribute counts as found and stops the climb. On failure the caller's value is
    // untouched.
    while (node && node.type() == pugi::node_element) {
        if (const pugi::xml_attribute attr = node.attribute(name)) {
            value = QString::fromUtf8(attr.value());
            return true;
        }
        if (!byParent)
            return false;
        node = node.parent();
    }
    return false;
}

bool IsElement(const pugi::xml_node& node)
{
    return node.type() == pugi::node_element;
}

// The callback cannot stop the loop, so searches built on it run through all children. A null
// parent has no children and simply yields no calls.
template <class F> void ForEachElement(const pugi::xml_node& parent, F fn)
{
    for (const pugi::xml_node& child : parent.children())
        if (IsElement(child))
            fn(child);
}

bool AlignmentOf(const QString& text, TAlignment& alignment)
{
    // The words must match exactly; other text returns false and leaves the caller's alignment as
    // it was.
    if (text == u"靠左")
        alignment = taLeftJustify;
    else if (text == u"靠右")
        alignment = taRightJustify;
    else if (text == u"居中")
        alignment = taCenter;
    else
        return false;
    return true;
}

// A path part in the delimited form: quoted when it holds a blank, a control character, a
// quote or the delimiter.
QString QuotedPart(const QString& part)
{
    const bool quote = std::any_of(part.begin(), part.end(),
        [](QChar c) { return c.unicode() <= 0x20 || c == QLatin1Char('"') || c == QLatin1Char('\\'); });
    if (!quote)
        return part;
    QString text = part;
    // Quotes inside the part are doubled so that the closing quote can be recognised: A"B is
    // written as "A""B".
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

// ---- bindings

const TDmlData::TRowBinding* TDmlData::FindBinding(const TSFRowItem* ARow) const
{
    // One row is usually asked many questions in succession, so the last lookup is remembered,
    // misses included. The remembered pointer leads into FRowNodeDict: whoever changes that
    // dictionary must also reset FLastBoundRow, or the old answer is given again. The method is
    // const but writes both members.
    if (ARow != FLastBoundRow) {
        const auto it = FRowNodeDict.find(ARow);
        FLastBoundRow = ARow;
        FLastBinding = it == FRowNodeDict.end() ? nullptr : &it->second;
    }
    return FLastBinding;
}

pugi::xml_node TDmlData::FindRowNode(const TSFRowItem* ARow) const
{
    const TRowBinding* binding = FindBinding(ARow);
    // An unbound row gives a null node. pugixml answers queries on it with empty results, which is
    // why most methods below use the result without checking.
    return binding ? binding->Node : pugi::xml_node();
}

const QStringList* TDmlData::FindEnumValues(const QString& AName) const
{
    const auto it = FEnumDict.constFind(AName);
    // The pointer leads into the dictionary itself, so it must not be kept across a change of the
    // dictionary. Null means there is no such list, which differs from a list that is empty.
    return it == FEnumDict.constEnd() ? nullptr : &*it;
}

const QStringList* TDmlData::FindEnumDescs(const QString& AName) const
{
    const auto it = FEnumDescDict.constFind(AName);
    return it == FEnumDescDict.constEnd() ? nullptr : &*it;
}

pugi::xml_node TDmlData::FindEnumNode(const QString& AName) const
{
    // An unknown name gives a null node, which NodeYes and FindAttr treat as having no attributes.
    return FEnumNodeDict.value(AName);
}

pugi::xml_node TDmlData::FindFieldNode(const TSFRowItem* ATableRow, const QString& AFieldName)
{
    TFieldKey key {ATableRow, AFieldName};
    // Failed lookups are stored as well, as null nodes, so a field that is not a column is
    // searched for only once. An answer stands until FFieldNodeDict is cleared, which is therefore
    // needed when rows are bound to other elements.
    const auto it = FFieldNodeDict.find(key);
    if (it != FFieldNodeDict.end())
        return it->second;
    pugi::xml_node found;
    const pugi::xml_node table = FindRowNode(ATableRow);
    if (table && table.find_child([](const pugi::xml_node& n) { return IsElement(n); })) {
        for (const pugi::xml_node& col : table.child("数据列").children()) {
            // Column codes are compared ignoring case, and the first column that matches wins over
            // later duplicates.
            if (IsElement(col) && NodeAttr(col, "数据列代码").compare(AFieldName, Qt::CaseInsensitive) == 0) {
                found = col;
                break;
            }
        }
    }
    // The key is moved only here, after its last use in the lookup.
    FFieldNodeDict.emplace(std::move(key), found);
    return found;
}

// ---- rows and codes

bool TDmlData::IsItemRow(const TSFRowItem* ARow) const
{
    // Classes are compared by identity, so a new kind of item row has to be added to this list
    // before the code, name and value methods accept it.
    const TSClass* cls = ARow ? ARow->ClassDef() : nullptr;
    return cls
        && (cls == sd_StrProp || cls == sd_BlobProp || cls == sd_IntProp || cls == sd_FloatProp
            || cls == sd_DateProp || cls == sd_DateTimeProp);
}

TSFRowField* TDmlData::FieldOf(const TSFRowItem* row, const char* name) const
{
    // Other kinds of rows are refused before their class is asked. A null result can also mean
    // that the class lacks the field, so callers test the pointer in both cases.
    if (!IsItemRow(row) && !IsTableRow(row))
        return nullptr;
    return row->SFClassDef()->GetFieldByName(QString::fromLatin1(name));
}

TSFRowItem* TDmlData::FindPropRow(const QString& ACode) const
{
    return FCodeDict.value(ACode);
}

// Searches the rows below the given parent instead of the code dictionary, so it can be confined
// to one branch. Only item and table rows are compared, ignoring case.
TSFRowItem* TDmlData::FindByCode(TSFRowItem* AParentRow, const QString& ACode)
{
    if (!AParentRow)
        return nullptr;
    return static_cast<TSFRowItem*>(TSFRowItemHelper::FindChildBy(
        AParentRow,
        [&](TSBaseRowItem* row) {
            auto* r = static_cast<TSFRowItem*>(row);
            return (IsItemRow(r) || IsTableRow(r)) && GetRowCode(r).compare(ACode, Qt::CaseInsensitive) == 0;
        },
        false));
}

QString TDmlData::GetRowCode(const TSFRowItem* ARow)
{
    // A loaded row keeps its code: the one read at loading saves reading the row's record.
    if (const TRowBinding* binding = FindBinding(ARow))
        return binding->Code;
    // Rows without a binding are read from their own record; rows that are neither items nor
    // tables have no such field and give an empty code.
    TSFRowField* field = FieldOf(ARow, "Code");
    return field ? const_cast<TSFRowItem*>(ARow)->GetPropAsString(field) : QString();
}

QString TDmlData::GetRowName(const TSFRowItem* ARow)
{
    TSFRowField* field = FieldOf(ARow, "Name");
    // The cast only serves to call the getter on a const row; nothing is written.
    return field ? const_cast<TSFRowItem*>(ARow)->GetPropAsString(field) : QString();
}

QString TDmlData::GetRowError(const TSFRowItem* ARow)
{
    TSFRowField* field = FieldOf(ARow, "ErrMsg");
    return field ? const_cast<TSFRowItem*>(ARow)->GetPropAsString(field) : QString();
}

TSVariant TDmlData::GetRowValue(const TSFRowItem* ARow)
{
    auto* row = const_cast<TSFRowItem*>(ARow);
    if (!row)
        return TSVariant::Null();
    // Integers and floats keep their type, a table gives its ValueStr, and the remaining item
    // kinds give their text. Callers that need text, such as the conditions, convert the variant
    // themselves.
    const TSClass* cls = row->ClassDef();
    if (cls == sd_IntProp)
        return row->GetPropAsInteger(sd_IntProp_Value);
    if (cls == sd_FloatProp)
        return row->GetPropAsFloat(sd_FloatProp_Value);
    if (cls == sd_DataTable)
        return row->GetPropAsString(sd_DataTable_ValueStr);
    if (IsItemRow(row))
        return row->GetPropAsString(FieldOf(row, "Value"));
    // Null marks a row that carries no value at all, such as a chapter, as opposed to an item
    // whose text is empty.
    return TSVariant::Null();
}

TSVariant TDmlData::GetCodeValue(const QString& ACode)
{
    TSFRowItem* row = FindPropRow(ACode);
    return row ? GetRowValue(row) : TSVariant::Null();
}

QString TDmlData::GetCodeValueStr(const QString& ACode)
{
    const TSVariant value = GetCodeValue(ACode);
    // Joins two cases that GetCodeValue keeps apart: an unknown code and an empty value both come
    // back as an empty string.
    return value.IsNull() ? QString() : value.ToString();
}

void TDmlData::PickAllPropCodes(QStringList& ACodes, QHash<QString, TSFRowItem*>& ACodeDict)
{
    std::vector<TSFRowItem*> stack {sd.SFRoot()};
    while (!stack.empty()) {
        TSFRowItem* parent = stack.back();
        stack.pop_back();
        // Children are pushed last to first so that the stack hands them out first to last. The
        // codes thus come in document order, parents before children.
        for (int i = parent->Count() - 1; i >= 0; --i)
            stack.push_back(parent->GetChildren(i));
        if (!IsItemRow(parent) && !IsTableRow(parent))
            continue;
        const QString code = GetRowCode(parent).trimmed();
        // The first row in document order keeps a code. A later row with the same code is skipped
        // entirely, including the variable fields of a table.
        if (code.isEmpty() || ACodeDict.contains(code))
            continue;
        ACodeDict.insert(code, parent);
        ACodes << code;
        // Variable fields go only into the list of codes. They have no row of their own, so the
        // dictionary gets no entry for them.
        if (IsTableRow(parent))
            FindTableVarFields(parent, ACodes);
    }
}

QString TDmlData::FindPath(TSFRowItem* ARow)
{
    QStringList parts;
    // The climb goes from the row to the root, so parts are put in front. Only chapter rows add a
    // part; other rows on the way are left out.
    for (TSFRowItem* row = ARow; row && !row->IsRoot(); row = row->SFParent()) {
        if (!IsChapterRow(row))
            continue;
        const QString name = row->GetPropAsString(sd_Zj_Name);
        // A chapter without a name is written by its position. One at index 2 inside a chapter "A"
        // gives the path A\[2], which FindByPath reads back as an index.
        parts.prepend(name.isEmpty() ? QStringLiteral("[%1]").arg(row->Index()) : QuotedPart(name));
    }
    return parts.join(QLatin1Char('\\'));
}

TSFRowItem* TDmlData::FindByPath(const QString& APath, const QString& ACode)
{
    TSFRowItem* row = sd.SFRoot();
    if (!row)
        return nullptr;
    // With no path the code is searched for in the whole tree; with neither path nor code there is
    // nothing to find.
    if (APath.isEmpty())
        return ACode.isEmpty() ? nullptr : FindByCode(row, ACode);
    QStringList parts;
    TStrArrayUtils::Fill(parts, APath, QLatin1Char('\\'));
    for (const QString& part : parts) {
        // Three characters are the shortest index part, such as "[0]". Such a part is taken as a
        // position and is not compared with names.
        if (part.size() >= 3 && part.startsWith(QLatin1Char('[')) && part.endsWith(QLatin1Char(']'))) {
            bool ok = false;
            const int index = part.mid(1, part.size() - 2).toInt(&ok);
            // A number outside the children, like a name that matches no child below, leaves `row`
            // where it is and the walk goes on with the next part. The result can therefore be a
            // row above the place asked for.
            if (ok && index >= 0 && index < row->Count())
                row = row->GetChildren(index);
            continue;
        }
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            TSFRowField* name = child->GetFieldByName(QStringLiteral("Name"));
            // Any child with a Name field can match, not only chapters. The comparison is exact,
            // and the first match in order is entered.
            if (name && child->GetPropAsString(name) == part) {
                row = child;
                break;
            }
        }
    }
    // Without a code the row reached by the path is the answer; with one, the search is limited to
    // the rows below it.
    return ACode.isEmpty() ? row : FindByCode(row, ACode);
}

// ---- attributes

bool TDmlData::FindAttriValue(
    const QString& ACode, const char* AAttriName, QString& AValue, bool AFindByParent)
{
    TSFRowItem* row = FindPropRow(ACode);
    // An unknown code returns false before the attribute is looked up, and AValue keeps its
    // content.
    return row && FindAttriValue(row, AAttriName, AValue, AFindByParent);
}

// The variant for callers that do not need to tell a missing attribute from an empty one: both
// give an empty string.
QString TDmlData::FindAttriValue(const QString& ACode, const char* AAttriName, bool AFindByParent)
{
    QString value;
    return FindAttriValue(ACode, AAttriName, value, AFindByParent) ? value : QString();
}

bool TDmlData::FindAttriValue(
    const TSFRowItem* APropRow, const char* AAttriName, QString& AValue, bool AFindByParent)
{
    return FindAttr(FindRowNode(APropRow), AAttriName, AValue, AFindByParent);
}

QString TDmlData::FindAttriValue(const TSFRowItem* APropRow, const char* AAttriName, bool AFindByParent)
{
    QString value;
    return FindAttriValue(APropRow, AAttriName, value, AFindByParent) ? value : QString();
}

bool TDmlData::FindTableFieldAttriValue(const TSFRowItem* ATableRow, const QString& AFieldName,
    const char* AAttriName, QString& AValue, bool AFindByParent)
{
    // With AFindByParent the climb starts at the column element, so an attribute on the 数据列
    // element, the table or a chapter above it can answer for the column.
    return FindAttr(FindFieldNode(ATableRow, AFieldName), AAttriName, AValue, AFindByParent);
}

QString TDmlData::FindTableFieldAttriValue(
    const TSFRowItem* ATableRow, const QString& AFieldName, const char* AAttriName, bool AFindByParent)
{
    QString value;
    return FindTableFieldAttriValue(ATableRow, AFieldName, AAttriName, value, AFindByParent) ? value
                                                                                             : QString();
}

bool TDmlData::ItemAttr(const TSFRowItem* row, const char* name, QString& value)
{
    // Reads the row's own element only, so settings on a chapter are not inherited by the methods
    // built on this one.
    return FindAttr(FindRowNode(row), name, value, false);
}

bool TDmlData::ColAttr(const TSFRowItem* table, const QString& field, const char* name, QString& value)
{
    return FindAttr(FindFieldNode(table, field), name, value, false);
}

bool TDmlData::NodeYes(const pugi::xml_node& node, const char* name) const
{
    // Only the exact text 是 means yes. A null node, a missing attribute or any other text means
    // no.
    return node && NodeAttr(node, name) == u"是";
}

// ---- item and column attributes

namespace {

// Callers fill `text` and pass it in the same call. This works in whatever order the arguments are
// evaluated because `text` is taken by reference and read only in the body; taken by value, it
// could be copied before it was filled. IntAttr, NumberAttr and NeedExport depend on the same
// thing.
bool DataTypeOf(bool found, const QString& text, TCodeDataType& type)
{
    return found && TryParseCodeDataType(text, type);
}

bool IntAttr(bool found, const QString& text, int& value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // The output is written only when the attribute exists and is a whole number, so a caller can
    // preset its own default.
    if (found && ok)
        value = v;
    return found && ok;
}

bool NumberAttr(bool found, const QString& text, double& value)
{
    return found && TryParseTemplateNumber(text, value);
}

} // namespace

bool TDmlData::FindDataType(const TSFRowItem* APropRow, TCodeDataType& ADataType)
{
    QString text;
    return DataTypeOf(ItemAttr(APropRow, "数据类型", text), text, ADataType);
}

bool TDmlData::FindDataType(const TSFRowItem* ATableRow, const QString& AFieldName, TCodeDataType& ADataType)
{
    QString text;
    return DataTypeOf(ColAttr(ATableRow, AFieldName, "数据类型", text), text, ADataType);
}

bool TDmlData::FindDataLen(const TSFRowItem* APropRow, int& ALen)
{
    QString text;
    // The length has to be one integer: " 20 " is accepted, while "10,2" counts as no length.
    return IntAttr(ItemAttr(APropRow, "长度", text), text, ALen);
}

bool TDmlData::FindDataLen(const TSFRowItem* ATableRow, const QString& AFieldName, int& ALen)
{
    QString text;
    return IntAttr(ColAttr(ATableRow, AFieldName, "长度", text), text, ALen);
}

bool TDmlData::FindLineLen(const TSFRowItem* APropRow, int& ALen)
{
    QString text;
    return IntAttr(ItemAttr(APropRow, "行长度", text), text, ALen);
}

bool TDmlData::IsFixedLineLen(const TSFRowItem* APropRow)
{
    return NodeYes(FindRowNode(APropRow), "固定行长");
}

bool TDmlData::FindInputDelimiter(const TSFRowItem* APropRow, QString& AValue)
{
    return ItemAttr(APropRow, "换行符", AValue);
}

bool TDmlData::FindMinUnit(const TSFRowItem* APropRow, double& AMinUnit)
{
    QString text;
    return NumberAttr(ItemAttr(APropRow, "最小单位", text), text, AMinUnit);
}

bool TDmlData::FindMinUnit(const TSFRowItem* ATableRow, const QString& AFieldName, double& AMinUnit)
{
    QString text;
    return NumberAttr(ColAttr(ATableRow, AFieldName, "最小单位", text), text, AMinUnit);
}

bool TDmlData::FindMinVaue(const TSFRowItem* APropRow, double& AMinValue)
{
    QString text;
    // A missing limit and an unreadable one both give false, so the caller then has no limit to
    // apply.
    return NumberAttr(ItemAttr(APropRow, "最小值", text), text, AMinValue);
}

bool TDmlData::FindMinVaue(const TSFRowItem* ATableRow, const QString& AFieldName, double& AMinValue)
{
    QString text;
    return NumberAttr(ColAttr(ATableRow, AFieldName, "最小值", text), text, AMinValue);
}

bool TDmlData::FindMaxVaue(const TSFRowItem* APropRow, double& AMaxValue)
{
    QString text;
    return NumberAttr(ItemAttr(APropRow, "最大值", text), text, AMaxValue);
}

bool TDmlData::FindMaxVaue(const TSFRowItem* ATableRow, const QString& AFieldName, double& AMaxValue)
{
    QString text;
    return NumberAttr(ColAttr(ATableRow, AFieldName, "最大值", text), text, AMaxValue);
}

bool TDmlData::FindDefValue(const TSFRowItem* APropRow, QString& AValue)
{
    const TRowBinding* binding = FindBinding(APropRow);
    // HasDefValue keeps an empty default apart from no default at all; testing DefValue for
    // emptiness would lose that difference.
    if (!binding || !binding->HasDefValue)
        return false;
    AValue = binding->DefValue;
    return true;
}

bool TDmlData::FindDefValue(const TSFRowItem* ATableRow, const QString& AFieldName, QString& AValue)
{
    // Columns read the attribute directly, whereas an item's default comes from its binding.
    return ColAttr(ATableRow, AFieldName, "默认值", AValue);
}

// The result has the column's type: integer and float columns give numbers, other types give the
// text as written. Without a default a typed column gives 0 or an empty string, and only a column
// without a readable type gives Null.
TSVariant TDmlData::GetDefValue(const TSFRowItem* ATableRow, const QString& AFieldName)
{
    TCodeDataType type = cdtString;
    const bool typed = FindDataType(ATableRow, AFieldName, type);
    QString text;
    if (FindDefValue(ATableRow, AFieldName, text)) {
        if (typed && type == cdtInteger) {
            int value = 0;
            // The attribute is already known to exist, hence the fixed true. A default that is not
            // an integer, such as "abc", leaves the 0 set above.
            IntAttr(true, text, value);
            return value;
        }
        if (typed && type == cdtFloat) {
            double value = 0;
            TryParseTemplateNumber(text, value);
            return value;
        }
        return text;
    }
    if (!typed)
        return TSVariant::Null();
    if (type == cdtInteger)
        return 0;
    if (type == cdtFloat)
        return 0.0;
    return QString();
}

bool TDmlData::FindAlignmentOf(const pugi::xml_node& node, const char* captionAttr, TAlignment& alignment)
{
    if (!node)
        return false;
    QString text;
    // An alignment on the element itself settles the question. If its text is not one of the known
    // words the result is false, and the enumeration is not asked.
    if (FindAttr(node, "对齐", text, false))
        return AlignmentOf(text, alignment);
    // The enumeration is found by its static name or by the caption. Conditional choices are not
    // evaluated, so the alignment does not change with the values of other items.
    QString enumName = NodeAttr(node, "枚举类型");
    if (enumName.isEmpty())
        enumName = NodeAttr(node, captionAttr);
    const pugi::xml_node enumNode = FindEnumNode(enumName);
    return FindAttr(enumNode, "对齐", text, false) && AlignmentOf(text, alignment);
}

bool TDmlData::FindAlignment(const TSFRowItem* APropRow, TAlignment& AAlignment)
{
    return FindAlignmentOf(FindRowNode(APropRow), "子目名称", AAlignment);
}

bool TDmlData::FindAlignment(const TSFRowItem* ATableRow, const QString& AFieldName, TAlignment& AAlignment)
{
    const pugi::xml_node col = FindFieldNode(ATableRow, AFieldName);
    if (FindAlignmentOf(col, "数据列名称", AAlignment))
        return true;
    // Numbering columns are centred when neither the column nor its enumeration gave a usable
    // alignment, so an explicit setting still wins.
    if (col && NodeAttr(col, "数据列名称") == u"序号") {
        AAlignment = taCenter;
        return true;
    }
    return false;
}

bool TDmlData::FindBlankHint(const TSFRowItem* APropRow, QString& AHint)
{
    return ItemAttr(APropRow, "输入提示", AHint);
}

bool TDmlData::FindBlankHint(const TSFRowItem* ATableRow, const QString& AFieldName, QString& AHint)
{
    return ColAttr(ATableRow, AFieldName, "输入提示", AHint);
}

bool TDmlData::IsReadOnly(const TSFRowItem* ARow)
{
    return NodeYes(FindRowNode(ARow), "只读");
}

bool TDmlData::SupportAsFile(const TSFRowItem* APropRow)
{
    return NodeYes(FindRowNode(APropRow), "附件");
}

bool TDmlData::SupportAsFile(const TSFRowItem* ATableRow, const QString& AFieldName)
{
    return NodeYes(FindFieldNode(ATableRow, AFieldName), "附件");
}

bool TDmlData::SupportValueList(const TSFRowItem* APropRow)
{
    return NodeYes(FindRowNode(APropRow), "是否枚举");
}

bool TDmlData::SupportValueList(const TSFRowItem* ATableRow, const QString& AFieldName)
{
    return NodeYes(FindFieldNode(ATableRow, AFieldName), "是否枚举");
}

bool TDmlData::SupportValueList(const TSFRowItem* APropRow, bool& ASupportMutiSelect)
{
    const pugi::xml_node node = FindRowNode(APropRow);
    if (!NodeYes(node, "是否枚举"))
        return false;
    // Written only when the item has a value list; on false the caller's flag is unchanged and
    // should not be read as an answer.
    ASupportMutiSelect = NodeYes(node, "多选");
    return true;
}

bool TDmlData::SupportValueList(
    const TSFRowItem* ATableRow, const QString& AFieldName, bool& ASupportMutiSelect)
{
    const pugi::xml_node node = FindFieldNode(ATableRow, AFieldName);
    if (!NodeYes(node, "是否枚举"))
        return false;
    ASupportMutiSelect = NodeYes(node, "多选");
    return true;
}

bool TDmlData::SupportOtherValue(const TSFRowItem* APropRow)
{
    return NodeYes(FindRowNode(APropRow), "允许例外值");
}

bool TDmlData::SupportOtherValue(const TSFRowItem* ATableRow, const QString& AFieldName)
{
    return NodeYes(FindFieldNode(ATableRow, AFieldName), "允许例外值");
}

bool TDmlData::NoPopup(const TSFRowItem* APropRow)
{
    return NodeYes(FindRowNode(APropRow), "关闭弹出");
}

bool TDmlData::IsNeedHistory(const TSFRowItem* APropRow)
{
    return NodeYes(FindRowNode(APropRow), "历史");
}

bool TDmlData::IsNeedHistory(const TSFRowItem* ATableRow, const QString& AFieldName)
{
    return NodeYes(FindFieldNode(ATableRow, AFieldName), "历史");
}

namespace {

bool NeedExport(bool found, const QString& text, bool def)
{
    // A missing or empty 导出 gives the default, and of the remaining texts only 否 prevents the
    // export. The attribute can thus also name a format: 数据表 or XML, tested by the next methods,
    // count as exported.
    return !found || text.isEmpty() ? def : text != u"否";
}

} // namespace

bool TDmlData::IsNeedExport(const TSFRowItem* APropRow, bool ADefault)
{
    QString text;
    return NeedExport(ItemAttr(APropRow, "导出", text), text, ADefault);
}

bool TDmlData::IsNeedExport(const TSFRowItem* ATableRow, const QString& AFieldName, bool ADefault)
{
    QString text;
    return NeedExport(ColAttr(ATableRow, AFieldName, "导出", text), text, ADefault);
}

bool TDmlData::IsExportAsTable(const TSFRowItem* APropRow)
{
    return FindAttriValue(APropRow, "导出", false) == u"数据表";
}

bool TDmlData::IsExportAsXML(const TSFRowItem* APropRow)
{
    // Case is ignored, so "xml" works as well. As the climb to parents is off, a format set on a
    // chapter does not reach its items.
    return FindAttriValue(APropRow, "导出", false).compare(u"XML", Qt::CaseInsensitive) == 0;
}

pugi::xml_node TDmlData::FindDataRow(const TSFRowItem* ATableRow)
{
    // A table without a 数据行 element gives a null node, which the caller can test like a bool.
    return FindRowNode(ATableRow).child("数据行");
}

// ---- columns and tables

bool TDmlData::ColExists(const TSFRowItem* ATableRow, const QString& AFieldName)
{
    return bool(FindFieldNode(ATableRow, AFieldName));
}

// Counts every column element, including those without a code, which FindTableFields leaves out;
// the two numbers need not agree.
int TDmlData::FindColCount(const TSFRowItem* ATableRow)
{
    int count = 0;
    ForEachElement(FindRowNode(ATableRow).child("数据列"), [&](const pugi::xml_node&) { ++count; });
    return count;
}

QString TDmlData::FindColCode(const TSFRowItem* ATableRow, int AIndex)
{
    int i = 0;
    QString code;
    ForEachElement(FindRowNode(ATableRow).child("数据列"), [&](const pugi::xml_node& col) {
        // Indexes start at 0 and count the same elements as FindColCount. The loop runs on after
        // the hit, but as `i` keeps growing no second column can match. An index out of range
        // gives an empty code.
        if (i++ == AIndex)
            code = NodeAttr(col, "数据列代码");
    });
    return code;
}

QString TDmlData::FindColCaption(const TSFRowItem* ATableRow, const QString& AFieldName)
{
    return NodeAttr(FindFieldNode(ATableRow, AFieldName), "数据列名称");
}

bool TDmlData::FindColWidth(const TSFRowItem* ATableRow, const QString& AFieldName, int& AWidth)
{
    QString text;
    return IntAttr(ColAttr(ATableRow, AFieldName, "列宽", text), text, AWidth);
}

// Appends to AFields either plain codes or lines of the form "caption=code", in column order.
// Columns without a code are left out in both forms.
void TDmlData::FindTableFields(const TSFRowItem* ATableRow, QStringList& AFields, bool ACaptionAsKey)
{
    ForEachElement(FindRowNode(ATableRow).child("数据列"), [&](const pugi::xml_node& col) {
        const QString code = NodeAttr(col, "数据列代码");
        if (code.isEmpty())
            return;
        if (ACaptionAsKey) {
            const QString caption = NodeAttr(col, "数据列名称");
            // The "=" belongs to the prefix so that only whole captions match: "A" is not taken
            // for used because of a line "AB=X". Of several columns with one caption the first is
            // kept.
            const QString prefix = caption + QLatin1Char('=');
            const bool taken = std::any_of(
                AFields.begin(), AFields.end(), [&](const QString& line) { return line.startsWith(prefix); });
            if (!caption.isEmpty() && !taken)
                AFields << prefix + code;
        } else if (!AFields.contains(code)) {
            AFields << code;
        }
    });
}

bool TDmlData::FindTableFieldCaption(
    const TSFRowItem* ATableRow, const QString& AFieldName, QString& AFieldCaption)
{
    return ColAttr(ATableRow, AFieldName, "数据列名称", AFieldCaption);
}

bool TDmlData::FindTableFieldName(
    const TSFRowItem* ATableRow, const QString& AFieldCaption, QString& AFieldName)
{
    // Only children named 列 are considered here. The caption must match exactly, and the first
    // such column wins.
    for (const pugi::xml_node& col : FindRowNode(ATableRow).child("数据列").children("列")) {
        if (NodeAttr(col, "数据列名称") == AFieldCaption) {
            AFieldName = NodeAttr(col, "数据列代码");
            return true;
        }
    }
    return false;
}

bool TDmlData::IsNoField(const TSFRowItem* ATableRow, const QString& AFieldName)
{
    const pugi::xml_node col = FindFieldNode(ATableRow, AFieldName);
    if (!col)
        return false;
    // An explicit 自动增长 decides either way: a column captioned 序号 but set to 否 is not a numbering
    // column. The caption counts only when the attribute is absent.
    if (col.attribute("自动增长"))
        return NodeYes(col, "自动增长");
    return NodeAttr(col, "数据列名称") == u"序号";
}

void TDmlData::FindTableVarFields(const TSFRowItem* ATableRow, QStringList& AFields)
{
    ForEachElement(FindRowNode(ATableRow).child("数据列"), [&](const pugi::xml_node& col) {
        const QString code = NodeAttr(col, "数据列代码");
        // The check against AFields also covers codes that were in the list before the call, so
        // PickAllPropCodes does not list a field whose code is already taken.
        if (NodeYes(col, "转为变量") && !AFields.contains(code))
            AFields << code;
    });
}

bool TDmlData::IsTableVarField(const TSFRowItem* ATableRow, const QString& AFieldName)
{
    return NodeYes(FindFieldNode(ATableRow, AFieldName), "转为变量");
}

namespace {

int CountAttr(const pugi::xml_node& node, const char* name)
{
    bool ok = false;
    const int value = NodeAttr(node, name).trimmed().toInt(&ok);
    // Missing or unreadable counts are 0, so callers need no separate check for the attribute; a
    // negative number is passed on as written.
    return ok ? value : 0;
}

} // namespace

int TDmlData::FindTableRevertToVarCount(const TSFRowItem* ATableRow)
{
    return CountAttr(FindRowNode(ATableRow), "转为变量行数量");
}

int TDmlData::FindDefaultRowCount(const TSFRowItem* ATableRow)
{
    return CountAttr(FindRowNode(ATableRow), "默认记录行");
}

int TDmlData::FindLeastRowCount(const TSFRowItem* ATableRow)
{
    return CountAttr(FindRowNode(ATableRow), "最少记录行");
}

int TDmlData::FindDefaultOrLeastRowCount(const TSFRowItem* ATableRow)
{
    // The larger number wins, so a new table does not start below its minimum: a default of 1 with
    // a minimum of 3 gives 3.
    return std::max(FindDefaultRowCount(ATableRow), FindLeastRowCount(ATableRow));
}

QString TDmlData::FindMasterTableCode(const TSFRowItem* ATableRow)
{
    return NodeAttr(FindRowNode(ATableRow), "主表代码");
}

bool TDmlData::FindMasterTable(const TSFRowItem* ATableRow, QString& AMasterTableCode,
    QString& AMasterFieldName, QString& AForeignFieldName)
{
    const pugi::xml_node node = FindRowNode(ATableRow);
    // The code is handed back even when no row carries it and the result is false, so callers must
    // go by the result and not by a filled code.
    AMasterTableCode = NodeAttr(node, "主表代码");
    TSFRowItem* master = AMasterTableCode.isEmpty() ? nullptr : FindPropRow(AMasterTableCode);
    if (!master)
        return false;
    AForeignFieldName = NodeAttr(node, "关联数据列");
    // Without a named foreign column both fields are derived from captions the two tables share.
    // The master goes in first, so the first field returned belongs to it.
    if (AForeignFieldName.isEmpty())
        return FindMasterForeginFieldPair(master, ATableRow, AMasterFieldName, AForeignFieldName);
    AMasterFieldName = NodeAttr(node, "主表数据列");
    if (!AMasterFieldName.isEmpty())
        return true;
    QString caption;
    // Only the foreign column is named, so its caption is the link: a foreign column captioned 编号
    // is paired with the master column of the same caption, whatever their codes are.
    if (!FindTableFieldCaption(ATableRow, AForeignFieldName, caption) || caption.isEmpty())
        return false;
    return FindTableFieldName(master, caption, AMasterFieldName);
}

bool TDmlData::FindMasterForeginFieldPair(
    const TSFRowItem* ATableRow1, const TSFRowItem* ATableRow2, QString& AFieldName1, QString& AFieldName2)
{
    QStringList fields1;
    QStringList fields2;
    // Both tables are read as "caption=code" lines, because related columns share a caption while
    // their codes may differ.
    FindTableFields(ATableRow1, fields1, true);
    FindTableFields(ATableRow2, fields2, true);
    const auto codeOf = [](const QStringList& lines, const QString& caption) {
        const QString prefix = caption + QLatin1Char('=');
        for (const QString& line : lines)
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        return QString();
    };
    QStringList common;
    for (const QString& line : fields1) {
        const QString caption = line.section(QLatin1Char('='), 0, 0);
        // The order of the first table is kept, and this order decides below which shared caption
        // is chosen.
        if (!codeOf(fields2, caption).isEmpty())
            common << caption;
    }
    if (common.isEmpty())
        return false;
    // The fallback when every shared column is a numbering column in one of the tables. Row
    // numbers link records poorly, so the first shared caption free of them is preferred: with 序号,
    // 编号 and 名称 shared, 编号 is chosen.
    QString chosen = common.last();
    for (const QString& caption : common) {
        if (!IsNoField(ATableRow1, codeOf(fields1, caption))
            && !IsNoField(ATableRow2, codeOf(fields2, caption))) {
            chosen = caption;
            break;
        }
    }
    AFieldName1 = codeOf(fields1, chosen);
    AFieldName2 = codeOf(fields2, chosen);
    return true;
}

bool TDmlData::FindMasterTableFieldName(const TSFRowItem* ATableRow, const QString& AFieldName,
    TSFRowItem*& AMasterTableRow, QString& AMasterFieldName)
{
    const QString masterCode = FindMasterTableCode(ATableRow);
    // A table that names itself as its master is treated as having none; otherwise its columns
    // would be matched with themselves.
    if (masterCode.isEmpty() || masterCode == GetRowCode(ATableRow))
        return false;
    // The master row is handed out before the column is looked up, so it can be set although the
    // result is false.
    AMasterTableRow = FindPropRow(masterCode);
    if (!AMasterTableRow)
        return false;
    const pugi::xml_node masterNode = FindRowNode(AMasterTableRow);
    const pugi::xml_node col = FindFieldNode(ATableRow, AFieldName);
    const pugi::xml_node masterCols = masterNode.child("数据列");
    if (!masterNode || !col || !masterCols)
        return false;
    const QString caption = NodeAttr(col, "数据列名称");
    for (const pugi::xml_node& masterCol : masterCols.children("列")) {
        // Columns correspond by equal caption, not by code. A match returns true even if the
        // master column has no code, leaving AMasterFieldName empty.
        if (NodeAttr(masterCol, "数据列名称") == caption) {
            AMasterFieldName = NodeAttr(masterCol, "数据列代码");
            return true;
        }
    }
    return false;
}

bool TDmlData::HasMasterTableFieldName(const TSFRowItem* ATableRow, const QString& AFieldName)
{
    TSFRowItem* master = nullptr;
    QString field;
    // The lookup has to stand first, as it fills the two variables tested after it. The last test
    // excludes a matching master column without a code.
    return FindMasterTableFieldName(ATableRow, AFieldName, master, field) && master && !field.isEmpty();
}
