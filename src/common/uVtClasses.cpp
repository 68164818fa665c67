// The text encodings (ANSI through the platform codec, UTF-16 LE/BE, UTF-8, other code pages
// through iconv) and the small lists and tokenizers shared by the scanner and the XML units.
#include "uVtClasses.h"

#include "uAnsiCodec.h"

#include <QHash>
#include <QMutex>
#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <memory>
#include <unordered_map>

// ---- Encoding (the ANSI code page) ----

void Encoding::CheckRange(qsizetype size, int index, int count)
{
    // The sum is formed in qsizetype, so on a 64-bit build two large ints cannot overflow it. With
    // size 5, the range 3, 2 passes and 3, 3 raises; an empty range at index 5 is still valid.
    if (index < 0 || count < 0 || qsizetype(index) + count > size)
        throw EEncodingError(
            QStringLiteral("Range %1, %2 lies outside %3 items").arg(index).arg(count).arg(size));
}

int Encoding::Store(const QByteArray& encoded, QByteArray& bytes, int byteIndex)
{
    if (byteIndex < 0)
        throw EEncodingError(QStringLiteral("Byte index %1 is negative").arg(byteIndex));
    // The array only grows, so bytes behind the stored range survive: 3 bytes stored at index 4
    // leave a 10-byte array at 10 but lengthen a 5-byte one to 7.
    if (bytes.size() < qsizetype(byteIndex) + encoded.size())
        bytes.resize(qsizetype(byteIndex) + encoded.size());
    std::copy(encoded.begin(), encoded.end(), bytes.begin() + byteIndex);
    return int(encoded.size());
}

QByteArray Encoding::GetBytes(const QByteArray& ansi) const
{
    // The input is already in the ANSI code page, which is this class's own encoding, so there is
    // nothing to convert.
    return ansi;
}

int Encoding::GetBytes(
    const QByteArray& ansi, int charIndex, int charCount, QByteArray& bytes, int byteIndex) const
{
    // Tested before the range check, so a zero or negative count writes nothing and raises
    // nothing, even with an index outside the string.
    if (charCount <= 0)
        return 0;
    CheckRange(ansi.size(), charIndex, charCount);
    // The inner GetBytes is virtual: a derived class's whole-string conversion runs here, and the
    // count returned is that of the encoded bytes, not of charCount.
    return Store(GetBytes(ansi.mid(charIndex, charCount)), bytes, byteIndex);
}

QByteArray Encoding::GetBytes(const QString& text) const
{
    return platform::AnsiCodec::encode(text);
}

int Encoding::GetBytes(
    const QString& text, int charIndex, int charCount, QByteArray& bytes, int byteIndex) const
{
    if (charCount <= 0)
        return 0;
    // The range counts UTF-16 units, so a character outside the basic plane takes two of them and
    // a range can cut it in half.
    CheckRange(text.size(), charIndex, charCount);
    return Store(GetBytes(text.mid(charIndex, charCount)), bytes, byteIndex);
}

QByteArray Encoding::GetAnsiString(const QByteArray& bytes) const
{
    return bytes;
}

QByteArray Encoding::GetAnsiString(const QByteArray& bytes, int index, int count) const
{
    // Unlike the ranged GetBytes, a negative count raises here. The check is needed because mid
    // would silently shorten a range that runs past the end.
    CheckRange(bytes.size(), index, count);
    return GetAnsiString(bytes.mid(index, count));
}

QString Encoding::GetWideString(const QByteArray& bytes) const
{
    return platform::AnsiCodec::decode(bytes);
}

QString Encoding::GetWideString(const QByteArray& bytes, int index, int count) const
{
    // The range counts bytes; one that starts or ends inside a multi-byte character hands the
    // decoder an incomplete sequence.
    CheckRange(bytes.size(), index, count);
    return GetWideString(bytes.mid(index, count));
}

int Encoding::GetMaxByteCount(int charCount) const
{
    return charCount;
}

int Encoding::GetMaxCharCount(int byteCount) const
{
    return byteCount;
}

QString Encoding::ToString() const
{
    return QStringLiteral("Encoding");
}

// ---- UTF-16 little-endian ----

