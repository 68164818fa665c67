/*
 * Builds unusual PDF files in memory out of a good one. The four builders share one helper, which
 * opens the given bytes in qpdf, applies an edit to the document, lets an optional second step set
 * up the writer and returns the rewritten bytes. The input bytes are left as they were.
 */
#include "doc_preview_pdf_fixtures.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <functional>
#include <memory>
#include <string>

namespace {

// The PDF edited by qpdf and written again.
QByteArray EditedPdf(const QByteArray& AData, const std::function<void(QPDF&)>& AEdit,
    const std::function<void(QPDFWriter&)>& AWrite = {})
{
    QPDF pdf;
    pdf.processMemoryFile("fixture.pdf", AData.constData(), size_t(AData.size()));
    AEdit(pdf);
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // Writer settings must be in place before write(), which produces the whole output in one go.
    if (AWrite)
        AWrite(writer);
    writer.write();
    std::shared_ptr<Buffer> out(writer.getBufferSharedPointer());
    return QByteArray(reinterpret_cast<const char*>(out->getBuffer()), qsizetype(out->getSize()));
}

} // namespace

QByteArray Padded(const QByteArray& AData, size_t APad)
{
    // The stream hangs on the catalog because qpdf writes just the objects it can reach from the
    // trailer. Compression is off, or the run of equal bytes would shrink to almost nothing.
    return EditedPdf(
        AData,
        [&](QPDF& pdf) { pdf.getRoot().replaceKey("/Padding", pdf.newStream(std::string(APad, 'x'))); },
        [](QPDFWriter& writer) { writer.setCompressStreams(false); });
}

QByteArray Encrypted(const QByteArray& AData)
{
    return EditedPdf(
        AData, [](QPDF&) {},
        [](QPDFWriter& writer) {
            // The user password is not empty, so a reader that is given none cannot open the file.
            writer.setR6EncryptionParameters(
                "user", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
        });
}

QByteArray WithoutPages(const QByteArray& AData)
{
    return EditedPdf(AData, [](QPDF& pdf) {
        QPDFPageDocumentHelper pages(pdf);
        // getAllPages() returns its own vector, so taking pages out of the document does not
        // disturb the loop.
        for (QPDFPageObjectHelper& page : pages.getAllPages())
            pages.removePage(page);
    });
}

QByteArray WithSpeckPage(const QByteArray& AData, int APage)
{
    return EditedPdf(AData, [&](QPDF& pdf) {
        // APage must lie between 1 and the page count, as the index is not checked.
        QPDFPageDocumentHelper(pdf).getAllPages()[size_t(APage - 1)].getObjectHandle().replaceKey(
            "/MediaBox", QPDFObjectHandle::parse("[0 0 0.1 0.1]"));
    });
}
