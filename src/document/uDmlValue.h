// The value file of a technical-bid document (the ".kjsb" project file): values of the data
// items, records of the data tables, expressions, bookmarks, record errors, embedded and PDF
// files and the version history, kept by item and column code in one object database.
#pragma once

#include "uSFDataSet.h"

#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

// The kind of document, stored as a byte in the root row.
enum TValueFileKind : uint8_t {
    vfkZb, // tender (招标)
    vfkTb, // bid (投标)
    vfkZgYs, // prequalification (资格预审)
    vfkZgYsSq, // prequalification application (资格预审申请)
    vfkZbWithZgYs, // tender with prequalification
};
constexpr int ValueFileKindCount = 5;
using TValueFileKindTexts = std::array<const char16_t*, ValueFileKindCount>;

// Display name of the kind; names the dictionary template "Jsb/NewFile/<name>.xml".
extern const TValueFileKindTexts ValueFileKindNames;
// Names the export template "Jsb/NewFile/导出<name>数据模板.xml" and the preview templates.
extern const TValueFileKindTexts ValueFileKindTemplateNames;
// Default export file names: the code + ".XML" / ".PDF"; the document extension ".<code>DOC".
extern const TValueFileKindTexts ValueFileKindCodes;
// Item codes of the project name and of the two parts of the project code.
extern const TValueFileKindTexts ProjectNameCodes;
extern const TValueFileKindTexts ProjectCodeHeadCodes;
extern const TValueFileKindTexts ProjectCodeTailCodes;

// The dictionary template and the export template of a kind below the program folder.
QString DictTemplateFileName(const QString& programFolder, TValueFileKind kind);
QString ExportTemplateFileName(const QString& programFolder, TValueFileKind kind);

// One value file. Every operation works on the open dataset `sd` and answers rows as plain
// pointers valid while it is open. Find... operations create nothing and answer null or an
// empty text; Get.../Set... operations create missing holders and rows and raise the
// dataset's errors ("当前只读状态，不能编辑!", "Dataset not active!") when it cannot be
// written.
class TDmlValue {
public:
    TDmlValue();
    ~TDmlValue();
    TDmlValue(const TDmlValue&) = delete;
    TDmlValue& operator=(const TDmlValue&) = delete;

    // ---- the dataset and its published classes and fields
    TSFDataSet sd {QStringLiteral("sd")};
    TSFClass* sd_Root = nullptr;
    TSFRowField* sd_Root_DataProps = nullptr;
    TSFRowField* sd_Root_DataTables = nullptr;
    TSFRowField* sd_Root_Kind = nullptr;
    TSFRowField* sd_Root_RecentCode = nullptr;
    TSFRowField* sd_Root_RecentPath = nullptr;
    TSFRowField* sd_Root_Bookmarks = nullptr;
    TSFRowField* sd_Root_DataTableErrs = nullptr;
    TSFRowField* sd_Root_PDFFiles = nullptr;
    TSFRowField* sd_Root_LastEditVersion = nullptr;
    TSFRowField* sd_Root_HisVersions = nullptr;
    TSFRowField* sd_Root_LastEditTime = nullptr;
    TSFClass* sd_DataTable = nullptr;
    TSFRowField* sd_DataTable_Code = nullptr;
    TSFClass* sd_StrProp = nullptr;
    TSFRowField* sd_StrProp_Code = nullptr;
    TSFRowField* sd_StrProp_Value = nullptr;
    TSFRowField* sd_StrProp_AutoInputed = nullptr;
    TSFRowField* sd_StrProp_Expr = nullptr;
    TSFClass* sd_IntProp = nullptr;
    TSFRowField* sd_IntProp_Code = nullptr;
    TSFRowField* sd_IntProp_Value = nullptr;
    TSFRowField* sd_IntProp_AutoInputed = nullptr;
    TSFRowField* sd_IntProp_Expr = nullptr;
    TSFClass* sd_FloatProp = nullptr;
    TSFRowField* sd_FloatProp_Code = nullptr;
    TSFRowField* sd_FloatProp_Value = nullptr;
    TSFRowField* sd_FloatProp_AutoInputed = nullptr;
    TSFRowField* sd_FloatProp_Expr = nullptr;
    TSFClass* sd_BlobProp = nullptr;
    TSFRowField* sd_BlobProp_Code = nullptr;
    TSFRowField* sd_BlobProp_Value = nullptr;
    TSFRowField* sd_BlobProp_AutoInputed = nullptr;
    TSFRowField* sd_BlobProp_Expr = nullptr;
    TSFClass* sd_DataRow = nullptr;
    TSFClass* sd_DataPropsRoot = nullptr;
    TSFClass* sd_DataTableRoot = nullptr;
    TSFClass* sd_Bookmark = nullptr;
    TSFRowField* sd_Bookmark_Index = nullptr;
    TSFRowField* sd_Bookmark_Code = nullptr;
    TSFRowField* sd_Bookmark_Path = nullptr;
    TSFClass* sd_Bookmarks = nullptr;
    TSFClass* sd_DataExpr = nullptr;
    TSFRowField* sd_DataExpr_Value = nullptr;
    TSFClass* sd_ExprVar = nullptr;
    TSFRowField* sd_ExprVar_Name = nullptr;
    TSFClass* sd_DataTableErr = nullptr;
    TSFRowField* sd_DataTableErr_Code = nullptr;
    TSFRowField* sd_DataTableErr_ErrMsg = nullptr;
    TSFClass* sd_PDFFile = nullptr;
    TSFRowField* sd_PDFFile_FileKey = nullptr;
    TSFRowField* sd_PDFFile_FilePath = nullptr;
    TSFClass* sd_PDFFiles = nullptr;
    TSFClass* sd_FileVersion = nullptr;
    TSFRowField* sd_FileVersion_OrigValue = nullptr;
    TSFRowField* sd_FileVersion_NewValue = nullptr;
    TSFRowField* sd_FileVersion_SaveDateTime = nullptr;

