// Main window commands: the menus and the toolbar with their actions, the bookmark actions, the
// page box, the document search, the status panels with the blinking hint, the stored entries
// opened or extracted, the exports, the new-document and reload commands and the Window menu.
#include "uFrmJsbMain.h"

#include "uActionLog.h"
#include "uDesktop.h"
#include "uDialogSeam.h"
#include "uDialogUtils.h"
#include "uException.h"
#include "uFileHelpers.h"
#include "uFraData.h"
#include "uFraExportTbFile.h"
#include "uFraExportZbFile.h"
#include "uFraExportZgYsFile.h"
#include "uFraExportZgYsSqFile.h"
#include "uFraNewTbFile.h"
#include "uFraNewZbFile.h"
#include "uHourglass.h"
#include "uIdleHub.h"
#include "uJsbCommandDoc.h"
#include "uJsbDocWindow.h"
#include "uPaneHelpers.h"
#include "uRecentFiles.h"
#include "uRegistry.h"
#include "uSafeFileName.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// beginLoading puts this in the hint panel while a new document is being created; UpdateHintMsg
// later replaces it with the document's own hint.
const QString LoadingText = QStringLiteral("正在装载文件，请稍后...");
// ShowPageNo fills %1 with the page count, or with 0 when no document is open.
const QString PageCountFormat = QStringLiteral("页(共%1页)");
const QString SignWebKey = QStringLiteral("\\SOFTWARE\\Keltostar\\Tenvora\\SignWeb");
// At the timer's 500 ms this is about three seconds: the hint is blank on ticks 1, 3 and 5, back
// on ticks 2 and 4, and tick 6 stops the timer with the hint showing.
constexpr int BlinkTicks = 6;

using KindSet = unsigned;
// Builds a bit mask with one bit per kind, so a set of kinds fits in one number and can be worked
// out at compile time. Kinds with the values 1 and 3 would give 2 + 8 = 10. A kind's value must
// stay below the bit width of unsigned, or the shift is undefined.
constexpr KindSet kinds(std::initializer_list<TValueFileKind> list)
{
    KindSet set = 0;
    for (TValueFileKind kind : list)
        set |= 1u << kind;
    return set;
}
// Tests the bit that kinds() sets for this kind; an empty set, 0, contains no kind.
bool inSet(KindSet set, TValueFileKind kind)
{
    return (set & (1u << kind)) != 0;
}

QString kindName(TValueFileKind kind)
{
    // The enumerator is used directly as the index, so the name table has to keep the order of
    // TValueFileKind.
    return QString::fromUtf16(ValueFileKindNames[kind]);
}

// A stored entry of the document and where it goes when opened or extracted. The fallback is
// used when the document has no first entry.
struct TEntryTarget {
    // Null in an empty target, as in the rows written with {} for the fallback; hasEntry then
    // reports the entry as absent without asking the document.
    const char* Code;
    const char* Ext; // opened with this extension
    const char* Filter; // the extract dialog's filter
    const char16_t* NameSuffix; // default name: the project name (code) + this
    // True builds the default name from DocProjectCode, false from DocProjectName. The bill of
    // quantities is the one row that uses the code.
    bool NameFromCode = false;
};
// One row yields two actions, open and extract, with the same caption. The rows live in a static
// table, so the actions can keep a pointer to their row as long as the program runs.
struct TEntryCommand {
    const char* OpenName;
    const char* ExtractName;
    const char16_t* Caption;
    // Decides whether the two actions are visible for a kind of document. Whether they are enabled
    // is a separate matter: UpdateActions looks at what is really stored.
    KindSet ShownFor;
    TEntryTarget First;
    TEntryTarget Fallback;
    bool Tender; // under the tender menu, else under the prequalification one
};

// Filters are pairs of label and pattern separated by bars; the last pair lets the user see files
// of other types.
const char* const FilterPdf = "PDF文件|*.pdf|所有文件|*.*";
const char* const FilterXml = "XML文件|*.xml|所有文件|*.*";
const char* const FilterZbQd = "zbfs文件|*.zbf4|xml文件|*.xml|所有文件|*.*";
const char* const FilterOtherPdf = "pdf文件|*.pdf|所有文件|*.*";
const char* const FilterZip = "压缩文件|*.zip|所有文件|*.*";

// Order as the submenus show them; a null OpenName stands for a separator.
const TEntryCommand EntryCommands[] = {
    {"actOpenZbPDF", "actExtractZbPDF", u"招标PDF文档", kinds({vfkTb, vfkZgYsSq}),
        {"ZBPDF", ".pdf", FilterPdf, u"_招标正文.pdf"}, {}, true},
    {"actOpenZGXJPDF", "actExtractZGXJPDF", u"最高限价PDF文档", kinds({vfkTb}),
        {"ZGXJPDF", ".pdf", FilterPdf, u"最高限价.pdf"}, {}, true},
    {nullptr, nullptr, nullptr, 0, {}, {}, true},
    {"actOpenZbXml", "actExtractZbXml", u"施工电子招标XML数据文件", kinds({vfkTb}),
        {"ZBXML", ".xml", FilterXml, u".xml"}, {}, true},
    // The bill is enabled with either of its two entries, as it opens either.
    {"actOpenZBQD", "actExtractZBQD", u"工程量清单数据文件", kinds({vfkTb}),
        {"ZBQDZBF4", ".xml", FilterZbQd, u"ZBQD.zbf4", true},
        {"ZBQDXML", ".xml", FilterZbQd, u"ZBQD.zbf4", true}, true},
    {nullptr, nullptr, nullptr, 0, {}, {}, true},
    {"actOpenOtherZbFile", "actExtractOtherZbFile", u"其他附件资料", kinds({vfkTb}),
        {"OtherZbPdfFile", ".pdf", FilterOtherPdf, u".pdf"}, {"OtherZbZipFile", ".zip", FilterZip, u".zip"},
        true},
    {"actOpenZgYsPDF", "actExtractZgYsPDF", u"资格预审PDF文档", kinds({vfkZgYsSq, vfkZbWithZgYs}),
        {"ZYPDF", ".pdf", FilterPdf, u"_资格预审正文.pdf"}, {}, false},
    {"actOpenZgYsXml", "actExtractZgYsXml", u"资格预审XML数据文件", kinds({vfkZgYsSq, vfkZbWithZgYs}),
        {"ZYXML", ".xml", FilterXml, u".xml"}, {}, false},
    {"actOpenOtherZyFile", "actExtractOtherZYFile", u"其他附件资料", kinds({vfkZgYsSq, vfkZbWithZgYs}),
        {"OtherZyPdfFile", ".pdf", FilterOtherPdf, u".pdf"}, {"OtherZyZipFile", ".zip", FilterZip, u".zip"},
        false},
};

// Tests the code first, so an empty fallback is never looked up in the document.
bool hasEntry(IJsbCommandDoc* doc, const TEntryTarget& target)
{
    return target.Code && doc->DocValueFile()->HasFileData(QLatin1String(target.Code));
}

// The entry the command works on: the first when stored, else the fallback (or null).
const TEntryTarget* chosenEntry(IJsbCommandDoc* doc, const TEntryCommand& command)
{
    // The order sets the preference. For the attachments a document holding both OtherZbPdfFile
    // and OtherZbZipFile opens the PDF; the archive is taken when it is the sole one stored.
    if (hasEntry(doc, command.First))
        return &command.First;
    if (hasEntry(doc, command.Fallback))
        return &command.Fallback;
    return nullptr;
}

// The stored bytes of an entry; empty when there are none.
QByteArray entryBytes(IJsbCommandDoc* doc, const QString& code)
{
    // The buffer is owned here and freed on return, while the returned byte array shares or keeps
    // the data. A missing entry and one of zero length look the same to the callers, which treat
    // both as nothing to open.
    std::unique_ptr<QBuffer> buffer = doc->DocValueFile()->ReadFileData(code);
    return buffer ? buffer->data() : QByteArray();
}

