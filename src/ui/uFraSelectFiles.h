// The attachment list of the export wizards: files read into memory under unique entry names,
// written into the package's zip archive below a folder on export.
#pragma once

#include "uDialogSeam.h"

#include <QByteArray>
#include <QHash>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

class TZipFile;

namespace ui {

// Why `name` cannot be an entry name (empty when it can): entry names become file names
// when a package is unpacked, on Windows too, so separators, reserved characters, control
// characters, "." and "..", a dot or space at the end and device names ("CON.txt") are refused.
QString EntryNameHint(const QString& name);

class TFraSelectFiles : public QWidget {
    Q_OBJECT
public:
    // `ADlgOpen` is the open dialog's request (its filter decides which files can be chosen);
    // `AFileTitle` names the kind of file in titles and messages.
    TFraSelectFiles(QWidget* AOwner, const TFileRequest& ADlgOpen, const QString& AFileTitle);

    // Adds `AFileData` under the free name for `AFileName` (FreeName); a name other than
    // `AFileName` is noted (RenameNotes) and shown as the entry's tool tip.
    void AddFile(const QString& AFileName, const QByteArray& AFileData);
    // Writes every listed entry, deflated, as APath + "\" + name. Returns how many were written
    // (0 for an empty list). Throws Exception when the archive refuses an entry.
    int ExportTo(TZipFile& AZipFile, const QString& APath) const;

    // "+": choose a file, name its entry, read it in. Errors are shown; nothing is then added.
    // A name that is taken or that Windows cannot use is asked for with its free name proposed;
    // for the latter the prompt says so.
    void btnAddClick();
    // "-": drops the selected entries from the list; their names stay taken.
    void btnDeleteClick();

    // The name `wanted` takes so that Windows keeps it apart from every name taken (listed or
    // removed): without a trailing dot or space, and when Windows would take it for a taken one
    // (case ignored), numbered before its extension: "a(1).txt", "a(2).txt", ...; a device name
    // numbered after its device word: "AUX(1).tar.gz" (platform::WindowsFreeName).
    QString FreeName(const QString& wanted) const;
    QStringList Names() const;
    // "“original”改名为“name”" for each listed entry that AddFile gave another name, in list order.
    QStringList RenameNotes() const;
    QByteArray Data(const QString& name) const { return FFileDataDict.value(name); }

    QListWidget* lstFiles;
    QPushButton* btnAdd;
    QPushButton* btnDelete;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void AddFromDisk();
    // Stores `data` under `name`, in place of an entry Windows takes for the same file.
    void Store(const QString& name, const QByteArray& data);
    // Puts `name` last in the list, taking out the entry `replaced` (when given) it stands for.
    void MoveToEnd(const QString& name, const QString& replaced = {});

    TFileRequest FDlgOpen;
    QString FFileTitle;
    QHash<QString, QByteArray> FFileDataDict; // names removed from the list stay here
    QHash<QString, QString> FNameOfKey; // WindowsFileKey of each name in FFileDataDict -> the name
    QHash<QString, QString> FOriginalNames; // name -> the name AddFile was asked for, when other
};

} // namespace ui
