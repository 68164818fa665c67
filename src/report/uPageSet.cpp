// The PDF page set: a PDF held in memory and opened by the PDF library; pages are rastered by
// the component's drawing programs, awaited or (while pages are drawn without waiting) handed
// over later, and drawn through scratch bitmaps by size, turned a quarter clockwise on request,
// at no more than 300 dpi.
#include "uPageSet.h"

#include "uException.h"

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Points at a list owned by whoever made the innermost TAsyncPageDrawing, so that list must
// outlive the guard. Being per thread, it leaves drawing on other threads waiting as usual.
thread_local std::vector<std::shared_ptr<TPageDrawing>>* GAsyncDrawings = nullptr;

} // namespace

// Cancels only a drawing still under way: Drawn() empties FCancel once the drawing has ended.
TPageDrawing::~TPageDrawing()
{
    if (FCancel)
        FCancel();
}

void TPageDrawing::WhenDrawn(const void* AOwner, std::function<void()> ADrawn)
{
    FDrawn[AOwner] = std::move(ADrawn);
}

void TPageDrawing::Drawn()
{
    // Dropped first, because a later release of this object would otherwise run the cancel and
    // could stop a newer drawing asked for under the same key.
    FCancel = nullptr;
    // Moved to a local so that a callback may call WhenDrawn again without disturbing the loop.
    const auto drawn = std::move(FDrawn);
    for (const auto& [owner, call] : drawn)
        if (call)
            call();
}

// Remembers the list that was current and puts it back on destruction, so guards can nest; they
// have to end in reverse order on the thread that made them.
TAsyncPageDrawing::TAsyncPageDrawing(std::vector<std::shared_ptr<TPageDrawing>>& ADrawings)
    : FOuter(std::exchange(GAsyncDrawings, &ADrawings))
{
}

TAsyncPageDrawing::~TAsyncPageDrawing()
{
    GAsyncDrawings = FOuter;
}

std::vector<std::shared_ptr<TPageDrawing>>* TAsyncPageDrawing::Current()
{
    return GAsyncDrawings;
}

TPdfPageSet::TPdfPageSet(const QString& APdfFileKey, const QByteArray& AData, const QString& APdfFileName)
    : FPdfFileName(APdfFileName)
    , FPdfFileKey(APdfFileKey)
    , FPagesData(AData)
    , FSelf(std::make_shared<TPdfPageSet*>(this))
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
    // A document without pages counts as not opened, so an empty FOpenError also means at least
    // one page.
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

TPdfPageSet::~TPdfPageSet()
{
    // Drawings kept elsewhere no longer reach the set, and the reader goes with their programs.
    FSelf.reset();
}

int TPdfPageSet::GetCount()
{
    // FReader may be null when opening failed, so FOpenError has to be tested before the reader is
    // touched.
    return FOpenError.isEmpty() ? FReader->PageCount() : 0;
}

bool TPdfPageSet::GetPageSize(int AIndex, double& AWidth, double& AHeight)
{
    if (AIndex < 0 || AIndex >= GetCount())
        return false;
    const QSizeF size = FReader->PagePointSize(AIndex);
    AWidth = size.width();
    AHeight = size.height();
    // The width and height are already written here, even when an empty size makes the answer
    // false.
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
        // With four sizes held, a fifth drops the one at the front, which was used longest ago.
        if (FTempPages.size() >= MaxScratchBitmaps)
            FTempPages.pop_front();
        FTempPages.emplace_back(key, QImage(ASize, QImage::Format_ARGB32_Premultiplied));
    }
    // A new QImage starts with undefined pixels and a reused one still shows the last page, so
    // both need the fill. The reference returned holds only until the next call, which may move or
    // drop the entry.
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