// Writes the whole file under a temporary name and renames it, so no reader ever sees a part.
void writeWholeFile(const QString& fileName, const QByteArray& bytes)
{
    QSaveFile file(fileName);
    // The order of the tests matters: the target is replaced in commit, reached after the open and
    // a complete write have succeeded. On a failure the temporary file is dropped with the
    // QSaveFile and an older file of that name stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("无法写入文件：%1").arg(fileName));
}

// The packages' action names, the wizards' captions and the log names, by kind.
struct TExportCommand {
    // The key ExportPackage searches by, and the kind handed to the export wizard.
    TValueFileKind Kind;
    const char* Name;
    const char16_t* Caption;
    // Written to the action log together with the document's file name once the package exists.
    const char* LogName;
    // Can be wider than Kind: the vfkZb export is also shown for a vfkZbWithZgYs document, and its
    // wizard is still called with vfkZb.
    KindSet ShownFor;
};
const TExportCommand ExportCommands[] = {
    {vfkZb, "actExportZbFile", u"导出施工电子招标CZB文件", "ExportZbFile", kinds({vfkZb, vfkZbWithZgYs})},
    {vfkTb, "actExportTbFile", u"导出施工电子投标CTB文件", "ExportTbFile", kinds({vfkTb})},
    {vfkZgYs, "actExportZgYsFile", u"导出施工电子资格预审CZY文件", "ExportZgYsFile", kinds({vfkZgYs})},
    {vfkZgYsSq, "actExportZgYsSqFile", u"导出施工电子资格预审申请CYS文件", "ExportZgYsSqFile",
        kinds({vfkZgYsSq})},
};

// The XML export and import and the PDF export of each kind's data.
struct TDataCommand {
    // The same suffix serves both actions, and UpdateMenusByFileKind rebuilds the names from it,
    // so the two places cannot drift apart.
    const char* Suffix; // "ZbXml" → actExportAsZbXml, actImportAsZbXml
    const char* PdfName;
    const char16_t* Noun; // "施工电子招标" → "导出施工电子招标XML数据文件"
    const char16_t* PdfNoun; // "招标" → "导出招标PDF文档"
    KindSet ShownFor; // within its menu
};
// The four rows are named objects, not elements of one array, because UpdateMenusByFileKind picks
// some of them by address.
const TDataCommand ZbDataCommand {
    "ZbXml", "actExportAsZbPDF", u"施工电子招标", u"招标", kinds({vfkZb, vfkZbWithZgYs})};
const TDataCommand TbDataCommand {"TbXml", "actExportAsTbPDF", u"施工电子投标", u"投标", kinds({vfkTb})};
const TDataCommand ZgYsDataCommand {
    "ZgYsXml", "actExportAsZgYsPDF", u"资格预审", u"资格预审", kinds({vfkZgYs})};
const TDataCommand ZySqDataCommand {
    "ZySqXml", "actExportAsZySqPDF", u"资格预审申请", u"资格预审申请", kinds({vfkZgYsSq})};
const TDataCommand* const DataCommands[]
    = {&ZbDataCommand, &TbDataCommand, &ZgYsDataCommand, &ZySqDataCommand};

// Joins prefix and suffix into an object name: "actExportAs" with "ZbXml" gives actExportAsZbXml.
// The menus spell these names out, so a changed suffix must be changed there too.
QString dataName(const char* prefix, const TDataCommand& command)
{
    return QLatin1String(prefix) + QLatin1String(command.Suffix);
}