QByteArray UnicodeEncoding::GetBytes(const QByteArray& ansi) const
{
    // Goes through the virtual text form, so the big-endian class inherits this method and still
    // gets its own byte order.
    return GetBytes(platform::AnsiCodec::decode(ansi));
}

QByteArray UnicodeEncoding::GetBytes(const QString& text) const
{
    // The array may start uninitialized because the loop writes both bytes of every unit. U+4E2D
    // becomes 2D 4E.
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t u = text.at(i).unicode();
        out[2 * i] = char(u & 0xFF);
        out[2 * i + 1] = char(u >> 8);
    }
    return out;
}

QByteArray UnicodeEncoding::GetAnsiString(const QByteArray& bytes) const
{
    // GetWideString is virtual as well, so big-endian bytes are decoded in their own order before
    // they are encoded as ANSI.
    return platform::AnsiCodec::encode(GetWideString(bytes));
}

QString UnicodeEncoding::GetWideString(const QByteArray& bytes) const
{
    // The integer division drops an odd last byte: 5 bytes give 2 characters, and the loop never
    // reads the fifth.
    QString out(bytes.size() / 2, Qt::Uninitialized);
    // Read as unsigned, because a signed char of 0x80 or more would be sign-extended and spoil the
    // high byte of the unit.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = QChar(char16_t(b[2 * i] | (b[2 * i + 1] << 8)));
    return out;
}

int UnicodeEncoding::GetMaxByteCount(int charCount) const
{
    return charCount * 2;
}

int UnicodeEncoding::GetMaxCharCount(int byteCount) const
{
    return byteCount / 2;
}

QString UnicodeEncoding::ToString() const
{
    return QStringLiteral("UnicodeEncoding");
}

// ---- UTF-16 big-endian ----

namespace {

// Takes its array by value, so the swap works on a copy and the caller's bytes stay as they were.
// An odd last byte has no partner and keeps its place.
QByteArray swapPairs(QByteArray bytes)
{
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

} // namespace

QByteArray BigEndianUnicodeEncoding::GetBytes(const QString& text) const
{
    // The qualified call produces low-byte-first data, which is then swapped: 2D 4E becomes 4E 2D.
    // An unqualified call would come back to this override without end.
    return swapPairs(UnicodeEncoding::GetBytes(text));
}

QString BigEndianUnicodeEncoding::GetWideString(const QByteArray& bytes) const
{
    return UnicodeEncoding::GetWideString(swapPairs(bytes));
}

QString BigEndianUnicodeEncoding::ToString() const
{
    return QStringLiteral("BigEndianUnicodeEncoding");
}

// ---- UTF-8 ----

QByteArray UTF8Encoding::GetBytes(const QByteArray& ansi) const
{
    // ANSI bytes reach UTF-8 by way of UTF-16, as the codec converts only between ANSI and text.
    return platform::AnsiCodec::decode(ansi).toUtf8();
}

QByteArray UTF8Encoding::GetBytes(const QString& text) const
{
    return text.toUtf8();
}

QByteArray UTF8Encoding::GetAnsiString(const QByteArray& bytes) const
{
    return platform::AnsiCodec::encode(QString::fromUtf8(bytes));
}

QString UTF8Encoding::GetWideString(const QByteArray& bytes) const
{
    return QString::fromUtf8(bytes);
}

int UTF8Encoding::GetMaxByteCount(int charCount) const
{
    // One UTF-16 unit needs at most 3 bytes. A surrogate pair is 2 units but 4 bytes, so it stays
    // below the 6 allowed for it.
    return charCount * 3;
}

int UTF8Encoding::GetMaxCharCount(int byteCount) const
{
    // The bound is met by plain ASCII, where each byte is one character; longer sequences give
    // fewer units than bytes.
    return byteCount;
}

QString UTF8Encoding::ToString() const
{
    return QStringLiteral("utf-8");
}

// ---- Other code pages through iconv ----

namespace {

// Owns one iconv descriptor for the length of a scope, so it is closed on exceptions too. Copying
// is deleted because two owners would close the same descriptor twice.
struct IconvHandle {
    iconv_t handle;
    IconvHandle(const char* to, const char* from)
        : handle(iconv_open(to, from))
    {
    }
    ~IconvHandle()
    {
        if (valid())
            iconv_close(handle);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    // iconv_open reports failure as -1 cast to iconv_t, not as a null pointer.
    bool valid() const { return handle != iconv_t(-1); }
};

// Runs `in` through `cd`. An unconvertible or malformed input unit is skipped (`skipIn`
// bytes) and `replacement` written in its place, so the conversion always advances.
QByteArray runIconv(iconv_t cd, QByteArrayView in, qsizetype skipIn, QByteArrayView replacement)
{
    QByteArray out;
    // Just a first guess that spares most regrowth; the E2BIG branch enlarges the buffer when it
    // proves too small.
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = size_t(in.size());
    size_t used = 0;
    // Puts the descriptor into its initial shift state before the first byte is converted.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (srcLeft > 0) {
        // Computed anew on each pass, since a resize may have moved the buffer and left an older
        // pointer dangling.
        char* dst = out.data() + used;
        size_t dstLeft = size_t(out.size()) - used;
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        // Updated before the result is examined, because a failing call may already have converted
        // part of the input. iconv has advanced src and srcLeft past that part.
        used = size_t(out.size()) - dstLeft;
        if (rc != size_t(-1))
            break;
        // Only room was lacking: the buffer doubles and the conversion goes on from where src
        // stopped, with no input skipped.
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ or EINVAL (truncated at the end): replace one unit and go on.
        size_t skip = std::min(size_t(skipIn), srcLeft);
        // The skip is capped at srcLeft, so a truncated unit at the very end cannot make srcLeft
        // wrap around below zero.
        src += skip;
        srcLeft -= skip;
        if (out.size() - qsizetype(used) < replacement.size())
            out.resize(out.size() * 2 + replacement.size());
        // The replacement is copied as it stands and does not pass through iconv.
        std::copy(replacement.begin(), replacement.end(), out.data() + used);
        used += size_t(replacement.size());
    }
    // A call without input writes what a stateful encoding such as ISO-2022-JP needs to return to
    // its initial state. It repeats only while the buffer is too small; any other result ends the
    // loop.
    for (;;) {
        char* dst = out.data() + used;
        size_t dstLeft = size_t(out.size()) - used;
        if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) != size_t(-1) || errno != E2BIG) {
            used = size_t(out.size()) - dstLeft;
            break;
        }
        out.resize(out.size() * 2);
    }
    out.resize(qsizetype(used));
    return out;
}

