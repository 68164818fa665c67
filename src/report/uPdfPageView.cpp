// The PDF page view: its stored properties, the visible-page list, the page chosen per record,
// and how a prepared view draws (the page, the empty state, errors in red, the frame last).
#include "uPdfPageView.h"

#include "uReportEngine.h"

#include <QFileInfo>
#include <QPainter>

#include <cmath>

namespace {

// Registers the class as a side effect of initialising the constant, before any template asks for
// it by name. The registry is built on first use, so the order in which files initialise does not
// matter.
const bool PdfPageViewRegistered = [] {
    RegisterReportViewClass(QStringLiteral("PDFPageView"), [] { return std::make_unique<TPDFPageView>(); });
    return true;
}();

// Whole numbers only: "3" but not "3.5" or "x".
bool ToPageNumber(const QString& AText, int& AValue)
{
    bool ok = false;
    // A failed conversion leaves 0 in AValue, so the result has to be checked before the number is
    // used.
    AValue = AText.trimmed().toInt(&ok);
    return ok;
}

} // namespace

TPDFPageView::TPDFPageView()
{
    Width = 100;
    Height = 140;
}

QString TPDFPageView::ClassName() const
{
    return QStringLiteral("PDFPageView");
}

void TPDFPageView::VisitProps(TReportPropVisitor& AVisitor)
{
    VisitGeometry(AVisitor);
    // Reading sets the key directly, without SetPDFFile, so nothing is looked up while properties
    // load; GetPageSet does that later.
    AVisitor.Text("PDFFile", PDFFile);
    AVisitor.Text("EmptyHint", EmptyHint);
    AVisitor.Bytes("EmptyPicture", EmptyPicture);
    AVisitor.Boolean("ShowLogoOnEmpty", ShowLogoOnEmpty);
    // The visitor works on a copy. One that writes leaves it equal; one that reads a new text goes
    // through SetVisiblePageList, so the parsed pages follow the text.
    QString list = FVisiblePageList;
    AVisitor.Text("VisiblePageList", list);
    if (list != FVisiblePageList)
        SetVisiblePageList(list);
    AVisitor.Integer("PageNo", PageNo, 0, 1000000);
    AVisitor.Boolean("AutoRotate", AutoRotate);
    AVisitor.Text("TagStr", TagStr);
    AVisitor.Text("DataSet", DataSetName);
    AVisitor.Text("DataField", DataField);
}

std::shared_ptr<IPageSet> TPDFPageView::GetPageSet() const
{
    // The set found here is not stored, so the lookup is repeated at each call until SetPDFFile or
    // SetPageSet fills FPageSet.
    if (!FPageSet && !PDFFile.isEmpty() && Report() && Report()->OnFindPageSet)
        return Report()->OnFindPageSet(PDFFile);
    return FPageSet;
}

void TPDFPageView::SetPDFFile(const QString& AKey)
{
    if (AKey == PDFFile)
        return;
    PDFFile = AKey;
    // Dropped before the lookup, so a key that finds nothing does not go on showing the pages of
    // the previous file.
    FPageSet.reset();
    if (!AKey.isEmpty() && Report() && Report()->OnFindPageSet)
        FPageSet = Report()->OnFindPageSet(AKey);
}

void TPDFPageView::SetVisiblePageList(const QString& AText)
{
    // The text is kept as typed and is what gets stored; GetData works from the parsed list.
    FVisiblePageList = AText;
    FVisiblePages = ParseVisiblePageList(AText);
}

// Builds the text from the pages so that both forms agree: 3, 1, 2 becomes "3,1,2". An empty list
// clears both, and GetData then takes the line number as the page number.
void TPDFPageView::SetVisiblePages(const QList<int>& APages)
{
    FVisiblePages = APages;
    QStringList texts;
    for (int page : APages)
        texts.append(QString::number(page));
    FVisiblePageList = texts.join(QLatin1Char(','));
}

int TPDFPageView::PageCount() const
{
    const auto pageSet = GetPageSet();
    return pageSet ? pageSet->GetCount() : 0;
}