// Hands the key presses and clicks of the page box and the search panel to the main window.
class TCommandFilter final : public QObject {
public:
    // The filter becomes a child of the given parent and is destroyed with it; the handler must
    // not outlive what it has captured.
    TCommandFilter(QObject* parent, std::function<bool(QObject*, QEvent*)> handler)
        : QObject(parent)
        , FHandler(std::move(handler))
    {
    }

protected:
    // The handler's result goes back to Qt: true ends the event here, false lets the watched
    // widget handle it as usual.
    bool eventFilter(QObject* watched, QEvent* event) override { return FHandler(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> FHandler;
};

// Lays the windows out in equal slices, side by side (horizontal) or stacked.
void tileWindows(QMdiArea* area, bool sideBySide)
{
    QList<QMdiSubWindow*> windows;
    // Hidden and minimized windows take no slice, so the visible ones fill the whole area.
    for (QMdiSubWindow* sub : area->subWindowList())
        if (sub->isVisible() && !sub->isMinimized())
            windows << sub;
    // Also keeps the divisions below from dividing by zero.
    if (windows.isEmpty())
        return;
    const QRect room = area->viewport()->rect();
    const int count = int(windows.size());
    for (int i = 0; i < count; ++i) {
        QMdiSubWindow* sub = windows[i];
        // A maximized window has to return to its normal state first, so that the geometry set
        // below applies to it.
        if (sub->isMaximized())
            sub->showNormal();
        if (sideBySide) {
            // Both edges come from the full width, so the rounding leaves neither gap nor overlap.
            // Three windows in 1000 pixels start at 0, 333 and 666 and are 333, 333 and 334 wide.
            const int left = room.width() * i / count;
            sub->setGeometry(left, 0, room.width() * (i + 1) / count - left, room.height());
        } else {
            // The same rule for heights: 800 pixels for three windows give tops at 0, 266 and 533
            // and heights of 266, 267 and 267.
            const int top = room.height() * i / count;
            sub->setGeometry(0, top, room.width(), room.height() * (i + 1) / count - top);
        }
    }
}

} // namespace

// Makes a command that works on the current document. The action belongs to the main window, and
// its object name is the key by which CommandAction, the menus and the update methods find it, so
// the name has to be unique.
QAction* TFrmJsbMain::addCommand(
    const QString& name, const QString& caption, std::function<void(IJsbCommandDoc*)> run)
{
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    action->setStatusTip(caption);
    // Attaching the action to the window lets its shortcut work even when no menu or toolbar
    // carries it.
    addAction(action);
    connect(action, &QAction::triggered, this, [this, run = std::move(run)] {
        panes::Guard([&] {
            // Runs before the document is looked up, so the command starts after pending edits
            // have been dealt with.
            PostDocEdits();
            // The document is fetched at each trigger and not remembered, as the user may have
            // switched windows since. Without one the command does nothing.
            if (IJsbCommandDoc* doc = ActiveCommandDoc())
                run(doc);
        });
    });
    return action;
}

// Searches the window's children at all depths by object name and gives null for an unknown one.
// UpdateActions and UpdateDocControls use the result directly, so the names they list must have
// been created by buildCommandActions.
QAction* TFrmJsbMain::CommandAction(const QString& name) const
{
    return findChild<QAction*>(name);
}

// Submenus are children of their parent menu, and the recursive search finds them as well as the
// menus of the menu bar.
QMenu* TFrmJsbMain::CommandMenu(const QString& name) const
{
    return findChild<QMenu*>(name);
}

IJsbCommandDoc* TFrmJsbMain::ActiveCommandDoc() const
{
    // The current window stays current while the application is in the background.
    QMdiSubWindow* sub = FMdiArea->currentSubWindow();
    // A subwindow may be present without content; it counts as no document.
    if (!sub || !sub->widget())
        return nullptr;
    // CommandDocOf is a replaceable hook that buildStatusPanels points at JsbChildCommands. Until
    // it is set, the window's widget itself is asked for the interface, and null comes back if it
    // does not have it.
    return CommandDocOf ? CommandDocOf(sub->widget()) : dynamic_cast<IJsbCommandDoc*>(sub->widget());
}

// Creates the actions, the bookmark lists and the new-document menu. It has to run before the
// menus and the toolbar are built, since these fetch their actions by name.
void TFrmJsbMain::buildCommandActions()
{
    // The variant for commands that need no current document: run is called whether or not one is
    // open. Unlike addCommand it does not attach the action to the window, so a shortcut works
    // through the menu or toolbar the action is placed in.
    auto plain = [this](const QString& name, const QString& caption, auto run) {
        auto* action = new QAction(caption, this);
        action->setObjectName(name);
        action->setStatusTip(caption);
        connect(action, &QAction::triggered, this, [this, run] {
            panes::Guard([&] {
                PostDocEdits();
                run();
            });
        });
        return action;
    };
    // Opening and saving belong to the document window's file commands.
    plain(QStringLiteral("actSave"), QStringLiteral("保存(&S)"), [this] {
        actSaveExecute();
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    plain(QStringLiteral("actSaveAs"), QStringLiteral("另存为(&A) ..."), [this] {
        // The ChildSaverAs hook takes over when it is set and a document window is active;
        // otherwise the window's own save-as runs.
        if (ChildSaverAs && ActiveDocWindow())
            ChildSaverAs(ActiveDocWindow());
        else
            actSaveAsExecute();
    });
    plain(QStringLiteral("actClose"), QStringLiteral("关闭文件(&C)"),
        [this] { FMdiArea->closeActiveSubWindow(); });
    plain(QStringLiteral("actExit"), QStringLiteral("退出"), [this] { close(); });
    plain(QStringLiteral("actNewZb"), QStringLiteral("招标文件"), [this] { NewZbFile(); });
    // The empty name means that the wizard opens with no package preselected; OnNewTbFile is the
    // route that passes one.
    plain(QStringLiteral("actNewTb"), QStringLiteral("投标文件"), [this] { NewTbFile(QString()); });
    plain(QStringLiteral("actNewZgYs"), QStringLiteral("资格预审文件"), [this] { NewZgYsFile(); });
    plain(QStringLiteral("actNewZgYsSq"), QStringLiteral("资格预审申请文件"),
        [this] { NewZgYsSqFile(QString()); });
    // The page's address is read once; without one the command stays off.
    const QString signWebUrl
        = platform::Registry().readString(SignWebKey, QStringLiteral("Url")).value_or(QString()).trimmed();
    plain(QStringLiteral("actOpenSignWeb"), QStringLiteral("打开在线电子签署网站"), [signWebUrl] {
        if (!signWebUrl.isEmpty())
            platform::gui::OpenUrlOrSay(QUrl(signWebUrl));
    })->setEnabled(!signWebUrl.isEmpty());

    addCommand(QStringLiteral("actUndo"), QStringLiteral("撤销"), [](IJsbCommandDoc* doc) {
        doc->FileUndo();
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    addCommand(QStringLiteral("actRedo"), QStringLiteral("重做"), [](IJsbCommandDoc* doc) {
        doc->FileRedo();
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    addCommand(QStringLiteral("actFindCode"), QStringLiteral("查找域代码"),
        [](IJsbCommandDoc* doc) { doc->FindCode(); });
    // Makes the navigation commands. The step tells whether the position moved, and the page box
    // is refreshed just in that case. The hint replaces the status tip that addCommand took from
    // the caption.
    auto moving = [this](const QString& name, const QString& caption, const QString& hint, auto step) {
        addCommand(name, caption, [this, step](IJsbCommandDoc* doc) {
            bool moved = false;
            {
                // The inner block ends the busy cursor before the page box is updated.
                platform::gui::THourglass busy;
                moved = step(doc);
            }
            if (moved)
                ShowPageNo(doc);
        })->setStatusTip(hint);
    };
    moving(QStringLiteral("actPrevError"), QStringLiteral("上个问题"),
        QStringLiteral("转到上一个待处理的代码域"),
        [](IJsbCommandDoc* doc) { return doc->LocatePrevError(); });
    moving(QStringLiteral("actNextError"), QStringLiteral("下个问题"),
        QStringLiteral("转到下一个待处理的代码域"),
        [](IJsbCommandDoc* doc) { return doc->LocateNextError(); });
    moving(QStringLiteral("actBack"), QStringLiteral("后退"), QStringLiteral("后退到上一次的代码域"),
        [](IJsbCommandDoc* doc) { return doc->BackToLastCode(); });
    moving(QStringLiteral("actForword"), QStringLiteral("前进"), QStringLiteral("前进到上一次的代码域"),
        [](IJsbCommandDoc* doc) { return doc->ForwordToLastCode(); });
    addCommand(QStringLiteral("actDeleteBookmark"), QStringLiteral("删除书签"),
        [](IJsbCommandDoc* doc) { doc->DeleteBookmark(); });

    for (const TExportCommand& command : ExportCommands) {
        // Copied, because the loop variable is a reference to the row and the action needs no more
        // than the kind.
        const TValueFileKind kind = command.Kind;
        // The export asks about a newer version before it looks at the document.
        plain(QLatin1String(command.Name), QString::fromUtf16(command.Caption),
            [this, kind] { ExportPackage(kind); });
    }
    // The flag selects title and wizard in ReloadOrigData: false for the tender package, true for
    // the prequalification one.
    addCommand(QStringLiteral("actReloadZbFile"), QStringLiteral("重新加载招标文件"),
        [this](IJsbCommandDoc*) { ReloadOrigData(false); });
    addCommand(QStringLiteral("actReloadZgYs"), QStringLiteral("重新载入资格预审文件"),
        [this](IJsbCommandDoc*) { ReloadOrigData(true); });
    // Each row gives three actions, and the lambdas are alike for the four rows: the document
    // carries out its own export or import. The separate names exist for the captions and for
    // showing the right ones per kind.
    for (const TDataCommand* command : DataCommands) {
        const QString noun = QString::fromUtf16(command->Noun);
        addCommand(dataName("actExportAs", *command), QStringLiteral("导出%1XML数据文件").arg(noun),
            [](IJsbCommandDoc* doc) { doc->ExportXmlDataFile(); });
        addCommand(dataName("actImportAs", *command), QStringLiteral("导入%1XML数据文件").arg(noun),
            [](IJsbCommandDoc* doc) { doc->ImportXmlDataFile(); });
        addCommand(QLatin1String(command->PdfName),
            QStringLiteral("导出%1PDF文档").arg(QString::fromUtf16(command->PdfNoun)),
            [](IJsbCommandDoc* doc) { doc->ExportPDFFile(); });
    }
    for (const TEntryCommand& command : EntryCommands) {
        // Separator rows have no action; they matter when the submenus are built.
        if (!command.OpenName)
            continue;
        // Points into the static table and not at the loop variable, so it stays valid when the
        // action is triggered long after this loop.
        const TEntryCommand* entry = &command;
        addCommand(QLatin1String(command.OpenName), QString::fromUtf16(command.Caption),
            [this, entry](IJsbCommandDoc* doc) {
                // The choice between first and fallback is made when the command runs, so it
                // follows what the document holds at that moment.
                if (const TEntryTarget* target = chosenEntry(doc, *entry))
                    OpenFileData(doc, QLatin1String(target->Code), QLatin1String(target->Ext));
            });
        addCommand(QLatin1String(command.ExtractName), QString::fromUtf16(command.Caption),
            [this, entry](IJsbCommandDoc* doc) {
                const TEntryTarget* target = chosenEntry(doc, *entry);
                if (!target)
                    return;
                // With the project name "A" the tender PDF is offered as A_招标正文.pdf.
                // ExtractFileData turns the result into a valid file name.
                const QString head = target->NameFromCode ? doc->DocProjectCode() : doc->DocProjectName();
                ExtractFileData(doc, QLatin1String(target->Code), QString::fromUtf8(target->Filter),
                    head + QString::fromUtf16(target->NameSuffix));
            });
    }

    for (int i = 0; i < 10; ++i) {
        const QString caption = QStringLiteral("书签%1").arg(i);
        // Qt numbers the digit keys consecutively, so i = 3 gives Key_3: Ctrl+Shift+3 sets
        // bookmark 3 and Ctrl+3 goes to it.
        const auto digit = Qt::Key(Qt::Key_0 + i);
        QAction* set = addCommand(QStringLiteral("actSetBookmark%1").arg(i), caption,
            [i](IJsbCommandDoc* doc) { doc->SetBookMark(i); });
        set->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | digit));
        // Both lists are filled in the order of the numbers; UpdateActions relies on the index
        // being the bookmark's number.
        FSetBookmarkActs.push_back(set);
        QAction* go
            = addCommand(QStringLiteral("actGotoBookmark%1").arg(i), caption, [i](IJsbCommandDoc* doc) {
                  platform::gui::THourglass busy;
                  doc->GotoBookMark(i);
              });
        go->setShortcut(QKeySequence(Qt::CTRL | digit));
        FBookmarkActs.push_back(go);
    }
    FNewMenu = new QMenu(QStringLiteral("新建"), this);
    FNewMenu->setObjectName(QStringLiteral("mnuNew"));
    // An empty name stands for a separator in this list.
    for (const char* name : {"actNewZb", "actNewTb", "", "actNewZgYs", "actNewZgYsSq"}) {
        if (*name)
            FNewMenu->addAction(CommandAction(QLatin1String(name)));
        else
            FNewMenu->addSeparator();
    }
}

// Appends the closing items to a file menu that the caller owns; the actions must exist already.
void TFrmJsbMain::buildFileMenuItems(QMenu* fileMenu)
{
    fileMenu->addAction(CommandAction(QStringLiteral("actClose")));
    fileMenu->addAction(CommandAction(QStringLiteral("actSave")));
    fileMenu->addAction(CommandAction(QStringLiteral("actSaveAs")));
    fileMenu->addSeparator();
    fileMenu->addAction(CommandAction(QStringLiteral("actExit")));
}

// Builds the edit, tender, bid, prequalification and bookmark menus from the existing actions. The
// object names given here are the ones UpdateMenusByFileKind looks up later, so this must be
// finished before buildStatusPanels makes its first update.
void TFrmJsbMain::buildDocumentMenus()
{
    auto menu = [this](QMenu* parent, const QString& name, const QString& caption) {
        // A null parent places the menu in the menu bar, otherwise it becomes a submenu.
        QMenu* sub = parent ? parent->addMenu(caption) : menuBar()->addMenu(caption);
        sub->setObjectName(name);
        // The states are brought up to date just before the menu appears, so it does not depend on
        // when the idle update last ran.
        connect(sub, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
        return sub;
    };
    auto add
        = [this](QMenu* target, const char* name) { target->addAction(CommandAction(QLatin1String(name))); };

    QMenu* edit = menu(nullptr, QStringLiteral("mnuEdit"), QStringLiteral("编辑(&E)"));
    add(edit, "actFindCode");
    edit->addSeparator();
    add(edit, "actUndo");
    add(edit, "actRedo");

    // Fills one submenu from the entry table. The flag tender selects the rows and open selects
    // which of a row's two actions is added, so the open and extract submenus keep the same order
    // and separators.
    auto entryMenu = [&](QMenu* parent, const QString& name, const QString& caption, bool tender, bool open) {
        QMenu* sub = menu(parent, name, caption);
        for (const TEntryCommand& command : EntryCommands) {
            // Separator rows carry the flag as well, which keeps them in the submenu they belong
            // to.
            if (command.Tender != tender)
                continue;
            if (!command.OpenName)
                sub->addSeparator();
            else
                add(sub, open ? command.OpenName : command.ExtractName);
        }
    };
    QMenu* zb = menu(nullptr, QStringLiteral("mnuZb"), QStringLiteral("招标(&Z)"));
    add(zb, "actExportZbFile");
    // A separate menu item with its own caption that passes its click on to actReloadZbFile.
    // Hiding that action does not hide this item, so UpdateMenusByFileKind sets the visibility of
    // both.
    QAction* reload = zb->addAction(QStringLiteral("重新载入招标文件"));
    reload->setObjectName(QStringLiteral("mniReloadZbFile"));
    connect(reload, &QAction::triggered, CommandAction(QStringLiteral("actReloadZbFile")), &QAction::trigger);
    zb->addSeparator();
    entryMenu(zb, QStringLiteral("mnuOpenZbFile"), QStringLiteral("打开招标文件"), true, true);
    entryMenu(zb, QStringLiteral("mnuExtractZbFile"), QStringLiteral("提取招标文件"), true, false);
    zb->addSeparator();
    add(zb, "actExportAsZbXml");
    add(zb, "actImportAsZbXml");
    zb->addSeparator();
    add(zb, "actExportAsZbPDF");

    QMenu* tb = menu(nullptr, QStringLiteral("mnuTb"), QStringLiteral("投标(&T)"));
    add(tb, "actExportTbFile");
    tb->addSeparator();
    add(tb, "actExportAsTbXml");
    add(tb, "actImportAsTbXml");
    tb->addSeparator();
    add(tb, "actExportAsTbPDF");

    // The caption shows its hot key as the others do; Alt+G opens it.
    QMenu* zgYs = menu(nullptr, QStringLiteral("mnuZgYs"), QStringLiteral("资格预审(&G)"));
    // Export, reload and data commands of several kinds share this menu; UpdateMenusByFileKind
    // leaves visible those that fit the current document.
    add(zgYs, "actExportZgYsFile");
    add(zgYs, "actExportZgYsSqFile");
    add(zgYs, "actReloadZgYs");
    zgYs->addSeparator();
    entryMenu(zgYs, QStringLiteral("mnuOpenZgYsFile"), QStringLiteral("打开资格预审文件"), false, true);
    entryMenu(zgYs, QStringLiteral("mnuExtractZgYsFile"), QStringLiteral("提取资格预审文件"), false, false);
    zgYs->addSeparator();
    for (const char* name :
        {"actExportAsZgYsXml", "actImportAsZgYsXml", "actExportAsZySqXml", "actImportAsZySqXml"})
        add(zgYs, name);
    zgYs->addSeparator();
    add(zgYs, "actExportAsZgYsPDF");
    add(zgYs, "actExportAsZySqPDF");

    QMenu* bookmarks = menu(nullptr, QStringLiteral("mnuBookmark"), QStringLiteral("书签(&B)"));
    QMenu* setMenu = menu(bookmarks, QStringLiteral("mnuSetBookmark"), QStringLiteral("设置书签"));
    QMenu* gotoMenu = menu(bookmarks, QStringLiteral("mnuGotoBookmark"), QStringLiteral("转到书签"));
    // The same captions appear in both submenus; it is the action behind them that sets a bookmark
    // or goes to it.
    for (QAction* action : FSetBookmarkActs)
        setMenu->addAction(action);
    for (QAction* action : FBookmarkActs)
        gotoMenu->addAction(action);
    add(bookmarks, "actDeleteBookmark");
}

void TFrmJsbMain::buildWindowMenu()
{
    QMenu* window = menuBar()->addMenu(QStringLiteral("窗口(&W)"));
    window->setObjectName(QStringLiteral("mnuWindow"));
    // These commands are connected directly, without PostDocEdits, as they move windows and leave
    // the documents alone.
    auto arrange = [this, window](const char* name, const QString& caption, auto layout) {
        QAction* action = window->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, layout);
    };
    // The flag true puts the windows side by side; the next command stacks them.
    arrange("actTileVertical", QStringLiteral("水平平铺"), [this] { tileWindows(FMdiArea, true); });
    arrange("actTileHorizontal", QStringLiteral("垂直平铺"), [this] { tileWindows(FMdiArea, false); });
    arrange("actCascade", QStringLiteral("层叠"), [this] { FMdiArea->cascadeSubWindows(); });
    // Kept as the marker between the fixed commands and the window list, so a command added above
    // it survives the rebuild.
    QAction* separator = window->addSeparator();
    // The window list follows the separator and is rebuilt each time the menu opens.
    connect(window, &QMenu::aboutToShow, this, [this, window, separator] {
        // The list is a copy, so deleting actions while walking through it is fine; a deleted
        // QAction leaves the menu by itself.
        const QList<QAction*> all = window->actions();
        for (qsizetype i = all.indexOf(separator) + 1; i < all.size(); ++i)
            delete all[i];
        int number = 0;
        for (QMdiSubWindow* sub : FMdiArea->subWindowList()) {
            QString title = sub->windowTitle();
            // A single ampersand would be taken as a hot key mark; doubled, it is shown as part of
            // the title.
            title.replace(u'&', QStringLiteral("&&"));
            // The number is filled in first and the title last, so a percent mark inside the title
            // is not taken for a placeholder. The ampersand in front makes the number's first
            // digit the hot key.
            QAction* item = window->addAction(QStringLiteral("&%1 %2").arg(++number).arg(title));
            item->setCheckable(true);
            item->setChecked(sub == FMdiArea->currentSubWindow());
            connect(item, &QAction::triggered, this, [this, sub] { FMdiArea->setActiveSubWindow(sub); });
        }
    });
}

// Places the navigation actions and builds the page box and the search panel. The widgets made
// here are used by UpdateDocControls and ShowPageNo, so the toolbar must exist before
// buildStatusPanels runs.
void TFrmJsbMain::buildCommandToolBar(QToolBar* toolBar)
{
    toolBar->addAction(CommandAction(QStringLiteral("actSave")));
    toolBar->addSeparator();
    for (const char* name : {"actPrevError", "actNextError", "actBack"})
        toolBar->addAction(CommandAction(QLatin1String(name)));
    toolBar->addSeparator();
    toolBar->addAction(CommandAction(QStringLiteral("actForword")));
    toolBar->addSeparator();

    auto* pagePanel = new QWidget(toolBar);
    pagePanel->setObjectName(QStringLiteral("pnlPageNo"));
    pagePanel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* pageLayout = new QHBoxLayout(pagePanel);
    pageLayout->setContentsMargins(4, 0, 4, 0);
    pageLayout->setSpacing(2);
    pageLayout->addWidget(new QLabel(QStringLiteral("第"), pagePanel));
    FPageEdit = new QLineEdit(pagePanel);
    FPageEdit->setObjectName(QStringLiteral("edtPageNo"));
    FPageEdit->setFixedWidth(48);
    FPageEdit->setAlignment(Qt::AlignCenter);
    // Limits typing to digits and dots, with an empty box allowed. A text such as 1.5 can be
    // typed, but PageEditEnter does not accept it as a page number.
    FPageEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), FPageEdit));
    pageLayout->addWidget(FPageEdit);
    FPageSpin = new QWidget(pagePanel);
    FPageSpin->setObjectName(QStringLiteral("spnPageNo"));
    auto* spinLayout = new QVBoxLayout(FPageSpin);
    spinLayout->setContentsMargins(0, 0, 0, 0);
    spinLayout->setSpacing(0);
    // Makes one small page button. The step reports whether the page changed, and the box is
    // refreshed in that case. The Up and Down keys of the page box click the same buttons, so both
    // ways share this code.
    auto arrow = [this](Qt::ArrowType type, auto step) {
        auto* button = new QToolButton(FPageSpin);
        button->setArrowType(type);
        button->setFixedSize(16, 11);
        connect(button, &QToolButton::clicked, this, [this, step] {
            panes::Guard([&] {
                IJsbCommandDoc* doc = ActiveCommandDoc();
                if (doc && step(doc))
                    ShowPageNo(doc);
            });
        });
        return button;
    };
    FPageUpButton = arrow(Qt::UpArrow, [](IJsbCommandDoc* doc) { return doc->PageUp(); });
    FPageDownButton = arrow(Qt::DownArrow, [](IJsbCommandDoc* doc) { return doc->PageDown(); });
    spinLayout->addWidget(FPageUpButton);
    spinLayout->addWidget(FPageDownButton);
    pageLayout->addWidget(FPageSpin);
    // A placeholder until the first ShowPageNo sets the real format.
    FPageCountLabel = new QLabel(QStringLiteral("页（共?页）"), pagePanel);
    FPageCountLabel->setObjectName(QStringLiteral("lblPageCount"));
    pageLayout->addWidget(FPageCountLabel);
    toolBar->addWidget(pagePanel);
    toolBar->addSeparator();

    auto* searchPanel = new QWidget(toolBar);
    searchPanel->setObjectName(QStringLiteral("pnlSearch"));
    searchPanel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* searchLayout = new QHBoxLayout(searchPanel);
    searchLayout->setContentsMargins(4, 0, 4, 0);
    FSearchCombo = new QComboBox(searchPanel);
    FSearchCombo->setObjectName(QStringLiteral("cmbSearch"));
    FSearchCombo->setEditable(true);
    // The combo box must not add the typed text to its list on Enter; that key starts a search
    // through the event filter.
    FSearchCombo->setInsertPolicy(QComboBox::NoInsert);
    FSearchCombo->setMinimumWidth(200);
    FSearchCombo->lineEdit()->setPlaceholderText(QStringLiteral("在文档中查找..."));
    searchLayout->addWidget(FSearchCombo);
    // The links are plain labels, which have no click signal; their mouse events reach SearchDoc
    // through the event filter installed below.
    auto link = [&](const char* name, const QString& caption, const QString& hint) {
        auto* label = new QLabel(caption, searchPanel);
        label->setObjectName(QLatin1String(name));
        label->setToolTip(hint);
        label->setCursor(Qt::PointingHandCursor);
        // The combo box starts empty, and the handler for its text turns the links on once there
        // is something to find.
        label->setEnabled(false);
        searchLayout->addWidget(label);
        return label;
    };
    FSearchNext
        = link("lblSearchNext", QStringLiteral("下一个"), QStringLiteral("在PDF文档中查找下一个（Enter）"));
    FSearchPrev = link(
        "lblSearchPrev", QStringLiteral("上一个"), QStringLiteral("在PDF文档中查找上一个（Ctrl + Enter）"));
    toolBar->addWidget(searchPanel);
    connect(FSearchCombo, &QComboBox::editTextChanged, this, [this](const QString& text) {
        // Text of blanks counts as empty, the same test SearchDoc makes.
        const bool any = !text.trimmed().isEmpty();
        FSearchNext->setEnabled(any);
        FSearchPrev->setEnabled(any);
    });

    // One filter serves four widgets, told apart by comparing pointers. Returning true keeps the
    // event from the widget; keys not handled here fall through to false, so normal typing still
    // works.
    auto* filter = new TCommandFilter(this, [this](QObject* watched, QEvent* event) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (watched == FPageEdit) {
                if (enter) {
                    panes::Guard([this] { PageEditEnter(); });
                    return true;
                }
                // click() does nothing on a disabled button, so with no document the arrow keys
                // are swallowed without effect.
                if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
                    (key->key() == Qt::Key_Up ? FPageUpButton : FPageDownButton)->click();
                    return true;
                }
            } else if (watched == FSearchCombo->lineEdit() && enter) {
                // Ctrl+Enter searches backwards and plain Enter forwards. The second argument
                // false keeps a failed search from the keyboard silent.
                const bool backwards = key->modifiers().testFlag(Qt::ControlModifier);
                panes::Guard([&] { SearchDoc(backwards, false); });
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease
            && (watched == FSearchNext || watched == FSearchPrev)) {
            // The filter gets the event before the label does, so the disabled state has to be
            // tested here.
            if (static_cast<QWidget*>(watched)->isEnabled())
                panes::Guard([&] { SearchDoc(watched == FSearchPrev, true); });
            return true;
        }
        return false;
    });
    // The line edit inside the combo box receives the keys, so the filter is installed on it and
    // not on the combo box.
    for (QObject* watched :
        std::initializer_list<QObject*> {FPageEdit, FSearchCombo->lineEdit(), FSearchNext, FSearchPrev})
        watched->installEventFilter(filter);
}

