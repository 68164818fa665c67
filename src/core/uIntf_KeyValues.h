// The input-history store as the dialogs see it: named lists of strings, most recent first.
#pragma once

#include <QString>
#include <QStringList>

// Keys are case-sensitive. Operations that change a list save it at once; read and write
// failures of the store's files reach the caller as exceptions.
class IKeyValues {
public:
    virtual ~IKeyValues() = default;

    // Appends the key's values to AValues; returns their number, 0 for an absent key.
    virtual int FindValues(const QString& AKey, QStringList& AValues) const = 0;
    // The key's values; empty for an absent key.
    virtual QStringList FindValues(const QString& AKey) const = 0;
    // The values as comma text; false (AValuesText untouched) for an absent key.
    virtual bool FindValuesText(const QString& AKey, QString& AValuesText) const = 0;
    // The comma text; empty for an absent key.
    virtual QString FindValuesText(const QString& AKey) const = 0;
    virtual bool Contains(const QString& AKey) const = 0;
    // Appends all keys in the order they were loaded or added; returns the number of keys.
    virtual int GetKeys(QStringList& AKeys) const = 0;
    virtual QStringList GetKeys() const = 0;
    // Moves AValue (matched ignoring case) or inserts it at the top of the key's list,
    // creating the key when absent. Nothing is written when it is already at the top.
    virtual void PushValue(const QString& AKey, const QString& AValue) = 0;
    // Empties a present key's list (its file becomes empty); an absent key is ignored.
    virtual void ClearValues(const QString& AKey) = 0;
};
