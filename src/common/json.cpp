// The JSON parser (recursive descent with a depth bound) over UTF-8 bytes, the arena that holds
// a parsed tree, and the conversions of node values.
#include "json.h"

#include "uNumberText.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <unordered_set>

// Turns JSON text into a tree whose nodes lie in contiguous rows, then answers lookups and typed
// reads on it. A parser collects finished nodes and member names on two stacks; when a container
// closes, its children are moved into one row of the document's memory, and only then do their own
// children learn their parent. The finished root is allocated beside a pointer to that document,
// so deleting the root frees the whole tree. Numbers and literals stay as text until an As...
// method converts them. Lookups in large objects build a name index in the same document on first
// use.
static_assert(std::is_trivially_copyable_v<TJSON>, "the parser moves nodes with memcpy");

// ---- The tree's storage ----

// Everything a parsed tree owns besides its root: the arena of node rows and scalar texts, the
// member names (each distinct name once) and the name indexes built by lookups.
struct TJSONDocument {
    using TIndex = QHash<QString, int>;

    // Owns the memory behind nodes and texts; blocks are neither moved nor freed singly, so
    // pointers into them hold until the document goes.
    std::vector<std::unique_ptr<char[]>> Blocks;
    // Next and Left describe the free tail of the current shared block; a block made for one large
    // request leaves both as they are.
    char* Next = nullptr;
    size_t Left = 0;
    size_t BlockSize = 4096;
    // A deque, because nodes and the parser keep pointers to these strings and appending to a
    // deque does not move its elements.
    std::deque<QString> Names;
    // Held by pointer so that an index stays at its address, which the slot in front of a member
    // row stores, when this vector grows.
    std::vector<std::unique_ptr<TIndex>> Indexes;

    // Uninitialised bytes for nodes (aligned) or texts; freed with the tree.
    char* Allocate(size_t bytes, size_t align)
    {
        // Bytes to skip to reach the next multiple of align: with align 8 and an address ending in
        // 5 hexadecimal, pad is 3; an aligned address gives 0.
        size_t pad = (align - reinterpret_cast<quintptr>(Next) % align) % align;
        if (bytes + pad > Left) {
            constexpr size_t largestBlock = size_t(256) << 10; // bounds the unused tail of the last block
            if (bytes > largestBlock / 4) { // a large row or text gets a block of its own
                Blocks.emplace_back(new char[bytes]);
                return Blocks.back().get();
            }
            BlockSize = std::min(BlockSize * 2, largestBlock);
            Blocks.emplace_back(new char[BlockSize]);
            Next = Blocks.back().get();
            Left = BlockSize;
            // A char array from new starts at an address fit for ordinary objects, so the first
            // request in a block needs no padding.
            pad = 0;
        }
        char* out = Next + pad;
        Next += pad + bytes;
        Left -= pad + bytes;
        return out;
    }
};

namespace {

// The root of a parsed tree and its document, allocated together.
struct TJSONRootBlock {
    // Owned by the block, though a raw pointer; the delete operator of TJSON frees it.
    TJSONDocument* Document;
    TJSON Root;
};
// offsetof is used to get from Root back to its block, which needs a standard-layout type.
static_assert(std::is_standard_layout_v<TJSONRootBlock>);

// Climbs to the root and steps back from it to the enclosing block. It needs a node of a finished
// tree: while parsing runs, parent links are incomplete and no root block exists.
TJSONDocument& documentOf(const TJSON* node)
{
    while (node->Parent())
        node = node->Parent();
    auto* block = reinterpret_cast<const TJSONRootBlock*>(
        reinterpret_cast<const char*>(node) - offsetof(TJSONRootBlock, Root));
    return *block->Document;
}

constexpr int indexFrom = 8; // objects with more members than this get a name index on lookup

} // namespace

// A destroying delete runs before the destructor, so FRoot can still be read to choose how to free
// the node. A root lies inside a TJSONRootBlock, and its own address is not the one that was
// allocated. Nodes below the root belong to the arena and must not be deleted one by one.
void TJSON::operator delete(TJSON* node, std::destroying_delete_t)
{
    if (!node->FRoot) {
        node->~TJSON();
        ::operator delete(node);
        return;
    }
    auto* block
        = reinterpret_cast<TJSONRootBlock*>(reinterpret_cast<char*>(node) - offsetof(TJSONRootBlock, Root));
    // Frees all rows, texts, names and indexes at once; the nodes are trivially destructible, so
    // none needs a destructor call.
    delete block->Document;
    delete block;
}

// ---- Members and elements ----

const TJSON& TJSONItems::Object() const
{
    // The downcast holds only when this object is the base part of a TJSON.
    return static_cast<const TJSON&>(*this);
}

int TJSONItems::Count() const
{
    // FSize counts children for a container but bytes for a text node, so the number is a member
    // count only when the node is known to be an object.
    return int(Object().FSize);
}

