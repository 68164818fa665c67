// The new bid wizard (a tender package or tender data XML as source) and the new application
// wizard derived from it (a prequalification package or data XML).
#pragma once

#include "uFraNewZbFile.h"

// The new bid frame, one per call; its logic works without the dialog, so tests drive it.
class TFraNewTbFile : public QWidget, public ui::IFileDragHandler {
public:
    TFraNewTbFile(QWidget* AOwner, IPathService* APaths);
    ~TFraNewTbFile() override;

    // Shows the wizard with AZbFileName proposed; the chosen name as typed, or empty.
    static QString Execute(IPathService* APaths, const QString& ATitle, const QString& AZbFileName);

    virtual bool AcceptsDroppedFile(const QString& AFileName) const;
    virtual QString GetHistoryFileName() const { return kZbHistoryFile; }

    void LoadHistory();
    void SaveHistory();
    bool TrySelectFile();
    void SetZbFileName(const QString& AFileName);
    // The execute button: true when done; otherwise AMessage holds what to show.
    bool DoExecute(QString& AMessage);
    bool CanExecute() const { return !cmbZbFileName->currentText().isEmpty(); }
    bool HandleFiles(const QStringList& AFiles) override;

    QLabel* lblZbFileName;
    QComboBox* cmbZbFileName;
    QToolButton* btnSelectFile;

protected:
    // What differs between the two wizards: the file type the XML must declare and the texts.
    struct TTexts {
        QString FileType;
        QString EmptyMsg;
        QString MissingMsg;
        QString WrongTypeMsg;
        QString OpenFilter;
    };
    TTexts FTexts;

    // Shows the frame in the dialog and returns the chosen name, or empty.
    QString Run(const QString& ATitle, const QString& AFileName);

private:
    void UpdateLabelHint();
    IPathService* FPaths;
};

// The new application frame: the prequalification's texts and history.
class TFraNewZgYsSqFile : public TFraNewTbFile {
public:
    TFraNewZgYsSqFile(QWidget* AOwner, IPathService* APaths);

    static QString Execute(IPathService* APaths, const QString& ATitle, const QString& AZgYsSqFileName);

    bool AcceptsDroppedFile(const QString& AFileName) const override;
    QString GetHistoryFileName() const override { return kZgYsHistoryFile; }
};
