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

// "\SOFTWARE\W\Updater\" -> "SOFTWARE/W/Updater"
QString groupOf(const QString& key)
{
    QStringList parts = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('/'));
}

std::unique_ptr<QSettings> open(const QString& file)
{
    if (file.isEmpty())
        return nullptr;
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

bool groupExists(QSettings& settings, const QString& group)
{
    if (group.isEmpty())
        return !settings.allKeys().isEmpty();
    settings.beginGroup(group);
    const bool exists = !settings.childKeys().isEmpty() || !settings.childGroups().isEmpty();
    settings.endGroup();
    return exists;
}

template <typename Change> bool changeUserScope(const QString& file, Change change)
{
    if (file.isEmpty())
        return false;
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QLockFile lock(file + QStringLiteral(".writer"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(10000))
        return false;
    QSettings settings(file, QSettings::IniFormat);
    change(settings);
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
    const QString group = groupOf(key);
    for (const QString& file : {userFile_, systemFile_}) {
        if (auto settings = open(file); settings && groupExists(*settings, group))
            return true;
    }
    return false;
}

std::optional<QString> Registry::readString(const QString& key, const QString& name) const
{
    const QString path = groupOf(key) + QLatin1Char('/') + name;
    for (const QString& file : {userFile_, systemFile_}) {
        auto settings = open(file);
        if (settings && settings->contains(path))
            return settings->value(path).toString();
    }
    return std::nullopt;
}

QStringList Registry::subKeys(const QString& key) const
{
    QStringList names;
    const QString group = groupOf(key);
    for (const QString& file : {userFile_, systemFile_}) {
        auto settings = open(file);
        if (!settings)
            continue;
        settings->beginGroup(group);
        names += settings->childGroups();
        settings->endGroup();
    }
    names.sort();
    names.removeDuplicates();
    return names;
}

bool Registry::writeString(const QString& key, const QString& name, const QString& value)
{
    const QString path = groupOf(key) + QLatin1Char('/') + name;
    return changeUserScope(userFile_, [&](QSettings& settings) { settings.setValue(path, value); });
}

bool Registry::deleteValue(const QString& key, const QString& name)
{
    const QString path = groupOf(key) + QLatin1Char('/') + name;
    return changeUserScope(userFile_, [&](QSettings& settings) { settings.remove(path); });
}

} // namespace platform