const QString& TJSONItems::Name(int index) const
{
    const TJSON& object = Object();
    if (index < 0 || quint32(index) >= object.FSize)
        throw std::out_of_range("TJSONItems::Name");
    // Names stand in the same order as the member nodes, so one index serves both.
    return *object.Names()[index];
}

TJSON* TJSONItems::Node(int index) const
{
    const TJSON& object = Object();
    if (index < 0 || quint32(index) >= object.FSize)
        throw std::out_of_range("TJSONItems::Node");
    return object.FChildren + index;
}

// Scans small objects and uses a hash index for larger ones; null when the name is absent. The
// node must be an object, since only object rows carry names and the index slot; JSONByName checks
// this first. Although const, a first lookup may write to the document, so threads sharing a tree
// need a lock around lookups.
TJSON* TJSONItems::Find(const QString& name) const
{
    const TJSON& object = Object();
    const quint32 count = object.FSize;
    const QString* const* names = object.Names();
    if (count <= quint32(indexFrom)) {
        for (quint32 i = 0; i < count; ++i)
            if (*names[i] == name)
                return object.FChildren + i;
        return nullptr;
    }
    // The slot in front of the member row holds the index once a lookup has built it.
    void*& slot = reinterpret_cast<void**>(object.FChildren)[-1];
    // Place clears the slot when it lays out the row, so null means that no lookup has needed the
    // index yet. The slot only borrows the index; the document's Indexes own it.
    if (!slot) {
        auto index = std::make_unique<TJSONDocument::TIndex>();
        index->reserve(qsizetype(count));
        // The parser refuses duplicate names, so each name maps to exactly one position.
        for (quint32 i = 0; i < count; ++i)
            index->insert(*names[i], int(i));
        slot = index.get();
        documentOf(&object).Indexes.push_back(std::move(index));
    }
    const auto* index = static_cast<const TJSONDocument::TIndex*>(slot);
    auto it = index->constFind(name);
    return it == index->constEnd() ? nullptr : object.FChildren + *it;
}

const TJSON& TJSONListItems::List() const
{
    return static_cast<const TJSON&>(*this);
}

size_t TJSONListItems::size() const
{
    return List().FSize;
}

TJSON* TJSONListItems::operator[](size_t index) const
{
    const TJSON& list = List();
    if (index >= list.FSize)
        throw std::out_of_range("TJSONListItems::operator[]");
    return list.FChildren + index;
}

TJSONListItems::const_iterator& TJSONListItems::const_iterator::operator++()
{
    ++FNode; // the elements of a list lie in one row
    return *this;
}

TJSONListItems::const_iterator TJSONListItems::begin() const
{
    return const_iterator(List().FChildren);
}

TJSONListItems::const_iterator TJSONListItems::end() const
{
    return const_iterator(List().FChildren + List().FSize);
}

TJSONListItems::const_iterator TJSON::begin() const
{
    // A node that is no list gives a default iterator here and in end, so a range loop over it
    // visits nothing instead of reading text or members as elements.
    return FKind == KindList ? TJSONListItems::begin() : TJSONListItems::const_iterator();
}

TJSONListItems::const_iterator TJSON::end() const
{
    return FKind == KindList ? TJSONListItems::end() : TJSONListItems::const_iterator();
}

// ---- Parser ----

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The first '"' or '\\' from `p`, or `end`; eight bytes at a time.
const char* findQuoteOrBackslash(const char* p, const char* end)
{
    // Multiplying ones by a character repeats it in all eight bytes; XOR with that pattern turns
    // matching bytes into zero.
    constexpr quint64 ones = 0x0101010101010101ull;
    constexpr quint64 highs = 0x8080808080808080ull;
    while (end - p >= 8) {
        quint64 word;
        // memcpy reads the word from any address, aligned or not.
        std::memcpy(&word, p, 8);
        const quint64 quotes = word ^ (ones * '"');
        const quint64 slashes = word ^ (ones * '\\');
        // Subtracting 1 from a zero byte sets its high bit, and the mask with the complement drops
        // bytes that had it already. A borrow can mark a wrong byte only above a true match, so
        // the lowest mark is reliable.
        const quint64 hits = (((quotes - ones) & ~quotes) | ((slashes - ones) & ~slashes)) & highs;
        if (hits) {
            // On little-endian machines the lowest byte is the first in the text. A quote in the
            // third byte sets bit 23, and 23 >> 3 gives offset 2.
            if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)
                return p + (qCountTrailingZeroBits(hits) >> 3);
            break; // big-endian: find the byte below
        }
        p += 8;
    }
    while (p < end && *p != '"' && *p != '\\')
        ++p;
    return p;
}

// Writes one code point in one to four bytes: U+00E9 becomes C3 A9, and U+4E2D becomes E4 B8 AD.
// It does not check for surrogates; AppendUnicodeEscape replaces lone ones before calling.
void appendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

} // namespace

