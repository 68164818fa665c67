// The attachment list frame: names, contents in memory, the add and remove buttons, export.
#include "uFraSelectFiles.h"

#include "uDialogUtils.h"
#include "uException.h"
#include "uFileSystem.h"
#include "uFraValueFrames.h"
#include "uSafeFileName.h"
#include "uZipFile.h"

#include <QFileInfo>
#include <stdexcept>

namespace ui {

namespace {

// Collects files as named byte arrays and hands them to a zip archive, with the list widget
// deciding what is exported and in which order. AddFile and the add button both get a name from
// FreeName and save through Store; the button may also ask the user, checking the answer with
// EntryNameHint. Three hashes sit behind the list: contents by name, name by Windows key, and
// requested name by given name. They may hold more than the list shows, because deleting takes out
// rows only. Store runs before a row is added, so ExportTo finds the data of rows added here.
constexpr int kMaxEntryName = 200;

} // namespace

// The first rule broken supplies the text, so a name gets one reason at a time. Length counts
// UTF-16 units: 200 pass, 201 are refused. A dot or space matters at the end but not at the start,
// so ".a" is accepted.
QString EntryNameHint(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("名称不能为空");
    if (name == u"." || name == u"..")
        return QStringLiteral("名称不能是“.”或“..”");
    if (name.size() > kMaxEntryName)
        return QStringLiteral("名称不能超过%1个字符").arg(kMaxEntryName);
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("名称不能含有控制字符");
        if (QStringView(u"/\\:*?\"<>|").contains(c))
            return QStringLiteral("名称不能含有字符 / \\ : * ? \" < > |");
    }
    if (name.endsWith(u'.') || name.endsWith(u' '))
        return QStringLiteral("名称不能以“.”或空格结尾");
    if (platform::IsWindowsDeviceName(name))
        return QStringLiteral("名称不能是设备名（CON、PRN、AUX、NUL、COM1、LPT1等）");
    return {};
}

TFraSelectFiles::TFraSelectFiles(QWidget* AOwner, const TFileRequest& ADlgOpen, const QString& AFileTitle)
    : QWidget(AOwner)
    , lstFiles(new QListWidget(this))
    , btnAdd(new QPushButton(QStringLiteral("+"), this))
    , btnDelete(new QPushButton(QStringLiteral("-"), this))
    , FDlgOpen(ADlgOpen)
    , FFileTitle(AFileTitle)
{
    setObjectName(QStringLiteral("FraSelectFiles"));
    lstFiles->setObjectName(QStringLiteral("lstFiles"));
    lstFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    resize(496, 144);
}

void TFraSelectFiles::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The list keeps its margins to every side; the buttons stay at the bottom right.
    lstFiles->setGeometry(18, 13, width() - 63, height() - 29);
    // At 496 by 144 the list spans x 18 to 451 and y 13 to 128. Both buttons start at x 453, and
    // the lower one ends at y 128, level with the list.
    btnAdd->setGeometry(width() - 43, height() - 72, 34, 25);
    btnDelete->setGeometry(width() - 43, height() - 41, 34, 25);
}

// Keys are compared, not spellings, and they include those of deleted rows: after "a.txt" is
// removed, adding it again yields "a(1).txt".
QString TFraSelectFiles::FreeName(const QString& wanted) const
{
    return platform::WindowsFreeName(
        platform::WindowsStoredName(wanted), QSet<QString>(FNameOfKey.keyBegin(), FNameOfKey.keyEnd()));
}

QStringList TFraSelectFiles::Names() const
{
    QStringList names;
    for (int i = 0; i < lstFiles->count(); ++i)
        names << lstFiles->item(i)->text();
    return names;
}

QStringList TFraSelectFiles::RenameNotes() const
{
    QStringList notes;
    for (const QString& name : Names())
        if (const auto original = FOriginalNames.constFind(name); original != FOriginalNames.constEnd())
            notes << QStringLiteral("“%1”改名为“%2”").arg(*original, name);
    return notes;
}

void TFraSelectFiles::Store(const QString& name, const QByteArray& data)
{
    const QString key = platform::WindowsFileKey(name);
    // Two spellings with one key are one file to Windows. Storing "A.txt" when "a.txt" exists
    // drops the old contents and rename record first, so a key never leads to two sets of data.
    if (const auto same = FNameOfKey.constFind(key); same != FNameOfKey.constEnd()) {
        FFileDataDict.remove(*same);
        FOriginalNames.remove(*same);
    }
    FFileDataDict.insert(name, data);
    FNameOfKey.insert(key, name);
}

