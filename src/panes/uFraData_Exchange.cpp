// The data-items pane's data exchange: the document's data written as an exchange XML file from
// the export template of its kind, such a file read back as one undo step, and the values of
// bill files (TBQD, ZBQD, ZGXJQD) read through the items' path attributes.
#include "uFraData.h"

#include "uDesktop.h"
#include "uDialogUtils.h"
#include "uException.h"
#include "uExportUtils.h"
#include "uFileHelpers.h"
#include "uFileSystem.h"
#include "uFraExportXmlOption.h"
#include "uFraImportOption.h"
#include "uHourglass.h"
#include "uImportUtils.h"
#include "uPaneHelpers.h"
#include "uSGrid.h"
#include "uXmlDocLoader.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>

#include <array>

namespace panes {

namespace {

// A filter is a list of label and pattern pairs joined by bars; the bill filters further down
// chain several such pairs, and one pair may hold more than one pattern, split by semicolons.
const QString kXmlFilter = QStringLiteral("XML数据文件(*.xml)|*.xml");
// The default extensions as the dialog kit takes them: with the dot for saving, without for opening.
const QString kXmlSaveExt = QStringLiteral(".xml");
const QString kXmlOpenExt = QStringLiteral("xml");
const QString kOverwriteQuestion = QStringLiteral("选定的文件名称已经存在，即将被覆盖，是否继续？");
// The name of the file is appended straight after this text, so the closing line break has to
// stay; the two texts about a wrong XML file below work the same way.
const QString kXmlInUse = QStringLiteral("选定的XML数据文件已经被打开，请先关闭后再操作！\n\r");
const QString kExportDone = QStringLiteral("导出成功，是否立即打开所在目录？");
const QString kTemplateMissing = QStringLiteral("模板文件丢失%1");
// Relative to the application's work folder. The placeholder takes the kind's template word, so
// the word for a bid, 投标, gives Jsb/NewFile/导出投标数据模板.xml.
const QString kTemplatePattern = QStringLiteral("Jsb/NewFile/导出%1数据模板.xml");
const QString kNotXml = QStringLiteral("所选文件并不是正常的XML文件\r\n");
const QString kNoBody = QStringLiteral("所选文件中不存在【正文】节点\r\n");
const QString kImportDone = QStringLiteral("完成导入");
const QString kBillImportDone = QStringLiteral("导入完成");

// What differs between the document kinds: the code in default file names and the word of the
// export template, in the order of TValueFileKind.
struct TKindTexts {
    const char16_t* FileCode;
    // Must match the name of a template file on disk, since it is put into kTemplatePattern as it
    // stands.
    const char16_t* TemplateWord;
};
// Indexed by the kind's number, so a new kind needs its row at the same position; a row left out
// would be filled with null pointers. The code ZB stands in two rows, so the file name alone
// doesn't tell those kinds apart, while the template words all differ.
constexpr std::array<TKindTexts, ValueFileKindCount> kKindTexts {{
    {u"ZB", u"招标"},
    {u"TB", u"投标"},
    {u"ZY", u"资格预审"},
    {u"YS", u"资格预审申请"},
    {u"ZB", u"招标(资格预审)"},
}};

// Gives nullptr for a kind outside the table, and callers must test for it. A negative kind is
// covered too, because the cast turns it into a huge index that fails the bound check.
const TKindTexts* KindTexts(TValueFileKind AKind)
{
    const size_t index = size_t(AKind);
    return index < kKindTexts.size() ? &kKindTexts[index] : nullptr;
}

// The open dialog of a bill import.
struct TBillDialog {
    QString Title;
    QString Filter;
    QString DefExt;
};

TBillDialog BillDialog(bool AZbQD)
{
    if (AZbQD)
        return {QStringLiteral("选择工程量清单数据文件"),
            QStringLiteral(
                "工程量清单数据文件(*.ZBQD或*.ZGXJQD)|*.ZBQD;*.ZGXJQD|工程量清单数据文件(*.ZBQD)|*.ZBQD|"
                "最高限价工程量清单数据文件(*.ZGXJQD)|*.ZGXJQD|工程量清单XML文件(*.XML)|*.XML"),
            QStringLiteral("ZBQD")};
    return {QStringLiteral("选择投标工程量清单数据文件"),
        QStringLiteral("投标工程量清单数据文件(*.TBQD)|*.TBQD|投标工程量清单XML文件(*.XML)|*.XML"),
        QStringLiteral("TBQD")};
}

// Codes collected during an import can repeat when several values report the same one; B2, A1, B2
// becomes A1, B2 before the dependents are recomputed.
void SortUnique(QStringList& ACodes)
{
    ACodes.sort();
    ACodes.removeDuplicates();
}

} // namespace

// ---- actions

void TFraData::CreateExchangeActions()
{
    // Builds an action owned by the pane and hidden until ShowExchangeActions picks the ones for
    // the document's kind. The work is stored by value in the connection, since it runs long after
    // this method has returned.
    auto make = [this](const QString& caption, auto run) {
        auto* action = new QAction(caption, this);
        action->setVisible(false);
        connect(action, &QAction::triggered, this, [run] { Guard(run); });
        return action;
    };
    // The default file name is worked out inside the inner lambda, at the moment of the click, so
    // it follows the document open then and not the state when the actions were made. Holding make
    // by reference is fine because exporter is called only within this method.
    auto exporter = [this, &make](const QString& caption, const QString& title) {
        return make(caption, [this, title] { ExportXmlDataFile(title, ExportFileName()); });
    };
    // fileType is the text expected in the file's 文件类型 attribute; a file with another value is
    // still accepted if the user agrees.
    auto importer = [this, &make](const QString& caption, const QString& what, const QString& fileType) {
        return make(caption, [this, what, fileType] { ImportXmlDataFileAs(what, fileType); });
    };
    actExportAsZbXml = exporter(
        QStringLiteral("导出施工电子招标XML数据文件"), QStringLiteral("导出施工电子招标XML数据文件"));
    actExportAsTbXml = exporter(
        QStringLiteral("导出施工电子投标XML数据文件"), QStringLiteral("导出施工电子投标XML数据文件"));
    // The prequalification titles carry no "导出", as they always did.
    actExportAsZgYsXml
        = exporter(QStringLiteral("导出资格预审XML数据文件"), QStringLiteral("资格预审XML数据文件"));
    actExportAsZySqXml
        = exporter(QStringLiteral("导出资格预审申请XML数据文件"), QStringLiteral("资格预审申请XML数据文件"));
    actImportAsZbXml = importer(QStringLiteral("导入施工电子招标XML数据文件"),
        QStringLiteral("施工电子招标XML数据文件"), QStringLiteral("招标文件"));
    actImportAsTbXml = importer(QStringLiteral("导入施工电子投标XML数据文件"),
        QStringLiteral("施工电子投标XML数据文件"), QStringLiteral("投标文件"));
    actImportAsZgYsXml = importer(QStringLiteral("导入资格预审XML数据文件"),
        QStringLiteral("资格预审XML数据文件"), QStringLiteral("资格预审文件"));
    actImportAsZySqXml = importer(QStringLiteral("导入资格预审申请XML数据文件"),
        QStringLiteral("资格预审申请XML数据文件"), QStringLiteral("资格预审申请文件"));
    actImportTBQD = make(QStringLiteral("导入投标报价工程量清单数据文件"), [this] { ImportQDFile(false); });
    actImportZbQD = make(QStringLiteral("导入工程量清单价数据文件"), [this] { ImportQDFile(true); });
}

// Needs a bound value file, as the kind is read without a null test. Everything is hidden first,
// so actions shown for an earlier document don't linger and a kind not listed ends with none.
void TFraData::ShowExchangeActions()
{
    const QList<QAction*> all {actExportAsZbXml, actExportAsTbXml, actExportAsZgYsXml, actExportAsZySqXml,
        actImportAsZbXml, actImportAsTbXml, actImportAsZgYsXml, actImportAsZySqXml, actImportTBQD,
        actImportZbQD};
    for (QAction* action : all)
        action->setVisible(false);
    QList<QAction*> shown;
    switch (FValueFile->FileKind()) {
    case vfkZb:
        shown = {actExportAsZbXml, actImportAsZbXml, actImportZbQD};
        break;
    case vfkTb:
        shown = {actExportAsTbXml, actImportAsTbXml, actImportTBQD};
        break;
    case vfkZgYs:
        shown = {actExportAsZgYsXml, actImportAsZgYsXml};
        break;
    case vfkZgYsSq:
        // The only kind with two XML imports: its own and the one for prequalification files.
        shown = {actExportAsZySqXml, actImportAsZySqXml, actImportAsZgYsXml};
        break;
    case vfkZbWithZgYs:
        shown = {actExportAsZgYsXml, actImportAsZgYsXml, actImportZbQD};
        break;
    default:
        break;
    }
    for (QAction* action : shown)
        action->setVisible(true);
}

// Goes through the action instead of calling ExportXmlDataFile, so the title and default name are
// stated once, in CreateExchangeActions, which must have run before. Without a value file, or for
// a kind not listed, nothing happens.
void TFraData::TryExportXmlDataFile()
{
    if (!FValueFile)
        return;
    switch (FValueFile->FileKind()) {
    case vfkZb:
    case vfkZbWithZgYs:
        actExportAsZbXml->trigger();
        break;
    case vfkTb:
        actExportAsTbXml->trigger();
        break;
    case vfkZgYs:
        actExportAsZgYsXml->trigger();
        break;
    case vfkZgYsSq:
        actExportAsZySqXml->trigger();
        break;
    default:
        break;
    }
}

void TFraData::TryImportXmlDataFile()
{
    if (!FValueFile)
        return;
    switch (FValueFile->FileKind()) {
    case vfkZb:
    case vfkZbWithZgYs:
        actImportAsZbXml->trigger();
        break;
    case vfkTb:
        actImportAsTbXml->trigger();
        break;
    case vfkZgYs:
        actImportAsZgYsXml->trigger();
        break;
    case vfkZgYsSq:
        actImportAsZySqXml->trigger();
        break;
    default:
        break;
    }
}

// ---- export

QString TFraData::ExportFileName() const
{
    // Either part may be missing and is then left empty: project code P01 with file code TB gives
    // P01TB.XML, and with no document open the result is just .XML.
    const TKindTexts* texts = FValueFile ? KindTexts(FValueFile->FileKind()) : nullptr;
    const QString code = FFileHandler ? FFileHandler->FindProjectCode() : QString();
    return code + (texts ? QString::fromUtf16(texts->FileCode) : QString()) + QStringLiteral(".XML");
}

void TFraData::ExportXmlDataFile(const QString& ATitle, const QString& ADefaultFileName)
{
    if (!FValueFile)
        return;
    // An item the checks refuse would go out empty or cut: the user hears of it first.
    if (!ConfirmProblemsBeforeExport(ATitle))
        return;
    // Passed to the dialog as the suggestion and holds the user's choice afterwards.
    QString fileName = ADefaultFileName;
    if (!ui::Dialog::SaveFile(ATitle, kXmlFilter, fileName, QString(), kXmlSaveExt))
        return;
    platform::IFileSystem& fs = platform::fileSystem();
    if (fs.exists(fileName)) {
        if (ui::TDialogUtils::Show(kOverwriteQuestion, ATitle, ui::MB_YESNO | ui::MB_ICONQUESTION)
            != ui::mrYes)
            return;
        // Asked only for a file that exists, and before the options dialog, so the user doesn't
        // fill in options for an export that can't be written. Refusing or failing here ends the
        // export; the save dialog isn't opened again.
        if (IsFileInUse(fileName)) {
            ui::Dialog::Show(kXmlInUse + fileName);
            return;
        }
    }
    bool allCode = false;
    if (!TFraExportXmlOption::Execute(this, allCode))
        return;
    if (!DoExportXmlDataFile(fileName, allCode))
        return;
    if (fs.exists(fileName)
        && ui::TDialogUtils::Show(kExportDone, ATitle, ui::MB_YESNO | ui::MB_ICONQUESTION) == ui::mrYes)
        platform::gui::ShowInFileManagerOrSay(fileName);
}

// Answers false without a message when the kind has no texts or when the exporter gives no error
// text; a missing template raises instead. The value file must be bound.
bool TFraData::DoExportXmlDataFile(const QString& AFileName, bool AAllCode)
{
    const TKindTexts* texts = KindTexts(FValueFile->FileKind());
    if (!texts)
        return false;
    IPathService* paths = FSys ? FSys->PathService() : nullptr;
    // Without the service, as in tests, the folder of the executable is used.
    QString folder = paths ? paths->AppWorkPath()->GetFullName() : QCoreApplication::applicationDirPath();
    // Trailing slashes go so that the join below adds exactly one: C:/App/ and C:/App both lead to
    // C:/App/Jsb/NewFile.
    while (folder.endsWith(u'/'))
        folder.chop(1);
    const QString templateFile
        = folder + u'/' + kTemplatePattern.arg(QString::fromUtf16(texts->TemplateWord));
    if (!platform::fileSystem().exists(templateFile))
        throw Exception(kTemplateMissing.arg(templateFile));
    QString error;
    bool done = false;
    {
        // Lives in its own block so the hourglass is gone before the error box opens.
        platform::gui::THourglass hourglass;
        done = ExportDataXml(FData, FValueFile, templateFile, AAllCode, AFileName, error);
    }
    // A template without root or "正文" writes nothing: say why instead of ending silently.
    if (!done && !error.isEmpty())
        ui::Dialog::Show(error, ui::MB_ICONERROR);
    return done;
}

// ---- XML import

void TFraData::ImportXmlDataFileAs(const QString& ACaption, const QString& AFileType)
{
    if (!FValueFile)
        return;
    QString fileName;
    if (!ui::Dialog::OpenFile(QStringLiteral("导入") + ACaption, kXmlFilter, fileName, kXmlOpenExt, QString())
        || !platform::fileSystem().exists(fileName))
        return;
    QStringList changed;
    // The dependents are recomputed only after a finished import that changed something; a
    // cancelled or refused one leaves the list unused.
    if (ImportXmlDataFile(ACaption, AFileType, changed, fileName) && !changed.isEmpty()) {
        SortUnique(changed);
        platform::gui::THourglass hourglass;
        UpdateRelatedCodes(changed);
    }
}

bool TFraData::ImportXmlDataFile(
    const QString& ACaption, const QString& AFileType, QStringList& AChangedCodes, const QString& AFileName)
{
    const QString title = QStringLiteral("导入") + ACaption;
    pugi::xml_document doc;
    try {
        platform::gui::THourglass hourglass;
        LoadXmlFile(doc, AFileName);
    } catch (const EXmlLoadError&) {
        // Malformed, DOCTYPE-carrying, oversized or unreadable: not an XML file we can take.
        doc.reset();
    }
    const pugi::xml_node root = doc.document_element();
    if (!root) {
        ui::Dialog::Show(kNotXml + AFileName);
        return false;
    }
    // A handle into doc, which must therefore outlive the import further down.
    const pugi::xml_node body = root.child("正文");
    if (!body) {
        ui::Dialog::Show(kNoBody + AFileName);
        return false;
    }
    // Both attributes must match. A missing one reads as empty text, so the user is asked then as
    // well.
    const bool expected = XmlText(root.attribute("招标类型").value()) == u"施工"
        && XmlText(root.attribute("文件类型").value()) == AFileType;
    if (!expected
        && ui::TDialogUtils::Show(QStringLiteral("已选择的文件并不是正常的") + ACaption
                   + QStringLiteral(", 是否继续？\r\n") + AFileName,
               title, ui::MB_YESNO | ui::MB_ICONQUESTION)
            != ui::mrYes)
        return false;
    bool withOverride = FImportWithOverride;
    if (!TFraImportOption::Execute(this, withOverride))
        return false;
    // Kept only once the options are confirmed, so cancelling leaves the earlier choice as the
    // next default.
    FImportWithOverride = withOverride;

    // Opened after the last question, so a cancelled import leaves no empty undo step, and before
    // the first write, so the whole import falls into one.
    StartStep(title);
    TDataXmlImportOptions options;
    options.FromOtherKind = false;
    options.ImportReadOnly = false;
    options.ImportEditable = true;
    // The option is the reverse of the user's choice: with override off, which is the initial
    // state, DontOverride is true.
    options.DontOverride = !FImportWithOverride;
    options.MatchByCaption = true;
    options.ChangedCodes = &AChangedCodes;
    // The views show what the document holds even when the import stops half way; what it
    // wrote stays in the step, so one undo takes it back.
    auto showImported = [this] {
        InvaliteData();
        if (OnDataImported)
            OnDataImported(this);
    };
    try {
        platform::gui::THourglass hourglass;
        ImportDataXmlBody(FData, FValueFile, body, options);
    } catch (...) {
        // The hourglass has already been released by the unwinding here; the error then goes on to
        // the caller, and the completion message is skipped.
        showImported();
        throw;
    }
    showImported();
    ui::Dialog::Show(kImportDone);
    return true;
}

// ---- bill files

void TFraData::ImportQDFile(bool AZbQD)
{
    if (!FValueFile)
        return;
    platform::IFileSystem& fs = platform::fileSystem();
    // Each bill kind has its own remembered file, so choosing one doesn't change the suggestion
    // for the other.
    const QString remembered = AZbQD ? FValueFile->FindZBQDFileName() : FValueFile->FindTBQDFileName();
    QString fileName;
    QString initialDir;
    if (!remembered.isEmpty()) {
        // If D:/bills/a.TBQD is still there it is suggested itself; if only the folder is left,
        // the dialog starts in D:/bills with no name; if both are gone, name and folder stay
        // empty.
        if (fs.exists(remembered))
            fileName = remembered;
        else if (const QString folder = QFileInfo(remembered).absolutePath(); fs.isDirectory(folder))
            initialDir = folder;
    }
    const TBillDialog dialog = BillDialog(AZbQD);
    if (!ui::Dialog::OpenFile(dialog.Title, dialog.Filter, fileName, dialog.DefExt, initialDir))
        return;
    QStringList changed;
    QString error;
    bool done = false;
    {
        platform::gui::THourglass hourglass;
        // Both bill kinds are read by this one call; AZbQD only decides the dialog and which file
        // name is remembered.
        done = FFileHandler->LoadFromTBQD(fileName, &changed, error);
    }
    if (!done) {
        ui::Dialog::Show(error);
        return;
    }
    // Reached only after a successful load, so a failed file never replaces the remembered one.
    if (AZbQD)
        FValueFile->SetZBQDFileName(fileName);
    else
        FValueFile->SetTBQDFileName(fileName);
    SortUnique(changed);
    if (!changed.isEmpty()) {
        platform::gui::THourglass hourglass;
        UpdateRelatedCodes(changed);
    }
    // Runs even when no code changed, and after the recomputation, so the grid is repainted with
    // the dependent values in place.
    InvaliteData();
    ui::Dialog::Show(kBillImportDone);
}

} // namespace panes
