// Name tables, the specialty map and the small routines of the pricing layer's kinds.
#include "uAllMark.h"

#include "uNameTable.h"
#include "uNumberText.h"

#include <algorithm>
#include <array>
#include <span>

namespace {

// The empty u"" makes each narrow literal of a list a char16_t literal when the two are joined,
// and the value argument is dropped. A name is therefore found by its position in the list, and an
// enumerator's ordinal must equal that position.
#define TV_ENUM_NAME(value, name) u"" name,
constexpr const char16_t* DeGljKindNames[] = {TV_DE_GLJ_KINDS(TV_ENUM_NAME)};
constexpr const char16_t* JjGfKindNames[] = {TV_JJ_GF_KINDS(TV_ENUM_NAME)};
constexpr const char16_t* FileWorkKindNames[] = {TV_FILE_WORK_KINDS(TV_ENUM_NAME)};
constexpr const char16_t* SbShStateNames[] = {TV_SB_SH_STATES(TV_ENUM_NAME)};
constexpr const char16_t* FbCgFsNames[] = {TV_FB_CG_FS(TV_ENUM_NAME)};
constexpr const char16_t* FbCgrNames[] = {TV_FB_CGR(TV_ENUM_NAME)};
constexpr const char16_t* GfKindCodes[] = {TV_GF_KINDS(TV_ENUM_NAME)};
constexpr const char16_t* ZtbZyNames[] = {TV_ZTB_ZYS(TV_ENUM_NAME)};
constexpr const char16_t* SubRootKeyPrefixes[] = {TV_SYS_DATA_SUB_ROOT_KINDS(TV_ENUM_NAME)};
#undef TV_ENUM_NAME

// The order is the numbering that ZgjClMcOfNo uses: number 1 is the first name, 9 the last.
constexpr const char16_t* ZgjClNames[]
    = {u"黄砂", u"水泥", u"砂", u"砼", u"筋", u"木", u"块石", u"碎石", u"土工布"};

// One entry of the specialty map: a norm-library kind and its specialty code (at most two
// characters).
struct TZtbZyMapRec {
    TDeGljKind Kind;
    const char16_t* Code;
};

// The entries of every specialty, index = ordinal of the specialty. Constant data: nothing to
// build at start-up and nothing to release.
std::span<const TZtbZyMapRec> ZtbZyMapOf(TZtbZy specialty)
{
    // The rows are static because the returned spans point into them. The first entry of a row is
    // the one MapZtbZy falls back to, so its place matters.
    static constexpr TZtbZyMapRec tj[] = {{dgkTj, u"01"}, {dgkKs, u"06"}, {dgkGzw, u"07"}};
    static constexpr TZtbZyMapRec az[] = {{dgkAz, u"03"}};
    static constexpr TZtbZyMapRec sz[] = {{dgkSz, u"04"}};
    static constexpr TZtbZyMapRec gd[] = {{dgkGd, u"08"}};
    static constexpr TZtbZyMapRec yl[] = {{dgkYl, u"05"}};
    static constexpr TZtbZyMapRec fg[] = {{dgkFg, u"02"}};
    static constexpr TZtbZyMapRec fx[] = {{dgkFx, u"20"}, {dgkBp, u"09"}};
    static constexpr TZtbZyMapRec mf[] = {{dgkRf, u"F"}};
    static constexpr TZtbZyMapRec sl[] = {{dgkSl, u"50"}};
    // Sized by the name table: a row too many does not compile, while a specialty without a row
    // gets an empty span and maps to dgkUnknown.
    static constexpr std::array<std::span<const TZtbZyMapRec>, std::size(ZtbZyNames)> map = {{
        {}, // ztbNone
        tj, az, sz, sz, gd, gd, yl, yl, fg, fx, mf,
        sz, // ztbGw, as ztbSzAz
        sl, sl, sl, sl, sl, sl, // ztbSw and the five water-works specialties
    }};
    // A negative ordinal becomes a huge size_t, so this one test covers both ends of the range.
    return size_t(specialty) < map.size() ? map[size_t(specialty)] : std::span<const TZtbZyMapRec>();
}

struct TZtbZyWord {
    const char16_t* Word;
    TZtbZy Specialty;
};
// Searched from the top by ZtbZyOfText, so an earlier word wins over a later one.
constexpr TZtbZyWord ZtbZyWords[]
    = {{u"建筑与装饰", ztbTj}, {u"通用安装", ztbAz}, {u"市政", ztbSzTj}, {u"房修", ztbFx}, {u"园林", ztbYlZz},
        {u"仿古", ztbFg}, {u"轨道", ztbGdTj}, {u"民防", ztbMf}, {u"水务", ztbSw}};

template <typename E>
E ValueOfName(TNameTable names, QStringView name, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    // A negative index is raised to 0, so an unknown name gives the enumerator of value 0 and the
    // caller cannot tell it from that enumerator's own name.
    return E(std::max(IndexOfName(names, name, cs), 0));
}

// The code point at `pos`, moving `pos` past it; a lone surrogate stands for itself.
char32_t NextCodePoint(QStringView text, qsizetype& pos)
{
    // Needs `pos` to be inside the text; the callers' loop conditions see to that.
    const QChar c = text[pos++];
    // The bound is tested before the second unit is read, as a high surrogate may end the text. A
    // full pair moves `pos` by two.
    if (c.isHighSurrogate() && pos < text.size() && text[pos].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[pos++]);
    return c.unicode();
}

} // namespace

