// The document's values as a flat list of named variables that dialogs, batch edits and
// expressions list, check and set; the variable dictionary grown by the listing and editing
// questions.
#pragma once

#include "uVarValueDictIntf.h"

#include <QString>

// Variables by index and by code. Codes compare as the container's map compares them.
class IVarContainer : public IVarValueDict {
public:
    virtual int GetVarCount() = 0;
    // The code at that index (0 .. GetVarCount() - 1).
    virtual QString GetVarName(int AIndex) = 0;
    // The caption at that index: the item's or table's name, else the code itself.
    virtual QString GetVarCaption(int AIndex) = 0;
    // The code names an item that the dictionary marks read-only.
    virtual bool IsReadOnly(const QString& ACode) = 0;
    // True when the value is acceptable for the code. A code that names no item passes and
    // leaves `AMsg` untouched; otherwise `AMsg` becomes the item type's message (empty when
    // the value passes).
    virtual bool CheckValue(const QString& ACode, const QString& AValue, QString& AMsg) = 0;
};

// A container whose values can be set.
class IVarContainSaver : public IVarContainer {
public:
    // Empty, or the hint shown while the item of that code is empty.
    virtual QString GetBlankHint(const QString& ACode) = 0;
    virtual void SetVarValue(const QString& ACode, const QString& AValue) = 0;
};