// Creates the two status labels and the blink timer, sets the hooks for wizards and logging, and
// makes the first update. It comes after the menus and the toolbar, because the calls at its end
// touch actions, menus and widgets by name or pointer.
void TFrmJsbMain::buildStatusPanels()
{
    FStatusPanels[0] = new QLabel(QStringLiteral("-"), this);
    FStatusPanels[0]->setObjectName(QStringLiteral("pnlFileKind"));
    FStatusPanels[0]->setFixedWidth(120);
    FStatusPanels[0]->setAlignment(Qt::AlignCenter);
    FStatusPanels[1] = new QLabel(this);
    FStatusPanels[1]->setObjectName(QStringLiteral("pnlHint"));
    statusBar()->addWidget(FStatusPanels[0]);
    // The stretch factor gives the hint the width left over beside the fixed panel for the kind.
    statusBar()->addWidget(FStatusPanels[1], 1);

    FBlinkTimer = new QTimer(this);
    FBlinkTimer->setInterval(500);
    connect(FBlinkTimer, &QTimer::timeout, this, [this] { BlinkTimerTick(); });

    // A handler assigned beforehand is kept; this one is just the default. The hooks further down
    // are set unconditionally, so a replacement for those has to be assigned after this method.
    if (!OnNewTbFile)
        OnNewTbFile = [this](const QString& fileName) { NewTbFile(fileName); };
    if (!OnNewZgYsSqFile)
        OnNewZgYsSqFile = [this](const QString& fileName) { NewZgYsSqFile(fileName); };
    CommandDocOf = [](QWidget* widget) { return JsbChildCommands(widget); };
    NewChildCreator = [this](TValueFileKind kind, const QString& source, const QString& caption) {
        return CreateNewChild(kind, source, caption);
    };
    CommandLog = [](const QString& actionName, const QString& param) { PostActionLog(actionName, param); };
    // The parameter is a reference through which the wizard returns the chosen prequalification
    // file; NewZbFile reads an empty one as a tender without it.
    NewZbWizard
        = [this](QString& zgYsFileName) { return TFraNewZbFile::Execute(PathService(), zgYsFileName); };
    NewTbWizard = [this](const QString& title, const QString& preselected) {
        return TFraNewTbFile::Execute(PathService(), title, preselected);
    };
    NewZgYsSqWizard = [this](const QString& title, const QString& preselected) {
        return TFraNewZgYsSqFile::Execute(PathService(), title, preselected);
    };
    // Returns the path of the written package, or an empty string when none came about;
    // ExportPackage checks for that.
    ExportWizard = [this](TValueFileKind kind, IJsbCommandDoc* doc) {
        IDocExporter* exporter = doc->DocExporter();
        IJsbFileHandler* handler = doc->DocFileHandler();
        switch (kind) {
        case vfkZb: {
            QMdiSubWindow* sub = FMdiArea->currentSubWindow();
            return TFraExportZbFile::Execute(sub ? sub->widget() : this, this, exporter, handler);
        }
        case vfkTb:
            return TFraExportTbFile::Execute(this, exporter, handler);
        case vfkZgYs:
            return TFraExportZgYsFile::Execute(this, this, exporter, handler);
        // From ExportPackage just vfkZgYsSq gets here, since kinds outside ExportCommands are
        // turned away before the wizard is called.
        default:
            return TFraExportZgYsSqFile::Execute(this, exporter, handler);
        }
    };

    // Qt also sends this signal with a null window when none is active any more, so closing the
    // last document resets the panels and menus.
    connect(FMdiArea, &QMdiArea::subWindowActivated, this, [this] { RefreshDocCommands(); });
    FCommandIdleId = platform::IdleHub::instance().add([this] {
        UpdateActions();
        return false;
    });
    // Sets the state for no open document. UpdateActions comes last, as it gives the error
    // commands their final state after UpdateDocControls.
    UpdateDocControls(nullptr);
    UpdateMenusByFileKind(nullptr);
    UpdateActions();
}

