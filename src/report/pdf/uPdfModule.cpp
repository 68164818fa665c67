// The PDF component as the module gives it: the PDF library's reader and the qpdf half behind
// the interfaces of uPdfComponent.h, handed out by the module's one exported function.
#include "uPdfComponent.h"
#include "uPdfDrawProcess.h"

#include <QBuffer>
#include <QPdfDocument>

namespace {

QString PdfErrorText(QPdfDocument::Error AError)
{
    switch (AError) {
    case QPdfDocument::Error::None:
        return {};
    case QPdfDocument::Error::IncorrectPassword:
        return QStringLiteral("PDF文件已加密，无法打开");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("PDF文件的加密方式不受支持");
    case QPdfDocument::Error::InvalidFileFormat:
        return QStringLiteral("PDF文件格式无效或已损坏");
    case QPdfDocument::Error::DataNotYetAvailable:
        return QStringLiteral("PDF文件没有数据");
    default:
        return QStringLiteral("PDF文件无法打开");
    }
}

// The page count and sizes come from the PDF library here; the pages are drawn by the drawing
// program.
class TReader final : public IPdfReader {
public:
    explicit TReader(const QByteArray& AData)
        : FData(AData)
        , FDrawing(AData)
    {
        FBuffer.setBuffer(&FData);
        FBuffer.open(QIODevice::ReadOnly);
        FDocument.setPassword(QString());
        FDocument.load(&FBuffer);
        if (FDocument.status() != QPdfDocument::Status::Ready)
            FOpenError = PdfErrorText(FDocument.error());
        if (FOpenError.isEmpty() && FDocument.status() != QPdfDocument::Status::Ready)
            FOpenError = QStringLiteral("PDF文件无法打开");
    }
    ~TReader() override { FDocument.close(); }

    QString OpenError() const override { return FOpenError; }
    int PageCount() const override { return FDocument.pageCount(); }
    QSizeF PagePointSize(int AIndex) const override { return FDocument.pagePointSize(AIndex); }
    QImage Render(int AIndex, const QSize& ASize, bool ATurn, const TPdfDrawLimits& ALimits,
        TPdfDrawFault& AFault) override
    {
        AFault = TPdfDrawFault::None;
        if (!FOpenError.isEmpty() || AIndex < 0 || AIndex >= FDocument.pageCount())
            return {};
        return FDrawing.Render(AIndex, ASize, ATurn, ALimits, AFault);
    }
    quint64 RenderLater(
        int AIndex, const QSize& ASize, bool ATurn, const TPdfDrawLimits& ALimits, TDrawn ADone) override
    {
        return FDrawing.RenderLater(AIndex, ASize, ATurn, ALimits, std::move(ADone));
    }
    void CancelRender(quint64 ATicket) override { FDrawing.Cancel(ATicket); }

private:
    QByteArray FData;
    QBuffer FBuffer;
    QPdfDocument FDocument;
    QString FOpenError;
    TPdfDrawProcess FDrawing;
};

class TSources final : public IPdfSources {
public:
    int Open(const void* AKey, const char* AData, size_t ASize) override
    {
        return Sources.Open(AKey, AData, ASize);
    }
    report_qpdf::TSources Sources;
};

class TPageInspector final : public IPdfPageInspector {
public:
    TPageInspector(const char* AData, size_t ASize)
        : FInspector(AData, ASize)
    {
    }
    report_qpdf::TPageCheck Check(
        int APage, size_t ACap, uint64_t AOperatorCap, report_qpdf::TPageWork& AWork) override
    {
        return FInspector.Check(APage, ACap, AOperatorCap, AWork);
    }
    report_qpdf::TPageCheck Copyable(int APage, size_t ACap, report_qpdf::TPageWork& AWork) override
    {
        return FInspector.Copyable(APage, ACap, AWork);
    }

private:
    report_qpdf::TPageInspector FInspector;
};

class TComponent final : public IPdfComponent {
public:
    std::unique_ptr<IPdfReader> OpenReader(const QByteArray& AData) override
    {
        return std::make_unique<TReader>(AData);
    }
    std::unique_ptr<IPdfSources> NewSources() override { return std::make_unique<TSources>(); }
    std::unique_ptr<IPdfPageInspector> NewPageInspector(const char* AData, size_t ASize) override
    {
        return std::make_unique<TPageInspector>(AData, ASize);
    }
    bool Finish(const report_qpdf::TDocument& ADocument, IPdfSources& ASources,
        std::vector<std::pair<const void*, int>>& AFailedPages,
        const std::function<void(const char*, size_t)>& AOut) override
    {
        return report_qpdf::Finish(ADocument, static_cast<TSources&>(ASources).Sources, AFailedPages, AOut);
    }
    std::string Version() override { return report_qpdf::Version(); }
    int PageCount(const char* AData, size_t ASize) override { return report_qpdf::PageCount(AData, ASize); }
    std::string Recompressed(const char* AData, size_t ASize, size_t ACap) override
    {
        return report_qpdf::Recompressed(AData, ASize, ACap);
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) IPdfComponent* TenvoraPdfComponent()
{
    static TComponent component;
    return &component;
}