QString DeGljKindName(TDeGljKind kind)
{
    return NameAt(DeGljKindNames, int(kind));
}

QString JjGfKindName(TJjGfKind kind)
{
    return NameAt(JjGfKindNames, int(kind));
}

QString FileWorkKindName(TFileWorkKind kind)
{
    return NameAt(FileWorkKindNames, int(kind));
}

QString SbShStateName(TSbShState state)
{
    return NameAt(SbShStateNames, int(state));
}

QString FbCgFsName(TFbCgFs mode)
{
    return NameAt(FbCgFsNames, int(mode));
}

QString FbCgrName(TFbCgr party)
{
    return NameAt(FbCgrNames, int(party));
}

QString GfKindCode(TGfKind kind)
{
    return NameAt(GfKindCodes, int(kind));
}

QString ZtbZyName(TZtbZy specialty)
{
    return NameAt(ZtbZyNames, int(specialty));
}

QString SubRootKeyPrefix(TSysDataSubRootKind kind)
{
    return NameAt(SubRootKeyPrefixes, int(kind));
}

// Ignores case, unlike the other lookups by name or code here.
TDeGljKind DeGljKindOfName(QStringView name)
{
    return ValueOfName<TDeGljKind>(DeGljKindNames, name, Qt::CaseInsensitive);
}

TZtbZy ZtbZyOfName(QStringView name)
{
    return ValueOfName<TZtbZy>(ZtbZyNames, name);
}

TFbCgFs FbCgFsOfName(QStringView name)
{
    return ValueOfName<TFbCgFs>(FbCgFsNames, name);
}

TFbCgr FbCgrOfName(QStringView name)
{
    return ValueOfName<TFbCgr>(FbCgrNames, name);
}

TGfKind GfKindOfCode(QStringView code)
{
    return ValueOfName<TGfKind>(GfKindCodes, code);
}

// The code counts only where a specialty has several entries. On the tj row "06" gives dgkKs, and
// an unlisted "99" gives the front entry, dgkTj; a row with one entry gives that entry for every
// code.
TDeGljKind MapZtbZy(TZtbZy specialty, QStringView code)
{
    const std::span<const TZtbZyMapRec> entries = ZtbZyMapOf(specialty);
    if (entries.empty())
        return dgkUnknown;
    if (entries.size() > 1) {
        for (const TZtbZyMapRec& entry : entries) {
            if (code == QStringView(entry.Code))
                return entry.Kind;
        }
    }
    return entries.front().Kind;
}

