// The new tender wizard, the source check of the new-document wizards and their histories.
#include "uFraNewZbFile.h"

#include "uAppIntf.h"
#include "uDialogUtils.h"
#include "uFileSystem.h"
#include "uFrmExecuter.h"
#include "uTextFile.h"
#include "uXmlDocLoader.h"
#include "uZipFile.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <utility>

namespace {

} // namespace

// Starts a tender either plain or from a prequalification file, and supplies the source check and
// history handling that the new bid frames use too. While a dialog is open the combo box holds the
// history: LoadHistoryInto fills it, PutOnHistoryTop reorders it, and TSourceHistory::Save stores
// it after confirmation. DoExecute tests existence before calling CheckNewFileSource, so a missing
// file gets its own message, and keeps the accepted name in sFileName. Execute reads that field
// once the dialog has been confirmed.
bool NewFileSourceExists(const QString& AFileName)
{
    return !AFileName.isEmpty() && platform::fileSystem().exists(AFileName)
        && !platform::fileSystem().isDirectory(AFileName);
}

QStringList ComboItems(const QComboBox* ACombo)
{
    QStringList items;
    for (int i = 0; i < ACombo->count(); ++i)
        items << ACombo->itemText(i);
    return items;
}

// The text is set last and in both cases: refilling the items overwrites the edit line, and a name
// already on top may still differ from what is typed there.
void PutOnHistoryTop(QComboBox* ACombo, const QString& AFileName)
{
    QStringList items = ComboItems(ACombo);
    // With items a, b, c, the name b gives b, a, c, while a leaves the items alone.
    if (TSourceHistory::Add(items, AFileName)) {
        ACombo->clear();
        ACombo->addItems(items);
        ACombo->setCurrentIndex(0);
    }
    ACombo->setEditText(AFileName);
}

void LoadHistoryInto(QComboBox* ACombo, const TSourceHistory& AHistory)
{
    // Saved first because clear() also empties the edit line of an editable combo box, and the
    // refill may select the first stored item.
    const QString text = ACombo->currentText();
    ACombo->clear();
    ACombo->addItems(AHistory.Load());
    ACombo->setEditText(text);
}

// A package is judged by its entry list alone, without reading the data inside; an XML file is
// loaded and its root inspected.
QString CheckNewFileSource(const QString& AFileName, const QString& AFileType, const QString& AWrongTypeMsg)
{
    const auto hasExt
        = [&](const char* ext) { return AFileName.endsWith(QString::fromLatin1(ext), Qt::CaseInsensitive); };
    if (hasExt(".CZB") || hasExt(".CZY")) {
        // A package is what its data entry makes it: without the tender (or prequalification)
        // data the new document would start empty, so a zip of anything else is refused.
        const bool tender = AFileType == QStringLiteral("招标文件");
        // The required entry follows from AFileType and not from the extension, so ".CZB" and
        // ".CZY" are handled alike.
        const QString dataEntry = tender ? QStringLiteral("ZB.xml") : QStringLiteral("ZY.xml");
        try {
            TZipReader reader(AFileName);
            // Only the end of the entry name is compared, so "A01ZB.xml" or a name with folders in
            // front matches as well. An entry with a declared size of zero does not count.
            for (int i = 0; i < reader.Count(); ++i)
                if (reader.NameAt(i).endsWith(dataEntry, Qt::CaseInsensitive) && reader.DeclaredSizeAt(i) > 0)
                    return {};
        } catch (const Exception&) {
            // Failing to open the archive or to read its entries ends here, unlike a readable
            // archive without the data entry, which gets the longer message below.
            return QStringLiteral("源文件格式错误");
        }
        // arg() applies to the literal alone, before the concatenation, so a percent sign in
        // AWrongTypeMsg would stay untouched.
        return AWrongTypeMsg + QStringLiteral("：压缩包中没有%1数据文件（*%2）")
                                   .arg(tender ? QStringLiteral("招标") : QStringLiteral("资格预审"),
                                       dataEntry.toUpper());
    }
    if (!hasExt(".XML"))
        return QStringLiteral("源文件格式错误");
    pugi::xml_document doc;
    try {
        LoadXmlFile(doc, AFileName);
    } catch (const EXmlLoadError&) {
        return QStringLiteral("文件格式错误");
    }
    const pugi::xml_node root = doc.document_element();
    if (!root)
        return QStringLiteral("文件格式错误");
    // pugixml reads a missing attribute as an empty string, so a root without it gets the
    // wrong-type answer. This test precedes the body test so that a file of another kind is
    // reported as such.
    if (XmlText(root.attribute("文件类型").value()) != AFileType)
        return AWrongTypeMsg;
    if (!root.child("正文"))
        return QStringLiteral("所选文件中不存在【正文】节点");
    return {};
}

TSourceHistory::TSourceHistory(IPathService* APaths, const QString& AFileName)
    : FPaths(APaths)
    , FFileName(AFileName)
{
}

