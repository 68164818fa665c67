// INI-backed registry: registry paths become QSettings groups; writes are taken under an
// exclusive lock so that the resident process and a check process can write at once.
#include "uRegistry.h"

#include "uSpecialFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <memory>

namespace platform {

namespace {

// Folds only A to Z by adding 32, so letters outside ASCII must match exactly.
bool sameIgnoringAsciiCase(const QString& a, const QString& b)
{
    // The loop indexes both texts with one counter, so unequal sizes have to leave here.
    if (a.size() != b.size())
        return false;
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (lower(a[i].unicode()) != lower(b[i].unicode()))
            return false;
    }
    return true;
}

// The spelling stored in the file of a name that matches ignoring ASCII case, else `name`.
QString storedSpelling(const QStringList& stored, const QString& name)
{
    // The first match wins; without one, the caller's spelling passes through and becomes the name
    // of a new entry.
    for (const QString& candidate : stored) {
        if (sameIgnoringAsciiCase(candidate, name))
            return candidate;
    }
    return name;
}

// The group of a registry key as the file spells it: "\SOFTWARE\W\Updater\" ->
// "SOFTWARE/W/Updater", each part matched ignoring ASCII case as the registry does.
QString groupOf(QSettings& settings, const QString& key)
{
    // Goes down one level per part: for "\software\w" it looks up "software" among the top groups,
    // then "w" inside the stored spelling of the first. Below a part the file lacks nothing
    // matches, so the rest keeps the caller's spelling.
    QString group;
    for (const QString& part : key.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        // `group` is the whole path from the root, so each pass must close it again or the next
        // beginGroup would nest inside it.
        settings.beginGroup(group);
        const QString stored = storedSpelling(settings.childGroups(), part);
        settings.endGroup();
        group = group.isEmpty() ? stored : group + QLatin1Char('/') + stored;
    }
    return group;
}

// The value path of `name` in `key`, as the file spells it.
QString valuePathOf(QSettings& settings, const QString& key, const QString& name)
{
    const QString group = groupOf(settings, key);
    settings.beginGroup(group);
    const QString stored = storedSpelling(settings.childKeys(), name);
    settings.endGroup();
    return group + QLatin1Char('/') + stored;
}

std::unique_ptr<QSettings> open(const QString& file)
{
    if (file.isEmpty())
        return nullptr;
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

bool groupExists(QSettings& settings, const QString& group)
{
    // An empty group is the root of the file, as a key of nothing but backslashes gives.
    if (group.isEmpty())
        return !settings.allKeys().isEmpty();
    settings.beginGroup(group);
    const bool exists = !settings.childKeys().isEmpty() || !settings.childGroups().isEmpty();
    settings.endGroup();
    return exists;
}

// Runs `change` on the user file while holding the writer lock. The settings object is made after
// the lock is taken, so `change` works on what the previous writer saved.
template <typename Change> bool changeUserScope(const QString& file, Change change)
{
    if (file.isEmpty())
        return false;
    // The lock file lies beside the store, so the folder must exist before locking.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    // QSettings itself locks with the suffix ".lock" during sync, so this lock needs a different
    // name.
    QLockFile lock(file + QStringLiteral(".writer"));
    // A lock older than 10 seconds may count as left over, so `change` has to stay short; the
    // caller can block for up to 10 seconds.
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(10000))
        return false;
    QSettings settings(file, QSettings::IniFormat);
    change(settings);
    // The change is only in memory until sync writes it, which must happen before the status is
    // read and the lock released.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace

Registry::Registry()
    : Registry(defaultUserFile(), defaultSystemFile())
{
}

Registry::Registry(QString userFile, QString systemFile)
    : userFile_(std::move(userFile))
    , systemFile_(std::move(systemFile))
{
}

QString Registry::defaultUserFile()
{
    return SpecialFolders::configHome() + QStringLiteral("/Tenvora/registry.ini");
}

QString Registry::defaultSystemFile()
{
    return QStringLiteral("/etc/xdg/Tenvora/registry.ini");
}

bool Registry::keyExists(const QString& key) const
{
    for (const QString& file : {userFile_, systemFile_}) {
        // The spelling is looked up per file, as the two scopes may write the same key
        // differently.
        if (auto settings = open(file); settings && groupExists(*settings, groupOf(*settings, key)))
            return true;
    }
    return false;
}

std::optional<QString> Registry::readString(const QString& key, const QString& name) const
{
    for (const QString& file : {userFile_, systemFile_}) {
        auto settings = open(file);
        if (!settings)
            continue;
        const QString path = valuePathOf(*settings, key, name);
        // Tests for presence, not content: an empty user value still hides the system one.
        if (settings->contains(path))
            return settings->value(path).toString();
    }
    return std::nullopt;
}

QStringList Registry::subKeys(const QString& key) const
{
    QStringList names;
    for (const QString& file : {userFile_, systemFile_}) {
        auto settings = open(file);
        if (!settings)
            continue;
        // groupOf needs the settings at their root; it runs as the argument, before this group
        // opens.
        settings->beginGroup(groupOf(*settings, key));
        names += settings->childGroups();
        settings->endGroup();
    }
    names.sort();
    names.removeDuplicates();
    return names;
}

bool Registry::writeString(const QString& key, const QString& name, const QString& value)
{
    // The path is resolved under the lock, so a value stored in another case is overwritten
    // instead of doubled.
    return changeUserScope(
        userFile_, [&](QSettings& settings) { settings.setValue(valuePathOf(settings, key, name), value); });
}

bool Registry::deleteValue(const QString& key, const QString& name)
{
    // Once the user value is gone, readString answers the system scope's value, if there is one.
    return changeUserScope(
        userFile_, [&](QSettings& settings) { settings.remove(valuePathOf(settings, key, name)); });
}

} // namespace platform
