// Project files apart from the window: a value file opened from its path (a newer version's file
// told apart), the current-format copy of such a file, and the strict save of a document.
#pragma once

#include "uAppVersion.h"

#include <QString>

class TDmlValue;

// The version stamped into every document the save command writes.
inline const QString kJsbAppVersion = platform::AppVersion();
// The open and save dialogs' filter and default extension.
inline const QString kProjectFileFilter = QStringLiteral("科途技术标工程文件(*.kjsb)|*.kjsb");
inline const QString kProjectFileExt = QStringLiteral("kjsb");

// Opens AValueFile from AFileName with the smallest field hash. False, with the dataset closed,
// when the file holds definitions this program does not know (a newer version wrote it); any
// other failure raises the dataset's error.
bool OpenJsbValueFile(TDmlValue& AValueFile, const QString& AFileName);

// Asks whether the file a newer version wrote ("打开文件") is to be converted and shows the
// messages of a failure. A file that only adds data fields to our tables opens in place with
// those fields dropped (ACopyFile stays empty). Any other is copied into the current format,
// saved under a new GUID name in ATempFolder (ACopyFile names it; the caller removes it when the
// document closes) and AValueFile is opened from the copy. Either way AValueFile carries
// AFileName as its name, so that a save writes the original path in the current format. False
// when refused or failed, with AValueFile closed and no copy left.
bool ConvertNewerVersionFile(
    const QString& AFileName, TDmlValue& AValueFile, const QString& ATempFolder, QString& ACopyFile);

// Saves the value file in strict mode under its name, stamping kJsbAppVersion first when
// AStampVersion. A save that is refused (read-only, work pending, closed) raises its reason;
// a failed write raises the file system's error with the previous file left byte-identical and
// the document still edited.
void SaveJsbValueFile(TDmlValue& AValueFile, bool AStampVersion);

// The name a chosen save name is stored under: its extension, if any, replaced by ".kjsb".
QString ProjectFileNameOf(const QString& AChosen);