// Empty means there is no place for a history, which Load and Save both test for. The history
// folder itself may not exist yet. The name is appended directly, so GetFullName has to end in a
// separator.
QString TSourceHistory::FolderPath() const
{
    IPathPtr appData = FPaths ? FPaths->ComputeAppDataPath() : nullptr;
    return appData && appData->Exists() ? appData->GetFullName() + kNewFileHistoryFolder : QString();
}

QStringList TSourceHistory::Load() const
{
    const QString folder = FolderPath();
    if (folder.isEmpty())
        return {};
    const QString path = folder + u'/' + FFileName;
    if (!NewFileSourceExists(path))
        return {};
    QStringList items;
    try {
        items = ReadTextLines(path);
    } catch (const Exception&) {
        // An unreadable history counts as none, so the wizard can still open.
        return {};
    }
    // Runs backwards so that removals don't shift the indexes still to visit, and stops at ten. Of
    // twelve lines with 3, 5 and 11 missing (counted from 0), 11 and 5 go and 3 stays. A list of
    // ten or fewer keeps its missing paths.
    for (qsizetype i = items.size() - 1; i >= 0 && items.size() > kSourceHistoryMax; --i)
        if (!NewFileSourceExists(items[i]))
            items.removeAt(i);
    // Still needed when too few lines were missing: twelve existing files lose the last two.
    while (items.size() > kSourceHistoryMax)
        items.removeLast();
    return items;
}

bool TSourceHistory::Add(QStringList& AItems, const QString& AFileName)
{
    // Zero means already on top, a positive index is moved up, and -1 means new. A new name on a
    // full list of ten pushes the oldest out.
    const qsizetype at = AItems.indexOf(AFileName);
    if (at == 0)
        return false;
    if (at > 0)
        AItems.move(at, 0);
    else
        AItems.prepend(AFileName);
    while (AItems.size() > kSourceHistoryMax)
        AItems.removeLast();
    return true;
}

void TSourceHistory::Save(const QStringList& AItems) const
{
    const QString folder = FolderPath();
    // An empty list leaves the stored file as it was, so Save cannot be used to clear a history.
    if (AItems.isEmpty() || folder.isEmpty())
        return;
    platform::fileSystem().makeDirectories(folder);
    WriteTextLines(folder + u'/' + FFileName, AItems);
}

// pnlOption has no parent and belongs to the unique_ptr, because Execute passes it to the dialog
// separately from the frame. It is declared before FOptionLblHint, which is created as its child
// and relies on it existing.
TFraNewZbFile::TFraNewZbFile(QWidget* AOwner, IPathService* APaths)
    : QWidget(AOwner)
    , rbWithZgYs(new QRadioButton(QStringLiteral("投标资格预审项目"), this))
    , rbNoZgYs(new QRadioButton(QStringLiteral("投标资格后审项目"), this))
    , cmbFileName(new QComboBox(this))
    , btnSelectFile(new QToolButton(this))
    , pnlOption(std::make_unique<QWidget>())
    , FOptionLblHint(new QLabel(pnlOption.get()))
    , FHistory(APaths, kZgYsHistoryFile)
{
    setObjectName(QStringLiteral("FraNewZbFile"));
    rbWithZgYs->setObjectName(QStringLiteral("rbWithZgYs"));
    rbNoZgYs->setObjectName(QStringLiteral("rbNoZgYs"));
    cmbFileName->setObjectName(QStringLiteral("cmbFileName"));
    cmbFileName->setEditable(true);
    cmbFileName->lineEdit()->setPlaceholderText(QStringLiteral("请选择施工电子资格预审文件"));
    cmbFileName->setMinimumWidth(380);
    btnSelectFile->setText(QStringLiteral("..."));
    btnSelectFile->setToolTip(QStringLiteral("点击选择施工电子资格预审文件"));

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(cmbFileName, 1);
    fileRow->addWidget(btnSelectFile);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rbNoZgYs);
    layout->addWidget(rbWithZgYs);
    layout->addLayout(fileRow);
    layout->addStretch();
    resize(460, 130);

    // The option panel: the hint of the chosen option, blue, at (10, 5).
    pnlOption->resize(460, 26);
    FOptionLblHint->move(10, 5);
    QPalette blue = FOptionLblHint->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    FOptionLblHint->setPalette(blue);

    connect(rbWithZgYs, &QRadioButton::toggled, this, [this] { UpdateOption(); });
    connect(rbNoZgYs, &QRadioButton::toggled, this, [this] { UpdateOption(); });
    connect(btnSelectFile, &QToolButton::clicked, this, [this] { TrySelectFile(); });
    connect(cmbFileName, &QComboBox::editTextChanged, this, [this] { UpdateComboHint(); });
    // No text has changed yet, so the signal has not fired; this sets the tooltip for the empty
    // box.
    UpdateComboHint();
}