// Parses one text once, since success hands the document over to the tree. The input must outlive
// the parser, because FPos and the keys of plain names point into it; the resulting tree keeps no
// pointer to it.
class TJSONParser {
public:
    TJSONParser(const char* text, qsizetype size)
        : FBegin(text)
        , FEnd(text + size)
        , FPos(text)
        , FDocument(std::make_unique<TJSONDocument>())
    {
    }

    // Answers null for a blank text and for a valid top-level scalar such as 5; malformed text
    // raises instead. Trailing characters are checked before the kind of the value, so "5 x"
    // raises.
    std::unique_ptr<TJSON> ParseDocument()
    {
        SkipBlanks();
        if (FPos >= FEnd)
            return nullptr;
        // Slot 0 is the pending root; all other nodes are stacked above it and are gone when
        // ParseValue returns.
        FStack.emplace_back();
        ParseValue(0, 0);
        SkipBlanks();
        if (FPos < FEnd)
            Fail(QStringLiteral("end of text"));
        const TJSON& value = FStack[0];
        if (value.FKind != TJSON::KindObject && value.FKind != TJSON::KindList)
            return nullptr;
        auto* block = new TJSONRootBlock {FDocument.release(), value};
        block->Root.FRoot = true;
        // Children get their parent link only once the parent has its final address, and for the
        // root that is here, after the copy into the block.
        AdoptChildren(block->Root);
        // The pointer aims at the middle of the allocation, which is valid only because deleting a
        // node with FRoot set goes through the block.
        return std::unique_ptr<TJSON>(&block->Root);
    }

private:
    // The offset of `at` in characters of the text, as the messages give it.
    qsizetype CharOffset(const char* at) const { return QString::fromUtf8(FBegin, at - FBegin).size(); }

    // Reports the place where FPos stands, so callers leave or move it to the offending character
    // first. Finding the character offset decodes all text before it, a cost paid only on failure.
    [[noreturn]] void Fail(const QString& expected) const
    {
        throw EJSONParseError(
            QStringLiteral("Invalid JSON: %1 expected at offset %2").arg(expected).arg(CharOffset(FPos)));
    }

    void SkipBlanks()
    {
        while (FPos < FEnd && (*FPos == ' ' || *FPos == '\n' || *FPos == '\r' || *FPos == '\t'))
            ++FPos;
    }

    // Gives a zero character at the end of the text, which matches no token, so callers can test
    // the next character without a bounds check.
    char Peek() const { return FPos < FEnd ? *FPos : '\0'; }

    void Expect(char c)
    {
        SkipBlanks();
        if (Peek() != c)
            Fail(QStringLiteral("'%1'").arg(QChar::fromLatin1(c)));
        ++FPos;
    }

    // Parses one value into the pending node at `slot` of the stack.
    void ParseValue(size_t slot, int depth)
    {
        SkipBlanks();
        switch (Peek()) {
        case '{':
            // The slot travels as an index and not as a reference, because nested values grow
            // FStack and may move its elements.
            ParseObject(slot, depth + 1);
            return;
        case '[':
            ParseList(slot, depth + 1);
            return;
        case '"': {
            const std::string_view text = ParseString();
            SetText(slot, TJSON::KindString, CopyText(text), text.size());
            return;
        }
        case 't':
            ParseLiteral("true", slot, TJSON::KindTrue);
            return;
        case 'f':
            ParseLiteral("false", slot, TJSON::KindFalse);
            return;
        case 'n':
            ParseLiteral("null", slot, TJSON::KindNull);
            return;
        default:
            // Everything else lands here, the end of the text included, and raises "value
            // expected" unless it starts a number.
            ParseNumber(slot);
        }
    }

    // Stores the pointer as given, so the text must live as long as the tree: arena bytes or a
    // literal's static characters. A null keeps neither text nor size.
    void SetText(size_t slot, quint8 kind, const char* text, size_t size)
    {
        TJSON& node = FStack[slot];
        node.FKind = kind;
        node.FText = kind == TJSON::KindNull ? nullptr : text;
        node.FSize = kind == TJSON::KindNull ? 0 : quint32(size);
    }

    const char* CopyText(std::string_view text)
    {
        // FSize has 32 bits, so a longer text could not record its length.
        if (text.size() > std::numeric_limits<quint32>::max())
            throw EJSONParseError(
                QStringLiteral("Invalid JSON: text too long at offset %1").arg(CharOffset(FPos)));
        if (text.empty())
            return "";
        // The view points into the input or the scratch buffer, neither of which lasts as long as
        // the tree.
        char* copy = FDocument->Allocate(text.size(), 1);
        std::memcpy(copy, text.data(), text.size());
        return copy;
    }