void TFrmJsbMain::releaseCommands()
{
    // Comes first: deleting the windows below would otherwise send activation signals into
    // RefreshDocCommands while things are being taken down.
    disconnect(FMdiArea, nullptr, this, nullptr);
    // Document windows use the window's services to their end: they go while those are whole.
    qDeleteAll(FMdiArea->subWindowList());
    // Zero stands for no registration, and resetting it afterwards keeps a repeated call from
    // removing the handler twice.
    if (FCommandIdleId != 0)
        platform::IdleHub::instance().remove(FCommandIdleId);
    FCommandIdleId = 0;
}

// Run when the active window changes; it brings hint, page box, kind panel and menus in line with
// the current document. A null document shows a dash and switches the three kind menus off.
void TFrmJsbMain::RefreshDocCommands()
{
    IJsbCommandDoc* doc = ActiveCommandDoc();
    UpdateHintMsg();
    UpdateDocControls(doc);
    FStatusPanels[0]->setText(doc ? kindName(doc->DocFileKind()) : QStringLiteral("-"));
    UpdateMenusByFileKind(doc);
}

// Sets the enabled state of the document commands. It runs at idle time, when a menu opens and at
// start, so the queries it makes of the document should stay cheap.
void TFrmJsbMain::UpdateActions()
{
    IJsbCommandDoc* doc = ActiveCommandDoc();
    // Looks the action up by name and uses it unchecked, so a name passed here must belong to an
    // existing action.
    auto enable = [this](const char* name, bool on) { CommandAction(QLatin1String(name))->setEnabled(on); };
    IJsbDocWindow* window = ActiveDocWindow(); // what the save commands work on
    enable("actSave", window && window->DocEdited());
    enable("actSaveAs", window != nullptr);
    enable("actClose", FMdiArea->currentSubWindow() != nullptr);
    enable("actFindCode", doc != nullptr);
    enable("actPrevError", doc && doc->HasPrevError());
    enable("actNextError", doc && doc->HasNextError());
    enable("actBack", doc && doc->CanBackToLastCode());
    enable("actForword", doc && doc->CanForwordToLastCode());
    enable("actDeleteBookmark", doc && doc->CanDeleteBookmark());
    // Adds the caption of the last step to the hint, as in 撤销 followed by that caption; when the
    // command is off, the hint falls back to the plain text.
    auto history = [this](const char* name, bool on, const QString& last) {
        QAction* action = CommandAction(QLatin1String(name));
        action->setEnabled(on);
        const QString hint = on ? action->text() + u' ' + last : action->text();
        action->setStatusTip(hint);
        action->setToolTip(hint);
    };
    history("actUndo", doc && doc->CanUndo(), doc ? doc->LastUndoCaption() : QString());
    history("actRedo", doc && doc->CanRedo(), doc ? doc->LastRedoCaption() : QString());
    // Setting depends on the document as a whole and is asked once; going to a bookmark depends on
    // the number and is asked for each of the ten.
    const bool canSet = doc && doc->CanSetBookmark();
    for (int i = 0; i < 10; ++i) {
        FSetBookmarkActs[i]->setEnabled(canSet);
        FBookmarkActs[i]->setEnabled(doc && doc->CanGotoBookMark(i));
    }
    for (const TEntryCommand& command : EntryCommands) {
        if (!command.OpenName)
            continue;
        // Uses the same choice as the commands themselves, so an action is enabled exactly when
        // one of its two entries is stored.
        const bool stored = doc && chosenEntry(doc, command);
        enable(command.OpenName, stored);
        enable(command.ExtractName, stored);
    }
}

