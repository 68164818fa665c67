// The option store over the INI file module and the idle service.
#include "uSysOption.h"

#include "uDiagnostics.h"
#include "uException.h"
#include "uFileSystem.h"
#include "uNumberText.h"

#include <climits>

namespace {

// A key never holds "=": the INI line would split there.
QString optionKey(const QString& AKey)
{
    // Reading, writing and deleting all map the key here, so "a=b" is found again under "a-b"; the
    // two spellings therefore share one entry.
    QString key = AKey;
    return key.replace(u'=', u'-');
}

} // namespace

TSysOption::TSysOption(IAppIdleService* AAppIdles, const QString& AOptionName, IPathPtr AOptionPath)
    : FAppIdles(AAppIdles)
    , FOptionPath(std::move(AOptionPath))
    , FOptionName(AOptionName)
{
    const QString file = FileName();
    try {
        // With no file, or one that fails to load, the store stays absent: reads give their
        // defaults until the first write creates it.
        if (FOptionPath && platform::fileSystem().exists(file))
            FOptionFile = TIniFile::Load(file);
    } catch (const std::exception& e) {
        platform::reportWarning(QString::fromUtf8(e.what()));
    }
}

TSysOption::~TSysOption()
{
    // Deregistering comes first so the idle service keeps no pointer to a dying object; changes
    // still pending are then saved directly.
    if (FAppIdles)
        FAppIdles->RemoveResponser(this);
    if (FUnsaved)
        DoAppIdleResponse();
}

QString TSysOption::FileName() const
{
    return FOptionPath ? FOptionPath->FileName(FOptionName + QStringLiteral(".ini")) : QString();
}

// Marks the change and leaves the disk write to the idle call. Without an idle service the
// destructor does the saving.
void TSysOption::queueSave()
{
    FUnsaved = true;
    if (FAppIdles)
        FAppIdles->AppendAppIdleResponser(this, 0);
}

void TSysOption::ReadSections(QStringList& AList)
{
    // Appends to the list, keeping what the caller already has in it.
    if (FOptionFile)
        AList.append(FOptionFile->Sections());
}

void TSysOption::ReadSection(const QString& ASection, QStringList& AList)
{
    if (FOptionFile)
        AList.append(FOptionFile->Keys(ASection));
}

void TSysOption::DeleteKey(const QString& ASection, const QString& AKey)
{
    if (!FOptionFile)
        return;
    FOptionFile->RemoveKey(ASection, optionKey(AKey));
    queueSave();
}

void TSysOption::EraseSection(const QString& ASection)
{
    if (!FOptionFile)
        return;
    FOptionFile->RemoveSection(ASection);
    queueSave();
}

QString TSysOption::ReadString(const QString& ASection, const QString& AKey, const QString& ADefault)
{
    if (!FOptionFile)
        return ADefault;
    return FOptionFile->Value(ASection, optionKey(AKey), ADefault);
}

int TSysOption::ReadInteger(const QString& ASection, const QString& AKey, int ADefault)
{
    qint64 value = 0;
    // Parsing in 64 bits lets a number such as 3000000000 be recognised as too large for int and
    // replaced by ADefault instead of wrapping.
    if (!platform::TryTextToInt64(ReadString(ASection, AKey, QString()), value) || value < INT_MIN
        || value > INT_MAX)
        return ADefault;
    return int(value);
}

bool TSysOption::ReadBool(const QString& ASection, const QString& AKey, bool ADefault)
{
    // The default travels as 1 or 0, and any non-zero number counts as true.
    return ReadInteger(ASection, AKey, ADefault ? 1 : 0) != 0;
}

double TSysOption::ReadFloat(const QString& ASection, const QString& AKey, double ADefault)
{
    QString text = ReadString(ASection, AKey, QString());
    double value = 0;
    // Accepts a decimal comma: "2,5" is read as 2.5. A comma is not a thousands separator here, so
    // "1,234" is read as 1.234.
    if (!platform::TryTextToFloat(text.replace(u',', u'.'), value))
        return ADefault;
    return value;
}

void TSysOption::WriteString(const QString& ASection, const QString& AKey, const QString& AValue)
{
    // The first write creates the store in memory. The other Write methods pass through here, so
    // they share the key mapping and the queued save.
    if (!FOptionFile)
        FOptionFile.emplace();
    FOptionFile->SetValue(ASection, optionKey(AKey), AValue);
    queueSave();
}

void TSysOption::WriteInteger(const QString& ASection, const QString& AKey, int AValue)
{
    WriteString(ASection, AKey, QString::number(AValue));
}

void TSysOption::WriteBool(const QString& ASection, const QString& AKey, bool AValue)
{
    WriteString(ASection, AKey, AValue ? QStringLiteral("1") : QStringLiteral("0"));
}

void TSysOption::WriteFloat(const QString& ASection, const QString& AKey, double AValue)
{
    WriteString(ASection, AKey, platform::FloatToText(AValue));
}

// Runs from the idle service or the destructor. Without a store or a path nothing is written, and
// the options live in memory only.
void TSysOption::DoAppIdleResponse()
{
    if (!FOptionFile || !FOptionPath)
        return;
    QString error;
    if (!FOptionPath->ForceCreate(false, error))
        return;
    try {
        FOptionFile->Save(FileName());
        // Cleared only after Save returns, so a failed save leaves the flag set and the destructor
        // tries again.
        FUnsaved = false;
    } catch (const std::exception& e) {
        platform::reportWarning(QString::fromUtf8(e.what()));
    }
}
