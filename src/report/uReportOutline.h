// The outline of a prepared report: its headings with their pages, built from the prepared pages,
// offered as the "目录" dataset to table-of-contents pages, as a path dictionary to navigation
// and, page by page, as the bookmarks of an exported PDF file.
#pragma once

#include "uReportEngine.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

// One heading of the outline tree: its text, the 0-based index of its prepared page and its top
// on that page in units.
class TReportOutlineNode {
public:
    QString Text;
    int Page = 0;
    double Top = 0;

    TReportOutlineNode* Parent() const { return FParent; }
    int ChildCount() const { return int(FChildren.size()); }
    TReportOutlineNode* Child(int AIndex) const { return FChildren[size_t(AIndex)].get(); }
    // The sibling after this one; null for the last child or the root.
    TReportOutlineNode* NextSibling() const;
    // Ancestors below the root: 0 for a top-level heading.
    int Depth() const;

private:
    friend class TReportOutline;
    TReportOutlineNode* FParent = nullptr;
    int FIndex = 0; // position among the parent's children
    std::vector<std::unique_ptr<TReportOutlineNode>> FChildren;
};

// The outline tree with a cursor: AddItem adds a child of the current item and makes it current.
class TReportOutline {
public:
    TReportOutline();
    TReportOutline(const TReportOutline&) = delete;
    TReportOutline& operator=(const TReportOutline&) = delete;

    // The element "outline" that holds the top-level headings; it has no text of its own.
    TReportOutlineNode* Root() const { return FRoot.get(); }
    // Removes every heading and goes to the root.
    void Clear();
    void LevelRoot() { FCur = FRoot.get(); }
    // To the parent of the current item; stays at the root.
    void LevelUp();
    TReportOutlineNode* AddItem(const QString& AText, double ATop);
    TReportOutlineNode* CurItem() const { return FCur; }
    // Number of headings under the root, at every depth.
    int Count() const;

private:
    std::unique_ptr<TReportOutlineNode> FRoot;
    TReportOutlineNode* FCur;
};

// One row of the outline list: chapter number ("1", "1.2", "3.1.4"), level, heading and the
// 1-based number of its prepared page.
struct TOutlineItem {
    QString FZjNo;
    int FLevel = 0;
    QString FZjName;
    int FPageNo = 0;

    TOutlineItem() = default;
    TOutlineItem(const QString& AZjNo, int ALevel, const QString& AZjName, int APageNo)
        : FZjNo(AZjNo)
        , FLevel(ALevel)
        , FZjName(AZjName)
        , FPageNo(APageNo)
    {
    }
    bool operator==(const TOutlineItem&) const = default;
};

// The outline list as a report dataset, named "目录" by the preview: fields ZjNo, Level, ZjName,
// PageNo. The list belongs to the caller and may change between preparations.
class TOutlineDataSet : public TReportDataSet {
public:
    explicit TOutlineDataSet(const std::vector<TOutlineItem>* AItems);

    void First() override { FIndex = 0; }
    void Next() override { ++FIndex; }
    void Prior() override { --FIndex; }
    bool Eof() override;
    int RecordCount() override;
    int FieldsCount() override { return 4; }
    void GetFieldList(QStringList& AList) override;
    // Null for an unknown field or when no record is current.
    TSVariant GetValue(const QString& AFieldName) override;
    int GetDisplayWidth(const QString& AFieldName) override;
    TReportFieldType GetFieldType(const QString& AFieldName) override;

private:
    const std::vector<TOutlineItem>* FItems;
    int FIndex = 0;
};

// The user name of the outline dataset.
inline const QString OutlineDataSetName = QStringLiteral("目录");

// Rebuilds `AOutline` from the prepared pages of `AReport`. With `ADataSet`, pages whose template
// page lists that dataset on its first master band are table-of-contents pages: they are counted
// in `ATocPages` and not scanned. With `AItems`, the outline list is rebuilt; with `APaths`, the
// dictionary from heading path ("第一章\一、概况") to 0-based page index.
void BuildReportOutline(TReport& AReport, const TPreparedReport& APrepared, TReportOutline& AOutline,
    TOutlineDataSet* ADataSet, int& ATocPages, std::vector<TOutlineItem>* AItems,
    QHash<QString, int>* APaths);
// The same without table-of-contents pages, as exports use it.
void BuildOutline(TReport& AReport, const TPreparedReport& APrepared, TReportOutline& AOutline,
    QHash<QString, int>& APaths, std::vector<TOutlineItem>& AItems);

// A heading's text is at most this long; a memo taller than this part of the paper is no heading.
constexpr int OutlineMaxHeadingLength = 100;
constexpr double OutlineMaxHeadingPaperPart = 1.0 / 3;

// What page navigation needs of a preview: its prepared pages and its current page (1-based).
class IReportPreview {
public:
    virtual ~IReportPreview() = default;
    virtual const TPreparedReport* PreviewPages() const = 0;
    virtual int PageNo() const = 0;
    virtual void SetPageNo(int APageNo) = 0;
};

// The template name of the preview's current page; empty when PageNo is out of range.
QString GetPreviewPageName(const IReportPreview& APreview);
// Moves the preview to the first page whose name equals `AName` exactly; false when none does.
bool LocatePreviewPage(IReportPreview& APreview, const QString& AName);

// The bookmarks an export writes: a tree kept as a list in writing order.
struct TPdfBookmark {
    QString Title;
    int PageIndex = 0; // 0-based exported page the bookmark points at (top of the page)
    int Parent = -1; // index of the parent entry; -1 under the root
    int Level = 0; // 0 under the root
};

struct TPdfBookmarks {
    bool OutlinesOn = false; // set by the first bookmark
    std::vector<TPdfBookmark> Entries;
};

// Writes the bookmarks due at one exported page: every heading from `FRptItem` on whose page is
// not beyond `FPageIndex`, in outline order. The caller keeps FRptItem and FPdfEntry for the
// next page; FRptItem is null once the outline is done.
class TSyncPDFOutlineHandler {
public:
    static constexpr int NoEntry = -2; // nothing written yet
    static constexpr int RootEntry = -1; // the outline root is the current entry

    TSyncPDFOutlineHandler(const TReportOutline& AOutline, const TReportOutlineNode* ARptItem, int APdfEntry,
        int APageIndex, TPdfBookmarks& APdfDocument);
    void Execute();

    const TReportOutline& FOutline;
    const TReportOutlineNode* FRptItem;
    int FPdfEntry;
    int FPageIndex;
    TPdfBookmarks& FPdfDocument;

private:
    int ParentOf(int AEntry) const;
};

// The bookmarks of a whole export: the handler run at every page from the first top-level heading.
TPdfBookmarks CollectPdfBookmarks(const TReportOutline& AOutline, int APageCount);