    // The clock of SetCurrAppVersion (local time); tests may replace it.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    // ---- the file
    // Opens the dataset empty with the smallest field hash, adds the Root row and sets Kind.
    void OpenAsNew(TValueFileKind AFileKind);
    TValueFileKind FileKind();
    TSFRowItem* Root() const { return sd.SFRoot(); }

    // ---- item values (ACodeField: the Code field of StrProp, IntProp, FloatProp or BlobProp)
    TSFRowItem* FindPropRow(TSFRowField* ACodeField, const QString& ACode);
    TSFRowItem* GetPropRow(TSFRowField* ACodeField, const QString& ACode);
    void DeletePropRow(TSFRowField* ACodeField, const QString& ACode);
    // While one is alive, FindPropRow answers from an index of the item value rows, built at
    // the first call for each code field, instead of walking the rows on every call: for
    // walks that read many items' values (the error jumps) and change no value rows meanwhile.
    // Rows added or deleted through this class drop the index, a changed row count of the
    // holder rebuilds it, and a found row whose code no longer matches is looked up again.
    class TPropLookupScope {
    public:
        explicit TPropLookupScope(TDmlValue* AValueFile);
        ~TPropLookupScope();
        TPropLookupScope(const TPropLookupScope&) = delete;
        TPropLookupScope& operator=(const TPropLookupScope&) = delete;

    private:
        TDmlValue* FValueFile;
    };
    // Code of a value row or a DataTable row; empty for other classes.
    QString GetCode(TSFRowItem* AValueRow);
    QString GetRowCode(TSFRowItem* AColRow) { return GetCode(AColRow); }
    // Value text of a value row (a BlobProp's blob read as ANSI text); empty for others.
    QString GetValue(TSFRowItem* AValueRow);
    // Writes the value when it differs; false when nothing was written or for other classes.
    // A text longer than a short value field holds raises "字符数量超出%d个" and writes nothing.
    bool PostValue(TSFRowItem* AValueRow, const QString& AValue);
    // Sets the value and clears AutoInputed; true when anything changed.
    bool SetCellFieldValue(TSFRowItem* AColRow, const QString& AValue);
    // The first value child of a record row whose code equals AFieldName ignoring case.
    TSFRowItem* FindFieldRow(TSFRowItem* AValueRow, const QString& AFieldName);

    // ---- expressions behind values
    TSFRowItem* FindExprRow(TSFRowItem* ARow);
    TSFRowItem* GetExprRow(TSFRowItem* ARow);
    QString GetRowExpr(TSFRowItem* ARow);
    void GetExprVarNames(TSFRowItem* ARow, QStringList& AVarNames);
    void SetExprAndVarNames(TSFRowItem* ARow, const QString& AExpr, const QStringList& AVarNames);

    // ---- tables (table codes compare exactly)
    TSFRowItem* FindTableRow(const QString& ACode);
    TSFRowItem* GetTableRow(const QString& ACode);
    void DeleteTableRecords(const QString& ACode);
    void DeleteTableRow(const QString& ACode);
    QString FindTableRecordErr(const QString& ACode);
    void SetTableRecordErr(const QString& ACode, const QString& AErrMsg);

