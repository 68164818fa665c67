// The bid package export wizard (".CTB"): the bid data and PDF, the bid bill and attachments;
// the bill's name stays with the document after a successful export.
#pragma once

#include "uFraExportZbFile.h"

class TFraExportTbFile : public QWidget {
public:
    TFraExportTbFile(
        QWidget* AOwner, IJsbService* ASys, IDocExporter* AExporter, IJsbFileHandler* AFileHandler);
    ~TFraExportTbFile() override;

    // Shows the wizard; the written package's path, or empty.
    static QString Execute(IJsbService* ASys, IDocExporter* AExporter, IJsbFileHandler* AFileHandler);

    // Checks, asks, writes; the package's path, or empty.
    QString DoExport();
    void btnSelectFileNameClick();
    void btnSelectTbQdFileNameClick();

    QGroupBox* grp1;
    QLabel* lblFileName;
    QLineEdit* edtFileName;
    QToolButton* btnSelectFileName;
    QGroupBox* grp2;
    QLabel* lbl1;
    QLineEdit* edtTbQdFileName;
    QToolButton* btnSelectTbQdFileName;
    QGroupBox* grpOtherFiles;
    QCheckBox* ckbForceOtherDir;
    ui::TFraSelectFiles* FFraOtherFiles;

private:
    void FillDefaults();

    IJsbService* FSys; // only for the program and temp folders
    IDocExporter* FExporter;
    IJsbFileHandler* FFileHandler;
    TDmlData* FData;
    TDmlValue* FValueFile;
    QString FSaveFileName;
};
