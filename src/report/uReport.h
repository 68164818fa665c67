// The report template model of our own report layer: a report of pages, pages of bands,
// bands of views, with names unique over the report, plus what a report carries at run time:
// its ordered variables, its datasets and its own script context of the expression engine.
#pragma once

#include "uSVariant.h"
#include "uScriptExpr.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Geometry is held in units of 1/96 inch; paper sizes and margins in millimetres.
constexpr double ReportUnitsPerMM = 3.77953;

// A number as the template file stores it: the general number format, with 17 significant
// digits only where 15 would not read back to the same double.
QString ReportNumberText(double AValue);

// ---- datasets

// How a report formats a field: numbers right-aligned and summable, everything else as text.
enum TReportFieldType { fftNumeric, fftString };

// The one dataset contract of the report layer: a cursor over records and the fields of the
// current record. A report never owns its datasets.
class TReportDataSet {
public:
    virtual ~TReportDataSet() = default;

    // The name bands, memos and expressions use for the dataset.
    QString UserName() const { return FUserName; }
    void SetUserName(const QString& AName) { FUserName = AName; }

    virtual void First() = 0;
    virtual void Next() = 0;
    virtual void Prior() = 0;
    virtual bool Eof() = 0;
    virtual int RecordCount() = 0;
    virtual int FieldsCount() = 0;
    // Replaces `AList` by the field names in their order.
    virtual void GetFieldList(QStringList& AList) = 0;
    // The field of the current record; Null when there is none.
    virtual TSVariant GetValue(const QString& AFieldName) = 0;
    virtual TSVariant GetOrigValue(const QString& AFieldName) { return GetValue(AFieldName); }
    virtual QString GetDisplayText(const QString& AFieldName);
    virtual int GetDisplayWidth(const QString& AFieldName) = 0;
    virtual TReportFieldType GetFieldType(const QString& AFieldName) = 0;

    // True when `AFieldName` is one of the fields, ignoring case.
    bool HasField(const QString& AFieldName);

private:
    QString FUserName;
};

// ---- template objects

class TReport;
class TReportPage;
class IPageSet;

// What a loaded element held that this version does not know: written back unchanged.
struct TReportExtras {
    QList<std::pair<QString, QString>> Attributes; // in document order
    std::vector<std::string> Elements; // each unknown child element as UTF-8 XML text
    bool operator==(const TReportExtras&) const = default;
};

// Visits the stored properties of an object in their fixed order: reading, writing, copying and
// comparing all go through this one list. Numbers carry their accepted range.
class TReportPropVisitor {
public:
    virtual ~TReportPropVisitor() = default;
    virtual void Text(const char* AName, QString& AValue) = 0;
    virtual void Number(const char* AName, double& AValue, double AMin, double AMax) = 0;
    virtual void Integer(const char* AName, int& AValue, int AMin, int AMax) = 0;
    virtual void Boolean(const char* AName, bool& AValue) = 0;
    // One of `ANames` by position.
    virtual void Choice(const char* AName, int& AValue, const QStringList& ANames) = 0;
    virtual void Bytes(const char* AName, QByteArray& AValue) = 0;
};

class TReportComponent {
public:
    virtual ~TReportComponent();
    TReportComponent(const TReportComponent&) = delete;
    TReportComponent& operator=(const TReportComponent&) = delete;

    // The class name, which is also the XML element name.
    virtual QString ClassName() const = 0;
    // Visits every stored property except the name.
    virtual void VisitProps(TReportPropVisitor& AVisitor) = 0;
    // Whether an object of that class may be a child of this one.
    virtual bool AcceptsChild(const TReportComponent& AChild) const = 0;

    const QString& Name() const { return FName; }
    TReportComponent* Parent() const { return FParent; }
    TReport* Report() const { return FReport; }
    int ChildCount() const { return int(FChildren.size()); }
    TReportComponent* Child(int AIndex) const { return FChildren[size_t(AIndex)].get(); }
    int IndexOf(const TReportComponent* AChild) const;

    TReportExtras& Extras() { return FExtras; }
    const TReportExtras& Extras() const { return FExtras; }

    // The properties as (name, text) pairs in their fixed order, the name first.
    QList<std::pair<QString, QString>> PropList();

protected:
    TReportComponent() = default;

private:
    friend class TReport;
    QString FName;
    TReportComponent* FParent = nullptr;
    TReport* FReport = nullptr;
    std::vector<std::unique_ptr<TReportComponent>> FChildren;
    TReportExtras FExtras;
};

// Geometry shared by bands and views, in units.
class TReportRectComponent : public TReportComponent {
public:
    double Left = 0, Top = 0, Width = 0, Height = 0;
    int Tag = 0;

protected:
    void VisitGeometry(TReportPropVisitor& AVisitor);
};

enum TReportOrientation { roPortrait, roLandscape };

class TReportPage : public TReportComponent {
public:
    double PaperWidth = 210, PaperHeight = 297; // mm
    int Orientation = roPortrait;
    double LeftMargin = 10, TopMargin = 10, RightMargin = 10, BottomMargin = 10; // mm
    int Tag = 0;
    QString OutlineText;
    QString BackgroundColor; // "#rrggbb", empty for none
    QByteArray BackgroundPicture; // encoded picture bytes, empty for none