void TFraSelectFiles::AddFile(const QString& AFileName, const QByteArray& AFileData)
{
    const QString name = FreeName(AFileName);
    Store(name, AFileData);
    auto* item = new QListWidgetItem(name, lstFiles);
    if (name != AFileName) {
        FOriginalNames.insert(name, AFileName);
        item->setToolTip(QStringLiteral("“%1”改名为“%2”").arg(AFileName, name));
    }
}

void TFraSelectFiles::MoveToEnd(const QString& name, const QString& replaced)
{
    // Going from the last row up keeps the rows still to be visited at their numbers when one is
    // taken out. takeItem gives up the list's ownership, hence the delete.
    for (int i = lstFiles->count() - 1; i >= 0; --i) {
        const QString text = lstFiles->item(i)->text();
        if (text == name || text == replaced)
            delete lstFiles->takeItem(i);
    }
    lstFiles->addItem(name);
    lstFiles->clearSelection();
    lstFiles->setCurrentRow(lstFiles->count() - 1);
}

void TFraSelectFiles::btnAddClick()
{
    // Errors must end here, because Qt does not support exceptions leaving a slot.
    try {
        AddFromDisk();
    } catch (const Exception& e) {
        TDialogUtils::Show(e.Message(), MB_ICONERROR);
    } catch (const std::exception& e) {
        TDialogUtils::Show(QString::fromUtf8(e.what()), MB_ICONERROR);
    }
}

void TFraSelectFiles::AddFromDisk()
{
    // Working on a copy means a cancelled dialog leaves the remembered filter and folder as they
    // were; they are copied back only after a file was chosen.
    TFileRequest request = FDlgOpen;
    request.Save = false;
    request.MultiSelect = false;
    request.Title = QStringLiteral("请选择") + FFileTitle;
    QStringList files;
    if (!dialogs().FileDialog(request, files) || files.isEmpty())
        return;
    FDlgOpen.FilterIndex = request.FilterIndex;
    FDlgOpen.InitialDir = request.InitialDir;
    const QString fileName = files.first();
    QString name = QFileInfo(fileName).fileName();
    // A name that comes back unchanged is used without asking.
    if (const QString free = FreeName(name); free != name) {
        const QString prompt = platform::IsWindowsDeviceName(name)
            ? QStringLiteral("“%1”是Windows不能使用的文件名，改名为").arg(name)
            : QString();
        name = free;
        const auto accept = [](const QString& value, QString& hint) { hint = EntryNameHint(value); };
        if (!TFraConfirmStr::Execute(
                FFileTitle + QStringLiteral("名称="), prompt, name, false, nullptr, accept))
            return;
    }
    // Read before anything changes, so that an unreadable file adds nothing.
    const QByteArray data = platform::fileSystem().readAll(fileName);
    // A typed name Windows takes for a taken one replaces that entry.
    const QString replaced = FNameOfKey.value(platform::WindowsFileKey(name));
    // The old spelling has to be looked up before this call: Store points the key at the new name,
    // and MoveToEnd could then no longer find the row to take out.
    Store(name, data);
    MoveToEnd(name, replaced);
}

void TFraSelectFiles::btnDeleteClick()
{
    if (lstFiles->count() == 0) {
        TDialogUtils::Show(QStringLiteral("没有可删除的") + FFileTitle);
        return;
    }
    const QList<QListWidgetItem*> selected = lstFiles->selectedItems();
    if (selected.isEmpty()) {
        TDialogUtils::Show(QStringLiteral("请先选中要删除的") + FFileTitle);
        return;
    }
    for (QListWidgetItem* item : selected)
        delete lstFiles->takeItem(lstFiles->row(item));
}

int TFraSelectFiles::ExportTo(TZipFile& AZipFile, const QString& APath) const
{
    int count = 0;
    // Walking the rows instead of the hash leaves out deleted entries and keeps the list order. If
    // Add throws, the entries before it have already been handed over and no count is returned.
    for (const QString& name : Names()) {
        const auto found = FFileDataDict.constFind(name);
        if (found == FFileDataDict.constEnd())
            continue;
        AZipFile.Add(APath + u'\\' + name, *found);
        ++count;
    }
    return count;
}

} // namespace ui