    // Runs on entry to each container, before it recurses further, so the call stack stays
    // bounded. The outermost container has depth 1.
    void CheckDepth(int depth) const
    {
        if (depth > TJSON::MaxDepth)
            throw EJSONParseError(QStringLiteral("Invalid JSON: nesting deeper than %1 levels at offset %2")
                                      .arg(TJSON::MaxDepth)
                                      .arg(CharOffset(FPos)));
    }

    void ParseObject(size_t slot, int depth)
    {
        CheckDepth(depth);
        ++FPos;
        // Entries from these two marks upward belong to this object; those below are pending in
        // enclosing containers.
        const size_t first = FStack.size();
        const size_t firstName = FNameStack.size();
        std::unique_ptr<std::unordered_set<const QString*>> seen; // for objects of many members
        SkipBlanks();
        if (Peek() == '}') {
            ++FPos;
        } else {
            for (;;) {
                SkipBlanks();
                // Also reached after a comma, so {"a":1,} raises "member name expected" at the
                // closing brace.
                if (Peek() != '"')
                    Fail(QStringLiteral("member name"));
                const QString* name = ParseName();
                Expect(':');
                FStack.emplace_back();
                ParseValue(FStack.size() - 1, depth);
                // Checked after the value is parsed: nested objects have removed their names by
                // then, so the stack from firstName up holds only this object's earlier names.
                if (IsDuplicate(name, firstName, seen))
                    throw EJSONParseError(QStringLiteral("Duplicates not allowed"));
                FNameStack.push_back(name);
                SkipBlanks();
                if (Peek() == ',') {
                    ++FPos;
                    continue;
                }
                Expect('}');
                break;
            }
        }
        Place(slot, TJSON::KindObject, first, firstName);
    }

    // Names are shared, so a name repeats in an object exactly when its pointer does.
    bool IsDuplicate(const QString* name, size_t firstName,
        std::unique_ptr<std::unordered_set<const QString*>>& seen) const
    {
        constexpr size_t scanUpTo = 32;
        const size_t count = FNameStack.size() - firstName;
        // Up to 32 earlier names a scan is enough. The 33rd member fills the set with the 32 names
        // before it, and from then on each check also inserts its name, keeping set and stack in
        // step.
        if (count < scanUpTo) {
            for (size_t i = firstName; i < FNameStack.size(); ++i)
                if (FNameStack[i] == name)
                    return true;
            return false;
        }
        if (!seen) {
            seen = std::make_unique<std::unordered_set<const QString*>>();
            seen->insert(FNameStack.begin() + qsizetype(firstName), FNameStack.end());
        }
        return !seen->insert(name).second;
    }

    void ParseList(size_t slot, int depth)
    {
        CheckDepth(depth);
        ++FPos;
        const size_t first = FStack.size();
        SkipBlanks();
        if (Peek() == ']') {
            ++FPos;
        } else {
            for (;;) {
                FStack.emplace_back();
                // After a comma a value must follow, so [1,] raises "value expected" at the
                // bracket.
                ParseValue(FStack.size() - 1, depth);
                SkipBlanks();
                if (Peek() == ',') {
                    ++FPos;
                    continue;
                }
                Expect(']');
                break;
            }
        }
        // A list has no names; passing the current size leaves the names of enclosing objects
        // untouched.
        Place(slot, TJSON::KindList, first, FNameStack.size());
    }

    // Moves the children pending from `first` into one row of the arena (for an object: an index
    // slot, the member nodes, then their names) and makes the node at `slot` their container.
    void Place(size_t slot, quint8 kind, size_t first, size_t firstName)
    {
        const size_t count = FStack.size() - first;
        TJSON* row = nullptr;
        if (count > 0) {
            const bool object = kind == TJSON::KindObject;
            // An object of 3 members takes 3 nodes and 4 pointers: the index slot and 3 names.
            const size_t bytes = count * sizeof(TJSON) + (object ? (count + 1) * sizeof(void*) : 0);
            char* memory = FDocument->Allocate(bytes, alignof(TJSON));
            if (object) {
                *reinterpret_cast<void**>(memory) = nullptr; // no name index yet
                memory += sizeof(void*);
            }
            row = reinterpret_cast<TJSON*>(memory);
            std::memcpy(static_cast<void*>(row), &FStack[first], count * sizeof(TJSON));
            if (object)
                std::memcpy(
                    static_cast<void*>(row + count), &FNameStack[firstName], count * sizeof(const QString*));
            // The copy gave these nodes new addresses, so their children must be pointed at them
            // now. The nodes' own parent link waits until their container is moved in turn.
            for (size_t i = 0; i < count; ++i)
                AdoptChildren(row[i]);
        }
        // Drops the moved children before the container is filled in; slot lies below first, so it
        // survives.
        FStack.resize(first);
        FNameStack.resize(firstName);
        TJSON& node = FStack[slot];
        node.FKind = kind;
        node.FChildren = row;
        node.FSize = quint32(count);
    }

