// Key-value lists over text files; see uKeyValues.h for the file rules.
#include "uKeyValues.h"

#include "uCommaText.h"
#include "uException.h"
#include "uFileSystem.h"

namespace {

const QString kExtension = QStringLiteral(".txt");
// The limit counts UTF-8 bytes with the extension included. ".txt" takes 4, leaving 251 for the
// encoded key: 83 characters of three bytes each fit (249), 84 do not (252).
constexpr int kMaxFileNameBytes = 255;

// "%" counts as unsafe because it starts an escape, so a literal one must be escaped too. A dot
// matters only in front: ".a" becomes "%2Ea" while "a.b" stays as it is.
bool unsafeInFileName(QChar c, bool first)
{
    const char16_t u = c.unicode();
    return u < 0x20 || u == 0x7F || u == u'%' || u == u'/' || u == u'\\' || u == u':' || u == u'*'
        || u == u'?' || u == u'"' || u == u'<' || u == u'>' || u == u'|' || (first && u == u'.');
}

// Only upper-case letters count, matching what encodeKey writes; "%2f" is therefore no escape and
// stays literal text.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

QString encodeKey(const QString& key)
{
    QString name;
    name.reserve(key.size());
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key[i];
        // Every escaped character lies below 0x80, so two hex digits always suffice and decodeKey
        // can rely on that width.
        if (unsafeInFileName(c, i == 0))
            name += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            name += c;
    }
    return name;
}

QString decodeKey(const QString& name)
{
    QString key;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // A "%" without two valid digits behind it is copied unchanged.
        if (name[i] == u'%' && i + 2 < name.size() && hexDigit(name[i + 1]) >= 0
            && hexDigit(name[i + 2]) >= 0) {
            key += QChar(char16_t(hexDigit(name[i + 1]) * 16 + hexDigit(name[i + 2])));
            i += 2;
        } else {
            key += name[i];
        }
    }
    return key;
}

} // namespace

QString TKeyValues::KeyFileName(const QString& AKey)
{
    if (AKey.isEmpty())
        throw Exception(QStringLiteral("The key of a value list is empty."));
    const QString name = encodeKey(AKey) + kExtension;
    if (name.toUtf8().size() > kMaxFileNameBytes)
        throw Exception(QStringLiteral("The key of a value list is too long: %1").arg(AKey.left(40)));
    return name;
}

// The decoded key is accepted only if encoding it gives the same name back. "a%41" decodes to
// "aA", which encodes to "aA", so that file keeps the key "a%41". The extension is cut by length
// alone, so the name must end in it.
QString TKeyValues::FileNameKey(const QString& AFileName)
{
    const QString base = AFileName.chopped(kExtension.size());
    const QString key = decodeKey(base);
    return encodeKey(key) == base ? key : base;
}

TKeyValues::TKeyValues(std::shared_ptr<IPath> APath)
    : FPath(std::move(APath))
{
    // Without a path the store works in memory only: nothing is loaded here, and Save and
    // ReloadKey do nothing.
    if (!FPath)
        return;
    QStringList files;
    FPath->GetFiles({kExtension}, false, files);
    for (const QString& file : files) {
        const QString key = FileNameKey(file);
        // Two files can yield one key: "a%41.txt" keeps its raw name and "a%2541.txt" decodes to
        // it. The first one listed wins, and FKeys gets no duplicate.
        if (!FDict.contains(key))
            Register(key, ReadList(file));
    }
}

// Appends to FKeys without looking, so callers must make sure the key is absent first.
TKeyValues::TValueList& TKeyValues::Register(const QString& AKey, TValueList AList)
{
    FKeys.append(AKey);
    return FDict.insert(AKey, std::move(AList)).value();
}

TKeyValues::TValueList TKeyValues::ReadList(const QString& AFileName) const
{
    TValueList list;
    list.FileName = AFileName;
    // The encoding found is kept with the list so that Save writes the file back the same way.
    list.Values = ReadTextLines(FPath->FileName(AFileName), &list.Encoding);
    return list;
}

void TKeyValues::Save(const TValueList& AList)
{
    QString error;
    // When the folder cannot be made, the write is skipped without an exception and the change
    // stays in memory.
    if (!FPath || !FPath->ForceCreate(false, error) || !error.isEmpty())
        return;
    WriteTextLines(FPath->FileName(AList.FileName), AList.Values, AList.Encoding);
}