TFraNewZbFile::~TFraNewZbFile() = default;

// Switching options toggles both buttons and can run this twice. It reads the buttons' state
// afresh each time, so the last run leaves the right result. With neither checked the hint keeps
// its text.
void TFraNewZbFile::UpdateOption()
{
    const bool with = rbWithZgYs->isChecked();
    cmbFileName->setVisible(with);
    btnSelectFile->setVisible(with);
    if (with)
        FOptionLblHint->setText(QStringLiteral("提示：资格预审后招投标"));
    else if (rbNoZgYs->isChecked())
        FOptionLblHint->setText(QStringLiteral("提示：项目招投标后资格预审"));
    // The label is in no layout, so it must be resized to its new text by hand.
    FOptionLblHint->adjustSize();
}

void TFraNewZbFile::UpdateComboHint()
{
    const QString text = cmbFileName->currentText();
    if (text.isEmpty())
        cmbFileName->setToolTip(cmbFileName->lineEdit()->placeholderText());
    else if (!NewFileSourceExists(text))
        cmbFileName->setToolTip(QStringLiteral("文件不存在\n\r%1").arg(text));
    else
        cmbFileName->setToolTip({});
}

void TFraNewZbFile::LoadHistory()
{
    LoadHistoryInto(cmbFileName, FHistory);
}

void TFraNewZbFile::SaveHistory()
{
    FHistory.Save(ComboItems(cmbFileName));
}

void TFraNewZbFile::SetZbFileName(const QString& AFileName)
{
    PutOnHistoryTop(cmbFileName, AFileName);
    UpdateComboHint();
}

bool TFraNewZbFile::TrySelectFile()
{
    QString fileName;
    if (!ui::Dialog::OpenFile(QStringLiteral("选择施工电子招标文件"),
            QStringLiteral("施工电子资格预审文件(*.CZY)|*.CZY|XML数据文件(*.XML)|*.XML|所有文件(*.CZY、*.XML)"
                           "|*.CZY;*.XML"),
            fileName)
        || fileName.isEmpty())
        return false;
    SetZbFileName(fileName);
    return true;
}

bool TFraNewZbFile::HandleFiles(const QStringList& AFiles)
{
    for (const QString& file : AFiles)
        if (file.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive)
            || file.endsWith(QStringLiteral(".CZY"), Qt::CaseInsensitive)) {
            SetZbFileName(file);
            return true;
        }
    return false;
}

bool TFraNewZbFile::DoExecute(QString& AMessage)
{
    // A plain tender needs no source, so whatever stands in the hidden combo box is neither
    // checked nor stored.
    if (rbNoZgYs->isChecked())
        return true;
    // With no option chosen AMessage stays as it was; CanExecute keeps the button disabled in this
    // state.
    if (!rbWithZgYs->isChecked())
        return false;
    // The trimmed name is used from here on, so outer blanks reach neither the history nor the
    // result.
    const QString name = cmbFileName->currentText().trimmed();
    if (name.isEmpty())
        AMessage = QStringLiteral("请选择的电子资格预审文件");
    else if (!NewFileSourceExists(name))
        AMessage = QStringLiteral("选择的电子资格预审文件不存在");
    else
        AMessage = CheckNewFileSource(
            name, QStringLiteral("资格预审文件"), QStringLiteral("所选文件不是资格预审文件"));
    if (!AMessage.isEmpty()) {
        cmbFileName->setFocus();
        return false;
    }
    SetZbFileName(name);
    sFileName = name;
    return true;
}

bool TFraNewZbFile::Execute(IPathService* APaths, QString& AZgYsFileName)
{
    TFraNewZbFile frame(nullptr, APaths);
    // Plain tender is the default, which hides the file row and makes CanExecute true from the
    // start.
    frame.rbNoZgYs->setChecked(true);
    frame.UpdateOption();
    frame.LoadHistory();
    const bool ok = ui::TFrmExecuter::Execute<TFraNewZbFile>(
        QStringLiteral("创建施工技术标招标工程文件"), QStringLiteral("确定(&O)"), &frame,
        [](TFraNewZbFile* content, bool& enabled) { enabled = content->CanExecute(); },
        [](TFraNewZbFile* content, QString& message, bool& result) {
            result = content->DoExecute(message);
            if (!message.isEmpty())
                ui::TDialogUtils::Show(std::exchange(message, QString()));
        },
        false, nullptr, {}, frame.pnlOption.get());
    if (!ok)
        return false;
    // Cleared first so that a plain tender returns empty whatever the caller passed in; after a
    // cancel the caller's string is left alone.
    AZgYsFileName.clear();
    if (!frame.sFileName.isEmpty() && frame.rbWithZgYs->isChecked()) {
        AZgYsFileName = frame.sFileName;
        frame.SaveHistory();
    }
    return true;
}
