// The document child window over the program's own dictionaries and templates: the create step
// (defaults, sources, messages), the panes side by side, undo, page commands, the PDF export and
// the package exports without the PDF component.
#include "child_test_helpers.h"
#include "shell_test_paths.h"
#include "uAppIdle.h"
#include "uDialogSeam.h"
#include "uDmlData.h"
#include "uDmlValue.h"
#include "uFakeJsbService.h"
#include "uFraData.h"
#include "uFraDocPreview.h"
#include "uFraExportTbFile.h"
#include "uFraExportZbFile.h"
#include "uFraExportZgYsFile.h"
#include "uFraExportZgYsSqFile.h"
#include "uFrmJsbChild.h"
#include "uIdleHub.h"
#include "uImportUtils.h"
#include "uPdfComponent.h"
#include "uSGrid.h"
#include "uWidgetTest.h"
#include "uZipFile.h"

#include <QDir>
#include <QFile>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// The program folder of the repository: the dictionaries and report templates of every kind.
const QString kProgramData = QStringLiteral(TENVORA_SOURCE_DIR "/data");

struct ChildWindow : ::testing::Test {
    QTemporaryDir dir;
    TShellTestPaths paths {dir.path()};
    TFakeJsbService sys;
    ui::TScriptedDialogs dialogs;

    void SetUp() override
    {
        paths.ProgramFolder = kProgramData;
        sys.Paths = &paths;
    }
    static void IdleAll()
    {
        for (int i = 0; i < 30 && platform::IdleHub::instance().runIdle(); ++i) { }
        platform::IdleHub::instance().runIdle();
    }
    std::unique_ptr<TFrmJsbChild> NewChild(TValueFileKind kind, const QString& orig = {})
    {
        auto child = std::make_unique<TFrmJsbChild>(nullptr, true, kind, orig, &sys);
        child->resize(1280, 800);
        child->show();
        IdleAll();
        return child;
    }
    // The preview's report variable, "<none>" when it has none.
    static QString Var(TFrmJsbChild& child, const QString& name)
    {
        const TReportVariable* var = child.Preview()->Report().FindVariable(name);
        return var && var->Value ? var->Value->ToString() : QStringLiteral("<none>");
    }
};

} // namespace

TEST_F(ChildWindow, NewTenderOpensWithDefaultsAndNothingToUndo)
{
    auto child = NewChild(vfkZb);
    EXPECT_EQ(child->windowTitle(), QStringLiteral("正在新建..."));
    EXPECT_TRUE(child->IsNewFile());
    EXPECT_EQ(child->FileKind(), vfkZb);
    EXPECT_TRUE(child->FileName().isEmpty());
    EXPECT_EQ(child->UndoRedo()->TranCount(), 0);
    EXPECT_TRUE(dialogs.Messages.empty());
    EXPECT_TRUE(child->InitedAfterLoad());
    EXPECT_GT(child->DocPageCount(), 0);
    EXPECT_FALSE(child->PageUp());
}

