// The data dictionary of a technical-bid document: the kind's template XML loaded into an
// in-memory object database whose rows (chapters, items, tables) stay bound to their XML
// elements, and every question about items, tables and table columns answered from them.
// Also the date texts the document model reads and writes.
#pragma once

#include "uSFDataSet.h"
#include "uSVariant.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <pugixml.hpp>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

// The current value of a field as text, asked by its code; empty when the finder knows no such
// field. An empty function is the null finder.
using TCodeValueFinder = std::function<QString(const QString& ACode)>;

// ---- data types of items and columns ("数据类型")
enum TCodeDataType : uint8_t { cdtString, cdtInteger, cdtYear, cdtFloat, cdtDate, cdtDateTime };
// "string", "int", "year", "decimal", "date", "datetime".
QString CodeDataTypeText(TCodeDataType type);
// The type of a "数据类型" text (trimmed, case ignored); false for any other text.
bool TryParseCodeDataType(const QString& text, TCodeDataType& type);

// ---- date texts
// "yyyy-mm-dd".
QString FormatIsoDate(const QDate& date);
// With `AWithT` "yyyy-mm-ddThh:nn:ss", else "yyyy-mm-dd hh:nn:ss" (24-hour clock).
QString FormatIsoDateTime(bool AWithT, const QDateTime& dateTime);
// A date written year-month-day with "-" only: a four-digit year, then a month and a day of
// one or two digits each, forming a real date (2024-3-1 and 2024-03-01 pass; 2024/3/1,
// 24-3-1 and 2024-02-30 do not). Surrounding blanks are ignored.
bool TryParseIsoDate(const QString& text, QDate& date);
// Every "T" becomes a blank; the text must then hold a blank: a date as above, then a time
// "h:nn" or "h:nn:ss" (24-hour clock).
bool TryParseIsoDateTime(const QString& text, QDateTime& dateTime);
bool IsIsoDate(const QString& text);
bool IsIsoDateTime(const QString& text);

// Number text of a template attribute: "." as the decimal point, no grouping, blanks around
// allowed. False for anything else.
bool TryParseTemplateNumber(const QString& text, double& value);

// `AValue` raised to the smallest multiple of `AUnit` at or above it, decided in decimal
// arithmetic (1.7 stays 1.7 with the unit 0.1); negative values go towards +infinity too.
// A unit that is not above 0 and non-finite values leave `AValue` unchanged.
void RoundUpToUnit(double& AValue, double AUnit);

// The dictionary. Queries answer false, null, an empty text, 0 or the stated default for
// codes it does not hold, unbound rows and missing columns; none of them raises.
class TDmlData {
public:
    // With `AComputedFields` the value, source value, message, record count and running text
    // of items and tables are calculated fields whose hooks the file handler supplies;
    // otherwise they are stored fields that callers fill themselves.
    explicit TDmlData(bool AComputedFields = false);
    ~TDmlData();
    TDmlData(const TDmlData&) = delete;
    TDmlData& operator=(const TDmlData&) = delete;