// Names for the code pages that are listed without asking iconv. A page missing here may still
// work, as IconvName then tries "CP" and the number.
const QHash<int, const char*>& knownCodePages()
{
    static const QHash<int, const char*> names = {
        {437, "CP437"},
        {850, "CP850"},
        {852, "CP852"},
        {866, "CP866"},
        {874, "CP874"},
        {932, "CP932"},
        {936, "GB18030"},
        {949, "CP949"},
        {950, "BIG5"},
        {1200, "UTF-16LE"},
        {1201, "UTF-16BE"},
        {1250, "CP1250"},
        {1251, "CP1251"},
        {1252, "CP1252"},
        {1253, "CP1253"},
        {1254, "CP1254"},
        {1255, "CP1255"},
        {1256, "CP1256"},
        {1257, "CP1257"},
        {1258, "CP1258"},
        {10000, "MACINTOSH"},
        {12000, "UTF-32LE"},
        {12001, "UTF-32BE"},
        {20127, "ASCII"},
        {20866, "KOI8-R"},
        {20932, "EUC-JP"},
        {20936, "GB2312"},
        {21866, "KOI8-U"},
        {28591, "ISO-8859-1"},
        {28592, "ISO-8859-2"},
        {28595, "ISO-8859-5"},
        {28597, "ISO-8859-7"},
        {28599, "ISO-8859-9"},
        {28605, "ISO-8859-15"},
        {50220, "ISO-2022-JP"},
        {51932, "EUC-JP"},
        {51949, "EUC-KR"},
        {52936, "HZ"},
        {54936, "GB18030"},
        {65000, "UTF-7"},
        {65001, "UTF-8"},
    };
    return names;
}

} // namespace

