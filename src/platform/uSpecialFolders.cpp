// Freedesktop special folders, read from the XDG variables on every call so that a process
// (and a test) may point them elsewhere.
#include "uSpecialFolders.h"

#include <QDir>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::SpecialFolders {

namespace {

QString fromXdg(const char* variable, const char* fallbackBelowHome)
{
    // A relative path counts as unset, since it would make the folder depend on the current
    // directory.
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + '/' + QLatin1String(fallbackBelowHome));
}

} // namespace

QString localAppData()
{
    return fromXdg("XDG_STATE_HOME", ".local/state");
}
QString roamingAppData()
{
    return fromXdg("XDG_DATA_HOME", ".local/share");
}
QString configHome()
{
    return fromXdg("XDG_CONFIG_HOME", ".config");
}

QString runtimeDir()
{
    // Not read through fromXdg, because the fallback is no fixed path below the home folder: it
    // follows XDG_CACHE_HOME and carries the user id, for example ~/.cache/runtime-1000. Only this
    // fallback is created here; a folder named by XDG_RUNTIME_DIR is taken as it stands.
    const QString value = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    const QString dir = fromXdg("XDG_CACHE_HOME", ".cache") + QStringLiteral("/runtime-%1").arg(getuid());
    makePrivateFolder(dir);
    return dir;
}

bool makePrivateFolder(const QString& path)
{
    // mkpath also succeeds for a folder that already exists, so the chmod below brings an older
    // folder back to 0700 too. It fails for a folder of another user, and the answer is then false
    // although the folder exists.
    if (!QDir().mkpath(path))
        return false;
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

QString updaterFolderIn(const QString& localAppDataDir, const QString& appWord)
{
    // The separator is added only when missing, so "/" or a path ending in "/" gives no double
    // slash.
    QString dir = localAppDataDir;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir + appWord + QStringLiteral("/Updater");
}

QString updaterFolder(const QString& appWord)
{
    // The folder is created before the path is handed out, unlike in updaterFolderIn, so callers
    // that only want to look must use that one.
    const QString dir = updaterFolderIn(localAppData(), appWord);
    if (!makePrivateFolder(dir))
        return {};
    return dir + '/';
}

} // namespace platform::SpecialFolders
