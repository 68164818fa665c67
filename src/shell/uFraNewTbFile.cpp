// The new bid and new application wizards.
#include "uFraNewTbFile.h"

#include "uDialogUtils.h"
#include "uFrmExecuter.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <utility>

namespace {

// Lets the user choose the source file for a new bid or a new application. A name arrives by
// typing, by the open dialog or by a drop; the latter two go through SetZbFileName, which also
// puts it on top of the combo box's history. Run shows the dialog, DoExecute checks the name on
// confirmation, and the history is written only after the dialog succeeds. The derived frame
// replaces FTexts and overrides the extension test and history file name, so shared methods must
// read those instead of using literals.
bool endsWithAnyCase(const QString& name, const char* ext)
{
    return name.endsWith(QString::fromLatin1(ext), Qt::CaseInsensitive);
}

} // namespace

// The history is loaded in Run and not here: GetHistoryFileName is virtual, and a call from this
// constructor would reach the base version even for the derived frame.
TFraNewTbFile::TFraNewTbFile(QWidget* AOwner, IPathService* APaths)
    : QWidget(AOwner)
    , lblZbFileName(new QLabel(QStringLiteral("施工电子招标文件(*.CZB或*.XML)："), this))
    , cmbZbFileName(new QComboBox(this))
    , btnSelectFile(new QToolButton(this))
    , FTexts {QStringLiteral("招标文件"), QStringLiteral("请选择施工电子招标文件"),
          QStringLiteral("选择的电子招标文件不存在"), QStringLiteral("所选文件不是招标文件"),
          QStringLiteral(
              "施工电子招标文件(*.CZB)|*.CZB|XML数据文件(*.XML)|*.XML|所有文件(*.CZB或*.XML)|*CZB;*.XML")}
    , FPaths(APaths)
{
    setObjectName(QStringLiteral("FraNewTbFile"));
    cmbZbFileName->setObjectName(QStringLiteral("cmbZbFileName"));
    // Must come before the placeholder is set, because lineEdit() is null while a combo box is not
    // editable.
    cmbZbFileName->setEditable(true);
    cmbZbFileName->lineEdit()->setPlaceholderText(QStringLiteral("请选择施工电子招标文件"));
    cmbZbFileName->setMinimumWidth(400);
    btnSelectFile->setText(QStringLiteral("..."));
    btnSelectFile->setToolTip(QStringLiteral("点击选择施工电子招标文件"));

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(cmbZbFileName, 1);
    fileRow->addWidget(btnSelectFile);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblZbFileName);
    layout->addLayout(fileRow);
    layout->addStretch();
    resize(480, 90);

    connect(btnSelectFile, &QToolButton::clicked, this, [this] { TrySelectFile(); });
    connect(cmbZbFileName, &QComboBox::editTextChanged, this, [this] { UpdateLabelHint(); });
}

TFraNewTbFile::~TFraNewTbFile() = default;

// Looks at the extension only; the content is checked later, in DoExecute.
bool TFraNewTbFile::AcceptsDroppedFile(const QString& AFileName) const
{
    return endsWithAnyCase(AFileName, ".xml") || endsWithAnyCase(AFileName, ".CZB");
}

void TFraNewTbFile::UpdateLabelHint()
{
    const QString text = cmbZbFileName->currentText();
    QPalette palette = lblZbFileName->palette();
    // An empty box does not count as missing, so the label stays black until a name is there.
    const bool missing = !text.isEmpty() && !NewFileSourceExists(text);
    palette.setColor(QPalette::WindowText, missing ? Qt::red : Qt::black);
    lblZbFileName->setPalette(palette);
    lblZbFileName->setToolTip(missing ? QStringLiteral("文件不存在%1").arg(text) : text);
}

void TFraNewTbFile::LoadHistory()
{
    LoadHistoryInto(cmbZbFileName, TSourceHistory(FPaths, GetHistoryFileName()));
}

void TFraNewTbFile::SaveHistory()
{
    TSourceHistory(FPaths, GetHistoryFileName()).Save(ComboItems(cmbZbFileName));
}

// The hint is refreshed explicitly because editTextChanged stays silent when the same name is set
// again, although the file may have appeared or vanished meanwhile.
void TFraNewTbFile::SetZbFileName(const QString& AFileName)
{
    PutOnHistoryTop(cmbZbFileName, AFileName);
    UpdateLabelHint();
}

