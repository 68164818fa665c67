// The document window's start-up order, run headless.
#include "uJsbDocStart.h"

TJsbDocument StartJsbDocument(
    IJsbService* ASys, std::unique_ptr<TDmlValue> AValueFile, TValueFileKind AKind, const QString& ADictFile)
{
    TJsbDocument doc;
    doc.UndoRedo = std::make_unique<TdmlUndoRedo>();
    const bool isNew = !AValueFile;
    if (isNew) {
        AValueFile = std::make_unique<TDmlValue>();
        AValueFile->OpenAsNew(AKind);
    }
    doc.Handler = std::make_shared<TJsbFileHandler>(ASys, std::move(AValueFile));
    doc.LoadReport = doc.Handler->Data()->LoadFrom(ADictFile);
    // Defaults of a new document are written before the change log is on: they are no step
    // the user can undo.
    if (isNew)
        doc.Handler->LoadDefaultValues();
    doc.Handler->BuildCodeRowsBinds();
    TDmlValue* valueFile = doc.Handler->ValueFile();
    valueFile->sd.EnableLog = true;
    doc.UndoRedo->Init(&valueFile->sd, nullptr);
    return doc;
}