    QString ClassName() const override;
    void VisitProps(TReportPropVisitor& AVisitor) override;
    bool AcceptsChild(const TReportComponent& AChild) const override;
};

enum TReportBandKind {
    bkReportTitle,
    bkPageHeader,
    bkMasterData,
    bkDetailData,
    bkFooter,
    bkPageFooter,
};

class TReportBand : public TReportRectComponent {
public:
    int Kind = bkMasterData;
    QString DataSetName; // empty: the band prints RowCount times
    int RowCount = 1;
    bool Stretched = false;
    bool AllowSplit = false;
    QString OutlineText;

    QString ClassName() const override;
    void VisitProps(TReportPropVisitor& AVisitor) override;
    bool AcceptsChild(const TReportComponent& AChild) const override;
};

// Base of everything that sits on a band.
class TReportView : public TReportRectComponent {
public:
    bool AcceptsChild(const TReportComponent&) const override { return false; }
};

enum TReportHAlign { haLeft, haCenter, haRight, haJustify };
enum TReportVAlign { vaTop, vaCenter, vaBottom };

// A text with expressions between its delimiters, or one dataset field.
class TReportMemoView : public TReportView {
public:
    QString Text;
    QString ExprDelimiters = QStringLiteral("[,]");
    QString DataSetName, DataField;
    QString FontName = QStringLiteral("宋体");
    double FontSize = 10.5; // points
    bool FontBold = false;
    int HAlign = haLeft;
    int VAlign = vaTop;
    bool WordWrap = true;
    // Float pattern ("0.00", "#,##0.00") for the numbers the memo prints: values of its
    // expressions and numeric texts of its data field. Empty prints numbers as they come.
    QString DisplayFormat;

    QString ClassName() const override;
    void VisitProps(TReportPropVisitor& AVisitor) override;
};

class TReportCheckBoxView : public TReportView {
public:
    bool Checked = false;
    QString Expression; // when set, decides Checked at printing
    QString DataSetName, DataField;
    QString TagStr; // the item code the box shows, for editing from the preview

    QString ClassName() const override;
    void VisitProps(TReportPropVisitor& AVisitor) override;
};

class TReportPictureView : public TReportView {
public:
    QByteArray PictureData; // encoded picture bytes (PNG, JPEG...)
    bool KeepAspectRatio = true;
    bool Center = true;

    QString ClassName() const override;
    void VisitProps(TReportPropVisitor& AVisitor) override;
};

// Formatted text with expressions between its delimiters, or one dataset field.
class TReportRichView : public TReportView {
public:
    QString RichText; // rich text as RTF, or as HTML
    QString ExprDelimiters = QStringLiteral("[,]");
    QString DataSetName, DataField;

    QString ClassName() const override;
    void VisitProps(TReportPropVisitor& AVisitor) override;
};

class TReportLineView : public TReportView {
public:
    bool Diagonal = false;
    double LineWidth = 1; // units
    QString Color = QStringLiteral("#000000");

    QString ClassName() const override;
    void VisitProps(TReportPropVisitor& AVisitor) override;
};

// View classes by name: the built-in ones and those other modules add. Names compare exactly.
using TReportViewFactory = std::function<std::unique_ptr<TReportView>()>;
void RegisterReportViewClass(const QString& AClassName, TReportViewFactory AFactory);
// A new view of that class; null for a class nobody registered.
std::unique_ptr<TReportView> CreateReportView(const QString& AClassName);

// The registered view class names, built-in ones included, in name order.
QStringList ReportViewClassNames();

// Sets the named properties (not the name) from their stored texts. A text that does not read
// or lies outside its range changes nothing and is answered as the reason; empty on success.
QString SetReportProps(TReportComponent& AObject, const QList<std::pair<QString, QString>>& AProps);
// `ATarget` takes every stored property of `ASource` (of the same class) except the name.
void AssignReportProps(TReportComponent& ATarget, TReportComponent& ASource);

// ---- the report

struct TReportVariable {
    QString Name;
    std::optional<TSVariant> Value; // absent: declared without a value
    bool operator==(const TReportVariable&) const = default;
};

// A function of the template written as one expression over its parameters.
struct TReportFunction {
    QString Name;
    QStringList Params;
    QString Expr;
    bool operator==(const TReportFunction&) const = default;
};

class TReport {
public:
    TReport();
    ~TReport();
    TReport(const TReport&) = delete;
    TReport& operator=(const TReport&) = delete;

    QString Title;