namespace {

// A program folder of its own holding only the tender dictionary `dict` (none when empty).
struct OwnProgram : ChildWindow {
    void UseDictionary(const QByteArray& dict)
    {
        paths.ProgramFolder = dir.filePath(QStringLiteral("prog"));
        QDir().mkpath(paths.ProgramFolder + QStringLiteral("/Jsb/NewFile"));
        if (dict.isEmpty())
            return;
        QFile file(paths.ProgramFolder + QStringLiteral("/Jsb/NewFile/招标.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(dict);
    }
};

} // namespace

TEST_F(OwnProgram, MissingDictionaryOpensSilentlyAndLoadProblemsAreToldOnce)
{
    UseDictionary({});
    {
        auto child = NewChild(vfkZb);
        EXPECT_TRUE(dialogs.Messages.empty());
        EXPECT_EQ(child->DataPane()->Data()->sd.SFRoot()->Count(), 0);
    }
    UseDictionary(QStringLiteral(R"(<模板><数据字典/><正文>
        <项 数据项代码="A1" 子目名称="名称" 数据类型="string" 默认值="甲"/>
        <表 数据表代码="1T" 子目名称="坏表"><数据列><列 数据列代码="K" 数据类型="string"/></数据列></表>
        </正文></模板>)")
                      .toUtf8());
    auto child = NewChild(vfkZb);
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Title, QStringLiteral("提示"));
    EXPECT_TRUE(dialogs.Messages[0].Text.contains(QStringLiteral("1T")));
    // The window opened with the good part of the dictionary and its defaults.
    EXPECT_EQ(child->DataPane()->Data()->GetCodeValueStr(QStringLiteral("A1")), QStringLiteral("甲"));
    EXPECT_EQ(child->UndoRedo()->TranCount(), 0);
}

TEST_F(OwnProgram, BrokenDictionaryIsToldAndTheWindowOpens)
{
    UseDictionary("<模板><正文><项 数据项代码=");
    auto child = NewChild(vfkZb);
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_TRUE(dialogs.Messages[0].Text.startsWith(QStringLiteral("模板文件格式错误")))
        << dialogs.Messages[0].Text.toStdString();
    EXPECT_TRUE(child->isVisible());
}

TEST_F(ChildWindow, SourcesThatFailShowTheirMessageAndTheWindowOpens)
{
    struct Case {
        const char* name;
        QByteArray content;
        QString message;
    };
    const Case cases[] = {
        // The loader's own reason for XML that does not parse.
        {"bad.xml", "<招标文件数据><正文>", QString()},
        {"nobody.XML", QStringLiteral("<招标文件数据 文件类型=\"招标文件\"/>").toUtf8(),
            QStringLiteral("所选文件中不存在【正文】节点")},
        {"plain.CZB", "not a zip", QStringLiteral("源文件格式错误")},
        {"other.txt", "text", QStringLiteral("源文件格式错误")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        dialogs.Messages.clear();
        auto child = NewChild(vfkTb, path);
        ASSERT_FALSE(dialogs.Messages.empty());
        if (c.message.isEmpty())
            EXPECT_FALSE(dialogs.Messages[0].Text.isEmpty());
        else
            EXPECT_EQ(dialogs.Messages[0].Text, c.message);
        EXPECT_EQ(child->OrigFileName(), path);
        EXPECT_TRUE(child->isVisible());
        EXPECT_GT(child->DataPane()->Data()->sd.SFRoot()->Count(), 0);
    }
}

TEST_F(ChildWindow, FirstEditIsUndoableAndUndoKeepsThePreviewInStep)
{
    auto child = NewChild(vfkZb);
    panes::TFraData& pane = *child->DataPane();
    const QString code = QStringLiteral("CZ01000087");
    TSFRowItem* row = pane.Data()->FindPropRow(code);
    ASSERT_TRUE(row);
    ASSERT_TRUE(pane.InnerLocateRow(row));
    int valueEvents = 0;
    child->OnDataValueChanged = [&](TFrmJsbChild*) { ++valueEvents; };
    pane.SetFieldEditText(row, QStringLiteral("滨江大桥"));
    IdleAll();
    EXPECT_EQ(child->UndoRedo()->TranCount(), 1);
    EXPECT_EQ(valueEvents, 1);
    EXPECT_TRUE(child->Edited());
    EXPECT_EQ(Var(*child, code), QStringLiteral("滨江大桥"));

    child->FileUndo();
    EXPECT_EQ(pane.Data()->GetCodeValueStr(code), QString());
    EXPECT_EQ(Var(*child, code), QString());
    child->FileRedo();
    EXPECT_EQ(Var(*child, code), QStringLiteral("滨江大桥"));
}

// The same text typed again over a value (its text selected, typed anew) is no step: Ctrl+Z then
// takes back the edit before it, not an edit that changed nothing.
TEST_F(ChildWindow, TheSameTextTypedAgainIsNoStepToUndo)
{
    auto child = NewChild(vfkZb);
    panes::TFraData& pane = *child->DataPane();
    const QString first = QStringLiteral("CZ01000087"), second = QStringLiteral("CZ01000091");
    TSFRowItem* firstRow = pane.Data()->FindPropRow(first);
    TSFRowItem* secondRow = pane.Data()->FindPropRow(second);
    ASSERT_TRUE(firstRow && secondRow);
    ASSERT_TRUE(pane.InnerLocateRow(secondRow));
    pane.SetFieldEditText(secondRow, QStringLiteral("6024"));
    ASSERT_TRUE(pane.InnerLocateRow(firstRow));
    pane.SetFieldEditText(firstRow, QStringLiteral("11114008"));
    IdleAll();
    ASSERT_EQ(child->UndoRedo()->TranCount(), 2);
    ASSERT_TRUE(pane.InnerLocateRow(secondRow));
    pane.SetFieldEditText(secondRow, QStringLiteral("6024"));
    IdleAll();
    EXPECT_EQ(child->UndoRedo()->TranCount(), 2);

    child->FileUndo();
    IdleAll();
    EXPECT_EQ(pane.Data()->GetCodeValueStr(first), QString());
    EXPECT_EQ(pane.Data()->GetCodeValueStr(second), QStringLiteral("6024"));
    // A different text is a step of its own.
    pane.SetFieldEditText(secondRow, QStringLiteral("6025"));
    IdleAll();
    EXPECT_EQ(child->UndoRedo()->TranCount(), 2);
    child->FileUndo();
    IdleAll();
    EXPECT_EQ(pane.Data()->GetCodeValueStr(second), QStringLiteral("6024"));
}

TEST_F(ChildWindow, PdfExportHasTheDocumentsPages)
{
    auto child = NewChild(vfkZb);
    const QString pdf = dir.filePath(QStringLiteral("doc.pdf"));
    IDocExporter& exporter = *child;
    ASSERT_TRUE(exporter.ExportToPDFFile(pdf));
    QPdfDocument document;
    ASSERT_EQ(document.load(pdf), QPdfDocument::Error::None);
    EXPECT_EQ(document.pageCount(), child->DocPageCount());
}

TEST_F(ChildWindow, NewTenderBesideItsPreview)
{
    auto child = NewChild(vfkZb);
    panes::TFraData& pane = *child->DataPane();
    pane.InnerLocateRow(pane.Data()->FindPropRow(QStringLiteral("CZ01000087")));
    pane.SetFieldEditText(
        pane.Data()->FindPropRow(QStringLiteral("CZ01000087")), QStringLiteral("滨江大桥工程"));
    IdleAll();
    EXPECT_GT(child->DataPane()->width(), 300);
    EXPECT_GT(child->Preview()->width(), 500);
    testsupport::SaveScreenshot(*child, QStringLiteral("child_window/new_tender"));
}

TEST_F(ChildWindow, NewBidReadsItsTenderPackageAndAReloadReadsAnother)
{
    const auto package = [&](const char* name, const char* project, const char* tail) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        TZipFile zip(path);
        zip.Add(QStringLiteral("施工电子招标正文\\P1ZB.xml"),
            QStringLiteral(R"(<招标文件数据 文件类型="招标文件"><正文>
                <数据项子目 数据项代码="CZ01010073">P1</数据项子目>
                <数据项子目 数据项代码="CZ01010074">%2</数据项子目>
                <数据项子目 数据项代码="CZ01000087">%1</数据项子目></正文></招标文件数据>)")
                .arg(QString::fromUtf8(project), QString::fromLatin1(tail))
                .toUtf8(),
            true);
        zip.Add(QStringLiteral("施工电子招标正文\\P1ZB.pdf"), "tender pdf", true);
        zip.Commit();
        return path;
    };
    auto child = NewChild(vfkTb, package("first.CZB", "滨江大桥", "X7"));
    EXPECT_TRUE(dialogs.Messages.empty());
    TDmlData& data = *child->DataPane()->Data();
    EXPECT_EQ(data.GetCodeValueStr(QStringLiteral("CT01000003")), QStringLiteral("滨江大桥"));
    // The project number is computed from the two imported parts.
    EXPECT_EQ(data.GetCodeValueStr(QStringLiteral("CT01000004")), QStringLiteral("P1X7"));
    EXPECT_TRUE(child->ValueFile()->HasFileData(QStringLiteral("ZBPdf")));
    // Loaded before the change log: nothing to undo.
    EXPECT_EQ(child->UndoRedo()->TranCount(), 0);

    child->SetOrigDataFile(package("second.CZB", "江北隧道", "Y8"));
    EXPECT_EQ(data.GetCodeValueStr(QStringLiteral("CT01000003")), QStringLiteral("江北隧道"));
    EXPECT_EQ(data.GetCodeValueStr(QStringLiteral("CT01000004")), QStringLiteral("P1Y8"));
    child->SetOrigDataFile({});
    EXPECT_TRUE(child->OrigFileName().isEmpty());
    EXPECT_EQ(data.GetCodeValueStr(QStringLiteral("CT01000003")), QStringLiteral("江北隧道"));
}

TEST_F(ChildWindow, ReopenedDocumentStartsAtTheRecordedItem)
{
    const QString file = dir.filePath(QStringLiteral("p.kjsb"));
    const QString code = QStringLiteral("CZ01000093");
    {
        auto child = NewChild(vfkZb);
        panes::TFraData& pane = *child->DataPane();
        // The item sits in a chapter that starts folded.
        ASSERT_FALSE(pane.LocateCode(code));
        ASSERT_TRUE(pane.InnerLocateRow(pane.Data()->FindPropRow(code)));
        const int steps = child->UndoRedo()->TranCount();
        child->SaveRecentCode();
        EXPECT_EQ(child->UndoRedo()->TranCount(), steps) << "recording the place is no step to undo";
        child->ValueFile()->sd.DatabaseName = file;
        ASSERT_TRUE(child->ValueFile()->sd.Save());
        child->AfterSaveAs();
        EXPECT_EQ(child->windowTitle(), file);
        EXPECT_FALSE(child->Edited());
    }
    auto valueFile = std::make_unique<TDmlValue>();
    valueFile->sd.DatabaseName = file;
    ASSERT_TRUE(valueFile->sd.Open());
    auto child = std::make_unique<TFrmJsbChild>(nullptr, false, std::move(valueFile), &sys);
    EXPECT_FALSE(child->IsNewFile());
    EXPECT_EQ(child->windowTitle(), file);
    EXPECT_EQ(child->DocFileName(), file);
    child->show();
    IdleAll();
    EXPECT_EQ(child->DataPane()->CurrCode(), code);
    EXPECT_FALSE(child->DocEdited());
}

TEST_F(ChildWindow, CreateStepThatRaisesLeavesNothingBehind)
{
    const QString file = dir.filePath(QStringLiteral("ro.kjsb"));
    {
        TDmlValue writer;
        writer.OpenAsNew(vfkZb);
        writer.sd.DatabaseName = file;
        ASSERT_TRUE(writer.sd.Save());
    }
    auto valueFile = std::make_unique<TDmlValue>();
    valueFile->sd.DatabaseName = file;
    valueFile->sd.SetReadOnly(true);
    ASSERT_TRUE(valueFile->sd.Open());
    // Defaults cannot be written into a read-only file: the error reaches the caller.
    EXPECT_THROW(TFrmJsbChild(nullptr, true, std::move(valueFile), &sys), Exception);
    IdleAll();
}

TEST_F(ChildWindow, ComputedItemsFollowTheValuesASourceBrings)
{
    // The application's project number joins its two parts; both come from the prequalification.
    const auto source = [&](const char* name, const char* head, const char* tail) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"(<资格预审文件数据 文件类型="施工电子资格预审文件"><正文>
            <数据项子目 数据项代码="CY01000024">%1</数据项子目>
            <数据项子目 数据项代码="CY01000025">%2</数据项子目></正文></资格预审文件数据>)")
                       .arg(QString::fromUtf8(head), QString::fromUtf8(tail))
                       .toUtf8());
        return path;
    };
    auto child = NewChild(vfkZgYsSq, source("first.XML", "ZJ2026", "-017"));
    EXPECT_TRUE(dialogs.Messages.empty());
    TDmlData& data = *child->DataPane()->Data();
    EXPECT_EQ(data.GetCodeValueStr(QStringLiteral("CS01000001")), QStringLiteral("ZJ2026"));
    EXPECT_EQ(data.GetCodeValueStr(QStringLiteral("CS01000004")), QStringLiteral("ZJ2026-017"));
    EXPECT_EQ(Var(*child, QStringLiteral("CS01000004")), QStringLiteral("ZJ2026-017"));

    child->SetOrigDataFile(source("second.XML", "HB2027", "-002"));
    EXPECT_EQ(data.GetCodeValueStr(QStringLiteral("CS01000004")), QStringLiteral("HB2027-002"));
}

