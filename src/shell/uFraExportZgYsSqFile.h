// The prequalification application package export wizard (".CYS"): the application data and
// PDF and the attachments.
#pragma once

#include "uFraExportZbFile.h"

class TFraExportZgYsSqFile : public QWidget {
public:
    TFraExportZgYsSqFile(
        QWidget* AOwner, IJsbService* ASys, IDocExporter* AExporter, IJsbFileHandler* AFileHandler);
    ~TFraExportZgYsSqFile() override;

    static QString Execute(IJsbService* ASys, IDocExporter* AExporter, IJsbFileHandler* AFileHandler);

    QString DoExport();
    void btnSelectFileNameClick();

    QGroupBox* grp1;
    QLabel* lblFileName;
    QLineEdit* edtFileName;
    QToolButton* btnSelectFileName;
    QGroupBox* grpOtherFiles;
    QCheckBox* ckbForceOtherDir;
    ui::TFraSelectFiles* FFraOtherFiles;

private:
    IJsbService* FSys; // only for the program and temp folders
    IDocExporter* FExporter;
    IJsbFileHandler* FFileHandler;
    TDmlData* FData;
    TDmlValue* FValueFile;
    QString FSaveFileName;
};
