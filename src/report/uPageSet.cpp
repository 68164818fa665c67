// The PDF page set: a PDF held in memory and opened by the PDF library; pages are rastered
// into scratch bitmaps by size, turned a quarter clockwise on request, at no more than 300 dpi.
#include "uPageSet.h"

#include "uException.h"

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cmath>

TPdfPageSet::TPdfPageSet(const QString& APdfFileKey, const QByteArray& AData, const QString& APdfFileName)
    : FPdfFileName(APdfFileName)
    , FPdfFileKey(APdfFileKey)
    , FPagesData(AData)
{
    if (FPagesData.isEmpty()) {
        FOpenError = QStringLiteral("PDF文件没有数据");
        return;
    }
    IPdfComponent* pdf = PdfComponent();
    if (!pdf) {
        FOpenError = PdfComponentError();
        return;
    }
    FReader = pdf->OpenReader(FPagesData);
    FOpenError = FReader->OpenError();
    if (FOpenError.isEmpty() && FReader->PageCount() <= 0)
        FOpenError = QStringLiteral("PDF文件没有页面");
}

std::shared_ptr<TPdfPageSet> TPdfPageSet::FromFile(const QString& APdfFileKey, const QString& AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("无法打开文件 %1：%2").arg(AFileName, file.errorString()));
    return std::make_shared<TPdfPageSet>(APdfFileKey, file.readAll(), AFileName);
}

TPdfPageSet::~TPdfPageSet() = default;

int TPdfPageSet::GetCount()
{
    return FOpenError.isEmpty() ? FReader->PageCount() : 0;
}

bool TPdfPageSet::GetPageSize(int AIndex, double& AWidth, double& AHeight)
{
    if (AIndex < 0 || AIndex >= GetCount())
        return false;
    const QSizeF size = FReader->PagePointSize(AIndex);
    AWidth = size.width();
    AHeight = size.height();
    return size.isValid() && !size.isEmpty();
}

QImage& TPdfPageSet::Scratch(const QSize& ASize)
{
    const QString key = QStringLiteral("%1_%2").arg(ASize.width()).arg(ASize.height());
    auto it
        = std::find_if(FTempPages.begin(), FTempPages.end(), [&](const auto& e) { return e.first == key; });
    if (it != FTempPages.end()) {
        // The most recent size goes last; the bitmap is cleared for the next page.
        auto entry = std::move(*it);
        FTempPages.erase(it);
        FTempPages.push_back(std::move(entry));
    } else {
        if (FTempPages.size() >= MaxScratchBitmaps)
            FTempPages.pop_front();
        FTempPages.emplace_back(key, QImage(ASize, QImage::Format_ARGB32_Premultiplied));
    }
    FTempPages.back().second.fill(Qt::white);
    return FTempPages.back().second;
}

QStringList TPdfPageSet::ScratchKeys() const
{
    QStringList keys;
    for (const auto& entry : FTempPages)
        keys.append(entry.first);
    return keys;
}

report_qpdf::TPageCheck TPdfPageSet::CheckPage(int APageNo)
{
    if (APageNo < 1 || APageNo > GetCount())
        return report_qpdf::TPageCheck::Unknown;
    if (!FInspector) {
        // GetCount() is 0 unless the component gave the reader.
        FInspector = PdfComponent()->NewPageInspector(FPagesData.constData(), size_t(FPagesData.size()));
        FChecks.resize(size_t(GetCount()));
    }
    std::optional<TChecked>& checked = FChecks[size_t(APageNo - 1)];
    if (!checked) {
        const qint64 fileLeft = std::max<qint64>(0, FFileInflateCap - FFileInflated);
        const qint64 cap = std::max<qint64>(0, std::min(FPageInflateCap, fileLeft));
        report_qpdf::TPageWork work;
        const report_qpdf::TPageCheck check = FInspector->Check(APageNo, size_t(cap), FPageOperatorCap, work);
        // Every check counts, those that stopped at a cap too: a file of many large pages is
        // decoded up to its cap once, not up to the page cap for each page.
        checked = TChecked {check, work, cap, FFileInflated > 0 && cap < FPageInflateCap};
        FFileInflated += qint64(work.Decoded);
    }
    return checked->Check;
}

