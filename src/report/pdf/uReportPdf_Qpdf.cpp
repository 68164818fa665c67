// The qpdf half of the PDF component. Compiled as C++17 (see src/report/pdf/CMakeLists.txt): keep
// it free of C++20 and of the project's other headers.
#include "uReportPdf_Qpdf.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

namespace report_qpdf {

namespace {

// One source opened by qpdf; a null Pdf when qpdf cannot read it.
struct TOpened {
    std::shared_ptr<QPDF> Pdf;
    std::vector<QPDFPageObjectHelper> Pages;
};

// Stream data decoded for counting only: it keeps nothing and stops the decoding by throwing
// TOverCap once more than the cap has come out, across all the streams it is given.
class TCountingPipeline final : public Pipeline {
public:
    struct TOverCap { };
    explicit TCountingPipeline(size_t ACap)
        : Pipeline("count", nullptr)
        , FCap(ACap)
    {
    }
    void write(unsigned char const*, size_t ALength) override
    {
        FTotal += ALength;
        if (FTotal > FCap)
            throw TOverCap();
    }
    void finish() override { }
    size_t Total() const { return FTotal; }

private:
    size_t FCap;
    size_t FTotal = 0;
};

// Decodes `AStream` into `ACount` with qpdf's general filters (those of content streams and
// images: flate, LZW, run length, ASCII); false when the stream does not decode.
bool DecodeInto(QPDFObjectHandle AStream, TCountingPipeline& ACount)
{
    bool attempted = false;
    return AStream.pipeStreamData(&ACount, &attempted, 0, qpdf_dl_generalized, true);
}

// The matrix that puts the box `ABox` onto `ATarget` (both in points, y up), stretched, and
// turned a quarter clockwise when asked.
QPDFMatrix PlacementMatrix(
    const QPDFObjectHandle::Rectangle& ABox, const QPDFObjectHandle::Rectangle& ATarget, bool ATurn)
{
    const double bw = std::max(1e-6, ABox.urx - ABox.llx), bh = std::max(1e-6, ABox.ury - ABox.lly);
    const double tw = ATarget.urx - ATarget.llx, th = ATarget.ury - ATarget.lly;
    if (!ATurn)
        return QPDFMatrix(
            tw / bw, 0, 0, th / bh, ATarget.llx - ABox.llx * tw / bw, ATarget.lly - ABox.lly * th / bh);
    // The box's top edge goes to the right, its left edge to the top.
    return QPDFMatrix(
        0, -th / bw, tw / bh, 0, ATarget.llx - ABox.lly * tw / bh, ATarget.ury + ABox.llx * th / bw);
}

// The page as a form XObject of its own file. qpdf's form reads the page's contents decoded and
// the writer compresses them again, holding them whole in memory; a page drawn by one content
// stream keeps that stream's bytes and filters instead, so splicing costs what the file takes,
// not what the page decodes to.
QPDFObjectHandle PageForm(QPDFPageObjectHelper& APage)
{
    QPDFObjectHandle form = APage.getFormXObjectForPage(true);
    std::vector<QPDFObjectHandle> contents = APage.getPageContents();
    if (contents.size() == 1) {
        QPDFObjectHandle dict = contents.front().getDict();
        form.replaceStreamData(
            contents.front().getRawStreamData(), dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
    }
    return form;
}

void Splice(QPDF& APdf, std::vector<QPDFPageObjectHelper>& APages, const std::vector<TSplice>& ASplices,
    std::map<const void*, TOpened>& ASources)
{
    std::map<std::pair<const void*, int>, QPDFObjectHandle> forms;
    int lastPage = -1;
    QPDFObjectHandle xobjects;
    int suffix = 0;
    std::string drawing;
    auto finishPage = [&] {
        if (lastPage < 0)
            return;
        QPDFPageObjectHelper& page = APages[size_t(lastPage)];
        page.addPageContents(QPDFObjectHandle::newStream(&APdf, "q\n"), true);
        page.addPageContents(QPDFObjectHandle::newStream(&APdf, "Q\n" + drawing), false);
        drawing.clear();
    };
    for (const TSplice& splice : ASplices) {
        if (splice.Page != lastPage) {
            finishPage();
            lastPage = splice.Page;
            suffix = 0;
            QPDFObjectHandle pageObject = APages[size_t(lastPage)].getObjectHandle();
            QPDFObjectHandle resources = pageObject.getKey("/Resources");
            resources
                = resources.isDictionary() ? resources.shallowCopy() : QPDFObjectHandle::newDictionary();
            xobjects = resources.getKey("/XObject");
            xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
            pageObject.replaceKey("/Resources", resources);
        }
        QPDFObjectHandle& form = forms[{splice.Source, splice.SourcePage}];
        if (!form.isInitialized()) {
            TOpened& source = ASources.at(splice.Source);
            form = APdf.copyForeignObject(PageForm(source.Pages.at(size_t(splice.SourcePage - 1))));
        }
        const std::string name = xobjects.getUniqueResourceName("/Fx", suffix);
        xobjects.replaceKey(name, form);

        // The form's box as its own matrix shows it, onto the view's rectangle.
        QPDFObjectHandle::Rectangle box = form.getDict().getKey("/BBox").getArrayAsRectangle();
        QPDFObjectHandle matrix = form.getDict().getKey("/Matrix");
        if (matrix.isArray())
            box = QPDFMatrix(matrix.getArrayAsMatrix()).transformRectangle(box);
        const QPDFObjectHandle::Rectangle target(splice.Llx, splice.Lly, splice.Urx, splice.Ury);
        const QPDFMatrix place = PlacementMatrix(box, target, splice.Turn);
        drawing += "q " + QPDFObjectHandle::newReal(target.llx, 3).unparse() + " "
            + QPDFObjectHandle::newReal(target.lly, 3).unparse() + " "
            + QPDFObjectHandle::newReal(target.urx - target.llx, 3).unparse() + " "
            + QPDFObjectHandle::newReal(target.ury - target.lly, 3).unparse() + " re W n " + place.unparse()
            + " cm " + name + " Do Q\n";
    }
    finishPage();
}

QPDFObjectHandle Destination(QPDFPageObjectHelper& APage)
{
    const QPDFObjectHandle::Rectangle box = APage.getMediaBox().getArrayAsRectangle();
    return QPDFObjectHandle::newArray({APage.getObjectHandle(), QPDFObjectHandle::newName("/XYZ"),
        QPDFObjectHandle::newNull(), QPDFObjectHandle::newReal(box.ury, 2), QPDFObjectHandle::newNull()});
}

// Writes the bookmark list as the document's outline tree.
void WriteOutline(
    QPDF& APdf, std::vector<QPDFPageObjectHelper>& APages, const std::vector<TBookmark>& AEntries)
{
    if (AEntries.empty())
        return;
    const size_t count = AEntries.size();
    QPDFObjectHandle root = APdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    std::vector<QPDFObjectHandle> items(count);
    std::vector<std::vector<size_t>> children(count + 1); // index count: the root
    for (size_t i = 0; i < count; ++i) {
        const TBookmark& entry = AEntries[i];
        items[i] = APdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        items[i].replaceKey("/Title", QPDFObjectHandle::newUnicodeString(entry.Title));
        items[i].replaceKey("/Dest", Destination(APages.at(size_t(entry.PageIndex))));
        children[entry.Parent < 0 ? count : size_t(entry.Parent)].push_back(i);
    }
    // Descendants counted from the last entry back: children always follow their parents.
    std::vector<int> descendants(count + 1, 0);
    for (size_t i = count; i-- > 0;) {
        const int parent = AEntries[i].Parent;
        descendants[parent < 0 ? count : size_t(parent)] += 1 + descendants[i];
    }
    for (size_t p = 0; p <= count; ++p) {
        const std::vector<size_t>& kids = children[p];
        QPDFObjectHandle parent = p == count ? root : items[p];
        if (kids.empty())
            continue;
        parent.replaceKey("/First", items[kids.front()]);
        parent.replaceKey("/Last", items[kids.back()]);
        parent.replaceKey("/Count", QPDFObjectHandle::newInteger(descendants[p]));
        for (size_t k = 0; k < kids.size(); ++k) {
            items[kids[k]].replaceKey("/Parent", parent);
            if (k > 0)
                items[kids[k]].replaceKey("/Prev", items[kids[k - 1]]);
            if (k + 1 < kids.size())
                items[kids[k]].replaceKey("/Next", items[kids[k + 1]]);
        }
    }
    QPDFObjectHandle catalog = APdf.getRoot();
    catalog.replaceKey("/Outlines", root);
    catalog.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
}

void WriteInfo(QPDF& APdf, const TDocument& ADocument)
{
    QPDFObjectHandle trailer = APdf.getTrailer();
    QPDFObjectHandle info = APdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    auto text = [&](const char* key, const std::string& value) {
        if (!value.empty())
            info.replaceKey(key, QPDFObjectHandle::newUnicodeString(value));
    };
    text("/Title", ADocument.Title);
    text("/Author", ADocument.Author);
    text("/Subject", ADocument.Subject);
    text("/Creator", ADocument.Creator);
    text("/Producer", ADocument.Producer);
    info.replaceKey("/CreationDate", QPDFObjectHandle::newString(ADocument.Date));
    info.replaceKey("/ModDate", QPDFObjectHandle::newString(ADocument.Date));
    trailer.replaceKey("/Info", info);

    QPDFObjectHandle catalog = APdf.getRoot();
    if (ADocument.PdfA) {
        QPDFObjectHandle metadata = QPDFObjectHandle::newStream(&APdf, ADocument.Xmp);
        metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
        metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
        catalog.replaceKey("/Metadata", metadata);
    } else {
        catalog.removeKey("/Metadata");
    }
}

} // namespace

struct TSources::TImpl {
    std::map<const void*, TOpened> Opened;
};

TSources::TSources()
    : FImpl(std::make_unique<TImpl>())
{
}

TSources::~TSources() = default;

int TSources::Open(const void* AKey, const char* AData, size_t ASize)
{
    auto found = FImpl->Opened.find(AKey);
    if (found == FImpl->Opened.end()) {
        TOpened& source = FImpl->Opened[AKey];
        try {
            auto pdf = std::make_shared<QPDF>();
            pdf->setSuppressWarnings(true);
            pdf->processMemoryFile("source.pdf", AData, ASize);
            if (!pdf->isEncrypted()) {
                source.Pages = QPDFPageDocumentHelper(*pdf).getAllPages();
                source.Pdf = pdf;
            }
        } catch (const std::exception&) {
            source = TOpened {};
        }
        found = FImpl->Opened.find(AKey);
    }
    return found->second.Pdf ? int(found->second.Pages.size()) : -1;
}

struct TPageInspector::TImpl {
    QPDF Pdf;
    std::vector<QPDFPageObjectHelper> Pages;
    bool Read = false;
};

TPageInspector::TPageInspector(const char* AData, size_t ASize)
    : FImpl(std::make_unique<TImpl>())
{
    try {
        FImpl->Pdf.setSuppressWarnings(true);
        FImpl->Pdf.processMemoryFile("inspected.pdf", AData, ASize);
        FImpl->Pages = QPDFPageDocumentHelper(FImpl->Pdf).getAllPages();
        FImpl->Read = true;
    } catch (const std::exception&) {
        FImpl->Pages.clear();
    }
}

TPageInspector::~TPageInspector() = default;

TPageCheck TPageInspector::Check(int APage, size_t ACap, size_t& ADecoded)
{
    ADecoded = 0;
    if (!FImpl->Read || APage < 1 || size_t(APage) > FImpl->Pages.size())
        return TPageCheck::Unknown;
    QPDFPageObjectHelper& page = FImpl->Pages[size_t(APage - 1)];
    TCountingPipeline count(ACap);
    TPageCheck check = TPageCheck::Fine;
    try {
        // Damaged content fails the writing of a spliced page; a damaged image or form is
        // copied as it stands, so only its size counts.
        bool decodes = true;
        for (QPDFObjectHandle& stream : page.getPageContents())
            decodes = DecodeInto(stream, count) && decodes;
        // A form or an image named twice (or by several forms) is drawn from one decoding.
        std::set<QPDFObjGen> seen;
        page.forEachXObject(true, [&](QPDFObjectHandle& object, QPDFObjectHandle&, const std::string&) {
            if (object.isStream() && seen.insert(object.getObjGen()).second)
                DecodeInto(object, count);
        });
        check = decodes ? TPageCheck::Fine : TPageCheck::Damaged;
    } catch (const TCountingPipeline::TOverCap&) {
        check = TPageCheck::TooLarge;
    } catch (const std::exception&) {
        check = TPageCheck::Damaged;
    }
    ADecoded = count.Total();
    return check;
}

std::string Finish(const TDocument& ADocument, TSources& ASources)
{
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("export.pdf", ADocument.Drawn, ADocument.DrawnSize);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    if (pages.size() != ADocument.Pages)
        throw std::runtime_error("page count");
    Splice(pdf, pages, ADocument.Splices, ASources.FImpl->Opened);
    WriteOutline(pdf, pages, ADocument.Bookmarks);
    WriteInfo(pdf, ADocument);

    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // PDF/A-1 knows no object streams; plain files keep Qt's layout too.
    writer.setObjectStreamMode(qpdf_o_disable);
    if (!ADocument.PdfA)
        for (const auto& [key, source] : ASources.FImpl->Opened)
            if (source.Pdf)
                writer.setMinimumPDFVersion(source.Pdf->getPDFVersion());
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

std::string Version()
{
    return QPDF::QPDFVersion();
}

int PageCount(const char* AData, size_t ASize)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("inserted.pdf", AData, ASize);
        return int(pdf.getAllPages().size());
    } catch (const std::exception&) {
        return -1;
    }
}

std::string Recompressed(const char* AData, size_t ASize, size_t ACap)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("embedded.pdf", AData, ASize);
        TCountingPipeline count(ACap);
        for (QPDFObjectHandle& object : pdf.getAllObjects())
            if (object.isStream())
                DecodeInto(object, count);
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.setCompressStreams(true);
        writer.setRecompressFlate(true);
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
        std::shared_ptr<Buffer> out(writer.getBufferSharedPointer());
        if (out && out->getSize() < ASize)
            return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
    } catch (const TCountingPipeline::TOverCap&) {
    } catch (const std::exception&) {
    }
    return {};
}

} // namespace report_qpdf