void TFrmJsbMain::UpdateDocControls(IJsbCommandDoc* doc)
{
    const bool on = doc != nullptr;
    for (QWidget* control : std::initializer_list<QWidget*> {FPageEdit, FPageSpin, FSearchCombo})
        control->setEnabled(on);
    // A coarse state for the moment of switching; the next UpdateActions narrows it to whether a
    // previous or next problem exists.
    for (const char* name : {"actPrevError", "actNextError"})
        CommandAction(QLatin1String(name))->setEnabled(on);
    ShowPageNo(doc);
}

// Shows the page the document reports, not the one asked for. With a null document the box is
// emptied and the count shown as 0.
void TFrmJsbMain::ShowPageNo(IJsbCommandDoc* doc)
{
    // The old flag is restored instead of being set to false, so a call made while an outer change
    // is running does not end that change early.
    const bool was = FPageNoChanging;
    FPageNoChanging = true;
    FPageEdit->setText(doc ? QString::number(doc->DocPageNo()) : QString());
    FPageCountLabel->setText(PageCountFormat.arg(doc ? doc->DocPageCount() : 0));
    FPageNoChanging = was;
}

// Fits menus and items to the kind of the document. It governs visibility and the enabled state of
// whole menus; the enabled state of single commands belongs to UpdateActions.
void TFrmJsbMain::UpdateMenusByFileKind(IJsbCommandDoc* doc)
{
    // Switches both the menu and its entry in the menu bar, and returns the state so that the
    // caller can use it for the items inside.
    auto setMenu = [this](const char* name, bool on) {
        QMenu* menu = CommandMenu(QLatin1String(name));
        menu->setEnabled(on);
        menu->menuAction()->setEnabled(on);
        return on;
    };
    // Without a document the three menus are merely disabled; the visibility of their items stays
    // as the last document left it.
    if (!doc) {
        for (const char* name : {"mnuZb", "mnuTb", "mnuZgYs"})
            setMenu(name, false);
        return;
    }
    const TValueFileKind kind = doc->DocFileKind();
    // The name may belong to an action or a submenu. Actions are tried first, and a name that is
    // not an action must be that of an existing menu, which is hidden through its menu action.
    auto show = [this](const QString& name, bool on) {
        if (QAction* action = CommandAction(name))
            action->setVisible(on);
        else
            CommandMenu(name)->menuAction()->setVisible(on);
    };
    // Enabled for vfkTb as well, because a bid document opens, extracts and reloads its tender
    // files from this menu.
    const bool zb = setMenu("mnuZb", inSet(kinds({vfkZb, vfkTb, vfkZbWithZgYs}), kind));
    setMenu("mnuTb", kind == vfkTb);
    const bool zgYs = setMenu("mnuZgYs", inSet(kinds({vfkZgYs, vfkZgYsSq, vfkZbWithZgYs}), kind));
    for (const TExportCommand& command : ExportCommands)
        show(QLatin1String(command.Name), inSet(command.ShownFor, kind));
    show(QStringLiteral("actReloadZbFile"), kind == vfkTb);
    show(QStringLiteral("mniReloadZbFile"), kind == vfkTb);
    show(QStringLiteral("actReloadZgYs"), inSet(kinds({vfkZgYsSq, vfkZbWithZgYs}), kind));
    // The bid's row is left out: its items sit in mnuTb, which is enabled for vfkTb alone, so they
    // need no hiding.
    for (const TDataCommand* command : {&ZbDataCommand, &ZgYsDataCommand, &ZySqDataCommand}) {
        // An item is shown when the menu that holds it is enabled and its own set contains the
        // kind; the tender row belongs to the first menu, the other two to the prequalification
        // one.
        const bool on = (command == &ZbDataCommand ? zb : zgYs) && inSet(command->ShownFor, kind);
        show(dataName("actExportAs", *command), on);
        show(dataName("actImportAs", *command), on);
        show(QLatin1String(command->PdfName), on);
    }
    // With the menu off its submenus cannot be reached, so their visibility is left alone.
    if (zb) {
        show(QStringLiteral("mnuOpenZbFile"), kind == vfkTb);
        show(QStringLiteral("mnuExtractZbFile"), kind == vfkTb);
    }
    if (zgYs) {
        const bool sources = inSet(kinds({vfkZgYsSq, vfkZbWithZgYs}), kind);
        show(QStringLiteral("mnuOpenZgYsFile"), sources);
        show(QStringLiteral("mnuExtractZgYsFile"), sources);
    }
    for (const TEntryCommand& command : EntryCommands) {
        if (!command.OpenName)
            continue;
        show(QLatin1String(command.OpenName), inSet(command.ShownFor, kind));
        show(QLatin1String(command.ExtractName), inSet(command.ShownFor, kind));
    }
}