    // ---- bookmarks (path and code compare exactly)
    TSFRowItem* FindBookmarkRow(const QString& APath, const QString& ACode);
    TSFRowItem* FindBookmarkRow(int ABookmarkIndex);
    bool IsMatchedBookmarkRow(int ABookmarkIndex, const QString& APath, const QString& ACode);
    // Keeps at most one bookmark per location: a bookmark elsewhere at that location goes.
    void SetBookmarkRow(int ABookmarkIndex, const QString& APath, const QString& ACode);

    // ---- files attached to table cells
    TSFRowItem* FindAsFileDataRow(TSFRowItem* AValueRow);
    TSFRowItem* FindAsFileNameRow(TSFRowItem* AValueRow);
    TSFRowItem* GetAsFileDataRow(TSFRowItem* AValueRow);
    TSFRowItem* GetAsFileNameRow(TSFRowItem* AValueRow);
    QString FindAsFileName(TSFRowItem* AValueRow);

    // ---- embedded files (BlobProp rows in DataProps)
    // Stores the whole stream (from its start when it can seek) under the code.
    void SaveFileData(const QString& ACode, QIODevice& AFileData);
    // Reads the file first; a file that cannot be read raises "无法打开文件：<path>" and
    // nothing is stored.
    void SaveFileData(const QString& ACode, const QString& AFilePath);
    // A new buffer holding the file, positioned at 0; null when there is no such row.
    std::unique_ptr<QBuffer> ReadFileData(const QString& ACode);
    // Appends the file to the stream; answers the bytes added (0 when there is no such row).
    int64_t ReadFileData(const QString& ACode, QIODevice& AFileData);
    bool HasFileData(const QString& ACode);
    bool HasFileData(const QStringList& ACodes);

    // ---- PDF files
    TSFRowItem* FindPDFFiles();
    TSFRowItem* GetPDFFiles();
    void SaveAsPDFFile(const QString& ACode, const QString& AFilePath);
    void SaveAsPDFFile(const QString& ACode, const QString& AFilePath, QIODevice& AStream);
    // Removes the PDFFile row of that key and its content; nothing without a PDFFile row.
    void DeletePdfFile(const QString& ACode);

    // ---- bill-of-quantities file names
    QString FindTBQDFileName();
    QString FindZBQDFileName();
    void SetTBQDFileName(const QString& AFileName);
    void SetZBQDFileName(const QString& AFileName);

    // ---- versions: called before each plain save with the program's version text
    void SetCurrAppVersion(const QString& AVersion);

private:
    bool IsValueRow(const TSFRowItem* row) const;
    TSFRowField* CodeFieldOf(const TSFRowItem* row) const;
    TSFRowField* ValueFieldOf(const TSFRowItem* row) const;
    TSFRowField* AutoInputedFieldOf(const TSFRowItem* row) const;
    TSFRowField* ExprFieldOf(const TSFRowItem* row) const;
    // Raises the dataset's error unless rows can be created and written.
    void CheckWritable() const;
    // The root's sub-row of `holderField`: created when `create`, else null when missing.
    TSFRowItem* Holder(TSFRowField* holderField, bool create);
    // The first child of `parent` of the field's class whose field text equals `text`.
    static TSFRowItem* ChildByText(
        TSFRowItem* parent, TSFRowField* field, const QString& text, bool ignoreCase);
    // Appends a child of the field's class with the field set to `text`.
    static TSFRowItem* AddChildWithText(TSFRowItem* parent, TSFRowField* field, const QString& text);
    TSFRowItem* FindCellFileRow(TSFRowItem* valueRow, TSFRowField* codeField, const QString& code);
    TSFRowItem* GetCellFileRow(TSFRowItem* valueRow, TSFRowField* codeField, const QString& code);
    void RecordPdfFile(const QString& ACode, const QString& AFilePath);
    void CheckValueLength(TSFRowField* field, const QString& value) const;

    // The item value rows of one code field by case-folded code (the first row of each code),
    // as the holder held them when the index was built.
    struct TPropRowIndex {
        TSFRowItem* Holder = nullptr;
        int Count = 0;
        QHash<QString, TSFRowItem*> Rows;
    };
    // Open lookup scopes; the index is kept only while one is.
    int FPropLookupDepth = 0;
    QHash<const TSFRowField*, TPropRowIndex> FPropRowIndex;
    // The item value row of `code` below `holder`: from the index inside a lookup scope.
    TSFRowItem* PropRowIn(TSFRowItem* holder, TSFRowField* codeField, const QString& code);
    TSFRowItem* IndexedPropRow(TSFRowItem* holder, TSFRowField* codeField, const QString& code);
};