    // ---- the dataset and its published classes and fields
    TSFDataSet sd {QStringLiteral("sd")};
    TSFClass* sd_Root = nullptr;
    TSFRowField* sd_Root_FieldDefs = nullptr;
    TSFClass* sd_Zj = nullptr;
    TSFRowField* sd_Zj_Name = nullptr;
    TSFRowField* sd_Zj_Value = nullptr;
    TSFRowField* sd_Zj_DestCode = nullptr;
    TSFClass* sd_DataTable = nullptr;
    TSFRowField* sd_DataTable_Code = nullptr;
    TSFRowField* sd_DataTable_Name = nullptr;
    TSFRowField* sd_DataTable_Value = nullptr;
    TSFRowField* sd_DataTable_ZjValue = nullptr;
    TSFRowField* sd_DataTable_GroupCode = nullptr;
    TSFRowField* sd_DataTable_GroupPrefix = nullptr;
    TSFRowField* sd_DataTable_FormatStr = nullptr;
    TSFRowField* sd_DataTable_ValueStr = nullptr;
    TSFRowField* sd_DataTable_ErrMsg = nullptr;
    TSFRowField* sd_DataTable_RecordErr = nullptr;
    TSFRowField* sd_DataTable_Count = nullptr;
    TSFClass* sd_StrProp = nullptr;
    TSFRowField* sd_StrProp_Code = nullptr;
    TSFRowField* sd_StrProp_Name = nullptr;
    TSFRowField* sd_StrProp_Value = nullptr;
    TSFRowField* sd_StrProp_SrcValue = nullptr;
    TSFRowField* sd_StrProp_ZjValue = nullptr;
    TSFRowField* sd_StrProp_ErrMsg = nullptr;
    TSFRowField* sd_StrProp_AsFile = nullptr;
    TSFClass* sd_IntProp = nullptr;
    TSFRowField* sd_IntProp_Code = nullptr;
    TSFRowField* sd_IntProp_Name = nullptr;
    TSFRowField* sd_IntProp_Value = nullptr;
    TSFRowField* sd_IntProp_SrcValue = nullptr;
    TSFRowField* sd_IntProp_ZjValue = nullptr;
    TSFRowField* sd_IntProp_ErrMsg = nullptr;
    TSFRowField* sd_IntProp_IsYear = nullptr;
    TSFClass* sd_FloatProp = nullptr;
    TSFRowField* sd_FloatProp_Code = nullptr;
    TSFRowField* sd_FloatProp_Name = nullptr;
    TSFRowField* sd_FloatProp_Value = nullptr;
    TSFRowField* sd_FloatProp_SrcValue = nullptr;
    TSFRowField* sd_FloatProp_ZjValue = nullptr;
    TSFRowField* sd_FloatProp_ErrMsg = nullptr;
    TSFClass* sd_DateProp = nullptr;
    TSFRowField* sd_DateProp_Code = nullptr;
    TSFRowField* sd_DateProp_Name = nullptr;
    TSFRowField* sd_DateProp_Value = nullptr;
    TSFRowField* sd_DateProp_SrcValue = nullptr;
    TSFRowField* sd_DateProp_ZjValue = nullptr;
    TSFRowField* sd_DateProp_ErrMsg = nullptr;
    TSFClass* sd_DateTimeProp = nullptr;
    TSFRowField* sd_DateTimeProp_Code = nullptr;
    TSFRowField* sd_DateTimeProp_Name = nullptr;
    TSFRowField* sd_DateTimeProp_Value = nullptr;
    TSFRowField* sd_DateTimeProp_SrcValue = nullptr;
    TSFRowField* sd_DateTimeProp_ZjValue = nullptr;
    TSFRowField* sd_DateTimeProp_ErrMsg = nullptr;
    TSFClass* sd_BlobProp = nullptr;
    TSFRowField* sd_BlobProp_Code = nullptr;
    TSFRowField* sd_BlobProp_Name = nullptr;
    TSFRowField* sd_BlobProp_SrcValue = nullptr;
    TSFRowField* sd_BlobProp_Value = nullptr;
    TSFRowField* sd_BlobProp_ZjValue = nullptr;
    TSFRowField* sd_BlobProp_ErrMsg = nullptr;
    TSFClass* sd_None = nullptr;

    // The calculated fields of computed mode: every table's Value, ValueStr, ErrMsg and
    // Count, every item class's SrcValue, Value and ErrMsg.
    std::vector<TSFRowField*> ComputedFields() const;

    // ---- loading
    // Parses the whole template first: a missing file answers the report "模板文件不存在：<file>"
    // and an unreadable or malformed one raises "模板文件格式错误：<detail>", both leaving the
    // dictionary as it was. Otherwise every row, binding and list is rebuilt from the file.
    // Answers the report of load messages (table and column codes that cannot become
    // definition names), empty when there is nothing to say.
    QString LoadFrom(const QString& AFileName);
    // A row class in `ADataSet` (closed) for the records of a dictionary table: DefName the
    // table code, one field per column whose code is a definition name of at most 27
    // characters (the others were named by LoadFrom's report). Null, creating nothing, for a
    // code the dictionary does not hold; "Create Class Failed!" for a table code that is no
    // definition name.
    TSFClass* CreateClassDef(TSFDataSet* ADataSet, const QString& ATableCode);

