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
// when a package is unpacked, so separators, reserved characters, control characters, "." and
// ".." are refused.
QString EntryNameHint(const QString& name);

class TFraSelectFiles : public QWidget {
    Q_OBJECT
public:
    // `ADlgOpen` is the open dialog's request (its filter decides which files can be chosen);
    // `AFileTitle` names the kind of file in titles and messages.
    TFraSelectFiles(QWidget* AOwner, const TFileRequest& ADlgOpen, const QString& AFileTitle);

    // Adds `AFileData` under the first free name for `AFileName`.
    void AddFile(const QString& AFileName, const QByteArray& AFileData);
    // Writes every listed entry, deflated, as APath + "\" + name. Returns how many were written
    // (0 for an empty list). Throws Exception when the archive refuses an entry.
    int ExportTo(TZipFile& AZipFile, const QString& APath) const;

    // "+": choose a file, name its entry, read it in. Errors are shown; nothing is then added.
    void btnAddClick();
    // "-": drops the selected entries from the list; their names stay taken.
    void btnDeleteClick();

    // The name `wanted` takes: itself when free, else "wanted(1)", "wanted(2)", ...
    QString FreeName(const QString& wanted) const;
    QStringList Names() const;
    QByteArray Data(const QString& name) const { return FFileDataDict.value(name); }

    QListWidget* lstFiles;
    QPushButton* btnAdd;
    QPushButton* btnDelete;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void AddFromDisk();
    void MoveToEnd(const QString& name);

    TFileRequest FDlgOpen;
    QString FFileTitle;
    QHash<QString, QByteArray> FFileDataDict; // names removed from the list stay here
};

} // namespace ui