    // Points the children of a container at its final place.
    static void AdoptChildren(TJSON& node)
    {
        // FChildren is meaningful only for containers; scalars have nothing to link.
        if (node.FKind != TJSON::KindObject && node.FKind != TJSON::KindList)
            return;
        for (quint32 i = 0; i < node.FSize; ++i)
            node.FChildren[i].FParent = &node;
    }

    void ParseLiteral(std::string_view literal, size_t slot, quint8 kind)
    {
        // The compared length is cut to the remaining text, so a truncated "tru" fails without
        // reading past the end. What follows the literal is left to the caller: in [truex] the x
        // raises where a comma or bracket is expected.
        if (std::string_view(FPos, std::min<size_t>(size_t(FEnd - FPos), literal.size())) != literal)
            Fail(QStringLiteral("value"));
        SetText(slot, kind, literal.data(), literal.size()); // the literal's static text
        FPos += literal.size();
    }

    bool Digits()
    {
        const char* start = FPos;
        while (FPos < FEnd && *FPos >= '0' && *FPos <= '9')
            ++FPos;
        return FPos > start;
    }

    void ParseNumber(size_t slot)
    {
        const char* start = FPos;
        if (Peek() == '-')
            ++FPos;
        // A leading zero ends the integer part, so 012 is read as 0 and the caller then raises at
        // the 1.
        if (Peek() == '0')
            ++FPos;
        else if (!Digits())
            Fail(QStringLiteral("value"));
        if (Peek() == '.') {
            ++FPos;
            if (!Digits())
                Fail(QStringLiteral("digit"));
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++FPos;
            if (Peek() == '+' || Peek() == '-')
                ++FPos;
            if (!Digits())
                Fail(QStringLiteral("digit"));
        }
        const std::string_view text(start, size_t(FPos - start));
        // The number keeps its spelling: 1.50 stays "1.50", and long integers lose no digits
        // before a conversion asks for them.
        SetText(slot, TJSON::KindNumber, CopyText(text), text.size());
    }

    // Four hexadecimal digits after "\u"; raises "Invalid unicode \uXXXX" otherwise.
    char16_t ParseHex4()
    {
        char16_t value = 0;
        bool ok = FEnd - FPos >= 4;
        for (int i = 0; ok && i < 4; ++i) {
            const int v = hexDigit(FPos[i]);
            ok = v >= 0;
            // After a bad digit the value is meaningless, but ok is false by then and the value is
            // not used.
            value = char16_t(value * 16 + v);
        }
        if (!ok) {
            // The message shows the next four characters, as many as there are.
            const QString next = QString::fromUtf8(FPos, std::min<qsizetype>(16, FEnd - FPos)).left(4);
            throw EJSONParseError(QStringLiteral("Invalid unicode \\u%1").arg(next));
        }
        FPos += 4;
        return value;
    }

    // A string's decoded UTF-8 text: a view of the input when it has no escapes, else of the
    // scratch buffer (valid until the next string).
    std::string_view ParseString()
    {
        ++FPos; // the opening quote
        const char* start = FPos;
        FPos = findQuoteOrBackslash(FPos, FEnd);
        // The usual case copies nothing: the view ends before the closing quote and FPos moves
        // past it.
        if (FPos < FEnd && *FPos == '"')
            return std::string_view(start, size_t(FPos++ - start));
        // Takes the part before the first backslash; the loop then alternates between plain runs
        // and escapes. For ab\ncd the buffer grows from "ab" by a line feed and then by "cd".
        FScratch.assign(start, size_t(FPos - start));
        for (;;) {
            const char* run = findQuoteOrBackslash(FPos, FEnd);
            FScratch.append(FPos, size_t(run - FPos));
            FPos = run;
            if (FPos >= FEnd)
                Fail(QStringLiteral("'\"'"));
            if (*FPos++ == '"')
                return FScratch;
            if (FPos >= FEnd)
                Fail(QStringLiteral("escape"));
            switch (*FPos++) {
            case '"':
                FScratch += '"';
                break;
            case '\\':
                FScratch += '\\';
                break;
            case '/':
                FScratch += '/';
                break;
            case 'b':
                FScratch += '\b';
                break;
            case 'f':
                FScratch += '\f';
                break;
            case 'n':
                FScratch += '\n';
                break;
            case 'r':
                FScratch += '\r';
                break;
            case 't':
                FScratch += '\t';
                break;
            case 'u':
                AppendUnicodeEscape();
                break;
            default:
                // Steps back so that the reported offset is that of the unknown escape letter.
                --FPos;
                Fail(QStringLiteral("escape"));
            }
        }
    }