    // ---- the loaded template
    const pugi::xml_document& Xml() const { return *FXml; }
    // The bound element of a row (null element when unbound).
    pugi::xml_node FindRowNode(const TSFRowItem* ARow) const;
    // Value and display lists of an enumeration; null when there is none of that name.
    const QStringList* FindEnumValues(const QString& AName) const;
    const QStringList* FindEnumDescs(const QString& AName) const;
    pugi::xml_node FindEnumNode(const QString& AName) const;
    QStringList EnumNames() const { return FEnumDict.keys(); }

    // ---- rows and codes
    bool IsItemRow(const TSFRowItem* ARow) const;
    bool IsTableRow(const TSFRowItem* ARow) const { return ARow && ARow->ClassDef() == sd_DataTable; }
    bool IsChapterRow(const TSFRowItem* ARow) const { return ARow && ARow->ClassDef() == sd_Zj; }
    // The item or table row indexed under the code (exact text).
    TSFRowItem* FindPropRow(const QString& ACode) const;
    // The first direct child item or table row whose code equals ACode ignoring case.
    TSFRowItem* FindByCode(TSFRowItem* AParentRow, const QString& ACode);
    QString GetRowCode(const TSFRowItem* ARow);
    QString GetRowName(const TSFRowItem* ARow);
    QString GetRowError(const TSFRowItem* ARow);
    TSVariant GetRowValue(const TSFRowItem* ARow);
    TSVariant GetCodeValue(const QString& ACode);
    QString GetCodeValueStr(const QString& ACode);
    QString FindCodeValue(const QString& ACode) { return GetCodeValueStr(ACode); }
    void PickAllPropCodes(QStringList& ACodes, QHash<QString, TSFRowItem*>& ACodeDict);
    // The chapter path of a row: names, or "[n]" for an unnamed chapter, joined by "\".
    QString FindPath(TSFRowItem* ARow);
    TSFRowItem* FindByPath(const QString& APath, const QString& ACode);

    // ---- attributes
    bool FindAttriValue(const QString& ACode, const char* AAttriName, QString& AValue, bool AFindByParent);
    QString FindAttriValue(const QString& ACode, const char* AAttriName, bool AFindByParent);
    bool FindAttriValue(
        const TSFRowItem* APropRow, const char* AAttriName, QString& AValue, bool AFindByParent);
    QString FindAttriValue(const TSFRowItem* APropRow, const char* AAttriName, bool AFindByParent);
    bool FindTableFieldAttriValue(const TSFRowItem* ATableRow, const QString& AFieldName,
        const char* AAttriName, QString& AValue, bool AFindByParent);
    QString FindTableFieldAttriValue(
        const TSFRowItem* ATableRow, const QString& AFieldName, const char* AAttriName, bool AFindByParent);

