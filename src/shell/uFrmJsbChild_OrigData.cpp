// The reading of a new document's source: entries of an exchange package matched by the ends
// of their names and stored as file data, checked in full before the first one is stored.
#include "uFrmJsbChild.h"

#include "uAnsiCodec.h"
#include "uAppIntf.h"
#include "uDmlData.h"
#include "uDmlValue.h"
#include "uSafeFileName.h"
#include "uXmlDocLoader.h"
#include "uZipFile.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QUuid>
#include <vector>

namespace {

// What a package entry becomes, by the end of its name; the first match wins.
struct TOrigEntryRule {
    const char16_t* Suffix;
    const char16_t* Code;
    bool Import;
};

constexpr TOrigEntryRule kOrigEntryRules[] = {
    {u"ZB.xml", u"ZbXml", true},
    {u"ZY.xml", u"ZYXml", true},
    {u"ZB.pdf", u"ZBPdf", false},
    {u"ZY.pdf", u"ZYPdf", false},
    {u"ZGXJ.pdf", u"ZGXJPDF", false},
    {u"ZBQD.zbf4", u"ZBQDZBF4", false},
    {u"ZBQD.xml", u"ZBQDXml", false},
    {u"TBGS.xml", u"TBGSXml", false},
    {u"YSGS.xml", u"YSGSXml", false},
};

// Folders whose files are attachments whatever their names end with.
constexpr const char16_t* kAttachmentFolders[] = {u"其他附件资料文件", u"补正说明文件"};

// Whether the entry lies in an attachment folder, at the top of the package or below the folder
// a package was zipped from. Its stored bytes are asked too, in UTF-8 and in the code page, so
// that a name read the wrong way still keeps an attachment from being taken for a document's own
// file ("其他附件资料文件/说明ZB.pdf" for the tender PDF).
bool inAttachmentFolder(const TZipReader& reader, int index, const QString& name)
{
    QStringList folders = QString(name).replace(u'\\', u'/').split(u'/');
    folders.removeLast();
    const QByteArray raw = '/' + reader.RawNameAt(index);
    for (const char16_t* folder : kAttachmentFolders) {
        const QString part = QString::fromUtf16(folder);
        if (folders.contains(part))
            return true;
        for (const QByteArray& bytes : {part.toUtf8(), platform::AnsiCodec::encode(part)})
            for (const char before : {'/', '\\'})
                for (const char after : {'/', '\\'})
                    if (raw.contains(before + bytes + after))
                        return true;
    }
    return false;
}

// The rule of the entry `index` named `name`; none for an attachment.
const TOrigEntryRule* findOrigEntryRule(const TZipReader& reader, int index, const QString& name)
{
    if (inAttachmentFolder(reader, index, name))
        return nullptr;
    for (const TOrigEntryRule& rule : kOrigEntryRules)
        if (name.endsWith(QString::fromUtf16(rule.Suffix), Qt::CaseInsensitive))
            return &rule;
    return nullptr;
}

struct TOrigEntry {
    int Index;
    QString Name;
    const TOrigEntryRule* Rule;
};

// What a Mac adds when it zips a folder: the Finder's data of each file as an AppleDouble file
// "__MACOSX/<folder>/._<name>". It is no part of the package, neither data nor attachment.
bool isMacMetadata(const QString& name)
{
    const QStringView folder = u"__MACOSX";
    return name.size() > folder.size() && name.startsWith(folder, Qt::CaseInsensitive)
        && (name[folder.size()] == u'/' || name[folder.size()] == u'\\');
}

// Whether the entry holds a file: folders, empty entries and a Mac's metadata are passed over.
bool holdsFile(const TZipReader& reader, int index, const QString& name)
{
    return !name.isEmpty() && !name.endsWith(u'\\') && !name.endsWith(u'/') && !isMacMetadata(name)
        && reader.DeclaredSizeAt(index) > 0;
}

// Why a package whose files end alike is refused: two data XMLs (the second would be imported
// over the first), or two files of one other kind (the second would be stored over the first).
// Empty when every kind is there at most once.
QString twoOfAKind(const TZipReader& reader)
{
    QString dataXml;
    QHash<const TOrigEntryRule*, QString> seen;
    for (int i = 0; i < reader.Count(); ++i) {
        const QString name = reader.NameAt(i);
        const TOrigEntryRule* rule
            = holdsFile(reader, i, name) ? findOrigEntryRule(reader, i, name) : nullptr;
        if (!rule)
            continue;
        if (rule->Import && !dataXml.isEmpty())
            return kOrigDataBadFormat
                + QStringLiteral("：压缩包中有两个数据文件“%1”和“%2”").arg(dataXml, name);
        if (seen.contains(rule))
            return kOrigDataBadFormat
                + QStringLiteral("：压缩包中有两个同类文件“%1”和“%2”").arg(seen[rule], name);
        if (rule->Import)
            dataXml = name;
        seen.insert(rule, name);
    }
    return {};
}

// The entries that count, each inflated once (streamed, nothing kept) to check its CRC, its size
// and the caps; the sizes their headers declare are added up first, so that a package declaring
// more than its cap is refused before anything is inflated. Throws TZipReadError or Exception.
std::vector<TOrigEntry> checkOrigEntries(const TZipReader& reader, const TOrigDataCaps& caps)
{
    qint64 declared = 0;
    for (int i = 0; i < reader.Count(); ++i)
        if (holdsFile(reader, i, reader.NameAt(i))
            && (declared += reader.DeclaredSizeAt(i)) > caps.PackageCap)
            throw Exception(QStringLiteral("解压后的内容超过%1字节的限制").arg(caps.PackageCap));
    std::vector<TOrigEntry> entries;
    for (int i = 0; i < reader.Count(); ++i) {
        const QString name = reader.NameAt(i);
        if (!holdsFile(reader, i, name))
            continue;
        const TOrigEntryRule* rule = findOrigEntryRule(reader, i, name);
        // A data XML is read whole into memory to be imported: one over the XML reader's limit
        // refuses the package here, before anything is inflated or stored.
        const qint64 cap
            = rule && rule->Import ? std::min<qint64>(caps.EntryCap, XmlMaxDocumentBytes) : caps.EntryCap;
        // An entry inflates to the size its header declares: one that goes on past it lies about
        // its size (a zip bomb) and is refused as damaged as soon as it does, so the package's
        // inflated bytes stay within what the headers declared, and so within its cap.
        const qint64 size = reader.DeclaredSizeAt(i);
        try {
            reader.VerifyAt(i, std::min(cap, size));
        } catch (const TZipReadError& e) {
            if (e.Fault() != TZipReader::TReadFault::TooLarge || size > cap)
                throw;
            throw TZipReadError(TZipReader::TReadFault::Damaged, name,
                QStringLiteral("“%1”已损坏：解压后比记录的%2字节多").arg(name).arg(size));
        }
        entries.push_back({i, name, rule});
    }
    return entries;
}

// The name an attachment takes in the repacked zip: a single one its last part, several their
// whole names with the folders flattened. Either is a safe file name; one whose last part is
// "." or ".." (or blank) takes its flattened name instead, and a name that is nothing but dots
// gets a "_" in front.
QString repackedName(const QString& name, bool single)
{
    const QString flat = QString(name).replace(u'\\', u'_').replace(u'/', u'_');
    QString safe = platform::SafeFileName(single ? name : flat);
    if (safe.isEmpty())
        safe = platform::SafeFileName(flat);
    return safe.isEmpty() ? platform::SafeFileName(u'_' + flat) : safe;
}

// Why a package with two entries that name one file once decoded and put in the form Windows
// compares names in is refused, naming both; empty when there are none. Unpacked on Windows,
// they become one file, so which of them the sender meant cannot be told.
QString collidingNames(const TZipReader& reader)
{
    QHash<QString, QString> seen;
    for (int i = 0; i < reader.Count(); ++i) {
        const QString name = reader.NameAt(i);
        const QString key = platform::WindowsFileKey(name);
        if (key.isEmpty() || isMacMetadata(name))
            continue;
        if (const auto first = seen.constFind(key); first != seen.constEnd())
            return kOrigDataBadFormat
                + QStringLiteral("：压缩包中有两个同名文件“%1”和“%2”").arg(*first, name);
        seen.insert(key, name);
    }
    return {};
}

// Removes the file when it goes out of scope.
struct TRemoveFileGuard {
    QString Path;
    ~TRemoveFileGuard()
    {
        if (!Path.isEmpty())
            QFile::remove(Path);
    }
};

// The names the attachments take in their repacked zip, in order. Two that would end on one file
// ("a\\b.txt" and "a_b.txt", "x?.txt" and "x_.txt", long names alike in their first 200
// characters) keep the first its name and number the later ones; a name Windows cannot use (a
// device name: "CON.txt", "con.backup.txt") is numbered after its device word once. Each
// renamed attachment adds a line to `duplicates` or to `unusable`.
QStringList repackedNames(
    const std::vector<const TOrigEntry*>& others, QStringList& duplicates, QStringList& unusable)
{
    QStringList names;
    QSet<QString> taken;
    for (const TOrigEntry* entry : others) {
        const QString wanted = repackedName(entry->Name, others.size() == 1);
        const QString name = platform::WindowsFreeName(wanted, taken);
        if (name != wanted)
            (platform::IsWindowsDeviceName(wanted) ? unusable : duplicates)
                << QStringLiteral("“%1”改名为“%2”").arg(entry->Name, name);
        taken.insert(platform::WindowsFileKey(name));
        names << name;
    }
    return names;
}

// Stores the attachments; answers a message naming those renamed in the repack, by why (a name
// twice, a name Windows cannot use), empty when none was.
QString storeOtherEntries(const TZipReader& reader, const std::vector<const TOrigEntry*>& others,
    TDmlValue* valueFile, IPathService* paths, const TOrigDataCaps& caps)
{
    if (others.empty())
        return {};
    const bool bid = valueFile->FileKind() == vfkTb;
    if (others.size() == 1 && others.front()->Name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        auto device = reader.OpenStreamAt(others.front()->Index, caps.EntryCap);
        valueFile->SaveFileData(
            bid ? QStringLiteral("OtherZbPdfFile") : QStringLiteral("OtherZyPdfFile"), *device);
        return {};
    }
    IPathPtr temp = paths ? paths->MyTempPath() : nullptr;
    QString error;
    if (!temp || !temp->ForceCreate(false, error))
        return {};
    QStringList duplicates, unusable;
    const QStringList names = repackedNames(others, duplicates, unusable);
    TRemoveFileGuard guard {temp->FileName(QUuid::createUuid().toString())};
    TZipFile zip(guard.Path);
    for (size_t i = 0; i < others.size(); ++i)
        zip.AddFrom(names[qsizetype(i)], reader, others[i]->Index);
    zip.Commit();
    valueFile->SaveFileData(
        bid ? QStringLiteral("OtherZbZipFile") : QStringLiteral("OtherZyZipFile"), guard.Path);
    QStringList paragraphs;
    if (!duplicates.isEmpty())
        paragraphs << QStringLiteral("其他附件中有重名的文件，打包时已改名：\n") + duplicates.join(u'\n');
    if (!unusable.isEmpty())
        paragraphs << QStringLiteral("其他附件中有Windows不能使用的文件名，打包时已改名：\n")
                + unusable.join(u'\n');
    return paragraphs.join(u'\n');
}

QStringList loadOrigPackage(TDmlData* data, TDmlValue* valueFile, const TZipReader& reader,
    IPathService* paths, const TOrigDataCaps& caps, QStringList* changedCodes)
{
    const std::vector<TOrigEntry> entries = checkOrigEntries(reader, caps);
    QStringList messages;
    std::vector<const TOrigEntry*> others;
    for (const TOrigEntry& entry : entries) {
        if (!entry.Rule) {
            others.push_back(&entry);
            continue;
        }
        const QString code = QString::fromUtf16(entry.Rule->Code);
        if (entry.Rule->Import) {
            QByteArray bytes = reader.ReadAt(entry.Index, caps.EntryCap);
            QString message;
            try {
                if (!ImportDataXmlStream(
                        data, valueFile, bytes, OrigDataImportOptions(changedCodes), message))
                    messages << message;
            } catch (const Exception& e) {
                messages << e.Message();
            }
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            valueFile->SaveFileData(code, buffer);
        } else {
            auto device = reader.OpenStreamAt(entry.Index, caps.EntryCap);
            valueFile->SaveFileData(code, *device);
        }
    }
    const QString renamed = storeOtherEntries(reader, others, valueFile, paths, caps);
    if (!renamed.isEmpty())
        messages << renamed;
    return messages;
}

} // namespace