    // ---- pages and objects
    int PageCount() const { return FRoot.ChildCount(); }
    TReportPage* Page(int AIndex) const;
    // A new page at the end, named uniquely from "Page".
    TReportPage* AddPage();
    // A new band or view under `AParent`, named uniquely from its class name. Raises Exception
    // when `AParent` does not take that class or the class is unknown.
    TReportBand* AddBand(TReportPage* APage, TReportBandKind AKind);
    TReportView* AddView(TReportBand* ABand, const QString& AClassName);
    // Moves a page to the position `AToIndex` (clamped to the page range).
    void MovePage(TReportPage* APage, int AToIndex);
    // Removes the page and everything on it.
    void FreePage(TReportPage* APage);
    // Removes the object (a page, band or view) and everything on it.
    void FreeObject(TReportComponent* AObject);
    // Moves the object to the end of `ANewParent`'s children, keeping its name. Raises Exception
    // when the new parent does not take it.
    void MoveObject(TReportComponent* AObject, TReportComponent* ANewParent);
    // Removes everything: pages, variables, functions, title and extras.
    void Clear();
    // A deep copy of `ASource` (from any report, this one included) appended here; every name
    // taken in this report is replaced by a unique name from its stem. Answers the copy.
    TReportPage* CopyPage(const TReportPage& ASource);

    // The object of that name, ignoring case; null when there is none.
    TReportComponent* FindObject(const QString& AName) const;
    // `AStem` followed by the smallest number from 1 that no object's name holds ("Memo3").
    QString UniqueName(const QString& AStem) const;
    // Raises Exception for an empty name or one another object holds.
    void Rename(TReportComponent* AObject, const QString& ANewName);
    // Every object, depth first in page order.
    std::vector<TReportComponent*> AllObjects() const;

    // ---- variables, kept in the order added
    std::vector<TReportVariable>& Variables() { return FVariables; }
    const TReportVariable* FindVariable(const QString& AName) const;
    // Sets the first variable of that name or appends one.
    void SetVariable(const QString& AName, std::optional<TSVariant> AValue);
    // Appends even when the name exists; the first one of a name answers lookups.
    void AddVariable(const QString& AName, std::optional<TSVariant> AValue);

    // ---- functions of the template
    const std::vector<TReportFunction>& Functions() const { return FFunctions; }
    // Adds or replaces (by name, ignoring case) a function and registers it on the script
    // context. Raises EScriptError for a name or parameter that is no identifier.
    void SetFunction(const TReportFunction& AFunction);
    void ClearFunctions();

    // ---- datasets (not owned)
    void AddDataSet(TReportDataSet* ADataSet, bool AEnabled = true);
    void RemoveDataSet(TReportDataSet* ADataSet);
    void SetDataSetEnabled(TReportDataSet* ADataSet, bool AEnabled);
    // The enabled datasets in the order added.
    std::vector<TReportDataSet*> DataSets() const;
    // The enabled dataset of that user name, ignoring case; null when there is none.
    TReportDataSet* FindDataSet(const QString& AUserName) const;
    // Appends an entry to Errors() for each band that names no enabled dataset; answers how many.
    int CheckDataSets();

    // ---- running
    TScriptContext& Script() { return *FScript; }
    // Messages of loading and running, as the script context keeps them.
    QStringList& Errors() { return FScript->Errors(); }
    bool Terminated = false;
    bool Silent = false;
    // The page set of a PDF file key, for PDF page views; null when the key is unknown.
    std::function<std::shared_ptr<IPageSet>(const QString& AKey)> OnFindPageSet;

    // Unknown attributes and elements of the top element.
    TReportExtras& Extras() { return FRoot.Extras(); }

    // Appends `AObject` under `AParent` (null: as a page) with `AName` as given, for readers
    // that settle unique names themselves. Raises Exception when the parent does not take it.
    TReportComponent* AddLoaded(
        TReportComponent* AParent, std::unique_ptr<TReportComponent> AObject, const QString& AName);

    // Moves the whole content (title, pages, variables, functions, extras) of `AOther` here;
    // datasets, the script context and the flags stay.
    void TakeContent(TReport& AOther);

private:
    class TRootComponent : public TReportComponent {
    public:
        QString ClassName() const override;
        void VisitProps(TReportPropVisitor&) override { }
        bool AcceptsChild(const TReportComponent& AChild) const override;
    };

    TReportComponent* Insert(
        TReportComponent* AParent, std::unique_ptr<TReportComponent> AChild, const QString& AName);
    void Adopt(TReportComponent* AObject, TReportComponent* AParent);
    std::unique_ptr<TReportComponent> CloneTree(TReportComponent& ASource);
    void RegisterFunction(const QString& AName);
    bool ResolveVariable(const QString& AName, TSVariant& AValue) const;
    bool ResolveDataField(const QString& ADataSet, const QString& AField, TSVariant& AValue) const;

    TRootComponent FRoot;
    std::vector<TReportVariable> FVariables;
    std::vector<TReportFunction> FFunctions;
    QStringList FRegisteredFunctions;
    std::vector<std::pair<TReportDataSet*, bool>> FDataSets;
    std::unique_ptr<TScriptContext> FScript;
};

// `AName` when it is not blank and not in `ATakenLower` (names in lower case); otherwise its
// stem (trailing digits removed, `AFallbackStem` when nothing is left) numbered from 1.
QString FreeReportName(const QSet<QString>& ATakenLower, const QString& AName, const QString& AFallbackStem);

// A new object of a class the format knows ("Page", "Band" or a registered view class);
// null for any other name.
std::unique_ptr<TReportComponent> CreateReportComponent(const QString& AClassName);
