// The registry of the system as an INI settings store: keys written like registry paths
// ("\SOFTWARE\Keltostar\Updater\Tenvora") map to nested groups of one INI file per scope.
// The user scope is read-write; the system scope, installed with the program, is a
// read-only fallback. Both programs share this store.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

class Registry {
public:
    // The store of the current user: <config home>/Tenvora/registry.ini, with the system
    // scope /etc/xdg/Tenvora/registry.ini.
    Registry();
    // A store over the given files (either may be empty: no such scope).
    Registry(QString userFile, QString systemFile);

    static QString defaultUserFile();
    static QString defaultSystemFile();

    // True when the key holds a value or a sub-key in either scope.
    bool keyExists(const QString& key) const;
    // The value, from the user scope when set there, else from the system scope; nullopt
    // when neither holds it.
    std::optional<QString> readString(const QString& key, const QString& name) const;
    // Sub-key names of `key` in either scope, sorted and without repeats.
    QStringList subKeys(const QString& key) const;

    // Writes a value in the user scope. The write is atomic (the file is replaced, never
    // half written) and serialised with other processes by a lock file, so concurrent
    // writers never lose each other's values. Returns false when the store cannot be saved.
    bool writeString(const QString& key, const QString& name, const QString& value);
    // Deletes a value of the user scope; deleting a missing value succeeds.
    bool deleteValue(const QString& key, const QString& name);

    const QString& userFile() const { return userFile_; }

    // A whole number read from the value; `value` keeps its default when the value is absent,
    // not a number, or outside [low, high].
    template <typename T>
    void readNumber(const QString& key, const QString& name, T& value, T low, T high) const
    {
        const auto text = readString(key, name);
        if (!text)
            return;
        bool ok = false;
        const qlonglong number = text->trimmed().toLongLong(&ok);
        if (ok && number >= static_cast<qlonglong>(low) && number <= static_cast<qlonglong>(high))
            value = static_cast<T>(number);
    }

private:
    QString userFile_;
    QString systemFile_;
};

} // namespace platform