QImage TPdfPageSet::RenderPage(int APageNo, const QSize& ASize, bool ATurn)
{
    if (APageNo < 1 || APageNo > GetCount() || FDrawFaults.count(APageNo))
        return {};
    TPdfDrawFault fault = TPdfDrawFault::None;
    QImage page = FReader->Render(APageNo - 1, ASize, ATurn, FDrawLimits, fault);
    if (fault != TPdfDrawFault::None)
        FDrawFaults[APageNo] = fault;
    return page;
}

qint64 TPdfPageSet::PageInflated(int APageNo) const
{
    if (APageNo < 1 || size_t(APageNo) > FChecks.size() || !FChecks[size_t(APageNo - 1)])
        return 0;
    return qint64(FChecks[size_t(APageNo - 1)]->Work.Inflated);
}

QString TPdfPageSet::PageFault(int APageNo)
{
    if (const auto drawn = FDrawFaults.find(APageNo); drawn != FDrawFaults.end())
        switch (drawn->second) {
        case TPdfDrawFault::OverTime:
            return QStringLiteral("第%1页绘制超过%2秒的限制").arg(APageNo).arg(FDrawLimits.TimeMs / 1000.0);
        case TPdfDrawFault::OverMemory:
            return QStringLiteral("第%1页绘制超过%2MB内存的限制").arg(APageNo).arg(FDrawLimits.MemoryMiB);
        case TPdfDrawFault::NoProgram:
            return QStringLiteral("第%1页无法绘制：无法启动PDF绘制程序").arg(APageNo);
        default:
            return QStringLiteral("第%1页绘制失败").arg(APageNo);
        }
    const report_qpdf::TPageCheck check = CheckPage(APageNo);
    if (check == report_qpdf::TPageCheck::TooComplex)
        return QStringLiteral("第%1页展开后超过%2条绘制指令的限制").arg(APageNo).arg(FPageOperatorCap);
    if (check != report_qpdf::TPageCheck::TooLarge)
        return {};
    const TChecked& checked = *FChecks[size_t(APageNo - 1)];
    if (checked.AfterOtherPages)
        return QStringLiteral("第%1页与前面的页面解压后共超过%2MB的限制")
            .arg(APageNo)
            .arg(FFileInflateCap >> 20);
    return QStringLiteral("第%1页解压后超过%2MB的限制").arg(APageNo).arg(checked.Cap >> 20);
}

bool TPdfPageSet::DrawPage(QPainter& APainter, int APageNo, const QRectF& ARect, bool ATurn)
{
    double width = 0, height = 0;
    if (APageNo < 1 || !GetPageSize(APageNo - 1, width, height) || ARect.isEmpty()
        || !PageFault(APageNo).isEmpty())
        return false;
    // The raster matches the device's pixels, capped at the highest density worth drawing.
    const QRectF device = APainter.worldTransform().mapRect(ARect);
    const double pixelsPerUnit = device.width() / ARect.width();
    const double scale = std::min(pixelsPerUnit, MaxRasterDpi / 96.0);
    const QSize size(std::max(1, int(std::lround(ARect.width() * scale))),
        std::max(1, int(std::lround(ARect.height() * scale))));
    QImage& bitmap = Scratch(size);
    const QImage page = RenderPage(APageNo, size, ATurn);
    if (page.isNull())
        return false;
    {
        QPainter into(&bitmap);
        into.drawImage(QRect(QPoint(0, 0), size), page);
    }
    APainter.save();
    APainter.setRenderHint(QPainter::SmoothPixmapTransform);
    APainter.drawImage(ARect, bitmap);
    APainter.restore();
    return true;
}
