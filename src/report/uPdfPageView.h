// The PDF page view of report templates ("PDFPageView"): one page of a document's PDF file per
// band record, picked by the record's line number through an optional list of visible pages.
#pragma once

#include "uPageSet.h"
#include "uReport.h"

#include <QList>

struct TPreparedObject;

class IPageSetView {
public:
    virtual ~IPageSetView() = default;
    virtual std::shared_ptr<IPageSet> GetPageSet() const = 0;
    virtual void SetPageSet(std::shared_ptr<IPageSet> APageSet) = 0;
    virtual QString GetPDFFile() const = 0;
    // Sets the file key without looking anything up.
    virtual void AssignPDFFile(const QString& AKey) = 0;
};

class TPDFPageView : public TReportView, public IPageSetView {
public:
    TPDFPageView();

    QString PDFFile; // key of the PDF file whose page set is shown
    QString EmptyHint = QStringLiteral("(请插入PDF文件)");
    QByteArray EmptyPicture;
    bool ShowLogoOnEmpty = true;
    bool AutoRotate = true;
    int PageNo = 0; // the 1-based page drawn for the current record; 0 draws none
    QString TagStr;
    QString DataSetName, DataField;

    QString ClassName() const override;
    void VisitProps(TReportPropVisitor& AVisitor) override;

    std::shared_ptr<IPageSet> GetPageSet() const override;
    void SetPageSet(std::shared_ptr<IPageSet> APageSet) override { FPageSet = std::move(APageSet); }
    QString GetPDFFile() const override { return PDFFile; }
    void AssignPDFFile(const QString& AKey) override { PDFFile = AKey; }
    // Sets the key and, when it is new and not empty, looks its page set up in the report.
    void SetPDFFile(const QString& AKey);

    QString VisiblePageList() const { return FVisiblePageList; }
    void SetVisiblePageList(const QString& AText);
    void SetVisiblePages(const QList<int>& APages);
    QList<int> GetVisiblePages() const { return FVisiblePages; }
    void ShowAllPages() { SetVisiblePages({}); }
    int PageCount() const;

    // Picks the page for the record whose line number is `ALine` and stores it in PageNo.
    void GetData(const TSVariant& ALine);

private:
    std::shared_ptr<IPageSet> FPageSet;
    QString FVisiblePageList;
    QList<int> FVisiblePages;
};

// Page numbers of a visible-page list: "3,1-2,2,5~4" gives 3, 1, 2 (ranges by "-" or "~",
// reversed ranges and non-numbers dropped, repeats kept once).
QList<int> ParseVisiblePageList(const QString& AText);

// Why page `APageNo` of the set is not drawn, naming the PDF file (without its folder) for a
// PDF's set; empty when nothing is known against it.
QString PageFaultText(IPageSet& APageSet, int APageNo);

// What a page shows while it is being drawn (see TAsyncPageDrawing).
inline const QString PageBeingDrawnText = QStringLiteral("正在绘制…");

// Draws a prepared page-set object: its page, or the empty state (picture, logo, hint), or that
// the page is being drawn, or the reason in red; the frame last.
void DrawPageSetObject(QPainter& APainter, const TPreparedObject& AObject);

// The 16 × 16 logo drawn on empty page-set views.
const QImage& PdfPageViewLogo();