QByteArray CodePageEncoding::IconvName(int codePage)
{
    auto it = knownCodePages().constFind(codePage);
    if (it != knownCodePages().constEnd())
        return it.value();
    // Zero and negative numbers are refused before a name is built from them.
    if (codePage <= 0)
        return {};
    QByteArray guess = "CP" + QByteArray::number(codePage);
    // The guess counts only if iconv can open it. Page 1361, for example, is tried as "CP1361" and
    // gives an empty name where iconv does not know it.
    IconvHandle probe(guess.constData(), "UTF-16LE");
    return probe.valid() ? guess : QByteArray();
}

CodePageEncoding::CodePageEncoding(int codePage)
    : FCodePage(codePage)
    , FIconvName(IconvName(codePage))
{
    // Names from the table have not been tried yet, so the constructor opens a converter once to
    // learn whether this system's iconv has them. The empty name is refused whatever the probe
    // says.
    IconvHandle probe(FIconvName.isEmpty() ? "" : FIconvName.constData(), "UTF-16LE");
    if (FIconvName.isEmpty() || !probe.valid())
        throw EEncodingError(QStringLiteral("不支持代码页 %1").arg(codePage));
}

QByteArray CodePageEncoding::GetBytes(const QByteArray& ansi) const
{
    return GetBytes(platform::AnsiCodec::decode(ansi));
}