bool TFraNewTbFile::TrySelectFile()
{
    QString fileName;
    if (!ui::Dialog::OpenFile(QStringLiteral("选择施工电子招标文件"), FTexts.OpenFilter, fileName)
        || fileName.isEmpty())
        return false;
    SetZbFileName(fileName);
    return true;
}

// The first acceptable file wins and the rest are ignored. The virtual extension test lets the
// derived frame reuse this loop for ".CZY".
bool TFraNewTbFile::HandleFiles(const QStringList& AFiles)
{
    for (const QString& file : AFiles)
        if (AcceptsDroppedFile(file)) {
            SetZbFileName(file);
            return true;
        }
    return false;
}

bool TFraNewTbFile::DoExecute(QString& AMessage)
{
    // Tested trimmed for emptiness only; the name stands as typed for the rest.
    const QString name = cmbZbFileName->currentText();
    // The first failing test supplies the message, and CheckNewFileSource answers empty for an
    // accepted file, so an empty AMessage means success below.
    if (name.trimmed().isEmpty())
        AMessage = FTexts.EmptyMsg;
    else if (!NewFileSourceExists(name))
        AMessage = FTexts.MissingMsg;
    else
        AMessage = CheckNewFileSource(name, FTexts.FileType, FTexts.WrongTypeMsg);
    if (!AMessage.isEmpty()) {
        cmbZbFileName->setFocus();
        return false;
    }
    // A typed name joins the list only here, after passing the checks; picked and dropped names
    // join it at once.
    SetZbFileName(name);
    return true;
}

QString TFraNewTbFile::Run(const QString& ATitle, const QString& AFileName)
{
    // The proposal goes in before the history, since LoadHistoryInto keeps the current text while
    // it replaces the items.
    cmbZbFileName->setEditText(AFileName);
    LoadHistory();
    const bool ok = ui::TFrmExecuter::Execute<TFraNewTbFile>(
        ATitle, QStringLiteral("确定(&O)"), this,
        [](TFraNewTbFile* content, bool& enabled) { enabled = content->CanExecute(); },
        [](TFraNewTbFile* content, QString& message, bool& result) {
            // The message is shown here and emptied by std::exchange, so the executer gets none
            // back.
            result = content->DoExecute(message);
            if (!message.isEmpty())
                ui::TDialogUtils::Show(std::exchange(message, QString()));
        });
    if (!ok)
        return {};
    if (!cmbZbFileName->currentText().isEmpty())
        SaveHistory();
    return cmbZbFileName->currentText();
}

QString TFraNewTbFile::Execute(IPathService* APaths, const QString& ATitle, const QString& AZbFileName)
{
    TFraNewTbFile frame(nullptr, APaths);
    return frame.Run(ATitle, AZbFileName);
}

TFraNewZgYsSqFile::TFraNewZgYsSqFile(QWidget* AOwner, IPathService* APaths)
    : TFraNewTbFile(AOwner, APaths)
{
    setObjectName(QStringLiteral("FraNewZgYsSqFile"));
    lblZbFileName->setText(QStringLiteral("施工电子资格预审文件："));
    cmbZbFileName->lineEdit()->setPlaceholderText(QStringLiteral("请选择施工电子资格预审文件"));
    // Replaces the tender texts the base constructor has set. FileType does two jobs in
    // CheckNewFileSource: an XML root must declare exactly this value, and for a package any value
    // but "招标文件" selects "ZY.xml" as the required entry.
    FTexts = {QStringLiteral("资格预审文件"), QStringLiteral("请选择资格预审电子文件"),
        QStringLiteral("选择的资格预审电子文件不存在"), QStringLiteral("所选文件不是资格预审文件"),
        QStringLiteral(
            "施工电子资格预审文件(*.CZY)|*.CZY|XML数据文件(*.XML)|*.XML|所有文件(*.CZY或*.XML)|*CZY;*.XML")};
}

bool TFraNewZgYsSqFile::AcceptsDroppedFile(const QString& AFileName) const
{
    return endsWithAnyCase(AFileName, ".xml") || endsWithAnyCase(AFileName, ".CZY");
}

QString TFraNewZgYsSqFile::Execute(
    IPathService* APaths, const QString& ATitle, const QString& AZgYsSqFileName)
{
    TFraNewZgYsSqFile frame(nullptr, APaths);
    return frame.Run(ATitle, AZgYsSqFileName);
}