report_qpdf::TPageCheck TPdfPageSet::CheckPage(int APageNo, qint64 ACap)
{
    if (APageNo < 1 || APageNo > GetCount())
        return report_qpdf::TPageCheck::Unknown;
    if (!FInspector) {
        // GetCount() is 0 unless the component gave the reader.
        FInspector = PdfComponent()->NewPageInspector(FPagesData.constData(), size_t(FPagesData.size()));
        FChecks.resize(size_t(GetCount()));
    }
    std::optional<TChecked>& checked = FChecks[size_t(APageNo - 1)];
    // A negative cap would turn into a huge one when cast to size_t below.
    const qint64 cap = std::max<qint64>(0, ACap);
    // More decoded than the cap means the check gave up early. Stopped at a cap of 1000, a page is
    // checked again for 5000 but not for 500; one that decoded 900 keeps its result for good.
    const bool stopped = checked && qint64(checked->Work.Decoded) > checked->Cap;
    if (!checked || (stopped && cap > checked->Cap)) {
        report_qpdf::TPageWork work;
        const report_qpdf::TPageCheck check = FInspector->Copyable(APageNo, size_t(cap), work);
        checked = TChecked {check, work, cap};
    }
    return checked->Check;
}

qint64 TPdfPageSet::PageInflated(int APageNo) const
{
    if (APageNo < 1 || size_t(APageNo) > FChecks.size() || !FChecks[size_t(APageNo - 1)])
        return 0;
    return qint64(FChecks[size_t(APageNo - 1)]->Work.Inflated);
}

void TPdfPageSet::Ended(const TDrawKey& AKey, const QImage& AImage, TPdfDrawFault AFault)
{
    // A null image without a fault records nothing, so the next request for that key starts a new
    // drawing.
    if (AFault != TPdfDrawFault::None)
        FFaults[AKey] = AFault;
    else if (!AImage.isNull()) {
        FFaults.erase(AKey);
        FKept.emplace_back(AKey, AImage);
        qint64 bytes = 0;
        for (auto kept = FKept.rbegin(); kept != FKept.rend(); ++kept)
            bytes += kept->second.sizeInBytes();
        // The newest picture stays even when it alone is over the limit. Pictures of 60, 50 and 40
        // MiB make 150, so the 60 goes and 90 remain.
        while (FKept.size() > 1 && bytes > MaxKeptPictureBytes) {
            bytes -= FKept.front().second.sizeInBytes();
            FKept.pop_front();
        }
    }
}

QImage TPdfPageSet::Picture(const TDrawKey& AKey, std::vector<std::shared_ptr<TPageDrawing>>* ALater)
{
    const auto& [pageNo, width, height, turn] = AKey;
    // Noted before any early return, since PageFault and PageDrawing answer for the size and turn
    // asked for last.
    FLastAsked[pageNo] = AKey;
    const auto kept
        = std::find_if(FKept.begin(), FKept.end(), [&](const auto& AKept) { return AKept.first == AKey; });
    if (kept != FKept.end())
        return kept->second;
    if (FFaults.count(AKey))
        return {};
    // An awaited picture goes straight to the caller and is not added to FKept.
    if (!ALater) {
        TPdfDrawFault fault = TPdfDrawFault::None;
        QImage page = FReader->Render(pageNo - 1, QSize(width, height), turn, FDrawLimits, fault);
        if (fault != TPdfDrawFault::None)
            FFaults[AKey] = fault;
        return page;
    }
    TPending& pending = FPending[AKey];
    // The set holds the drawing only weakly; its askers own it. A second request for the same key
    // joins the drawing under way instead of starting another.
    std::shared_ptr<TPageDrawing> drawing = pending.Drawing.lock();
    if (!drawing) {
        drawing = std::make_shared<TPageDrawing>();
        pending.Drawing = drawing;
        const std::weak_ptr<TPdfPageSet*> self = FSelf;
        // The callback erases the entry `pending` refers to, so it must not run before RenderLater
        // has returned. It also uses `this` directly, so it must not come once the reader is gone.
        pending.Ticket = FReader->RenderLater(pageNo - 1, QSize(width, height), turn, FDrawLimits,
            [this, AKey](const QImage& AImage, TPdfDrawFault AFault) {
                const auto found = FPending.find(AKey);
                // Locked before the entry is erased, which also keeps the drawing alive while its
                // callbacks run.
                const std::shared_ptr<TPageDrawing> ended
                    = found == FPending.end() ? nullptr : found->second.Drawing.lock();
                if (found != FPending.end())
                    FPending.erase(found);
                // The result is stored before Drawn(), so a callback that draws the page again
                // finds the picture or the fault.
                Ended(AKey, AImage, AFault);
                if (ended)
                    ended->Drawn();
            });
        // Reaches the set through the weak pointer, because the drawing may outlive it.
        drawing->FCancel = [self, AKey] {
            const std::shared_ptr<TPdfPageSet*> set = self.lock();
            if (!set)
                return;
            TPdfPageSet& pages = **set;
            const auto found = pages.FPending.find(AKey);
            if (found == pages.FPending.end())
                return;
            // Copied out because erasing destroys the entry. With the entry gone before the
            // cancel, a late end finds no drawing to notify.
            const quint64 ticket = found->second.Ticket;
            pages.FPending.erase(found);
            pages.FReader->CancelRender(ticket);
        };
    }
    ALater->push_back(drawing);
    return {};
}