QByteArray CodePageEncoding::GetBytes(const QString& text) const
{
    if (text.isEmpty())
        return {};
    // A new descriptor for each call keeps this const method free of shared conversion state,
    // which matters because GetEncoding hands the same object to all callers.
    IconvHandle cd(FIconvName.constData(), "UTF-16LE");
    // The text's own memory is read without a copy. iconv counts bytes, hence the doubled size,
    // and the named byte order means no byte-order mark is expected.
    QByteArrayView in(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    // Skips 2 bytes, one UTF-16 unit, for each "?" written.
    return runIconv(cd.handle, in, 2, "?");
}

QByteArray CodePageEncoding::GetAnsiString(const QByteArray& bytes) const
{
    return platform::AnsiCodec::encode(GetWideString(bytes));
}

QString CodePageEncoding::GetWideString(const QByteArray& bytes) const
{
    if (bytes.isEmpty())
        return {};
    IconvHandle cd("UTF-16LE", FIconvName.constData());
    static const char16_t replacement = 0xFFFD;
    // Malformed input is skipped one byte at a time, with U+FFFD stored as the two bytes of a
    // char16_t. Decoding then resumes at the very next byte.
    QByteArray units
        = runIconv(cd.handle, bytes, 1, QByteArrayView(reinterpret_cast<const char*>(&replacement), 2));
    return QString(reinterpret_cast<const QChar*>(units.constData()), units.size() / 2);
}

QString CodePageEncoding::ToString() const
{
    return QStringLiteral("CodePageEncoding");
}

// ---- Shared instances ----

const Encoding* Encoding::Default()
{
    // A function-local static is built on first use, and C++ guarantees that concurrent first
    // calls build it just once.
    static const Encoding instance;
    return &instance;
}

const Encoding* Encoding::ASCII()
{
    return Default();
}

const Encoding* Encoding::Unicode()
{
    static const UnicodeEncoding instance;
    return &instance;
}

const Encoding* Encoding::BigEndianUnicode()
{
    static const BigEndianUnicodeEncoding instance;
    return &instance;
}

const Encoding* Encoding::UTF8()
{
    static const UTF8Encoding instance;
    return &instance;
}

const Encoding* Encoding::GetEncoding(int codePage)
{
    // Pages with a shared instance return here without taking the lock, and each keeps one
    // address, which Convert relies on to recognise equal encodings.
    switch (codePage) {
    case 1200:
        return Unicode();
    case 1201:
        return BigEndianUnicode();
    case 65001:
        return UTF8();
    case platform::AnsiCodec::codePage:
        return Default();
    default:
        break;
    }
    static QMutex mutex;
    static std::unordered_map<int, std::unique_ptr<CodePageEncoding>> cache;
    // Held over both lookup and creation, so two threads asking for the same new page get one
    // object.
    QMutexLocker lock(&mutex);
    auto& slot = cache[codePage];
    if (!slot) {
        try {
            slot = std::make_unique<CodePageEncoding>(codePage);
        } catch (...) {
            // The lookup has already put a null entry into the map; it is removed before the error
            // goes on. A failure is not remembered, so the next request tries again.
            cache.erase(codePage);
            throw;
        }
    }
    // The pointer stays valid after the lock is released: filled entries are not removed, and
    // growth of the map moves the unique_ptr's node at most, not the object it owns.
    return slot.get();
}

QByteArray Encoding::Convert(const Encoding* source, const Encoding* target, const QByteArray& bytes)
{
    // Compares addresses. The shortcut also keeps malformed bytes intact, which a trip through
    // UTF-16 would replace.
    if (source == target)
        return bytes;
    return target->GetBytes(source->GetWideString(bytes));
}

QByteArray Encoding::Convert(
    const Encoding* source, const Encoding* target, const QByteArray& bytes, int index, int count)
{
    // Must precede the shortcut, as mid would clip a bad range instead of raising.
    CheckRange(bytes.size(), index, count);
    if (source == target)
        return bytes.mid(index, count);
    return target->GetBytes(source->GetWideString(bytes, index, count));
}

// ---- TIntValueStringList ----

namespace {

Exception alreadyInList(const QString& key)
{
    return Exception(QStringLiteral("String \"%1\" is already in the list").arg(key));
}

Exception indexOutOfBounds(qsizetype index)
{
    return Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
}

} // namespace

size_t TIntValueStringList::CheckedIndex(int index) const
{
    // The negative test comes first, because the cast would turn -1 into a huge size_t.
    if (index < 0 || size_t(index) >= FCodeStrings.size())
        throw indexOutOfBounds(index);
    return size_t(index);
}

void TIntValueStringList::Assign(const TIntValueStringList& source)
{
    // Clear leaves FSorted alone, so the target keeps its own mode: a sorted one orders the copied
    // pairs and refuses a repeated key, an unsorted one takes them in source order.
    Clear();
    for (const auto& [key, value] : source.FCodeStrings)
        Add(key, value);
}

int TIntValueStringList::Add(const QString& s, int code)
{
    if (!FSorted) {
        FCodeStrings.emplace_back(s, code);
        return Count() - 1;
    }
    int index = 0;
    // In a sorted list, Find sets index to the insertion point when the key is absent. Adding "b"
    // to "a", "c" gives 1, so the pair goes between them.
    if (Find(s, index))
        throw alreadyInList(s);
    FCodeStrings.emplace(FCodeStrings.begin() + index, s, code);
    return index;
}

void TIntValueStringList::Insert(int index, const QString& key, int value)
{
    if (index < 0 || index > Count())
        throw indexOutOfBounds(index);
    FCodeStrings.emplace(FCodeStrings.begin() + index, key, value);
    // The order is given up even if the key happens to fit; Find is linear from here until the
    // next Sort.
    FSorted = false;
}

void TIntValueStringList::Delete(int index)
{
    FCodeStrings.erase(FCodeStrings.begin() + qsizetype(CheckedIndex(index)));
}

void TIntValueStringList::Clear()
{
    FCodeStrings.clear();
}

void TIntValueStringList::Sort()
{
    // Must use the same comparison as the bisection in Find. Being stable, it keeps equal keys
    // from the unsorted phase in their order, and Find then returns the first of them.
    std::stable_sort(FCodeStrings.begin(), FCodeStrings.end(),
        [](const auto& a, const auto& b) { return QString::compare(a.first, b.first) < 0; });
    FSorted = true;
}

bool TIntValueStringList::Find(const QString& key, int& index) const
{
    if (!FSorted) {
        // Find and IndexOf call each other, but each does so only in the mode the other handles
        // itself, so the calls cannot loop.
        index = IndexOf(key);
        return index >= 0;
    }
    auto it = std::lower_bound(FCodeStrings.begin(), FCodeStrings.end(), key,
        [](const auto& item, const QString& k) { return QString::compare(item.first, k) < 0; });
    index = int(it - FCodeStrings.begin());
    // lower_bound yields the first key not below the wanted one, so equality must still be tested.
    return it != FCodeStrings.end() && it->first == key;
}

int TIntValueStringList::IndexOf(const QString& key) const
{
    if (FSorted) {
        int index = 0;
        return Find(key, index) ? index : -1;
    }
    for (size_t i = 0; i < FCodeStrings.size(); ++i)
        if (FCodeStrings[i].first == key)
            return int(i);
    return -1;
}

// ---- TIntegerList ----

namespace {

bool readInteger(QStringView text, int& value)
{
    bool ok = false;
    // Spaces around the number are allowed. Empty text, "1.5" and values beyond 32 bits make toInt
    // fail, and the callers then skip the item.
    value = text.trimmed().toInt(&ok);
    return ok;
}

} // namespace

qsizetype TIntegerList::CheckedIndex(int index) const
{
    if (index < 0 || index >= FItems.size())
        throw indexOutOfBounds(index);
    return index;
}

int TIntegerList::Add(int val)
{
    FItems.append(val);
    return Count() - 1;
}

int TIntegerList::AddOfOnly(int val)
{
    int index = IndexOf(val);
    // A present value is not added again, though Add and SetItems can still bring in duplicates.
    return index >= 0 ? index : Add(val);
}

bool TIntegerList::Find(int val, int& index) const
{
    index = IndexOf(val);
    return index >= 0;
}

int TIntegerList::IndexOf(int val) const
{
    return int(FItems.indexOf(val));
}

int TIntegerList::Remove(int val)
{
    int index = IndexOf(val);
    if (index >= 0)
        FItems.removeAt(index);
    return index;
}

void TIntegerList::Delete(int index)
{
    FItems.removeAt(CheckedIndex(index));
}

void TIntegerList::Sort()
{
    // A one-time ordering: the list keeps no sorted state, so a later Add appends at the end.
    std::sort(FItems.begin(), FItems.end());
}

QString TIntegerList::CommaText() const
{
    QString text;
    for (qsizetype i = 0; i < FItems.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        text += QString::number(FItems[i]);
    }
    return text;
}

void TIntegerList::SetCommaText(const QString& text)
{
    Clear();
    // Unreadable items are dropped: "1, x,,3" gives 1 and 3. An empty text splits into one empty
    // item, which leaves the list empty.
    for (QStringView item : QStringView(text).split(QLatin1Char(','))) {
        int value = 0;
        if (readInteger(item, value))
            Add(value);
    }
}

int TIntegerList::RemoveItems(const QString& items)
{
    int removed = 0;
    for (QStringView item : QStringView(items).split(QLatin1Char(','))) {
        int value = 0;
        // Each mention removes one occurrence, so "5,5" on 5, 7, 5, 5 leaves 7, 5 and returns 2.
        if (readInteger(item, value) && Remove(value) >= 0)
            ++removed;
    }
    return removed;
}

// ---- TDoubleValIntList ----

size_t TDoubleValIntList::CheckedIndex(int index) const
{
    if (index < 0 || size_t(index) >= FItems.size())
        throw indexOutOfBounds(index);
    return size_t(index);
}

int TDoubleValIntList::Add(int k, double v)
{
    if (!FSorted) {
        FItems.emplace_back(k, v);
        return Count() - 1;
    }
    // Searches by itself because Find gives -1 for an absent key, not the place where it belongs.
    auto it = std::lower_bound(
        FItems.begin(), FItems.end(), k, [](const auto& item, int key) { return item.first < key; });
    if (it != FItems.end() && it->first == k)
        throw alreadyInList(QString::number(k));
    // Taken before emplace, which invalidates the iterator.
    int index = int(it - FItems.begin());
    FItems.emplace(it, k, v);
    return index;
}

void TDoubleValIntList::Insert(int index, int k, double v)
{
    if (index < 0 || index > Count())
        throw indexOutOfBounds(index);
    FItems.emplace(FItems.begin() + index, k, v);
    FSorted = false;
}

void TDoubleValIntList::Delete(int index)
{
    FItems.erase(FItems.begin() + qsizetype(CheckedIndex(index)));
}

int TDoubleValIntList::Remove(int key)
{
    int index = IndexOf(key);
    if (index >= 0)
        Delete(index);
    return index;
}

void TDoubleValIntList::Clear()
{
    FItems.clear();
}

void TDoubleValIntList::Sort()
{
    // Orders by key alone; the stable sort leaves pairs with equal keys in their earlier order.
    std::stable_sort(
        FItems.begin(), FItems.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    FSorted = true;
}

bool TDoubleValIntList::Find(int key, int& index) const
{
    index = -1;
    if (FSorted) {
        auto it = std::lower_bound(
            FItems.begin(), FItems.end(), key, [](const auto& item, int k) { return item.first < k; });
        if (it != FItems.end() && it->first == key)
            index = int(it - FItems.begin());
    } else {
        auto it = std::find_if(
            FItems.begin(), FItems.end(), [key](const auto& item) { return item.first == key; });
        if (it != FItems.end())
            index = int(it - FItems.begin());
    }
    return index >= 0;
}

int TDoubleValIntList::IndexOf(int key) const
{
    int index = -1;
    // The result can be ignored, as Find itself sets index to -1 when the key is absent.
    Find(key, index);
    return index;
}

double TDoubleValIntList::ValueOf(int key, double def) const
{
    int index = IndexOf(key);
    return index >= 0 ? FItems[size_t(index)].second : def;
}

void TDoubleValIntList::SetKeys(int index, int key)
{
    FItems.at(CheckedIndex(index)).first = key;
    // The new key may break the order or repeat another, so bisection can no longer be used.
    FSorted = false;
}

// ---- Tokenizers ----

namespace {

qsizetype zeroTerminatedLength(const QChar* data)
{
    qsizetype n = 0;
    while (data[n].unicode() != 0)
        ++n;
    return n;
}

// One splitting step over data[0, length): moves [ptr, end) to the next item.
bool nextItem(const QChar* data, qsizetype length, QChar splitter, qsizetype& ptr, qsizetype& end)
{
    // Starts at the end of the previous item, where the separator still stands. In "a,b" the first
    // step gives [0, 1), the second skips index 1 and gives [2, 3), the third is empty.
    qsizetype start = end;
    if (start < length && data[start] == splitter)
        ++start;
    qsizetype stop = start;
    while (stop < length && data[stop] != splitter)
        ++stop;
    ptr = start;
    end = stop;
    // Callers must stop at the first false: in "a,,b" the second step returns false, but a further
    // call would go on to "b".
    return stop > start;
}

} // namespace

TStrSplitter::TStrSplitter(const QChar* data, QChar splitter, qsizetype len)
    : FData(data ? QString(data, len < 0 ? zeroTerminatedLength(data) : len) : QString())
    , FSplitter(splitter)
{
}

TStrSplitter::TStrSplitter(const QString& data, QChar splitter)
    : FData(data)
    , FSplitter(splitter)
{
}

bool TStrSplitter::NextToken()
{
    return nextItem(FData.constData(), FData.size(), FSplitter, FBufPtr, FBufEnd);
}

QString TStrSplitter::Token() const
{
    return FData.mid(FBufPtr, FBufEnd - FBufPtr);
}

TStrItemReader::TStrItemReader(const QChar* data, QChar splitter, qsizetype len)
    : FSplitter(splitter)
{
    SetData(data, len);
}

TStrItemReader::TStrItemReader(const QString& data, QChar splitter)
    : FSplitter(splitter)
{
    SetData(data);
}

void TStrItemReader::SetData(const QChar* data, qsizetype len)
{
    // Drops the string of an earlier SetData, since the reader now works on the caller's memory.
    FStrVal.clear();
    FData = data;
    FLength = data ? (len < 0 ? zeroTerminatedLength(data) : len) : 0;
    FBufPtr = FBufEnd = 0;
}

void TStrItemReader::SetData(const QString& data)
{
    FStrVal = data;
    // Points into the reader's own shared copy, not the parameter, so the text stays alive when
    // the caller changes or destroys its string.
    FData = FStrVal.constData();
    FLength = FStrVal.size();
    FBufPtr = FBufEnd = 0;
}

bool TStrItemReader::NextToken()
{
    return nextItem(FData, FLength, FSplitter, FBufPtr, FBufEnd);
}

QString TStrItemReader::Token() const
{
    // Copies the characters, so a token remains usable after the text it came from is gone.
    return QString(FData + FBufPtr, FBufEnd - FBufPtr);
}