// The set holds one specialty at most: a text with both 市政 and 园林 gives ztbSzTj alone. No word
// found gives the empty set.
TZtbZySet ZtbZyOfText(QStringView text)
{
    for (const TZtbZyWord& word : ZtbZyWords) {
        if (text.contains(QStringView(word.Word)))
            return TZtbZySet {word.Specialty};
    }
    return {};
}

TDeGljKind GetBaseDeGljKind(TDeGljKind kind)
{
    switch (kind) {
    case dgkFg:
        return dgkYl;
    case dgkKs:
    case dgkGzw:
        return dgkTj;
    case dgkBp:
        return dgkCc;
    default:
        return kind;
    }
}

TDeGljKind GetFybDeGljKind(TDeGljKind kind)
{
    // dgkBp is caught first because GetBaseDeGljKind would turn it into dgkCc; the other kinds
    // share that mapping.
    return kind == dgkBp ? dgkFx : GetBaseDeGljKind(kind);
}

QString KindKeyOf(int kind)
{
    // Keeps the low seven bits, so 131 (128 + 3) gives the same key as 3, and the ordinal is never
    // negative.
    const int ordinal = kind & 0x7F;
    return QString::number(ordinal) + NameAt(SubRootKeyPrefixes, ordinal);
}

QString KindKeyOf(TSysDataSubRootKind kind)
{
    // The cast selects the int overload; without it the function would call itself forever.
    return KindKeyOf(int(kind));
}

bool IsSlQdZtbVer(int version)
{
    // The version groups overlap: 15 passes this test and IsSpecialZtbVer as well.
    return version == 1 || version == 2 || version == 3 || version == 15;
}

bool IsGlZtbVer(int version)
{
    return version == 8 || version == 10 || version == 12;
}

bool IsSpecialZtbVer(int version)
{
    return version >= 13 && version <= 17;
}

bool IsGsDeLib(QStringView libName)
{
    return libName == u"上海2010概算定额" || libName == u"上海2020概算定额";
}

bool IsDe16Or20GsLib(QStringView libName)
{
    return libName == u"上海2016预算定额" || libName == u"上海2020概算定额";
}

bool IsBcQdBh(QStringView code)
{
    // Case counts here, so a final "b" does not qualify.
    return code.endsWith(u'B') || code.startsWith(u"SLA") || code.startsWith(u"SLB");
}

bool IsSameQdBh(QStringView a, QStringView b)
{
    // Two codes that both pass IsBcQdBh count as the same whatever their text, for example "010B"
    // and "SLA3".
    return a.compare(b, Qt::CaseInsensitive) == 0 || (IsBcQdBh(a) && IsBcQdBh(b));
}

QString CutCodeSuffix(const QString& code)
{
    for (QChar separator : {u'.', u'@'}) {
        const qsizetype pos = code.indexOf(separator);
        // A separator at position 0 does not cut, so the result is empty only for an empty code.
        if (pos >= 1)
            return code.left(pos);
    }
    return code;
}

QString ZgjClMcOfNo(const QString& text)
{
    qint64 no = 0;
    // The range is tested on the 64-bit value before it is narrowed to int. "3" gives 砂; "0", "10"
    // and plain words come back unchanged.
    if (platform::TryTextToInt64(text, no) && no >= 1 && no <= 9)
        return NameAt(ZgjClNames, int(no - 1));
    return text;
}

QString BuildGroupKey(const QString& text, int no)
{
    // An empty text with number 2 gives "_Other.2"; a number of 0 or less adds no suffix.
    QString key = text.isEmpty() ? QStringLiteral("_Other") : text;
    if (no > 0)
        key += u'.' + QString::number(no);
    return key;
}

QString JoinKeyValue(const QString& key, const QString& value)
{
    return key + value;
}

