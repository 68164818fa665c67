// The new tender wizard: a plain tender or one made from a prequalification source, chosen,
// checked and remembered. Also the source check and source histories the new bid and new
// application wizards share with it.
#pragma once

#include "uIntf_Progress.h"

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QWidget>
#include <memory>

class IPathService;

// The folder under the roaming application data that holds the source histories.
inline const QString kNewFileHistoryFolder = QStringLiteral("科途技术标");
inline const QString kZgYsHistoryFile = QStringLiteral("HisZgYsFileNames.txt");
inline const QString kZbHistoryFile = QStringLiteral("HisZbFileNames.txt");
constexpr int kSourceHistoryMax = 10;

// Checks a chosen source by its extension (any case): ".CZB"/".CZY" must be a readable zip
// archive; ".XML" must load, with the root's "文件类型" equal to AFileType (else
// AWrongTypeMsg) and a "正文" child. Answers empty when accepted, else the message to show:
// "源文件格式错误" for a broken archive or another extension, "文件格式错误" for XML that
// cannot be read, "所选文件中不存在【正文】节点" without a body.
QString CheckNewFileSource(const QString& AFileName, const QString& AFileType, const QString& AWrongTypeMsg);

// An existing file (not a folder); false for an empty name.
bool NewFileSourceExists(const QString& AFileName);

// One history list of sources, newest first, at most ten paths, kept in a file of the
// history folder. Paths compare exactly (the file system tells case apart).
class TSourceHistory {
public:
    TSourceHistory(IPathService* APaths, const QString& AFileName);

    // The list as stored: nothing when the folders or the file are missing or the file cannot
    // be read. With more than ten lines, missing files are dropped from the end first.
    QStringList Load() const;
    // Puts AFileName at the top of AItems (moving it there when listed) and keeps ten; false
    // when it already was at the top.
    static bool Add(QStringList& AItems, const QString& AFileName);
    // Writes a non-empty list when the application-data folder exists (creating the history
    // folder). Throws Exception when the file cannot be written.
    void Save(const QStringList& AItems) const;

private:
    QString FolderPath() const;
    IPathService* FPaths;
    QString FFileName;
};

// The combo box's items; the name put at the top of them (see TSourceHistory::Add) and shown
// as the text; the stored history loaded as the items, the text kept.
QStringList ComboItems(const QComboBox* ACombo);
void PutOnHistoryTop(QComboBox* ACombo, const QString& AFileName);
void LoadHistoryInto(QComboBox* ACombo, const TSourceHistory& AHistory);

// The wizard's frame, one per call. The logic works without the dialog, so tests drive it.
class TFraNewZbFile : public QWidget, public ui::IFileDragHandler {
public:
    TFraNewZbFile(QWidget* AOwner, IPathService* APaths);
    ~TFraNewZbFile() override;

    // Shows the wizard. True when confirmed; AZgYsFileName is then the prequalification source,
    // or empty for a plain tender.
    static bool Execute(IPathService* APaths, QString& AZgYsFileName);

    void LoadHistory();
    void SaveHistory();
    // The open dialog; true when a file was chosen (it then stands in the combo box).
    bool TrySelectFile();
    void SetZbFileName(const QString& AFileName);
    // The execute button: true when done; otherwise AMessage may hold what to show.
    bool DoExecute(QString& AMessage);
    bool CanExecute() const { return rbWithZgYs->isChecked() || rbNoZgYs->isChecked(); }
    bool HandleFiles(const QStringList& AFiles) override;

    QString sFileName; // the accepted source
    QRadioButton* rbWithZgYs;
    QRadioButton* rbNoZgYs;
    QComboBox* cmbFileName;
    QToolButton* btnSelectFile;
    std::unique_ptr<QWidget> pnlOption; // the option panel under the frame
    QLabel* FOptionLblHint;

private:
    void UpdateOption();
    void UpdateComboHint();
    TSourceHistory FHistory;
};