// Fetches the hint of the current document and starts its blinking afresh. It is also the step
// that clears the loading text after a new document was created.
void TFrmJsbMain::UpdateHintMsg()
{
    if (!FCurrHintMsg.isEmpty())
        FBlinkTimer->start();
    // The count restarts, so a new hint gets its full run of blinks even if the previous one was
    // still blinking.
    FBlinkTag = 0;
    if (IJsbCommandDoc* doc = ActiveCommandDoc()) {
        FBlinkTimer->start();
        FCurrHintMsg = doc->FindCurrHintMsg();
        FStatusPanels[1]->setText(FCurrHintMsg);
    } else {
        FCurrHintMsg.clear();
        FStatusPanels[1]->clear();
    }
}

void TFrmJsbMain::BlinkTimerTick()
{
    ++FBlinkTag;
    if (FBlinkTag < BlinkTicks) {
        // With no hint the panel is not touched, so other text in it is not wiped by a running
        // timer.
        if (!FCurrHintMsg.isEmpty())
            FStatusPanels[1]->setText(FBlinkTag % 2 == 1 ? QString() : FCurrHintMsg);
        return;
    }
    // Reset for the next run. The hint is then written once more, since the tick before this one
    // left the panel blank.
    FBlinkTag = 0;
    FBlinkTimer->stop();
    if (!FCurrHintMsg.isEmpty())
        FStatusPanels[1]->setText(FCurrHintMsg);
}

void TFrmJsbMain::PageEditEnter()
{
    IJsbCommandDoc* doc = ActiveCommandDoc();
    if (!doc)
        return;
    // An empty text, one with a dot or a number too large for int makes the conversion fail and is
    // dropped by the next test.
    bool ok = false;
    const int pageNo = FPageEdit->text().toInt(&ok);
    // With 12 pages and page 5 showing, 7 is accepted while 0, 13 and 5 itself do nothing. The
    // typed text stays in the box in these cases.
    if (!ok || pageNo <= 0 || pageNo > doc->DocPageCount() || pageNo == doc->DocPageNo())
        return;
    doc->SetDocPageNo(pageNo);
    // Reads the number back from the document, so the box shows where it really went.
    ShowPageNo(doc);
}

void TFrmJsbMain::SearchDoc(bool backwards, bool fromLabel)
{
    IJsbCommandDoc* doc = ActiveCommandDoc();
    const QString text = FSearchCombo->currentText();
    // Blanks alone are refused, but the text is otherwise searched as typed, with its leading and
    // trailing blanks.
    if (!doc || text.trimmed().isEmpty())
        return;
    const bool found = backwards ? doc->SearchDocPrev(text) : doc->SearchDocNext(text);
    if (found) {
        // The match may lie on another page, so the page box is brought up to date.
        ShowPageNo(doc);
    } else if (fromLabel) {
        // Shown after a click on a link and not after Enter. The focus then returns to the text so
        // that it can be changed at once.
        ui::Dialog::Show(QStringLiteral("没有找到匹配的"));
        FSearchCombo->setFocus();
    }
}

void TFrmJsbMain::beginLoading(const QString& text)
{
    FStatusPanels[0]->setText(QStringLiteral("-"));
    FStatusPanels[1]->setText(text);
    // Paints at once: the creation that follows keeps the event loop busy, and an ordinary update
    // would not appear until it was over.
    statusBar()->repaint();
}

namespace {

// Runs the creation of a new document with the busy cursor, then the final steps with the
// outcome (false after a failure, whose error then goes on to the caller).
void createWithFinalSteps(const std::function<bool()>& create, const std::function<void(bool)>& finalSteps)
{
    bool created = false;
    try {
        // Lives inside the try block, so the normal cursor is back before the final steps run,
        // after success and after an exception alike.
        platform::gui::THourglass busy;
        created = create();
    } catch (...) {
        // The final steps replace the loading text even after a failure; the throw below then
        // passes the original exception on unchanged.
        finalSteps(false);
        throw;
    }
    finalSteps(created);
}

} // namespace

void TFrmJsbMain::NewZbFile()
{
    QString zgYsFileName;
    // A wizard that returns false was not completed, and nothing has been changed up to this
    // point.
    if (!NewZbWizard || !NewZbWizard(zgYsFileName))
        return;
    // Whether the wizard returned a prequalification file decides kind, caption and log entry
    // below.
    const bool withZgYs = !zgYsFileName.isEmpty();
    beginLoading(LoadingText);
    createWithFinalSteps(
        [&] {
            // A missing creator counts as not created instead of failing.
            return NewChildCreator
                && NewChildCreator(withZgYs ? vfkZbWithZgYs : vfkZb, zgYsFileName,
                    withZgYs ? QStringLiteral("新建招标(资格预审)") : QStringLiteral("新建招标"));
        },
        [&](bool) {
            FStatusPanels[0]->setText(kindName(withZgYs ? vfkZbWithZgYs : vfkZb));
            if (withZgYs)
                CommandLog(QStringLiteral("NewZbFileWithZgYs"), QFileInfo(zgYsFileName).fileName());
            else
                CommandLog(QStringLiteral("NewZbFile"), QString());
            // Replaces the loading text with the hint of the document that is now current.
            UpdateHintMsg();
        });
}