QImage TPdfPageSet::RenderPage(int APageNo, const QSize& ASize, bool ATurn)
{
    if (APageNo < 1 || APageNo > GetCount())
        return {};
    // Passing no list makes this wait even while a TAsyncPageDrawing lives on the thread.
    return Picture({APageNo, ASize.width(), ASize.height(), ATurn}, nullptr);
}

QString TPdfPageSet::PageFault(int APageNo)
{
    const auto asked = FLastAsked.find(APageNo);
    // Only the last asked size counts: a fault at another size is not reported.
    const auto fault = asked == FLastAsked.end() ? FFaults.end() : FFaults.find(asked->second);
    if (fault == FFaults.end())
        return {};
    switch (fault->second) {
    case TPdfDrawFault::OverTime:
        return QStringLiteral("第%1页绘制超过%2秒的限制").arg(APageNo).arg(FDrawLimits.TimeMs / 1000.0);
    case TPdfDrawFault::OverMemory:
        return QStringLiteral("第%1页绘制超过%2MB内存的限制").arg(APageNo).arg(FDrawLimits.MemoryMiB);
    case TPdfDrawFault::OverOperators:
        return QStringLiteral("第%1页展开后超过%2条绘制指令的限制").arg(APageNo).arg(FDrawLimits.OperatorCap);
    case TPdfDrawFault::OverContent:
        return QStringLiteral("第%1页解压后超过%2MB的限制").arg(APageNo).arg(FDrawLimits.ContentCap >> 20);
    case TPdfDrawFault::NoProgram:
        return QStringLiteral("第%1页无法绘制：无法启动PDF绘制程序").arg(APageNo);
    default:
        return QStringLiteral("第%1页绘制失败").arg(APageNo);
    }
}

bool TPdfPageSet::PageDrawing(int APageNo)
{
    const auto asked = FLastAsked.find(APageNo);
    return asked != FLastAsked.end() && FPending.count(asked->second);
}

bool TPdfPageSet::DrawPage(QPainter& APainter, int APageNo, const QRectF& ARect, bool ATurn)
{
    double width = 0, height = 0;
    // The empty test also keeps the width from being zero in the division below.
    if (APageNo < 1 || !GetPageSize(APageNo - 1, width, height) || ARect.isEmpty())
        return false;
    // The raster matches the device's pixels, capped at the highest density worth drawing.
    const QRectF device = APainter.worldTransform().mapRect(ARect);
    const double pixelsPerUnit = device.width() / ARect.width();
    // Painter units count as 1/96 inch, so the cap is 300 / 96 = 3.125 pixels per unit. A
    // rectangle of 800 by 1000 at 4 pixels per unit is rastered at 2500 by 3125 and stretched from
    // there.
    const double scale = std::min(pixelsPerUnit, MaxRasterDpi / 96.0);
    // A very thin rectangle still gets one pixel each way, as rounding could give 0.
    const QSize size(std::max(1, int(std::lround(ARect.width() * scale))),
        std::max(1, int(std::lround(ARect.height() * scale))));
    const QImage page = Picture({APageNo, size.width(), size.height(), ATurn}, TAsyncPageDrawing::Current());
    if (page.isNull())
        return false;
    QImage& bitmap = Scratch(size);
    {
        // The block ends this painter before the bitmap is used as a source.
        QPainter into(&bitmap);
        into.drawImage(QRect(QPoint(0, 0), size), page);
    }
    APainter.save();
    APainter.setRenderHint(QPainter::SmoothPixmapTransform);
    APainter.drawImage(ARect, bitmap);
    APainter.restore();
    return true;
}