    // ---- item (APropRow) and column (ATableRow, AFieldName) attributes
    bool FindDataType(const TSFRowItem* APropRow, TCodeDataType& ADataType);
    bool FindDataType(const TSFRowItem* ATableRow, const QString& AFieldName, TCodeDataType& ADataType);
    bool FindDataLen(const TSFRowItem* APropRow, int& ALen);
    bool FindDataLen(const TSFRowItem* ATableRow, const QString& AFieldName, int& ALen);
    bool FindLineLen(const TSFRowItem* APropRow, int& ALen);
    bool IsFixedLineLen(const TSFRowItem* APropRow);
    bool FindInputDelimiter(const TSFRowItem* APropRow, QString& AValue);
    bool FindMinUnit(const TSFRowItem* APropRow, double& AMinUnit);
    bool FindMinUnit(const TSFRowItem* ATableRow, const QString& AFieldName, double& AMinUnit);
    bool FindMinVaue(const TSFRowItem* APropRow, double& AMinValue);
    bool FindMinVaue(const TSFRowItem* ATableRow, const QString& AFieldName, double& AMinValue);
    bool FindMaxVaue(const TSFRowItem* APropRow, double& AMaxValue);
    bool FindMaxVaue(const TSFRowItem* ATableRow, const QString& AFieldName, double& AMaxValue);
    bool FindDefValue(const TSFRowItem* APropRow, QString& AValue);
    bool FindDefValue(const TSFRowItem* ATableRow, const QString& AFieldName, QString& AValue);
    TSVariant GetDefValue(const TSFRowItem* ATableRow, const QString& AFieldName);
    bool FindAlignment(const TSFRowItem* APropRow, TAlignment& AAlignment);
    bool FindAlignment(const TSFRowItem* ATableRow, const QString& AFieldName, TAlignment& AAlignment);
    bool FindBlankHint(const TSFRowItem* APropRow, QString& AHint);
    bool FindBlankHint(const TSFRowItem* ATableRow, const QString& AFieldName, QString& AHint);
    bool IsReadOnly(const TSFRowItem* ARow);
    bool SupportAsFile(const TSFRowItem* APropRow);
    bool SupportAsFile(const TSFRowItem* ATableRow, const QString& AFieldName);
    bool SupportValueList(const TSFRowItem* APropRow);
    bool SupportValueList(const TSFRowItem* ATableRow, const QString& AFieldName);
    bool SupportValueList(const TSFRowItem* APropRow, bool& ASupportMutiSelect);
    bool SupportValueList(const TSFRowItem* ATableRow, const QString& AFieldName, bool& ASupportMutiSelect);
    bool SupportOtherValue(const TSFRowItem* APropRow);
    bool SupportOtherValue(const TSFRowItem* ATableRow, const QString& AFieldName);
    bool NoPopup(const TSFRowItem* APropRow);
    bool IsNeedHistory(const TSFRowItem* APropRow);
    bool IsNeedHistory(const TSFRowItem* ATableRow, const QString& AFieldName);
    bool IsNeedExport(const TSFRowItem* APropRow, bool ADefault);
    bool IsNeedExport(const TSFRowItem* ATableRow, const QString& AFieldName, bool ADefault);
    bool IsExportAsTable(const TSFRowItem* APropRow);
    bool IsExportAsXML(const TSFRowItem* APropRow);
    pugi::xml_node FindDataRow(const TSFRowItem* ATableRow);

    // ---- columns and tables
    bool ColExists(const TSFRowItem* ATableRow, const QString& AFieldName);
    int FindColCount(const TSFRowItem* ATableRow);
    QString FindColCode(const TSFRowItem* ATableRow, int AIndex);
    QString FindColCaption(const TSFRowItem* ATableRow, const QString& AFieldName);
    bool FindColWidth(const TSFRowItem* ATableRow, const QString& AFieldName, int& AWidth);
    void FindTableFields(const TSFRowItem* ATableRow, QStringList& AFields, bool ACaptionAsKey);
    bool FindTableFieldCaption(
        const TSFRowItem* ATableRow, const QString& AFieldName, QString& AFieldCaption);
    bool FindTableFieldName(const TSFRowItem* ATableRow, const QString& AFieldCaption, QString& AFieldName);
    bool IsNoField(const TSFRowItem* ATableRow, const QString& AFieldName);
    void FindTableVarFields(const TSFRowItem* ATableRow, QStringList& AFields);
    bool IsTableVarField(const TSFRowItem* ATableRow, const QString& AFieldName);
    int FindTableRevertToVarCount(const TSFRowItem* ATableRow);
    int FindDefaultRowCount(const TSFRowItem* ATableRow);
    int FindLeastRowCount(const TSFRowItem* ATableRow);
    int FindDefaultOrLeastRowCount(const TSFRowItem* ATableRow);
    QString FindMasterTableCode(const TSFRowItem* ATableRow);
    bool FindMasterTable(const TSFRowItem* ATableRow, QString& AMasterTableCode, QString& AMasterFieldName,
        QString& AForeignFieldName);
    bool FindMasterForeginFieldPair(const TSFRowItem* ATableRow1, const TSFRowItem* ATableRow2,
        QString& AFieldName1, QString& AFieldName2);
    bool FindMasterTableFieldName(const TSFRowItem* ATableRow, const QString& AFieldName,
        TSFRowItem*& AMasterTableRow, QString& AMasterFieldName);
    bool HasMasterTableFieldName(const TSFRowItem* ATableRow, const QString& AFieldName);

