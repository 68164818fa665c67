// The base of a pricing project's business objects: each is bound to its project for the
// project's life and never owns it.
#pragma once

#include "uException.h"

class TFileDataHandler;
class TSFRowItem;

// The error business objects raise, with the system's text ("数据节点传入数据不正确").
class EFDImpException : public Exception {
public:
    using Exception::Exception;
};

class TFileDataImpBase {
public:
    // Keeps the project. Subclasses hook their tables' events and calculated fields in their
    // constructors and do no other work there (the data is not open yet).
    explicit TFileDataImpBase(TFileDataHandler& fileData)
        : FFileData(fileData)
    {
    }
    virtual ~TFileDataImpBase() = default;
    TFileDataImpBase(const TFileDataImpBase&) = delete;
    TFileDataImpBase& operator=(const TFileDataImpBase&) = delete;

    TFileDataHandler& FileData() const { return FFileData; }

    // Where a row inserted below `parent` goes: before the run of blank or controlled rows at the
    // end of the children. Nothing for a null parent or one without children. Starting at `index`
    // (the last child when `index` is below 0 or past the last child) the index takes each blank
    // or controlled child's position walking back, and stops at the first regular child.
    static void AdjustInsertIndex(TSFRowItem* parent, int& index);

protected:
    TFileDataHandler& FFileData;
};