void TPDFPageView::GetData(const TSVariant& ALine)
{
    const auto pageSet = GetPageSet();
    // Without a page set PageNo keeps the value it had.
    if (!pageSet)
        return;
    int line = 0;
    if (ALine.IsNumeric()) {
        const double value = ALine.ToDouble();
        line = std::isfinite(value) && std::abs(value) < 1e9 ? int(value) : 0;
    }
    int page = line;
    if (!FVisiblePages.isEmpty())
        page = line >= 1 && line <= FVisiblePages.size() ? FVisiblePages[line - 1] : 0;
    // The list is not checked against the file when it is set, so a listed page 9 of a five-page
    // file becomes 0 here.
    PageNo = page > pageSet->GetCount() || page < 0 ? 0 : page;
}

QList<int> ParseVisiblePageList(const QString& AText)
{
    QList<int> pages;
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return pages;
    auto add = [&](int page) {
        if (!pages.contains(page))
            pages.append(page);
    };
    // Items are separated by commas or blanks; double quotes group.
    QStringList items;
    QString item;
    // Quotes are dropped from the item and just suspend the separators. Quoted, "1 - 3" stays one
    // item and gives 1, 2, 3; unquoted it falls into "1", "-" and "3" and gives 1 and 3.
    bool quoted = false;
    for (QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u',' || c.isSpace())) {
            if (!item.isEmpty())
                items.append(item);
            item.clear();
        } else
            item += c;
    }
    if (!item.isEmpty())
        items.append(item);
    for (const QString& entry : items) {
        // A leading minus makes an empty first part, so "-3" is dropped as a bad range and no
        // negative page gets in.
        const QStringList parts = QString(entry).replace(u'~', u'-').split(u'-');
        int first = 0, last = 0;
        if (parts.size() == 2) {
            // A range; capped so a typing slip cannot ask for millions of pages.
            if (ToPageNumber(parts[0], first) && ToPageNumber(parts[1], last) && first <= last
                && last - first < 100000)
                for (int page = first; page <= last; ++page)
                    add(page);
        } else if (ToPageNumber(parts[0], first))
            add(first);
    }
    return pages;
}

const QImage& PdfPageViewLogo()
{
    // A sheet with a folded corner and a red band: our own small picture.
    static const QImage logo = [] {
        QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setPen(QColor(0x60, 0x60, 0x60));
        painter.setBrush(Qt::white);
        painter.drawPolygon(
            QPolygon({QPoint(2, 0), QPoint(10, 0), QPoint(14, 4), QPoint(14, 15), QPoint(2, 15)}));
        painter.drawLine(10, 0, 10, 4);
        painter.drawLine(10, 4, 14, 4);
        painter.fillRect(QRect(0, 7, 13, 5), QColor(0xc0, 0x20, 0x20));
        painter.setPen(Qt::white);
        painter.drawLine(2, 9, 10, 9);
        return image;
    }();
    return logo;
}

QString PageFaultText(IPageSet& APageSet, int APageNo)
{
    // The fault is appended straight after the file name, so its wording has to read on from
    // there. Sets that are not PDFs give their fault unchanged.
    const QString fault = APageSet.PageFault(APageNo);
    const auto* pdf = dynamic_cast<const IPdfPageSet*>(&APageSet);
    if (fault.isEmpty() || !pdf)
        return fault;
    return QStringLiteral("PDF文件“%1”的%2").arg(QFileInfo(pdf->PdfFileName()).fileName(), fault);
}