TOrigDataCaps TOrigDataCaps::FromOptions(ISysOption* AOptions)
{
    TOrigDataCaps caps;
    if (!AOptions)
        return caps;
    const auto megabytes = [&](const char* key, qint64 fallback) {
        const int value
            = AOptions->ReadInteger(QStringLiteral("Package"), QString::fromLatin1(key), int(fallback >> 20));
        return value > 0 ? qint64(value) << 20 : fallback;
    };
    caps.EntryCap = megabytes("MaxEntryMB", caps.EntryCap);
    caps.PackageCap = megabytes("MaxPackageMB", caps.PackageCap);
    const int entries
        = AOptions->ReadInteger(QStringLiteral("Package"), QStringLiteral("MaxEntries"), caps.MaxEntries);
    if (entries > 0)
        caps.MaxEntries = entries;
    return caps;
}

TDataXmlImportOptions OrigDataImportOptions(QStringList* AChangedCodes)
{
    TDataXmlImportOptions options;
    options.ChangedCodes = AChangedCodes;
    options.FromOtherKind = true;
    options.ImportReadOnly = true;
    options.ImportEditable = true;
    options.DontOverride = false;
    options.MatchByCaption = false;
    return options;
}

QStringList LoadOrigDataFile(TDmlData* AData, TDmlValue* AValueFile, const QString& AFileName,
    IPathService* APaths, const TOrigDataCaps& ACaps, QStringList* AChangedCodes)
{
    if (AFileName.endsWith(QStringLiteral(".XML"), Qt::CaseInsensitive)) {
        QString message;
        try {
            if (!ImportDataXmlFile(
                    AData, AValueFile, AFileName, OrigDataImportOptions(AChangedCodes), message))
                return {message};
        } catch (const Exception& e) {
            return {e.Message()};
        }
        return {};
    }
    std::unique_ptr<TZipReader> reader;
    try {
        reader = std::make_unique<TZipReader>(AFileName);
    } catch (const Exception&) {
        return {kOrigDataBadFormat};
    }
    if (reader->Count() > ACaps.MaxEntries)
        return {
            QStringLiteral("源文件“%1”中的文件超过%2个的限制，未载入").arg(AFileName).arg(ACaps.MaxEntries)};
    if (const QString refusal = collidingNames(*reader); !refusal.isEmpty())
        return {refusal};
    if (const QString refusal = twoOfAKind(*reader); !refusal.isEmpty())
        return {refusal};
    try {
        return loadOrigPackage(AData, AValueFile, *reader, APaths, ACaps, AChangedCodes);
    } catch (const TZipReadError& e) {
        if (e.Fault() == TZipReader::TReadFault::TooLarge)
            return {QStringLiteral("源文件“%1”未载入：%2").arg(AFileName, e.Message())};
        return {QStringLiteral("源文件“%1”已损坏，未载入：%2").arg(AFileName, e.Message())};
    } catch (const Exception& e) {
        return {QStringLiteral("源文件“%1”未载入：%2").arg(AFileName, e.Message())};
    }
}