    // The column element of a table (cached by the table row and the field name as given,
    // misses included); null element when there is none.
    pugi::xml_node FindFieldNode(const TSFRowItem* ATableRow, const QString& AFieldName);

    // ---- conditions, value lists and derived values (none of them raises)
    // The finder over the dictionary's own values (FindCodeValue).
    TCodeValueFinder OwnFinder();
    // `AElement` as a group of conditions: "条件关系" "或者" holds when any child holds (none:
    // false), otherwise when every child holds (none: true). A child with children is a group,
    // any other child a leaf comparing its "域值" with the finder's answer for its "域代码".
    static bool CheckConditions(const pugi::xml_node& AElement, const TCodeValueFinder& AFinder);
    // The enumeration name of an item or column element; `ACaptionAttr` is "子目名称" or
    // "数据列名称". Empty when there is none.
    QString FindEnumName(
        const pugi::xml_node& AElement, const char* ACaptionAttr, const TCodeValueFinder& AFinder);
    bool IsHided(const TSFRowItem* APropRow, const TCodeValueFinder& ARelateCodeValueFinder);
    bool IsHided(const TSFRowItem* APropRow);
    bool IsHidedByCondition(const TSFRowItem* APropRow, const TCodeValueFinder& ARelateCodeValueFinder);
    bool IsHidedByCondition(const TSFRowItem* APropRow);
    // Appends, once each, the codes whose values can show or hide the item.
    void FindHideActionCodes(const TSFRowItem* APropRow, QStringList& ACodes);
    bool IsNotNull(const TSFRowItem* APropRow, const TCodeValueFinder& ARelateCodeValueFinder);
    bool IsNotNull(const TSFRowItem* APropRow);
    bool IsNotNull(const TSFRowItem* ATableRow, const QString& AFieldName,
        const TCodeValueFinder& ARelateCodeValueFinder);
    bool IsNotNull(const TSFRowItem* ATableRow, const QString& AFieldName);
    // Not applicable: the "不适用条件域" field's value matches one "|" part of "不适用条件域值".
    bool IsDisnabled(const TSFRowItem* APropRow);
    // Append the enumeration's list (display list when AForShow) and answer how many.
    int FindValueList(const TSFRowItem* APropRow, const TCodeValueFinder& ARelateCodeValueFinder,
        QStringList& AValues, bool AForShow);
    int FindValueList(const TSFRowItem* ATableRow, const QString& AFieldName,
        const TCodeValueFinder& ARelateCodeValueFinder, QStringList& AValues, bool AForShow);
    QString FindValueListText(
        const TSFRowItem* APropRow, const TCodeValueFinder& ARelateCodeValueFinder, bool AForShow);
    QString FindValueListText(const TSFRowItem* ATableRow, const QString& AFieldName,
        const TCodeValueFinder& ARelateCodeValueFinder, bool AForShow);
    // Stored values (comma text) replaced by their descriptions; false when nothing applies.
    bool ConvertAsDescText(
        const TSFRowItem* APropRow, QString& AValue, const TCodeValueFinder& ARelateCodeValueFinder);
    // Derives the item's value after the field `ARelateCode` changed; false keeps AValue.
    bool UpdateValue(const TSFRowItem* APropRow, QString& AValue, const QString& ARelateCode);
    // Appends the codes the item's derived value depends on; answers how many.
    int FindRelatedCodes(const TSFRowItem* APropRow, QStringList& ACodes);
    // The "关联域提示" when the value breaks its relation; empty otherwise.
    QString FindRelateCodeHint(const TSFRowItem* APropRow, const QString& AValue);
    QString FindRelateCodeHint(const TSFRowItem* ATableRow, const QString& AFieldName, const QString& AValue,
        const TCodeValueFinder& ARelateCodeValueFinder);
    // The hint shown while the item is empty.
    QString GetBlankHint(const TSFRowItem* APropRow);
    // The blank hint from the template hint (kept as it is when written in "(" and ")"), else
    // the word of the data type, marked "(必选)" or "|必填" when the field is required.
    static QString ComposeBlankHint(
        QString AHint, bool ATyped, TCodeDataType AType, bool AValueList, bool AAsFile, bool ARequired);