void TKeyValues::SaveNew(const QString& AKey, const QStringList& AValues)
{
    TValueList list;
    // Throws for an empty or overlong key before Register runs, so a refused key leaves no entry
    // behind.
    list.FileName = KeyFileName(AKey);
    list.Values = AValues;
    Save(Register(AKey, std::move(list)));
}

int TKeyValues::FindValues(const QString& AKey, QStringList& AValues) const
{
    auto it = FDict.constFind(AKey);
    if (it == FDict.constEnd())
        return 0;
    AValues.append(it->Values);
    return int(it->Values.size());
}

QStringList TKeyValues::FindValues(const QString& AKey) const
{
    return FDict.value(AKey).Values;
}

bool TKeyValues::FindValuesText(const QString& AKey, QString& AValuesText) const
{
    auto it = FDict.constFind(AKey);
    if (it == FDict.constEnd())
        return false;
    AValuesText = CommaText(it->Values);
    return true;
}

QString TKeyValues::FindValuesText(const QString& AKey) const
{
    QString text;
    FindValuesText(AKey, text);
    return text;
}

bool TKeyValues::Contains(const QString& AKey) const
{
    return FDict.contains(AKey);
}

int TKeyValues::GetKeys(QStringList& AKeys) const
{
    AKeys.append(FKeys);
    return int(FKeys.size());
}

QStringList TKeyValues::GetKeys() const
{
    return FKeys;
}

TKeyFileEncoding TKeyValues::EncodingOf(const QString& AKey) const
{
    auto it = FDict.constFind(AKey);
    return it == FDict.constEnd() ? TKeyFileEncoding::Utf8Bom : it->Encoding;
}

void TKeyValues::PushValue(const QString& AKey, const QString& AValue)
{
    auto it = FDict.find(AKey);
    if (it == FDict.end()) {
        SaveNew(AKey, {AValue});
        return;
    }
    QStringList& values = it->Values;
    // A match keeps its stored spelling: pushing "foo" onto [x, Foo] gives [Foo, x].
    const auto found = std::find_if(values.cbegin(), values.cend(),
        [&](const QString& v) { return v.compare(AValue, Qt::CaseInsensitive) == 0; });
    const qsizetype index = found == values.cend() ? -1 : found - values.cbegin();
    if (index == 0)
        return;
    if (index > 0)
        values.move(index, 0);
    else
        values.prepend(AValue);
    Save(*it);
}

void TKeyValues::ClearValues(const QString& AKey)
{
    auto it = FDict.find(AKey);
    if (it == FDict.end())
        return;
    it->Values.clear();
    Save(*it);
}

void TKeyValues::SetValues(const QString& AKey, const QStringList& AValues)
{
    auto it = FDict.find(AKey);
    if (it == FDict.end()) {
        // An absent key is not created just to hold an empty list.
        if (!AValues.isEmpty())
            SaveNew(AKey, AValues);
        return;
    }
    // This comparison is case-sensitive, unlike PushValue's, so a change of case alone is saved.
    if (it->Values == AValues)
        return;
    it->Values = AValues;
    Save(*it);
}

void TKeyValues::DeleteKey(const QString& AKey)
{
    auto it = FDict.find(AKey);
    if (it == FDict.end())
        return;
    // Copied because the erase below destroys the list that owns the name.
    const QString fileName = it->FileName;
    FKeys.removeOne(AKey);
    FDict.erase(it);
    if (FPath)
        platform::fileSystem().remove(FPath->FileName(fileName));
}

void TKeyValues::ReloadKey(const QString& AKey)
{
    if (!FPath)
        return;
    auto it = FDict.find(AKey);
    // A known key uses the file it was loaded from, which can differ from KeyFileName's answer:
    // the key "a%41" may live in "a%41.txt", not "a%2541.txt".
    const QString fileName = it == FDict.end() ? KeyFileName(AKey) : it->FileName;
    const bool fileExists = platform::fileSystem().exists(FPath->FileName(fileName));
    if (it == FDict.end()) {
        if (fileExists)
            Register(AKey, ReadList(fileName));
    } else if (fileExists) {
        *it = ReadList(fileName);
    } else {
        // The key outlives its missing file with an empty list, and the save inside ClearValues
        // writes that file anew.
        ClearValues(AKey);
    }
}