    // A \u escape; a high surrogate combines with a following \u low surrogate, and a
    // surrogate without its partner becomes U+FFFD.
    void AppendUnicodeEscape()
    {
        const char16_t unit = ParseHex4();
        if (QChar::isHighSurrogate(unit) && FEnd - FPos >= 2 && FPos[0] == '\\' && FPos[1] == 'u') {
            const char* back = FPos;
            FPos += 2;
            const char16_t low = ParseHex4();
            if (QChar::isLowSurrogate(low)) {
                appendUtf8(FScratch, QChar::surrogateToUcs4(unit, low));
                return;
            }
            FPos = back;
        }
        appendUtf8(
            FScratch, QChar::isSurrogate(unit) ? char32_t(QChar::ReplacementCharacter) : char32_t(unit));
    }

    // A member name, shared by every member of that name: replies repeat the same names in
    // every record.
    const QString* ParseName()
    {
        const std::string_view text = ParseString();
        const quint64 hash = HashOf(text);
        // The table size is always a power of two, so that masking a hash gives a slot number.
        if (FNameSlots.empty())
            FNameSlots.resize(64);
        size_t mask = FNameSlots.size() - 1;
        // Linear probing; it ends because at least half of the slots are free.
        for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
            TNameSlot& entry = FNameSlots[i];
            if (!entry.Name)
                break;
            if (entry.Hash == hash && entry.Key == text)
                return entry.Name;
        }
        // A new spelling: keep its key beyond this string, and share the QString of an equal text
        // (two spellings of one text differ only in escapes or invalid bytes).
        std::string_view key = text;
        // The next string overwrites the scratch buffer, so such a key is copied into a deque,
        // where it keeps its address. Other keys may go on pointing into the input.
        if (text.data() == FScratch.data())
            key = FKeys.emplace_back(text);
        const QString decoded = QString::fromUtf8(text.data(), qsizetype(text.size()));
        // Different bytes can decode to the same text, as invalid ones become U+FFFD. They must
        // share one QString, or the pointer comparison in IsDuplicate would miss a repeated name.
        const QString*& shared = FNamesByText[decoded];
        if (!shared)
            shared = &FDocument->Names.emplace_back(decoded);
        // Doubles the table before it is more than half full: with 64 slots, the 33rd key makes it
        // 128. All entries are placed anew, because the wider mask changes their slots.
        if (++FNameCount * 2 > FNameSlots.size()) {
            std::vector<TNameSlot> old(FNameSlots.size() * 2);
            old.swap(FNameSlots);
            mask = FNameSlots.size() - 1;
            for (const TNameSlot& entry : old)
                if (entry.Name)
                    InsertSlot(entry, mask);
        }
        InsertSlot(TNameSlot {hash, key, shared}, mask);
        return shared;
    }

    struct TNameSlot {
        quint64 Hash = 0;
        std::string_view Key;
        // Null marks a free slot.
        const QString* Name = nullptr;
    };

    // Neither looks for an equal key nor grows the table; ParseName has made sure that the key is
    // new and a free slot exists.
    void InsertSlot(const TNameSlot& entry, size_t mask)
    {
        size_t i = size_t(entry.Hash) & mask;
        while (FNameSlots[i].Name)
            i = (i + 1) & mask;
        FNameSlots[i] = entry;
    }

    static quint64 HashOf(std::string_view text)
    {
        quint64 hash = 14695981039346656037ull;
        for (unsigned char c : text)
            hash = (hash ^ c) * 1099511628211ull;
        // The mask picks the low bits, so the high bits are folded into them to spread the names
        // better.
        return hash ^ (hash >> 29);
    }

    const char* FBegin;
    const char* FEnd;
    const char* FPos;
    // Released to the root block on success; when parsing raises, it goes with the parser and
    // frees the partly built tree.
    std::unique_ptr<TJSONDocument> FDocument;
    std::vector<TJSON> FStack; // nodes whose container is still open
    std::vector<const QString*> FNameStack; // names of the pending object members
    std::string FScratch; // the decoded text of a string with escapes
    std::vector<TNameSlot> FNameSlots; // names by spelling (open addressing)
    size_t FNameCount = 0;
    std::deque<std::string> FKeys; // spellings decoded from escapes
    QHash<QString, const QString*> FNamesByText;
};

std::unique_ptr<TJSON> TJSON::Parse(const QString& aJSON)
{
    // Kept in a variable because the parser works on its bytes until ParseDocument returns.
    const QByteArray utf8 = aJSON.toUtf8();
    return TJSONParser(utf8.constData(), utf8.size()).ParseDocument();
}

std::unique_ptr<TJSON> TJSON::ParseUtf8(QByteArrayView aJSON)
{
    return TJSONParser(aJSON.data(), aJSON.size()).ParseDocument();
}