void DrawPageSetObject(QPainter& APainter, const TPreparedObject& AObject)
{
    const QRectF& rect = AObject.Rect;
    const QImage& logo = PdfPageViewLogo();
    // The logo keeps its 16 device pixels at any scale.
    const double unitsPerPixel = 1.0 / std::max(1e-6, APainter.worldTransform().m11());
    // At a scale of 2 one pixel is half a unit, so the logo is 8 units wide. The lower bound above
    // avoids dividing by zero when the horizontal scale is zero.
    const QSizeF logoSize(logo.width() * unitsPerPixel, logo.height() * unitsPerPixel);
    auto drawLogo = [&] {
        QRectF target(QPointF(0, 0), logoSize);
        target.moveCenter(rect.center());
        APainter.drawImage(target, logo);
    };
    auto drawText
        = [&](const QString& text, const QColor& color, double pointSize, const QRectF& area, int flags) {
              QFont font = ReportMemoFont(QStringLiteral("宋体"), pointSize, false);
              const int dpi = APainter.device() ? APainter.device()->logicalDpiY() : 96;
              // Cancels the device's resolution, so text keeps its size against the page. Nine
              // points at 300 dpi become 2.88 points, which is 12 pixels, the same as nine points
              // at 96 dpi.
              if (dpi > 0)
                  font.setPointSizeF(pointSize * 96.0 / dpi);
              APainter.setFont(font);
              APainter.setPen(color);
              APainter.drawText(area, flags, text);
          };
    APainter.save();
    APainter.setClipRect(rect, Qt::IntersectClip);
    // An exception from the page set or the drawing turns into red text in this rectangle, and the
    // restore at the end is still reached.
    try {
        const std::shared_ptr<IPageSet>& pageSet = AObject.PageSet;
        if (pageSet && !pageSet->OpenError().isEmpty()) {
            drawLogo();
            drawText(pageSet->OpenError(), Qt::red, 9, rect.adjusted(2, 2, -2, -2), Qt::TextWordWrap);
        } else if (pageSet) {
            const int count = pageSet->GetCount();
            if (AObject.PageNo < 1 || AObject.PageNo > count) {
                drawLogo();
            } else if (!pageSet->DrawPage(APainter, AObject.PageNo, rect, AObject.Turn)) {
                // A page being drawn says so; one the drawing refused says which file and page,
                // and why.
                const QString fault = PageFaultText(*pageSet, AObject.PageNo);
                drawLogo();
                // Asked before the fault is looked at, so a page in progress shows the waiting
                // text even if a fault is known.
                if (pageSet->PageDrawing(AObject.PageNo))
                    drawText(PageBeingDrawnText, Qt::darkGray, 9,
                        QRectF(rect.left(), rect.center().y() + logoSize.height(), rect.width(),
                            logoSize.height() * 2),
                        Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip);
                else if (fault.isEmpty())
                    drawText(QStringLiteral("无法显示第%1页").arg(AObject.PageNo), Qt::black, 9,
                        rect.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop);
                else
                    drawText(fault, Qt::red, 9, rect.adjusted(2, 2, -2, -2), Qt::TextWordWrap);
            }
        } else {
            QImage picture;
            if (!AObject.Picture.isEmpty() && picture.loadFromData(AObject.Picture)) {
                // One picture pixel takes one device pixel. The picture is centred across the top
                // edge, and what does not fit is clipped.
                QSizeF size = QSizeF(picture.size()) * unitsPerPixel;
                APainter.drawImage(
                    QRectF(rect.center().x() - size.width() / 2, rect.top(), size.width(), size.height()),
                    picture);
            }
            if (AObject.ShowLogoOnEmpty)
                drawLogo();
            if (!AObject.EmptyHint.isEmpty()) {
                // One em of a 14-point face, so the hint stands just below the logo.
                const double textHeight = 14 * 96.0 / 72;
                // For a height of 140 at scale 1 this gives (140 + 16 - 18.67) / 2 + 10 = 78.67,
                // just under the logo's lower edge at 78.
                const double top = rect.top() + (rect.height() + logoSize.height() - textHeight) / 2 + 10;
                drawText(AObject.EmptyHint, Qt::black, 14,
                    QRectF(rect.left(), top, rect.width(), textHeight * 1.5),
                    Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip);
            }
        }
    } catch (const std::exception& error) {
        drawText(QString::fromUtf8(error.what()), Qt::red, 9, rect.adjusted(2, 2, -2, -2), Qt::TextWordWrap);
    }
    APainter.restore();
}