namespace {

// The window shown and active with the program's idle service, run by the real event loop: the
// idle moments and the delayed jobs come as they come to the user.
struct ChildWindowLive : ChildWindow {
    TDMAppIdle idle;
    std::unique_ptr<TFrmJsbChild> child;

    void SetUp() override
    {
        ChildWindow::SetUp();
        sys.Idle = &idle;
        platform::IdleHub::instance().attach();
        child = NewChild(vfkZb);
        child->activateWindow();
        QApplication::setActiveWindow(child.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(child.get()));
    }
    void TearDown() override
    {
        child.reset();
        sys.Idle = nullptr;
    }
    panes::TFraData& Pane() { return *child->DataPane(); }
    grid::TSGrid& Grid() { return *Pane().grdData; }
    // The value cell of an item, in the window's coordinates.
    QPoint ValueCell(const QString& code)
    {
        const QRect cell = Grid().CellRect(3, Pane().GridRowOf(Pane().Data()->FindPropRow(code)));
        return Grid().viewport()->mapTo(child.get(), cell.center());
    }
    void Click(const QString& code)
    {
        QTest::mouseClick(child->windowHandle(), Qt::LeftButton, {}, ValueCell(code));
    }
    void Type(const QString& text)
    {
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, child->windowHandle(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    void Key(Qt::Key key) { QTest::sendKeyEvent(QTest::Click, child->windowHandle(), key, QString(), {}); }
    // The program's event loop for a while: it blocks between events, so the idle moments come
    // (QTest::qWait never blocks and so has none).
    static void RunEventLoop(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QString Value(const QString& code) { return Pane().Data()->GetCodeValueStr(code); }
};

const QString kJoint = QStringLiteral("CZ02000011");   // 联合体要求: shows or hides 联合体协议格式
const QString kQuality = QStringLiteral("CZ02000013"); // 质量要求, the next item shown
const QString kJointForm = QStringLiteral("CZ02000012");

} // namespace

TEST_F(ChildWindowLive, KeysAfterAClickStayWithTheClickedItemWhileTheWindowCatchesUp)
{
    // A long text in an item whose value shows another one, a click on the next item, a pause
    // and more keys: the rows rebuilt for the shown item and the preview brought up to date at
    // the idle moments that follow leave the selection and every key with the clicked item.
    const QString longText
        = QString(QStringLiteral("Joint bidders sign a 协议 naming the lead member, ")).repeated(5);
    ASSERT_TRUE(Pane().InnerLocateRow(Pane().Data()->FindPropRow(kJoint)));
    Click(kJoint);
    Type(longText);
    Click(kQuality);
    Type(QStringLiteral("ab"));
    RunEventLoop(1500);
    EXPECT_EQ(Pane().CurrCode(), kQuality) << "the selection stays on the clicked item";
    EXPECT_GT(Pane().GridRowOf(Pane().Data()->FindPropRow(kJointForm)), 0)
        << "the item the text shows is in the grid";
    Type(QStringLiteral("cd"));
    testsupport::SaveScreenshot(*child, QStringLiteral("child_window/keys_after_rebuild"));
    EXPECT_EQ(Pane().CurrCode(), kQuality);
    Key(Qt::Key_Return);
    Click(kJoint);
    EXPECT_EQ(Value(kJoint), longText);
    EXPECT_EQ(Value(kQuality), QStringLiteral("abcd"));
}

TEST_F(ChildWindowLive, APageTurnMovesThePaneButAPreviewRefreshDoesNot)
{
    ASSERT_TRUE(child->DataPane()->actAutoSyncByDoc->isChecked());
    // A page turn takes the pane to the first item of the page turned to.
    ASSERT_TRUE(Pane().InnerLocateRow(Pane().Data()->FindPropRow(kJoint)));
    QString first;
    while (first.isEmpty() && child->PageDown()) {
        RunEventLoop(100);
        first = child->Preview()->FindFirstVarName();
    }
    ASSERT_FALSE(first.isEmpty()) << "some page shows an item";
    EXPECT_EQ(Pane().CurrCode(), first);
    const int page = child->DocPageNo();
    // An item the document does not show, clicked there: the preview stays on its page. The
    // pages prepared again (as after a table's values were written) are no page the user turned
    // to: the clicked item stays selected and keeps the keys.
    Click(kJoint);
    RunEventLoop(50);
    ASSERT_EQ(Pane().CurrCode(), kJoint);
    ASSERT_EQ(child->DocPageNo(), page);
    child->Preview()->StartRefreshReport(true);
    RunEventLoop(300);
    EXPECT_EQ(Pane().CurrCode(), kJoint);
    Type(QStringLiteral("xy"));
    Key(Qt::Key_Return);
    Click(kQuality);
    EXPECT_EQ(Value(kJoint), QStringLiteral("xy"));
}

namespace {

constexpr char kPdfMissingVar[] = "TENVORA_TEST_WITHOUT_PDF_COMPONENT";

// A package export of a document window: the wizard TFrame, filled by `fill`, exported to `target`.
template <class TFrame, class TFill>
QString ExportPackage(TFrmJsbChild& child, IJsbService* sys, const QString& target, TFill fill)
{
    TFrame frame(nullptr, sys, &child, child.FileHandler().get());
    frame.edtFileName->setText(target);
    fill(frame);
    return frame.DoExport();
}

} // namespace

// Without the PDF component (a broken installation) each of the four package exports of a
// document window stops with the PDF export's own reason after its words (the missing component
// where the document has pages), writes no package and leaves no work folder. The component is loaded once per process: the exports run in a process
// of their own.
TEST_F(ChildWindow, WithoutThePdfComponentEachPackageExportSaysWhy)
{
    shelltest::RunTestInChild(QStringLiteral("ChildWindowWithoutPdf.PackageExports"), kPdfMissingVar,
        QStringLiteral("1"), 300000);
}

using ChildWindowWithoutPdf = ChildWindow;

TEST_F(ChildWindowWithoutPdf, PackageExports)
{
    if (qEnvironmentVariableIsEmpty(kPdfMissingVar))
        GTEST_SKIP() << "run in its own process by ChildWindow.WithoutThePdfComponentEachPackageExportSaysWhy";
    const QString module = dir.filePath(QStringLiteral("modules/tenvora-pdf.so"));
    SetPdfComponentFile(module);
    QTemporaryDir inputs;
    const QString bill = inputs.filePath(QStringLiteral("bill.ZBQD"));
    const QString ceiling = inputs.filePath(QStringLiteral("ceiling.pdf"));
    for (const auto& [file, bytes] : {std::pair {bill, "<bill/>"}, std::pair {ceiling, "%PDF-1.4"}}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    // Each kind's wizard filled as far as the PDF body file.
    using TExport = std::function<QString(TFrmJsbChild&, const QString&)>;
    const std::pair<TValueFileKind, TExport> cases[] = {
        {vfkZb,
            [&](TFrmJsbChild& child, const QString& target) {
                return ExportPackage<TFraExportZbFile>(child, &sys, target, [&](TFraExportZbFile& frame) {
                    frame.edtZbQdFileName->setText(bill);
                    frame.edtZbZgXjPDFFileName->setText(ceiling);
                });
            }},
        {vfkTb,
            [&](TFrmJsbChild& child, const QString& target) {
                return ExportPackage<TFraExportTbFile>(
                    child, &sys, target, [&](TFraExportTbFile& frame) { frame.edtTbQdFileName->setText(bill); });
            }},
        {vfkZgYs,
            [&](TFrmJsbChild& child, const QString& target) {
                return ExportPackage<TFraExportZgYsFile>(child, &sys, target, [](TFraExportZgYsFile&) {});
            }},
        {vfkZgYsSq,
            [&](TFrmJsbChild& child, const QString& target) {
                return ExportPackage<TFraExportZgYsSqFile>(child, &sys, target, [](TFraExportZgYsSqFile&) {});
            }},
    };
    int withPages = 0;
    for (const auto& [kind, run] : cases) {
        SCOPED_TRACE(int(kind));
        auto child = NewChild(kind);
        withPages += child->DocPageCount() > 0;
        // A new document without a source may have no page yet: then that is the reason.
        const QString expected = QStringLiteral("导出PDF文件失败\n")
            + (child->DocPageCount() > 0 ? QStringLiteral("无法加载PDF组件：%1。").arg(module)
                                         : QStringLiteral("没有可导出的页面"));
        // The project code the packages are named by.
        QString error;
        ASSERT_TRUE(ImportDataXmlStream(child->FileHandler()->Data(), child->FileHandler()->ValueFile(),
            QStringLiteral("<a><正文><数据项子目 数据项代码=\"%1\">P1</数据项子目>"
                           "<数据项子目 数据项代码=\"%2\">X7</数据项子目></正文></a>")
                .arg(QString::fromUtf16(ProjectCodeHeadCodes[kind]), QString::fromUtf16(ProjectCodeTailCodes[kind]))
                .toUtf8(),
            {}, error))
            << error.toStdString();
        child->FileHandler()->BuildCodeRowsBinds();
        dialogs.Messages.clear();
        const QString target = dir.filePath(QStringLiteral("package%1").arg(int(kind)));
        EXPECT_EQ(run(*child, target), QString());
        ASSERT_EQ(dialogs.Messages.size(), 1u);
        EXPECT_EQ(dialogs.Messages[0].Text, expected);
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("package*")}), QStringList());
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("systmp/科途技术标"))));
    }
    EXPECT_GT(withPages, 0) << "no export met the missing component";
}
