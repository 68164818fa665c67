// A document started the way the document window starts it, without a window: the undo
// module, the value file, the handler with its dictionary, defaults, bindings, change log.
#pragma once

#include "uDmUndoRedo.h"
#include "uJsbFileHandler.h"

#include <memory>

struct TJsbDocument {
    // Declared first so that it goes last: the handler owns the dataset the module follows.
    std::shared_ptr<TJsbFileHandler> Handler;
    std::unique_ptr<TdmlUndoRedo> UndoRedo;
    // The dictionary's load report; empty when there was nothing to say.
    QString LoadReport;
};

// Starts a document: with `AValueFile` null a new one of `AKind` (its defaults written);
// otherwise the opened file. `ADictFile` is the kind's dictionary template; a missing file
// loads nothing and says so in the report. Raises the dictionary's "模板文件格式错误" error.
TJsbDocument StartJsbDocument(
    IJsbService* ASys, std::unique_ptr<TDmlValue> AValueFile, TValueFileKind AKind, const QString& ADictFile);