QString TJSON::AsString() const
{
    switch (FKind) {
    case KindNull:
        // A JSON null reads as a null QString, so conversions test IsNull themselves to report the
        // right type.
        return QString();
    case KindString:
        return QString::fromUtf8(FText, qsizetype(FSize));
    case KindNumber:
    case KindTrue:
    case KindFalse:
        return QString::fromLatin1(FText, qsizetype(FSize));
    case KindObject:
        return QStringLiteral("{JSON_OBJECT}");
    default:
        return QStringLiteral("{JSON_LIST}");
    }
}

// ---- Conversions ----

namespace {

// Names the source type "String" for whatever is not null, numbers and containers included.
[[noreturn]] void cannotConvert(bool isNull, const char* type)
{
    throw EJSONConvertError(
        QStringLiteral("Could not convert variant of type (%1) into type (%2)")
            .arg(isNull ? QStringLiteral("Null") : QStringLiteral("String"), QLatin1String(type)));
}

bool toInt64(const QString& text, qint64& value)
{
    // Integers are tried first, because going through a double would lose digits beyond 53 bits.
    if (platform::TryTextToInt64(text, value))
        return true;
    double d = 0;
    if (!platform::TryTextToFloat(text, d) || !std::isfinite(d))
        return false;
    // Rounds by the current floating-point mode, by default halves to even: 2.5 gives 2 and 3.5
    // gives 4.
    d = std::nearbyint(d);
    // The upper bound is excluded, as 2^63 does not fit qint64 while -2^63 does; casting a double
    // out of range would be undefined.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return false;
    value = qint64(d);
    return true;
}

} // namespace

qint64 TJSON::AsInt64() const
{
    qint64 value = 0;
    if (IsNull() || !toInt64(AsString(), value))
        cannotConvert(IsNull(), "Int64");
    return value;
}

int TJSON::AsInteger() const
{
    qint64 value = 0;
    // A value beyond int raises instead of wrapping: 3000000000 is read by AsInt64 but not here.
    if (IsNull() || !toInt64(AsString(), value) || value < std::numeric_limits<int>::min()
        || value > std::numeric_limits<int>::max())
        cannotConvert(IsNull(), "Integer");
    return int(value);
}

double TJSON::AsFloat() const
{
    double value = 0;
    if (IsNull() || !platform::TryTextToFloat(AsString(), value) || !std::isfinite(value))
        cannotConvert(IsNull(), "Double");
    return value;
}

// Accepts the words true and false in any letter case, from literals and strings alike, then any
// number, where only zero is false. A null or other text raises.
bool TJSON::AsBoolean() const
{
    QString text = AsString();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    double number = 0;
    if (IsNull() || !platform::TryTextToFloat(text, number))
        cannotConvert(IsNull(), "Boolean");
    return number != 0;
}