// The one new-document command without a wizard: the kind needs no source file, so an empty name
// is passed to the creator.
void TFrmJsbMain::NewZgYsFile()
{
    beginLoading(LoadingText);
    createWithFinalSteps(
        [&] { return NewChildCreator && NewChildCreator(vfkZgYs, QString(), QStringLiteral("新建资格预审")); },
        [&](bool created) {
            FStatusPanels[0]->setText(kindName(vfkZgYs));
            UpdateHintMsg();
            if (created)
                CommandLog(QStringLiteral("NewZgYsFile"), QString());
        });
}

// The given name is merely preselected in the wizard; the document is built from the package the
// wizard returns.
void TFrmJsbMain::NewTbFile(const QString& fileName)
{
    const QString package
        = NewTbWizard ? NewTbWizard(QStringLiteral("创建施工技术标投标工程文件"), fileName) : QString();
    // Covers a cancelled wizard as well as a missing one, before the status panels are touched.
    if (package.isEmpty())
        return;
    beginLoading(LoadingText);
    createWithFinalSteps(
        [&] { return NewChildCreator && NewChildCreator(vfkTb, package, QStringLiteral("新建投标")); },
        [&](bool created) {
            FStatusPanels[0]->setText(kindName(vfkTb));
            UpdateHintMsg();
            // The log gets the bare file name without its folder.
            if (created)
                CommandLog(QStringLiteral("NewTbFile"), QFileInfo(package).fileName());
        });
}

// Follows the same path as NewTbFile with the wizard, kind and log name of the prequalification
// application.
void TFrmJsbMain::NewZgYsSqFile(const QString& fileName)
{
    const QString package
        = NewZgYsSqWizard ? NewZgYsSqWizard(QStringLiteral("创建资格预审申请文件"), fileName) : QString();
    if (package.isEmpty())
        return;
    beginLoading(LoadingText);
    createWithFinalSteps(
        [&] { return NewChildCreator && NewChildCreator(vfkZgYsSq, package, QStringLiteral("新建资格预审申请")); },
        [&](bool created) {
            FStatusPanels[0]->setText(kindName(vfkZgYsSq));
            UpdateHintMsg();
            if (created)
                CommandLog(QStringLiteral("NewZgYsSqFile"), QFileInfo(package).fileName());
        });
}

// Runs a chain of conditions, each of which ends the export quietly or with a message: known kind,
// version question, open document, saved file, problems, wizard. The log entry and the offer to
// open the folder come after the package is found on disk.
void TFrmJsbMain::ExportPackage(TValueFileKind kind)
{
    const TExportCommand* command = nullptr;
    for (const TExportCommand& each : ExportCommands)
        if (each.Kind == kind)
            command = &each;
    if (!command || !ConfirmInstallNewVersion())
        return;
    IJsbCommandDoc* doc = ActiveCommandDoc();
    if (!doc)
        return;
    const QString docFile = doc->DocFilePath();
    // A document that was never saved has no path, and one whose file has since been moved or
    // deleted fails the second test; both are asked to be saved first.
    if (docFile.isEmpty() || !QFileInfo(docFile).isFile()) {
        ui::Dialog::Show(QStringLiteral("请先保存文件"));
        return;
    }
    if (!ConfirmDocProblems(doc, QString::fromUtf16(command->Caption)))
        return;
    const QString package = ExportWizard ? ExportWizard(kind, doc) : QString();
    // The returned path is checked on disk, so success is not reported for a package that is not
    // there.
    if (package.isEmpty() || !QFileInfo::exists(package))
        return;
    // Logs the name of the source document, not that of the package.
    CommandLog(QLatin1String(command->LogName), QFileInfo(docFile).fileName());
    if (ui::dialogs().MessageBox({QStringLiteral("导出成功，是否立即打开所在目录？"),
            QString::fromUtf16(command->Caption), ui::MB_YESNO | ui::MB_ICONQUESTION})
        == ui::mrYes)
        platform::gui::ShowInFileManagerOrSay(package);
}

// True lets the export go on: there are no problems, or the user chose to export despite them.
// Otherwise the document moves to its first problem and the caller stops.
bool TFrmJsbMain::ConfirmDocProblems(IJsbCommandDoc* doc, const QString& title)
{
    QStringList texts;
    const int count = doc->DocProblems(panes::TFraData::kShownProblems, texts);
    if (count == 0 || panes::TFraData::AskExportDespiteProblems(count, texts, title))
        return true;
    doc->LocateFirstProblem();
    return false;
}

void TFrmJsbMain::ReloadOrigData(bool zgYs)
{
    IJsbCommandDoc* doc = ActiveCommandDoc();
    if (!doc)
        return;
    const QString title = zgYs ? QStringLiteral("重新载入资格预审文件") : QStringLiteral("重新载入招标文件");
    // Reuses the wizards for new documents to pick the replacement package, under a title that
    // says reload.
    const auto& wizard = zgYs ? NewZgYsSqWizard : NewTbWizard;
    const QString package = wizard ? wizard(title, QString()) : QString();
    if (package.isEmpty())
        return;
    platform::gui::THourglass busy;
    // Opened before the source is replaced, with the command's title as its name, so the order of
    // these two calls must be kept.
    doc->DocValueFile()->sd.GetCmdMgr()->StartTransaction(title, nullptr, nullptr);
    doc->SetOrigDataFile(package);
}

// Writes the entry to a temporary file and opens it with the program the system has for the
// extension. The result is false when nothing is stored; a failed write throws.
bool TFrmJsbMain::OpenFileData(IJsbCommandDoc* doc, const QString& code, const QString& ext)
{
    const QByteArray bytes = entryBytes(doc, code);
    if (bytes.isEmpty())
        return false;
    IPathPtr temp = PathService()->MyTempPath();
    // The name comes from the content: opening the same bytes again finds the earlier copy, while
    // changed bytes get another name and do not touch a copy that may still be open.
    const QString fileName = temp->FileName(MD5OfBytes(bytes) + ext);
    // A copy of another size was cut short (a crash while writing): it is written again.
    const QFileInfo existing(fileName);
    if (!existing.isFile() || existing.size() != bytes.size()) {
        QString error;
        // The folder is created when a copy has to be written; the reason of a failure travels in
        // the exception.
        if (!temp->ForceCreate(false, error))
            throw Exception(error);
        writeWholeFile(fileName, bytes);
    }
    platform::gui::OpenFileOrSay(fileName);
    return true;
}

// Saves the entry where the user chooses. False means that nothing is stored; a cancelled dialog
// or a refused overwrite returns true, since the entry itself was there.
bool TFrmJsbMain::ExtractFileData(
    IJsbCommandDoc* doc, const QString& code, const QString& filter, const QString& defaultName)
{
    const QByteArray bytes = entryBytes(doc, code);
    if (bytes.isEmpty())
        return false;
    // The default name is made of the project's name: it must stay one plain file name.
    QString fileName = platform::SafeFileName(defaultName);
    // The dialog receives the suggested name and hands back the chosen one in the same variable;
    // the suggestion's suffix goes along as the default extension.
    if (!ui::Dialog::SaveFile(QString(), filter, fileName, QString(), QFileInfo(fileName).suffix()))
        return true;
    if (QFileInfo::exists(fileName)
        && ui::dialogs().MessageBox(
               {QStringLiteral("已选择的文件名称已经存在, 即将被覆盖，是否继续？\r\n\r\n文件：%1")
                       .arg(fileName),
                   QStringLiteral("提取文件另存为"), ui::MB_YESNO | ui::MB_ICONQUESTION})
            != ui::mrYes)
        return true;
    // From here an existing file is replaced as a whole or, if writing fails, kept as it was while
    // the exception goes to the caller.
    writeWholeFile(fileName, bytes);
    if (QFileInfo::exists(fileName)
        && ui::dialogs().MessageBox({QStringLiteral("文件提取成功，是否立即打开所在目录？"),
               QStringLiteral("文件提取完成"), ui::MB_YESNO | ui::MB_ICONQUESTION})
            == ui::mrYes)
        platform::gui::ShowInFileManagerOrSay(fileName);
    return true;
}