    // ---- validation: the message shown beside a value, empty when it passes. Item forms read
    // other fields through the dictionary's own values, column forms through the finder.
    QString FindAsStrErrMsg(const TSFRowItem* APropRow, const QString& AValue);
    QString FindAsStrErrMsg(const TSFRowItem* ATableRow, const QString& AFieldName, const QString& AValue,
        const TCodeValueFinder& ARelateCodeValueFinder);
    QString FindAsIntErrMsg(const TSFRowItem* APropRow, const QString& AValue);
    QString FindAsIntErrMsg(const TSFRowItem* ATableRow, const QString& AFieldName, const QString& AValue,
        const TCodeValueFinder& ARelateCodeValueFinder);
    static QString FindAsYearErrMsg(const QString& AValue);
    QString FindAsYearErrMsg(const TSFRowItem* APropRow, const QString& AValue);
    QString FindAsYearErrMsg(const TSFRowItem* ATableRow, const QString& AFieldName, const QString& AValue,
        const TCodeValueFinder& ARelateCodeValueFinder);
    QString FindAsFloatErrMsg(const TSFRowItem* APropRow, const QString& AValue);
    QString FindAsFloatErrMsg(const TSFRowItem* ATableRow, const QString& AFieldName, const QString& AValue,
        const TCodeValueFinder& ARelateCodeValueFinder);
    QString FindAsDateErrMsg(const TSFRowItem* APropRow, const QString& AValue);
    QString FindAsDateErrMsg(const TSFRowItem* ATableRow, const QString& AFieldName, const QString& AValue,
        const TCodeValueFinder& ARelateCodeValueFinder);
    QString FindAsDateTimeErrMsg(const TSFRowItem* APropRow, const QString& AValue);
    QString FindAsDateTimeErrMsg(const TSFRowItem* ATableRow, const QString& AFieldName,
        const QString& AValue, const TCodeValueFinder& ARelateCodeValueFinder);
    static QString FindCompareMaxErrMsg(double AValue, double AMax);
    static QString FindCompareMinErrMsg(double AValue, double AMin);
    static QString FindCompareMinMaxErrMsg(double AValue, double AMin, double AMax);
    // An item empty but required or filled with a message, a table with a message.
    bool IsRowError(const TSFRowItem* ARow);