QDateTime TJSON::AsDateTime() const
{
    // The length picks the format: 10 characters are a date at midnight, 8 a time on a fixed day,
    // anything else an ISO date and time converted to local time. Text that does not fit its
    // format gives an invalid result and raises below.
    const QString text = AsString();
    QDateTime result;
    if (text.size() == 10)
        result = QDateTime(QDate::fromString(text, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    else if (text.size() == 8)
        result = QDateTime(QDate(1899, 12, 30), QTime::fromString(text, QStringLiteral("HH:mm:ss")));
    else
        result = QDateTime::fromString(text, Qt::ISODateWithMs).toLocalTime();
    if (!result.isValid())
        cannotConvert(IsNull(), "Date");
    return result;
}

QStringList TJSON::AsStrings() const
{
    QStringList strings;
    // A node that is no list gives an empty list; null elements become null strings and nested
    // containers their placeholder text.
    for (const auto& element : *this)
        strings << element->AsString();
    return strings;
}

// ---- Lookups ----

TJSON* TJSON::JSONByName(const QString& aName) const
{
    return FKind == KindObject ? TJSONItems::Find(aName) : nullptr;
}

TJSON* TJSON::JSONByPath(const QStringList& aNames) const
{
    TJSON* node = const_cast<TJSON*>(this);
    for (const QString& name : aNames) {
        // A path that meets a scalar or list before its names run out answers that node, not null:
        // a path of a and b on {"a":5} gives the node 5. Only a name missing from an object gives
        // null.
        if (node->FKind != KindObject)
            return node;
        node = node->TJSONItems::Find(name);
        if (!node)
            return nullptr;
    }
    return node;
}

const TJSON* TJSON::ValuedMember(const QString& aName) const
{
    const TJSON* member = JSONByName(aName);
    // Treats a member holding JSON null like an absent one, the rule shared by the typed getters
    // that call this.
    return member && !member->IsNull() ? member : nullptr;
}

QString TJSON::GetAsStringDef(const QString& aName, const QString& aDefValue) const
{
    const TJSON* m = ValuedMember(aName);
    // The default stands in for an absent or null member only; in the typed variants below, a
    // present value that cannot be converted still raises.
    return m ? m->AsString() : aDefValue;
}

int TJSON::GetAsIntegerDef(const QString& aName, int aDefValue) const
{
    const TJSON* m = ValuedMember(aName);
    return m ? m->AsInteger() : aDefValue;
}

qint64 TJSON::GetAsInt64Def(const QString& aName, int aDefValue) const
{
    const TJSON* m = ValuedMember(aName);
    return m ? m->AsInt64() : aDefValue;
}

double TJSON::GetAsFloatDef(const QString& aName, double aDefValue) const
{
    const TJSON* m = ValuedMember(aName);
    return m ? m->AsFloat() : aDefValue;
}

bool TJSON::GetAsBooleanDef(const QString& aName, bool aDefValue) const
{
    const TJSON* m = ValuedMember(aName);
    return m ? m->AsBoolean() : aDefValue;
}

bool TJSON::TryGetAsString(const QString& aName, QString& aValue) const
{
    // Cleared even when the member is absent, while the other TryGet methods leave their output
    // untouched. A null member counts as found here and gives an empty text.
    aValue.clear();
    const TJSON* member = JSONByName(aName);
    if (member)
        aValue = member->AsString();
    return member != nullptr;
}

bool TJSON::TryGetAsInteger(const QString& aName, int& aValue) const
{
    const TJSON* m = ValuedMember(aName);
    if (m)
        aValue = m->AsInteger();
    return m != nullptr;
}

bool TJSON::TryGetAsInt64(const QString& aName, qint64& aValue) const
{
    const TJSON* m = ValuedMember(aName);
    if (m)
        aValue = m->AsInt64();
    return m != nullptr;
}

bool TJSON::TryGetAsFloat(const QString& aName, double& aValue) const
{
    const TJSON* m = ValuedMember(aName);
    if (m)
        aValue = m->AsFloat();
    return m != nullptr;
}

bool TJSON::TryGetAsBoolean(const QString& aName, bool& aValue) const
{
    const TJSON* m = ValuedMember(aName);
    if (m)
        aValue = m->AsBoolean();
    return m != nullptr;
}

QString TJSON::AsStringDef(const QString& aName, const QString& aDefValue) const
{
    QString value;
    // A null member therefore gives an empty text here, where GetAsStringDef gives the default.
    return TryGetAsString(aName, value) ? value : aDefValue;
}

int TJSON::AsIntegerDef(const QString& aName, int aDefValue) const
{
    // The parameter is a local copy that doubles as the output: it keeps the default unless a
    // value is found.
    TryGetAsInteger(aName, aDefValue);
    return aDefValue;
}

qint64 TJSON::AsInt64Def(const QString& aName, qint64 aDefValue) const
{
    TryGetAsInt64(aName, aDefValue);
    return aDefValue;
}

double TJSON::AsFloatDef(const QString& aName, double aDefValue) const
{
    TryGetAsFloat(aName, aDefValue);
    return aDefValue;
}

bool TJSON::AsBooleanDef(const QString& aName, bool aDefValue) const
{
    TryGetAsBoolean(aName, aDefValue);
    return aDefValue;
}

// Chooses by the variant's type: the integer types listed first index a list, the next group names
// an object member. An unknown index, name or type raises, so the returned reference is always to
// an existing node.
TJSON& TJSON::GetJSONByNameOrIndex(const QVariant& aData) const
{
    switch (aData.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
    case QMetaType::UChar: {
        qint64 index = aData.toLongLong();
        if (FKind != KindList || index < 0 || index >= qint64(FSize))
            throw EJSONUnknownFieldOrIndex(QStringLiteral("Unknown index: %1").arg(index));
        return FChildren[index];
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::UShort:
    case QMetaType::UInt: {
        // Unsigned 16 and 32 bit values are looked up as names, so an unsigned 5 finds the member
        // "5".
        QString name = aData.toString();
        TJSON* member = JSONByName(name);
        if (!member)
            throw EJSONUnknownFieldOrIndex(QStringLiteral("Unknown field: %1").arg(name));
        return *member;
    }
    default:
        break;
    }
    // Only the error text is prepared from here on; a type without a case leaves the name empty.
    QString kind;
    switch (aData.typeId()) {
    case QMetaType::UnknownType:
        kind = QStringLiteral("varEmpty");
        break;
    case QMetaType::Nullptr:
        kind = QStringLiteral("varNull");
        break;
    case QMetaType::Float:
        kind = QStringLiteral("varSingle");
        break;
    case QMetaType::Double:
        kind = QStringLiteral("varDouble");
        break;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
    case QMetaType::QTime:
        kind = QStringLiteral("varDate");
        break;
    case QMetaType::Bool:
        kind = QStringLiteral("varBoolean");
        break;
    default:
        break;
    }
    throw EJSONUnknownFieldOrIndex(QStringLiteral("Unknown field variant type: %1.").arg(kind));
}