QString PadNo(int no, int count)
{
    // right() with a negative count would return the whole text.
    if (count <= 0)
        return {};
    // Eight zeros go in front and the last `count` characters are kept: 42 with count 6 gives
    // "000042", while 1234567 gives "234567". A one-digit number reaches nine characters at most.
    const QString text = QStringLiteral("00000000") + QString::number(no);
    return text.right(count);
}

QString PadNo6(int no)
{
    return PadNo(no, 6);
}

// Compares part by part from the left, and the first difference decides. "1.10" is newer than
// "1.9" because 10 and 9 compare as numbers; equal versions give false.
bool IsNewerVersion(QStringView a, QStringView b)
{
    const QList<QStringView> partsA = a.split(u'.');
    const QList<QStringView> partsB = b.split(u'.');
    for (qsizetype i = 0; i < partsA.size(); ++i) {
        const QStringView partA = partsA[i];
        if (partA.isEmpty())
            continue;
        if (i >= partsB.size())
            return false;
        const QStringView partB = partsB[i];
        qint64 numberA = 0;
        qint64 numberB = 0;
        int order = 0;
        // Both parts must be numbers; otherwise they compare as text, where "10" comes before
        // "9b".
        if (platform::TryTextToInt64(partA, numberA) && platform::TryTextToInt64(partB, numberB))
            order = numberA < numberB ? -1 : (numberA > numberB ? 1 : 0);
        else
            order = partA.compare(partB);
        if (order != 0)
            return order > 0;
    }
    return false;
}

bool TMarkChars::Contains(QChar letter) const
{
    const char16_t c = letter.unicode();
    // Bit 0 stands for 'a', bit 2 for 'c'. The range test comes first because it keeps the shift
    // count within 0 to 25.
    return c >= u'a' && c <= u'z' && (FBits >> (c - u'a') & 1u) != 0;
}

void TMarkChars::Include(QChar letter)
{
    const char16_t c = letter.unicode();
    // Characters outside a to z have no bit and are ignored.
    if (c >= u'a' && c <= u'z')
        FBits |= 1u << (c - u'a');
}

// Compares whole code points, so a mark stored as a surrogate pair matches as one character and
// never by half of it.
bool HasMarkChar(char32_t mark, QStringView text)
{
    for (qsizetype pos = 0; pos < text.size();) {
        if (NextCodePoint(text, pos) == mark)
            return true;
    }
    return false;
}

bool HasAnyMarkChar(QStringView marks, QStringView text)
{
    for (qsizetype pos = 0; pos < marks.size();) {
        if (HasMarkChar(NextCodePoint(marks, pos), text))
            return true;
    }
    return false;
}

TMarkChars MarksOfStr(QStringView text)
{
    TMarkChars marks;
    // The emptiness test must precede front(). A text that does not begin with a lowercase ASCII
    // letter gives no marks, even when flags follow: "Hr" gives none, "xrg" gives r and g.
    if (text.isEmpty() || text.front() < u'a' || text.front() > u'z')
        return marks;
    for (QChar flag : {u'r', u'c', u'j', u'g', u't'}) {
        if (text.contains(flag))
            marks.Include(flag);
    }
    return marks;
}

bool IsZcSbMark(QStringView bj)
{
    // Four separate marks, not a sequence: one of them anywhere in the text is enough.
    return HasAnyMarkChar(u"{}aH", bj);
}

bool IsZcSbOrLMark(QStringView bj)
{
    return IsZcSbMark(bj) || bj.contains(u'L');
}

bool IsStMark(QStringView bj)
{
    return HasAnyMarkChar(u"st", bj);
}

bool IsPlainGljMark(QStringView bj)
{
    // An empty text is plain, and so is "L" alone, since IsZcSbOrLMark is not asked.
    return !IsStMark(bj) && !IsZcSbMark(bj);
}

TDeMarks DeMarkSetOf(int64_t value)
{
    // Only the low 16 bits count: 65541 gives the same set as 5, and -1 sets all sixteen.
    return TDeMarks::FromBits(uint64_t(value) & 0xFFFFu);
}
