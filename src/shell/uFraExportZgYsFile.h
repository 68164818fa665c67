// The prequalification package export wizard (".CZY"): the prequalification data, the
// application format derived from it, the PDF, attachments and amendments.
#pragma once

#include "uFraExportZbFile.h"

class TFraExportZgYsFile : public QWidget {
public:
    TFraExportZgYsFile(
        QWidget* AOwner, IJsbService* ASys, IDocExporter* AExporter, IJsbFileHandler* AFileHandler);
    ~TFraExportZgYsFile() override;

    static QString Execute(
        QWidget* AOwner, IJsbService* ASys, IDocExporter* AExporter, IJsbFileHandler* AFileHandler);

    QString DoExport();
    void btnSelectFileNameClick();
    void ckbBcClick();

    QGroupBox* grp1;
    QLabel* lblFileName;
    QLineEdit* edtFileName;
    QToolButton* btnSelectFileName;
    QGroupBox* grpOtherFiles;
    QCheckBox* ckbForceOtherDir;
    QCheckBox* ckbBc;
    QGroupBox* grpBz;
    ui::TFraSelectFiles* FFraOtherFiles;
    ui::TFraSelectFiles* FFraBcFiles = nullptr;

private:
    IJsbService* FSys;
    IDocExporter* FExporter;
    IJsbFileHandler* FFileHandler;
    TDmlData* FData;
    TDmlValue* FValueFile;
    QString FSaveFileName;
};
