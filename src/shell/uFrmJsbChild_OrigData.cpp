// The reading of a new document's source: entries of an exchange package matched by the ends
// of their names and stored as file data, checked in full before the first one is stored.
#include "uFrmJsbChild.h"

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

const TOrigEntryRule* findOrigEntryRule(const QString& name)
{
    for (const char16_t* folder : kAttachmentFolders) {
        const QString prefix = QString::fromUtf16(folder);
        if (name.startsWith(prefix + u'\\') || name.startsWith(prefix + u'/'))
            return nullptr;
    }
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

// Whether the entry holds a file: folders and empty entries are passed over.
bool holdsFile(const TZipReader& reader, int index, const QString& name)
{
    return !name.isEmpty() && !name.endsWith(u'\\') && !name.endsWith(u'/')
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
        const TOrigEntryRule* rule = holdsFile(reader, i, name) ? findOrigEntryRule(name) : nullptr;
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

// The entries that count, each inflated once (streamed, nothing kept) to check its CRC and the
// caps. Throws
// TZipReadError or Exception.
std::vector<TOrigEntry> checkOrigEntries(const TZipReader& reader, const TOrigDataCaps& caps)
{
    std::vector<TOrigEntry> entries;
    qint64 total = 0;
    for (int i = 0; i < reader.Count(); ++i) {
        const QString name = reader.NameAt(i);
        if (!holdsFile(reader, i, name))
            continue;
        const qint64 room = caps.PackageCap - total;
        if (reader.DeclaredSizeAt(i) > room)
            throw Exception(QStringLiteral("源文件解压后超过%1字节的限制").arg(caps.PackageCap));
        const TOrigEntryRule* rule = findOrigEntryRule(name);
        // A data XML is read whole into memory to be imported: one over the XML reader's limit
        // refuses the package here, before anything is inflated or stored.
        const qint64 cap
            = rule && rule->Import ? std::min<qint64>(caps.EntryCap, XmlMaxDocumentBytes) : caps.EntryCap;
        total += reader.VerifyAt(i, std::min(cap, room));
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

// A name in the one form a file system that ignores case and composition gives it: "\\" and "/"
// alike, case folded, composed.
QString fileIdentity(const QString& name)
{
    return QString(name).replace(u'\\', u'/').normalized(QString::NormalizationForm_C).toCaseFolded();
}

// Whether two entries name the same file once their names are decoded and put in one form.
// Unpacked where names are compared so (as on Windows), they become one file, so which of them
// the sender meant cannot be told.
bool hasCollidingNames(const TZipReader& reader)
{
    QSet<QString> seen;
    for (int i = 0; i < reader.Count(); ++i) {
        const QString name = fileIdentity(reader.NameAt(i));
        if (name.isEmpty())
            continue;
        if (seen.contains(name))
            return true;
        seen.insert(name);
    }
    return false;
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
// characters) keep the first its name and number the later ones; each renamed attachment adds a
// line to `renamed`.
QStringList repackedNames(const std::vector<const TOrigEntry*>& others, QStringList& renamed)
{
    QStringList names;
    QSet<QString> taken;
    for (const TOrigEntry* entry : others) {
        const QString wanted = repackedName(entry->Name, others.size() == 1);
        QString name = wanted;
        for (int number = 1; taken.contains(fileIdentity(name)); ++number)
            name = platform::NumberedFileName(wanted, number);
        if (name != wanted)
            renamed << QStringLiteral("“%1”改名为“%2”").arg(entry->Name, name);
        taken.insert(fileIdentity(name));
        names << name;
    }
    return names;
}

// Stores the attachments; answers a message naming those renamed in the repack, empty when none.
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
    QStringList renamed;
    const QStringList names = repackedNames(others, renamed);
    TRemoveFileGuard guard {temp->FileName(QUuid::createUuid().toString())};
    TZipFile zip(guard.Path);
    for (size_t i = 0; i < others.size(); ++i)
        zip.AddFrom(names[qsizetype(i)], reader, others[i]->Index);
    zip.Commit();
    valueFile->SaveFileData(
        bid ? QStringLiteral("OtherZbZipFile") : QStringLiteral("OtherZyZipFile"), guard.Path);
    if (renamed.isEmpty())
        return {};
    return QStringLiteral("其他附件中有重名的文件，打包时已改名：\n") + renamed.join(u'\n');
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
    if (hasCollidingNames(*reader))
        return {kOrigDataBadFormat};
    if (const QString refusal = twoOfAKind(*reader); !refusal.isEmpty())
        return {refusal};
    try {
        return loadOrigPackage(AData, AValueFile, *reader, APaths, ACaps, AChangedCodes);
    } catch (const Exception& e) {
        return {QStringLiteral("源文件已损坏，未载入：%1").arg(e.Message())};
    }
}
