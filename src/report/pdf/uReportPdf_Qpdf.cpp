// The qpdf half of the PDF component. Compiled as C++17 (see src/report/pdf/CMakeLists.txt): keep
// it free of C++20 and of the project's other headers.
#include "uReportPdf_Qpdf.h"

#include <qpdf/Buffer.hh>
#include <qpdf/InputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace report_qpdf {

namespace {

// One source opened by qpdf; a null Pdf when qpdf cannot read it.
struct TOpened {
    std::shared_ptr<QPDF> Pdf;
    std::vector<QPDFPageObjectHelper> Pages;
};

// Stream data decoded for counting: it keeps nothing itself and stops the decoding by throwing
// TOverCap once more than the cap has come out, across all the streams it is given.
class TCountingPipeline final : public Pipeline {
public:
    struct TOverCap { };
    // Passes what it counts on to `ANext` when given.
    explicit TCountingPipeline(size_t ACap, Pipeline* ANext = nullptr)
        : Pipeline("count", ANext)
        , FCap(ACap)
    {
    }
    void write(unsigned char const* AData, size_t ALength) override
    {
        FTotal += ALength;
        if (FTotal > FCap)
            throw TOverCap();
        if (getNext(true))
            getNext()->write(AData, ALength);
    }
    void finish() override { }
    size_t Total() const { return FTotal; }
    // Of the total, the bytes of streams that came out of no filter (pictures qpdf does not
    // decode pass as they are stored).
    size_t Raw() const { return FRaw; }
    void AddRaw(size_t ABytes) { FRaw += ABytes; }

private:
    size_t FCap;
    size_t FTotal = 0;
    size_t FRaw = 0;
};

// Pipes `AStream` decoded with qpdf's general filters (those of content streams and images:
// flate, LZW, run length, ASCII) into `AInto`, which passes its bytes on to `ACount`; false when
// the stream does not decode. A stream none of whose filters qpdf applies passes as it is stored.
bool PipeDecoded(QPDFObjectHandle AStream, Pipeline& AInto, TCountingPipeline& ACount)
{
    const size_t before = ACount.Total();
    bool attempted = false;
    const bool decodes = AStream.pipeStreamData(&AInto, &attempted, 0, qpdf_dl_generalized, true);
    if (!attempted)
        ACount.AddRaw(ACount.Total() - before);
    return decodes;
}

// Decodes `AStream` into `ACount`.
bool DecodeInto(QPDFObjectHandle AStream, TCountingPipeline& ACount)
{
    return PipeDecoded(AStream, ACount, ACount);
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

// A copy in `ADest` of an object of another file: what it refers to is copied by qpdf (each
// object once, as all foreign copies are), direct arrays and dictionaries around it here.
QPDFObjectHandle CopyForeign(QPDF& ADest, QPDFObjectHandle AObject)
{
    if (AObject.isIndirect())
        return ADest.copyForeignObject(AObject);
    if (AObject.isArray()) {
        QPDFObjectHandle copy = QPDFObjectHandle::newArray();
        for (QPDFObjectHandle item : AObject.aitems())
            copy.appendItem(CopyForeign(ADest, item));
        return copy;
    }
    if (AObject.isDictionary()) {
        QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
        for (auto item : AObject.ditems())
            copy.replaceKey(item.first, CopyForeign(ADest, item.second));
        return copy;
    }
    // A direct value belongs to its file; its shallow copy to none.
    return AObject.shallowCopy();
}

// The page of a source as a form XObject of `ADest`, made there rather than in its own file: a
// file whose objects run up to the highest number qpdf allows (a reference to object 2147483647
// is enough) takes no new object. A page drawn by one content stream keeps that stream's bytes
// and filters, so splicing costs what the file takes, not what the page decodes to; the streams
// of a page drawn by several are joined decoded.
QPDFObjectHandle PageForm(QPDF& ADest, QPDFPageObjectHelper& APage)
{
    QPDFObjectHandle form = QPDFObjectHandle::newStream(&ADest);
    QPDFObjectHandle dict = form.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    for (const char* key : {"/Resources", "/Group"}) {
        QPDFObjectHandle value = APage.getAttribute(key, false);
        if (!value.isNull())
            dict.replaceKey(key, CopyForeign(ADest, value));
    }
    QPDFObjectHandle box = APage.getTrimBox(false, false);
    dict.replaceKey("/BBox",
        QPDFObjectHandle::newFromRectangle(
            box.isRectangle() ? box.getArrayAsRectangle() : QPDFObjectHandle::Rectangle(0, 0, 612, 792)));
    if (!APage.getAttribute("/Rotate", false).isNull() || !APage.getAttribute("/UserUnit", false).isNull())
        dict.replaceKey("/Matrix", QPDFObjectHandle::newArray(APage.getMatrixForTransformations()));
    std::vector<QPDFObjectHandle> contents = APage.getPageContents();
    if (contents.size() == 1) {
        QPDFObjectHandle source = contents.front().getDict();
        form.replaceStreamData(contents.front().getRawStreamData(),
            CopyForeign(ADest, source.getKey("/Filter")), CopyForeign(ADest, source.getKey("/DecodeParms")));
        return form;
    }
    // The streams decoded one after the other straight into one deflated stream: the page's
    // content is never held decoded.
    std::string joined;
    Pl_String packed("joined", nullptr, joined);
    Pl_Flate deflate("deflate", &packed, Pl_Flate::a_deflate);
    TCountingPipeline count(JoinedContentCap, &deflate);
    for (QPDFObjectHandle& stream : contents) {
        if (!stream.isStream() || !PipeDecoded(stream, count, count))
            throw std::runtime_error("content stream");
        count.write(reinterpret_cast<const unsigned char*>("\n"), 1);
    }
    deflate.finish();
    form.replaceStreamData(joined, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    return form;
}

using TForms = std::map<std::pair<const void*, int>, QPDFObjectHandle>;

// The forms of the source pages the splices place, each made once; the pages that cannot be
// copied go into `AFailed` instead.
TForms SplicedForms(QPDF& APdf, const std::vector<TSplice>& ASplices,
    std::map<const void*, TOpened>& ASources, std::vector<std::pair<const void*, int>>& AFailed)
{
    TForms forms;
    for (const TSplice& splice : ASplices) {
        const std::pair<const void*, int> page {splice.Source, splice.SourcePage};
        if (std::find(AFailed.begin(), AFailed.end(), page) != AFailed.end() || forms.count(page))
            continue;
        try {
            TOpened& source = ASources.at(splice.Source);
            forms[page] = PageForm(APdf, source.Pages.at(size_t(splice.SourcePage - 1)));
        } catch (const std::exception&) {
            AFailed.push_back(page);
        } catch (const TCountingPipeline::TOverCap&) {
            AFailed.push_back(page);
        }
    }
    return forms;
}

// The written file handed on as it comes.
class TSinkPipeline final : public Pipeline {
public:
    explicit TSinkPipeline(const std::function<void(const char*, size_t)>& AOut)
        : Pipeline("out", nullptr)
        , FOut(AOut)
    {
    }
    void write(unsigned char const* AData, size_t ALength) override
    {
        FOut(reinterpret_cast<const char*>(AData), ALength);
    }
    void finish() override { }

private:
    const std::function<void(const char*, size_t)>& FOut;
};

void Splice(QPDF& APdf, std::vector<QPDFPageObjectHelper>& APages, const std::vector<TSplice>& ASplices,
    TForms& AForms)
{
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
        QPDFObjectHandle form = AForms.at({splice.Source, splice.SourcePage});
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

// Counting the operators a page runs: thrown the moment one stream, or all a stream draws, passes
// the cap, or the reading itself has run through more streams than it should.
struct TOverOperators { };

uint64_t SaturatedSum(uint64_t A, uint64_t B)
{
    return A > std::numeric_limits<uint64_t>::max() - B ? std::numeric_limits<uint64_t>::max() : A + B;
}

uint64_t SaturatedProduct(uint64_t A, uint64_t B)
{
    return A != 0 && B > std::numeric_limits<uint64_t>::max() / A ? std::numeric_limits<uint64_t>::max()
                                                                  : A * B;
}

// What the graphics state adds to each operator that paints, in operators: the procedure of a
// Type 3 glyph (per glyph shown), the cell of a tiling pattern used as colour (per fill or
// stroke) and the group of a soft mask (per paint). A form inherits it from where it is drawn.
struct TDrawState {
    uint64_t Glyph = 0;
    uint64_t Fill = 0, Stroke = 0;
    uint64_t Mask = 0;
    bool operator<(const TDrawState& AOther) const
    {
        return std::tie(Glyph, Fill, Stroke, Mask)
            < std::tie(AOther.Glyph, AOther.Fill, AOther.Stroke, AOther.Mask);
    }
};

// What the names of a stream's resources cost as they are selected, worked out before the
// stream is read (reading another stream while one is read is not possible).
struct TNamedCosts {
    std::map<std::string, uint64_t> Glyph; // Type 3 fonts
    std::map<std::string, uint64_t> Pattern; // tiling patterns
    std::map<std::string, uint64_t> Mask; // graphics states that set a soft mask (0: none)
};

// A content stream read as the PDF library reads it, token by token, as it decodes: its decoded
// bytes go on to the counting pipeline, its operators are counted with what the state adds to
// them, and the objects it draws are gathered by name and state for the caller to resolve (the
// forms among them are run). The cap applies to the stream's own operators; text shown counts a
// sixteenth of an operator a byte, and the data of an inline image an eighth (what it hides is
// still counted).
class TContentScanner final : public Pipeline {
public:
    using TDraws = std::map<std::pair<std::string, TDrawState>, uint64_t>;

    TContentScanner(
        TCountingPipeline& ADecoded, const TNamedCosts& ACosts, const TDrawState& AState, uint64_t ACap)
        : Pipeline("scan", nullptr)
        , FDecoded(ADecoded)
        , FCosts(ACosts)
        , FState(AState)
        , FCap(ACap)
    {
    }
    void write(unsigned char const* AData, size_t ALength) override
    {
        FDecoded.write(AData, ALength);
        for (size_t i = 0; i < ALength; ++i) {
            // Blanks between tokens, the bulk of many streams, pass without a call.
            if (FLex == TLex::Space)
                while (i < ALength && White(AData[i]))
                    ++i;
            if (i < ALength)
                Scan(AData[i]);
        }
    }
    // A stream ends between tokens: the next one starts afresh.
    void finish() override { EndStream(); }
    void EndStream()
    {
        if (FLex == TLex::Token)
            EndToken();
        if (FLex == TLex::ImageData)
            EndImage();
        FLex = TLex::Space;
    }
    uint64_t Operators() const { return FOperators; }
    const TDraws& Draws() const { return FDraws; }

private:
    enum class TLex { Space, Token, Comment, String, HexString, AngleOpen, ImageData };
    static constexpr size_t kMaxToken = 256;

    static bool White(unsigned char AChar)
    {
        return AChar == ' ' || AChar == '\n' || AChar == '\r' || AChar == '\t' || AChar == '\f' || AChar == 0;
    }
    static bool Delimiter(unsigned char AChar)
    {
        switch (AChar) {
        case '(':
        case ')':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
        case '/':
        case '%':
            return true;
        default:
            return false;
        }
    }

    void Scan(unsigned char AChar)
    {
        switch (FLex) {
        case TLex::Comment:
            if (AChar == '\r' || AChar == '\n')
                FLex = TLex::Space;
            return;
        case TLex::String:
            if (FEscaped)
                FEscaped = false;
            else if (AChar == '\\')
                FEscaped = true;
            else if (AChar == '(')
                ++FDepth;
            else if (AChar == ')' && --FDepth == 0) {
                FLex = TLex::Space;
                return;
            }
            ++FStringBytes;
            return;
        case TLex::AngleOpen:
            if (AChar == '<') {
                FLex = TLex::Space; // a dictionary
                return;
            }
            FLex = TLex::HexString;
            [[fallthrough]];
        case TLex::HexString:
            if (AChar == '>')
                FLex = TLex::Space;
            else if (!White(AChar))
                FStringBytes += FHexHalf++ & 1;
            return;
        case TLex::ImageData:
            if (!ImageByte(AChar))
                return;
            break;
        case TLex::Token:
            if (!White(AChar) && !Delimiter(AChar)) {
                if (FTokenLength < kMaxToken)
                    FToken[FTokenLength++] = char(AChar);
                return;
            }
            EndToken();
            if (FLex == TLex::ImageData)
                return; // the blank after "ID" opens the data
            break;
        case TLex::Space:
            break;
        }
        Start(AChar);
    }

    void Start(unsigned char AChar)
    {
        FLex = TLex::Space;
        if (White(AChar))
            return;
        switch (AChar) {
        case '%':
            FLex = TLex::Comment;
            return;
        case '(':
            FLex = TLex::String;
            FDepth = 1;
            FEscaped = false;
            FLastIsName = false;
            return;
        case '<':
            FLex = TLex::AngleOpen;
            FHexHalf = 0;
            FLastIsName = false;
            return;
        case ')':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
            return;
        default:
            FLex = TLex::Token;
            FToken[0] = char(AChar);
            FTokenLength = 1;
        }
    }

    // The bytes of an inline image up to its "EI" between blanks (or a delimiter after it);
    // true when `AChar` is the first after the image.
    bool ImageByte(unsigned char AChar)
    {
        ++FImageBytes;
        switch (FImageMatch) {
        case 1:
            FImageMatch = AChar == 'E' ? 2 : White(AChar) ? 1 : 0;
            return false;
        case 2:
            FImageMatch = AChar == 'I' ? 3 : White(AChar) ? 1 : 0;
            return false;
        case 3:
            if (White(AChar) || Delimiter(AChar)) {
                EndImage();
                return true;
            }
            FImageMatch = 0;
            return false;
        default:
            FImageMatch = White(AChar) ? 1 : 0;
            return false;
        }
    }

    void EndImage()
    {
        Count(FImageBytes / 8);
        FImageBytes = 0;
        FLex = TLex::Space;
    }

    static int HexDigit(char AChar)
    {
        if (AChar >= '0' && AChar <= '9')
            return AChar - '0';
        if (AChar >= 'a' && AChar <= 'f')
            return AChar - 'a' + 10;
        if (AChar >= 'A' && AChar <= 'F')
            return AChar - 'A' + 10;
        return -1;
    }

    // A name as the resources spell it: "#xx" stands for a byte.
    static std::string NameOf(const std::string& AToken)
    {
        std::string name = "/";
        for (size_t i = 1; i < AToken.size(); ++i) {
            const int high = i + 2 < AToken.size() && AToken[i] == '#' ? HexDigit(AToken[i + 1]) : -1;
            const int low = high >= 0 ? HexDigit(AToken[i + 2]) : -1;
            if (low >= 0) {
                name += char(high * 16 + low);
                i += 2;
            } else
                name += AToken[i];
        }
        return name;
    }

    bool TokenIs(const char* AWord) const
    {
        return FTokenLength == std::strlen(AWord) && std::memcmp(FToken, AWord, FTokenLength) == 0;
    }

    void EndToken()
    {
        FLex = TLex::Space;
        const char first = FTokenLength ? FToken[0] : ' ';
        if (first == '/') {
            FLastName = NameOf(std::string(FToken, FTokenLength));
            FLastIsName = FNamed = true;
        } else if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.'
            || TokenIs("true") || TokenIs("false") || TokenIs("null"))
            FLastIsName = false;
        else
            Operator();
        FTokenLength = 0;
    }

    void Count(uint64_t AOperators)
    {
        FOperators = SaturatedSum(FOperators, AOperators);
        if (FOperators > FCap)
            throw TOverOperators();
    }

    static uint64_t Named(const std::map<std::string, uint64_t>& ACosts, const std::string& AName)
    {
        const auto found = ACosts.find(AName);
        return found == ACosts.end() ? 0 : found->second;
    }

    // The operators that matter here; every other counts as itself.
    enum class TOp {
        Other,
        Save,
        Restore,
        Font,
        State,
        FillPattern,
        StrokePattern,
        FillColour,
        StrokeColour,
        Fill,
        Stroke,
        FillStroke,
        Shade,
        Text,
        Draw,
        ImageStart,
        ImageData
    };

    static constexpr uint32_t Pair(char AFirst, char ASecond)
    {
        return uint32_t(uint8_t(AFirst)) << 8 | uint8_t(ASecond);
    }

    TOp OperatorOf() const
    {
        if (FTokenLength == 1)
            switch (FToken[0]) {
            case 'q':
                return TOp::Save;
            case 'Q':
                return TOp::Restore;
            case 'g':
            case 'k':
                return TOp::FillColour;
            case 'G':
            case 'K':
                return TOp::StrokeColour;
            case 'f':
            case 'F':
                return TOp::Fill;
            case 'S':
            case 's':
                return TOp::Stroke;
            case 'B':
            case 'b':
                return TOp::FillStroke;
            case '\'':
            case '"':
                return TOp::Text;
            default:
                return TOp::Other;
            }
        if (FTokenLength == 2)
            switch (Pair(FToken[0], FToken[1])) {
            case Pair('T', 'f'):
                return TOp::Font;
            case Pair('g', 's'):
                return TOp::State;
            case Pair('c', 's'):
            case Pair('s', 'c'):
            case Pair('r', 'g'):
                return TOp::FillColour;
            case Pair('C', 'S'):
            case Pair('S', 'C'):
            case Pair('R', 'G'):
                return TOp::StrokeColour;
            case Pair('f', '*'):
                return TOp::Fill;
            case Pair('B', '*'):
            case Pair('b', '*'):
                return TOp::FillStroke;
            case Pair('s', 'h'):
                return TOp::Shade;
            case Pair('T', 'j'):
            case Pair('T', 'J'):
                return TOp::Text;
            case Pair('D', 'o'):
                return TOp::Draw;
            case Pair('B', 'I'):
                return TOp::ImageStart;
            case Pair('I', 'D'):
                return TOp::ImageData;
            default:
                return TOp::Other;
            }
        if (TokenIs("scn"))
            return TOp::FillPattern;
        if (TokenIs("SCN"))
            return TOp::StrokePattern;
        return TOp::Other;
    }

    void Operator()
    {
        uint64_t extra = 0;
        switch (OperatorOf()) {
        case TOp::Save:
            FSaved.push_back(FState);
            break;
        case TOp::Restore:
            if (!FSaved.empty()) {
                FState = FSaved.back();
                FSaved.pop_back();
            }
            break;
        case TOp::Font:
            FState.Glyph = FNamed ? Named(FCosts.Glyph, FLastName) : 0;
            break;
        case TOp::State:
            if (const auto found = FCosts.Mask.find(FLastName); FNamed && found != FCosts.Mask.end())
                FState.Mask = found->second;
            break;
        case TOp::FillPattern:
            FState.Fill = FLastIsName ? Named(FCosts.Pattern, FLastName) : 0;
            break;
        case TOp::StrokePattern:
            FState.Stroke = FLastIsName ? Named(FCosts.Pattern, FLastName) : 0;
            break;
        case TOp::FillColour:
            FState.Fill = 0;
            break;
        case TOp::StrokeColour:
            FState.Stroke = 0;
            break;
        case TOp::Fill:
            extra = SaturatedSum(FState.Fill, FState.Mask);
            break;
        case TOp::Stroke:
            extra = SaturatedSum(FState.Stroke, FState.Mask);
            break;
        case TOp::FillStroke:
            extra = SaturatedSum(SaturatedSum(FState.Fill, FState.Stroke), FState.Mask);
            break;
        case TOp::Shade:
            extra = FState.Mask;
            break;
        case TOp::Text:
            extra
                = SaturatedSum(SaturatedSum(FStringBytes / 16, SaturatedProduct(FStringBytes, FState.Glyph)),
                    SaturatedSum(FState.Fill, FState.Mask));
            break;
        case TOp::Draw:
            extra = FState.Mask;
            if (FNamed) {
                uint64_t& count = FDraws[{FLastName, FState}];
                count = SaturatedSum(count, 1);
            }
            break;
        case TOp::ImageStart:
            extra = FState.Mask;
            FInImageDictionary = true;
            break;
        case TOp::ImageData:
            if (FInImageDictionary) {
                FInImageDictionary = false;
                FLex = TLex::ImageData;
                FImageMatch = 1;
                FImageBytes = 0;
            }
            break;
        case TOp::Other:
            break;
        }
        FStringBytes = 0;
        FLastIsName = FNamed = false;
        Count(SaturatedSum(1, extra));
    }

    TCountingPipeline& FDecoded;
    const TNamedCosts& FCosts;
    TDrawState FState;
    std::vector<TDrawState> FSaved;
    uint64_t FCap;
    uint64_t FOperators = 0;
    TDraws FDraws;

    TLex FLex = TLex::Space;
    char FToken[kMaxToken] = {};
    size_t FTokenLength = 0;
    int FDepth = 0;
    bool FEscaped = false;
    unsigned FHexHalf = 0;
    uint64_t FStringBytes = 0;
    std::string FLastName; // the last name operand
    bool FLastIsName = false; // it is the last operand
    bool FNamed = false; // one came since the last operator
    bool FInImageDictionary = false;
    int FImageMatch = 0;
    uint64_t FImageBytes = 0;
};

// A page's drawing counted as the PDF library runs it. A form is run once per "Do" (the library
// reads it anew each time), so a form drawn n times costs n times what it runs; that cost is
// worked out once per form, resources and state, and multiplied. A form drawn inside itself is
// not run again (nor does the library run it), and forms nested deeper than the library reads
// count nothing. The count is exact for a page whose forms never draw themselves, and no less
// than what runs for one whose forms do, whose forms are worked out anew wherever they are drawn,
// up to a number of streams read for the page.
class TPageWalker {
public:
    TPageWalker(TCountingPipeline& ADecoded, uint64_t ACap)
        : FDecoded(ADecoded)
        , FCap(ACap)
    {
    }
    // The page's operators; `ADecodes` false when one of its content streams does not decode.
    uint64_t Page(QPDFPageObjectHelper& APage, bool& ADecodes)
    {
        const TResources resources {
            APage.getAttribute("/Resources", false), APage.getObjectHandle().getObjGen()};
        return Run(APage.getPageContents(), resources, TDrawState(), 0, &ADecodes);
    }

private:
    // Resources and the object whose they are: a stream without its own uses those it is drawn
    // with. Those of a direct dictionary (a font written out in its resources) have no object of
    // their own to be known by, and what runs under them is worked out every time.
    struct TResources {
        QPDFObjectHandle Dict;
        QPDFObjGen Owner;
        bool Known = true;
    };
    static constexpr int kMaxNesting = 40; // the PDF library leaves forms nested deeper unread
    static constexpr uint64_t kMaxRuns = 100000; // streams read for one page

    static QPDFObjectHandle Key(QPDFObjectHandle ADict, const std::string& AKey)
    {
        return ADict.isDictionary() ? ADict.getKey(AKey) : QPDFObjectHandle::newNull();
    }

    // The entries of a dictionary; none for anything else.
    static std::map<std::string, QPDFObjectHandle> Items(QPDFObjectHandle ADict)
    {
        return ADict.isDictionary() ? ADict.getDictAsMap() : std::map<std::string, QPDFObjectHandle>();
    }

    static TResources OwnResources(QPDFObjectHandle AHolder, const TResources& AInherited)
    {
        QPDFObjectHandle dict = AHolder.isStream() ? AHolder.getDict() : AHolder;
        QPDFObjectHandle own = Key(dict, "/Resources");
        if (!own.isDictionary())
            return AInherited;
        if (!AHolder.isIndirect())
            return {own, AInherited.Owner, false};
        return {own, AHolder.getObjGen()};
    }

    uint64_t Run(const std::vector<QPDFObjectHandle>& AStreams, const TResources& AResources,
        const TDrawState& AState, int ADepth, bool* ADecodes)
    {
        if (++FRuns > kMaxRuns)
            throw TOverOperators();
        const TNamedCosts costs = NamedCosts(AResources, ADepth);
        TContentScanner scanner(FDecoded, costs, AState, FCap);
        bool decodes = true;
        for (QPDFObjectHandle stream : AStreams) {
            if (!stream.isStream())
                continue;
            decodes = PipeDecoded(stream, scanner, FDecoded) && decodes;
            scanner.EndStream();
        }
        if (ADecodes)
            *ADecodes = decodes;
        uint64_t total = scanner.Operators();
        QPDFObjectHandle xobjects = Key(AResources.Dict, "/XObject");
        for (const auto& [draw, count] : scanner.Draws()) {
            QPDFObjectHandle object = Key(xobjects, draw.first);
            if (!object.isStream())
                continue;
            QPDFObjectHandle subtype = Key(object.getDict(), "/Subtype");
            if (subtype.isName() && subtype.getName() == "/Form")
                total = SaturatedSum(
                    total, SaturatedProduct(count, Stream(object, AResources, draw.second, ADepth + 1)));
            if (total > FCap)
                throw TOverOperators();
        }
        return total;
    }

    // What running `AStream` (a form, a glyph procedure, a pattern's cell, a mask's group) costs.
    uint64_t Stream(
        QPDFObjectHandle AStream, const TResources& AInherited, const TDrawState& AState, int ADepth)
    {
        if (ADepth > kMaxNesting) {
            FCutShort = true;
            return 0;
        }
        const QPDFObjGen id = AStream.getObjGen();
        if (std::find(FActive.begin(), FActive.end(), id) != FActive.end()) {
            FCutShort = true;
            return 0;
        }
        const TResources resources = OwnResources(AStream, AInherited);
        const auto key = std::make_tuple(id, resources.Owner, AState);
        if (const auto found = FCosts.find(key); resources.Known && found != FCosts.end())
            return found->second;
        // Worked out where no form beneath it was cut short, a stream runs no more anywhere else
        // (where a form around it is drawn again inside it, that is cut short and runs less), so
        // the count holds or exceeds what runs; worked out where one was, it runs differently
        // under each form active around it, and is worked out again each time.
        const bool outerCutShort = std::exchange(FCutShort, false);
        FActive.push_back(id);
        const uint64_t cost = Run({AStream}, resources, AState, ADepth, nullptr);
        FActive.pop_back();
        if (!FCutShort && resources.Known)
            FCosts[key] = cost;
        FCutShort = FCutShort || outerCutShort;
        return cost;
    }

    TNamedCosts NamedCosts(const TResources& AResources, int ADepth)
    {
        if (const auto found = FNamedCosts.find(AResources.Owner);
            AResources.Known && found != FNamedCosts.end())
            return found->second;
        const bool outerCutShort = std::exchange(FCutShort, false);
        TNamedCosts costs;
        for (auto font : Items(Key(AResources.Dict, "/Font"))) {
            QPDFObjectHandle subtype = Key(font.second, "/Subtype");
            if (!subtype.isName() || subtype.getName() != "/Type3")
                continue;
            const TResources own = OwnResources(font.second, AResources);
            uint64_t glyph = 0;
            for (auto procedure : Items(Key(font.second, "/CharProcs")))
                if (procedure.second.isStream())
                    glyph = std::max(glyph, Stream(procedure.second, own, TDrawState(), ADepth + 1));
            costs.Glyph[font.first] = SaturatedSum(glyph, 1);
        }
        for (auto pattern : Items(Key(AResources.Dict, "/Pattern")))
            if (pattern.second.isStream())
                costs.Pattern[pattern.first]
                    = SaturatedSum(Stream(pattern.second, AResources, TDrawState(), ADepth + 1), 1);
        for (auto state : Items(Key(AResources.Dict, "/ExtGState"))) {
            QPDFObjectHandle mask = Key(state.second, "/SMask");
            if (mask.isName())
                costs.Mask[state.first] = 0;
            QPDFObjectHandle group = Key(mask, "/G");
            if (group.isStream())
                costs.Mask[state.first]
                    = SaturatedSum(Stream(group, AResources, TDrawState(), ADepth + 1), 1);
        }
        if (!FCutShort && AResources.Known)
            FNamedCosts[AResources.Owner] = costs;
        FCutShort = FCutShort || outerCutShort;
        return costs;
    }

    TCountingPipeline& FDecoded;
    uint64_t FCap;
    uint64_t FRuns = 0;
    std::vector<QPDFObjGen> FActive; // the forms being run, outermost first
    bool FCutShort = false; // a form drawn inside itself, or nested too deep, was not run
    std::map<std::tuple<QPDFObjGen, QPDFObjGen, TDrawState>, uint64_t> FCosts;
    std::map<QPDFObjGen, TNamedCosts> FNamedCosts;
};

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

namespace {

// A PDF read through a function, part by part, as BufferInputSource reads one in memory.
class TReadSource final : public InputSource {
public:
    TReadSource(uint64_t ASize, TReadBytes ARead)
        : FSize(qpdf_offset_t(ASize))
        , FRead(std::move(ARead))
    {
    }
    qpdf_offset_t findAndSkipNextEOL() override
    {
        if (FAt >= FSize) {
            last_offset = FAt = FSize;
            return FSize;
        }
        qpdf_offset_t eol = FSize;
        char block[4096];
        for (qpdf_offset_t at = FAt; at < FSize && eol == FSize;) {
            const size_t got = Fill(at, block, sizeof block);
            const char* found
                = std::find_if(block, block + got, [](char c) { return c == '\r' || c == '\n'; });
            eol = found == block + got ? FSize : at + (found - block);
            at += qpdf_offset_t(got);
        }
        FAt = std::min(eol + 1, FSize);
        char next = 0;
        while (FAt < FSize && Fill(FAt, &next, 1) == 1 && (next == '\r' || next == '\n'))
            ++FAt;
        return eol;
    }
    std::string const& getName() const override { return FName; }
    qpdf_offset_t tell() override { return FAt; }
    void seek(qpdf_offset_t AOffset, int AWhence) override
    {
        const qpdf_offset_t at = AWhence == SEEK_SET ? AOffset
            : AWhence == SEEK_END                    ? FSize + AOffset
            : AWhence == SEEK_CUR                    ? FAt + AOffset
                                                     : -1;
        if (at < 0)
            throw std::runtime_error(FName + ": seek before beginning of file");
        FAt = at;
    }
    void rewind() override { FAt = 0; }
    size_t read(char* ABuffer, size_t ALength) override
    {
        last_offset = std::min(FAt, FSize);
        const size_t got = FAt < FSize ? Fill(FAt, ABuffer, ALength) : 0;
        FAt += qpdf_offset_t(got);
        return got;
    }
    void unreadCh(char) override
    {
        if (FAt > 0)
            --FAt;
    }

private:
    // Reads up to `ALength` bytes at `AAt` (before the end); raises when they cannot be read.
    size_t Fill(qpdf_offset_t AAt, char* AInto, size_t ALength)
    {
        const size_t length = size_t(std::min<qpdf_offset_t>(qpdf_offset_t(ALength), FSize - AAt));
        if (!FRead(uint64_t(AAt), AInto, length))
            throw std::runtime_error(FName + ": read failed");
        return length;
    }

    const std::string FName = "inspected.pdf";
    const qpdf_offset_t FSize;
    const TReadBytes FRead;
    qpdf_offset_t FAt = 0;
};

} // namespace

TPageInspector::TPageInspector(uint64_t ASize, TReadBytes ARead)
    : FImpl(std::make_unique<TImpl>())
{
    try {
        FImpl->Pdf.setSuppressWarnings(true);
        FImpl->Pdf.processInputSource(std::make_shared<TReadSource>(ASize, std::move(ARead)));
        FImpl->Pages = QPDFPageDocumentHelper(FImpl->Pdf).getAllPages();
        FImpl->Read = true;
    } catch (const std::exception&) {
        FImpl->Pages.clear();
    }
}

TPageInspector::~TPageInspector() = default;

TPageCheck TPageInspector::Check(int APage, size_t ACap, uint64_t AOperatorCap, TPageWork& AWork)
{
    AWork = TPageWork {};
    if (!FImpl->Read || APage < 1 || size_t(APage) > FImpl->Pages.size())
        return TPageCheck::Unknown;
    QPDFPageObjectHelper& page = FImpl->Pages[size_t(APage - 1)];
    TCountingPipeline count(ACap);
    TPageWalker walker(count, AOperatorCap);
    TPageCheck check = TPageCheck::Fine;
    try {
        // The PDF library draws what of damaged content decodes.
        bool decodes = true;
        AWork.Operators = walker.Page(page, decodes);
        check = decodes ? TPageCheck::Fine : TPageCheck::Damaged;
    } catch (const TCountingPipeline::TOverCap&) {
        check = TPageCheck::TooLarge;
    } catch (const TOverOperators&) {
        check = TPageCheck::TooComplex;
        AWork.Operators = SaturatedSum(AOperatorCap, 1);
    } catch (const std::exception&) {
        check = TPageCheck::Damaged;
    }
    AWork.Decoded = count.Total();
    AWork.Inflated = count.Total() - count.Raw();
    return check;
}

bool Finish(const TDocument& ADocument, TSources& ASources,
    std::vector<std::pair<const void*, int>>& AFailedPages,
    const std::function<void(const char*, size_t)>& AOut)
{
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("export.pdf", ADocument.Drawn, ADocument.DrawnSize);
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    if (pages.size() != ADocument.Pages)
        throw std::runtime_error("page count");
    AFailedPages.clear();
    TForms forms = SplicedForms(pdf, ADocument.Splices, ASources.FImpl->Opened, AFailedPages);
    if (!AFailedPages.empty())
        return false;
    Splice(pdf, pages, ADocument.Splices, forms);
    WriteOutline(pdf, pages, ADocument.Bookmarks);
    WriteInfo(pdf, ADocument);

    QPDFWriter writer(pdf);
    TSinkPipeline out(AOut);
    writer.setOutputPipeline(&out);
    // PDF/A-1 knows no object streams; plain files keep Qt's layout too.
    writer.setObjectStreamMode(qpdf_o_disable);
    if (!ADocument.PdfA)
        for (const auto& [key, source] : ASources.FImpl->Opened)
            if (source.Pdf)
                writer.setMinimumPDFVersion(source.Pdf->getPDFVersion());
    writer.write();
    return true;
}

TPageCheck TPageInspector::Copyable(int APage, size_t ACap, TPageWork& AWork)
{
    AWork = TPageWork {};
    if (!FImpl->Read || APage < 1 || size_t(APage) > FImpl->Pages.size())
        return TPageCheck::Unknown;
    const std::vector<QPDFObjectHandle> contents = FImpl->Pages[size_t(APage - 1)].getPageContents();
    if (ACap == 0)
        return contents.size() == 1 ? TPageCheck::Fine : TPageCheck::TooLarge;
    TCountingPipeline count(ACap);
    TPageCheck check = TPageCheck::Fine;
    try {
        for (QPDFObjectHandle stream : contents)
            if (!stream.isStream() || !PipeDecoded(stream, count, count))
                check = TPageCheck::Damaged;
    } catch (const TCountingPipeline::TOverCap&) {
        // One stream is copied as it is stored; several are joined, decoded, within the cap.
        check = contents.size() == 1 ? TPageCheck::Fine : TPageCheck::TooLarge;
    } catch (const std::exception&) {
        check = TPageCheck::Damaged;
    }
    AWork.Decoded = count.Total();
    AWork.Inflated = count.Total() - count.Raw();
    return check;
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