    // ---- normalisation of a value in place; never raises. An unreadable value is cleared, or
    // kept when the field is required so that its message shows.
    void HandleAsStr(const TSFRowItem* APropRow, QString& AValue);
    void HandleAsStr(const TSFRowItem* ATableRow, const QString& AFieldName, QString& AValue,
        const TCodeValueFinder& ARelateCodeValueFinder);
    void HandleAsInt(const TSFRowItem* APropRow, QString& AValue);
    void HandleAsInt(const TSFRowItem* ATableRow, const QString& AFieldName, QString& AValue,
        const TCodeValueFinder& ARelateCodeValueFinder);
    // The hook run on every converted integer; leaves it unchanged.
    void HandleAsInt(const TSFRowItem* APropRow, int& AValue);
    void HandleAsInt(const TSFRowItem* ATableRow, const QString& AFieldName, int& AValue,
        const TCodeValueFinder& ARelateCodeValueFinder);
    void HandleAsFloat(const TSFRowItem* APropRow, QString& AValue);
    void HandleAsFloat(const TSFRowItem* ATableRow, const QString& AFieldName, QString& AValue,
        const TCodeValueFinder& ARelateCodeValueFinder);
    // Rounded half away from zero to "长度" decimals, then up to "最小单位".
    void HandleAsFloat(const TSFRowItem* APropRow, double& AValue);
    void HandleAsFloat(const TSFRowItem* ATableRow, const QString& AFieldName, double& AValue,
        const TCodeValueFinder& ARelateCodeValueFinder);
    void HandleAsYear(const TSFRowItem* APropRow, QString& AValue);
    void HandleAsYear(const TSFRowItem* ATableRow, const QString& AFieldName, QString& AValue,
        const TCodeValueFinder& ARelateCodeValueFinder);
    void HandleAsDate(const TSFRowItem* APropRow, QString& AValue);
    void HandleAsDate(const TSFRowItem* ATableRow, const QString& AFieldName, QString& AValue,
        const TCodeValueFinder& ARelateCodeValueFinder);
    void HandleAsDateTime(const TSFRowItem* APropRow, QString& AValue);
    void HandleAsDateTime(const TSFRowItem* ATableRow, const QString& AFieldName, QString& AValue,
        const TCodeValueFinder& ARelateCodeValueFinder);

private:
    struct TFieldKey {
        const TSFRowItem* Row;
        QString Field;
        bool operator==(const TFieldKey&) const = default;
    };
    struct TFieldKeyHash {
        size_t operator()(const TFieldKey& key) const noexcept;
    };

    void ClearBindings();
    void LoadEnums(const pugi::xml_node& dict);
    void LoadLevel(
        TSFRowItem* parent, const pugi::xml_node& level, const QString& inheritedSerial, QStringList& report);
    void AddChapter(
        TSFRowItem* parent, const pugi::xml_node& node, const QString& inheritedSerial, QStringList& report);
    void AddItem(TSFRowItem* parent, const pugi::xml_node& node, const QString& inheritedSerial);
    void AddTable(
        TSFRowItem* parent, const pugi::xml_node& node, const QString& inheritedSerial, QStringList& report);
    void Bind(TSFRowItem* row, const pugi::xml_node& node, const QString& code);
    TSFRowField* FieldOf(const TSFRowItem* row, const char* name) const;
    // Attribute of the row's element or of the column element.
    bool ItemAttr(const TSFRowItem* row, const char* name, QString& value);
    bool ColAttr(const TSFRowItem* table, const QString& field, const char* name, QString& value);
    bool NodeYes(const pugi::xml_node& node, const char* name) const;
    bool FindAlignmentOf(const pugi::xml_node& node, const char* captionAttr, TAlignment& alignment);
    static bool IntOf(const QString& text, int& value);
    bool RequiredBy(const pugi::xml_node& node, const TCodeValueFinder& finder) const;
    const QStringList* EnumListOf(
        const pugi::xml_node& node, const char* captionAttr, const TCodeValueFinder& finder, bool forShow);

    std::unique_ptr<pugi::xml_document> FXml;
    QHash<QString, QStringList> FEnumDict;
    QHash<QString, QStringList> FEnumDescDict;
    // What loading bound to a dictionary row: its template element and, read once so that
    // walks over many rows read no XML, its code, default value and required rule.
    struct TRowBinding {
        pugi::xml_node Node;
        QString Code;
        QString DefValue;
        bool HasDefValue = false;
        bool Required = false;
        pugi::xml_node RequiredExclusion;
    };
    const TRowBinding* FindBinding(const TSFRowItem* ARow) const;
    std::unordered_map<const TSFRowItem*, TRowBinding> FRowNodeDict;
    // The last binding asked for: the checks of one row ask for it several times in a row.
    mutable const TSFRowItem* FLastBoundRow = nullptr;
    mutable const TRowBinding* FLastBinding = nullptr;
    QHash<QString, pugi::xml_node> FEnumNodeDict;
    std::unordered_map<TFieldKey, pugi::xml_node, TFieldKeyHash> FFieldNodeDict;
    QHash<QString, TSFRowItem*> FCodeDict;
};
