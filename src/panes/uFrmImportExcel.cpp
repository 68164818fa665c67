// The spreadsheet import dialog. A load or an import runs with the window's events still flowing, so
// closing the window then only asks the work to stop; the window closes once it has stopped.
#include "uFrmImportExcel.h"

#include "uCommaText.h"
#include "uDialogUtils.h"
#include "uFrmExecuter.h"
#include "uHourglass.h"
#include "uIdleHub.h"
#include "uSheetReader.h"

#include <QClipboard>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace panes {

namespace {

// Loads spreadsheet rows into a preview grid and passes them to a row importer supplied by the
// caller. Execute builds the frame, SetParams connects grid and importer, and Init attaches to the
// window once there is one. From then on user events drive the work: a chosen, typed or dropped
// file ends in LoadExcelFile and then LoadSheet, clipboard text goes through LoadFromClipboard,
// and the import button runs ImportData. Loads and imports refuse to start while Working() holds,
// and each ends in FinishWork, which carries out a close requested in the meantime.
const QString kNoClipboardData
    = QStringLiteral("剪贴板中无可用数据(提示: 打开Excel文件, 选中行, 然后复制到剪贴板)");

// An empty name and a directory both count as no file.
bool IsExistingFile(const QString& AName)
{
    return !AName.isEmpty() && QFileInfo(AName).isFile();
}

} // namespace

// Commands started by Qt signals and the idle pass go through here, because an exception must not
// escape into Qt's event loop. A command may therefore clean up and rethrow, and the user still
// sees the message.
template <class F> void TfrmImportExcel::Guarded(F&& command)
{
    try {
        command();
    } catch (const std::exception& e) {
        ui::Dialog::Show(QString::fromUtf8(e.what()), ui::MB_OK | ui::MB_ICONERROR);
    }
}

TfrmImportExcel::TfrmImportExcel(QWidget* AOwner, ui::IProgress* AProgress, ISysOption* AOption,
    IPathService* APath, const QStringList& AExcelApps)
    : QWidget(AOwner)
    , FProgress(AProgress)
    , FOption(AOption)
    , FPath(APath)
    , FExcelApps(AExcelApps)
{
    BuildControls();
    // Typing only sets a flag, and this idle pass does the loading. The guarded pointer turns a
    // call after the frame's destruction into a no-op.
    FIdleId = platform::IdleHub::instance().add([self = QPointer<TfrmImportExcel>(this)] {
        if (self)
            self->Guarded([&] { self->CheckPendingFile(); });
        return false;
    });
}

TfrmImportExcel::~TfrmImportExcel()
{
    platform::IdleHub::instance().remove(FIdleId);
    if (FHost)
        FHost->removeEventFilter(this);
    // The importer works on the grid frame's parts, and that child widget is destroyed only after
    // this body has run. Its settings are saved and its reference dropped while those parts still
    // exist.
    if (FRowImporter)
        FRowImporter->SaveCfg();
    FRowImporter = nullptr;
    CloseExcelApp();
}

void TfrmImportExcel::BuildControls()
{
    resize(760, 480);
    Panel3 = new QWidget(this);
    Panel3->setFixedHeight(41);
    auto* top = new QHBoxLayout(Panel3);
    top->setContentsMargins(8, 8, 8, 8);
    lblFileName = new QLabel(QStringLiteral("Excel文件："), Panel3);
    cmbFileName = new QComboBox(Panel3);
    cmbFileName->setEditable(true);
    // Keeps Enter from adding the typed text to the list by itself; PutFirstInHistory alone
    // decides what enters the history.
    cmbFileName->setInsertPolicy(QComboBox::NoInsert);
    cmbFileName->lineEdit()->setPlaceholderText(QStringLiteral("请选择Excel文件，或拖拽Excel文件到这里"));
    btnSelectData = new QToolButton(Panel3);
    btnSelectData->setText(QStringLiteral("..."));
    btnSelectData->setFixedWidth(28);
    cmbPages = new QComboBox(Panel3);
    cmbPages->setFixedWidth(185);
    cmbPages->hide();
    top->addWidget(lblFileName);
    top->addWidget(cmbFileName, 1);
    top->addWidget(btnSelectData);
    top->addWidget(cmbPages);

    pmSelectData = new QMenu(this);
    actLoadFromExcel = pmSelectData->addAction(QStringLiteral("从Excel文件载入数据"));
    actLoadFromClipbrd = pmSelectData->addAction(QStringLiteral("从剪贴板载入数据"));
    connect(btnSelectData, &QToolButton::clicked, this,
        [this] { pmSelectData->popup(btnSelectData->mapToGlobal(QPoint(0, btnSelectData->height()))); });
    connect(actLoadFromExcel, &QAction::triggered, this, [this] { Guarded([this] { SelectExcelFile(); }); });
    connect(
        actLoadFromClipbrd, &QAction::triggered, this, [this] { Guarded([this] { LoadFromClipboard(); }); });
    // Both signals fire for user actions only. Setting the text or index from code does not raise
    // them, so a name placed there by a load does not request another load.
    connect(cmbFileName->lineEdit(), &QLineEdit::textEdited, this, [this] { FileNameChanged(); });
    connect(cmbFileName, &QComboBox::activated, this, [this] { FileNameChanged(); });
    connect(cmbFileName->lineEdit(), &QLineEdit::returnPressed, this,
        [this] { Guarded([this] { FileNameEntered(); }); });
    // This signal also fires when code clears or fills the list, so FPageIniting must be set
    // around such changes or each of them would start a sheet load.
    connect(cmbPages, &QComboBox::currentIndexChanged, this, [this] {
        if (!FPageIniting)
            Guarded([this] { LoadSelectedSheet(); });
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel3);
}

// Returns true once the import command has been run, even if a check stopped it or it failed; the
// result says nothing about the number of rows. The frame has no parent and belongs to the local
// pointer, so it lives until the window call has returned.
bool TfrmImportExcel::Execute(QWidget* AOwner, TExcelRowImporterCreateFunc AImporterCreateFunc,
    TDestRowLocateFunc ADestRowLocateFunc, TImportBeginFunc AImportBeginFunc, TImportEndFunc AImportEndFunc,
    const QString& ATitle, const QString& ADataKind, ISysOption* AOption, IPathService* APath,
    const QStringList& AExcelApps)
{
    auto frame = std::make_unique<TfrmImportExcel>(nullptr, nullptr, AOption, APath, AExcelApps);
    frame->FDataKind = ADataKind;
    frame->SetParams(std::move(AImporterCreateFunc), std::move(ADestRowLocateFunc),
        std::move(AImportBeginFunc), std::move(AImportEndFunc));
    bool executed = false;
    auto run = [&executed](TfrmImportExcel* f, const QString& action, bool& result) {
        executed = true;
        // Set before the guarded call so that an exception leaves the result false. It becomes
        // true only when the importer reports a further step.
        result = false;
        f->Guarded([&] {
            f->ImportData(action);
            result = f->FRowImporter && f->FRowImporter->HasNextStep();
        });
    };
    auto init = [](TfrmImportExcel* f) { f->Init(); };
    // SetParams has filled the captions by now. With none or one there is a single import button
    // and the action text is empty; from two on, each caption becomes a choice and is passed to
    // ImportData as the action.
    if (frame->FImportTypeCaptions.size() < 2) {
        ui::TFrmExecuter::Execute<TfrmImportExcel>(
            AOwner, ATitle, QStringLiteral("导入"), frame.get(),
            [](TfrmImportExcel* f, bool& enabled) { enabled = f->HasSelected(); },
            [run](TfrmImportExcel* f, QString&, bool& result) { run(f, QString(), result); }, true, nullptr,
            init);
    } else {
        ui::TFrmExecuter::ExecuteMulti<TfrmImportExcel>(
            AOwner, ATitle, QStringLiteral("导入"), frame.get(), frame->FImportTypeCaptions,
            [](TfrmImportExcel* f, const QString&, bool& enabled) { enabled = f->HasSelected(); },
            [run](TfrmImportExcel* f, const QString& caption, QString&, bool& result) {
                run(f, caption, result);
            },
            true, init);
    }
    return executed;
}

void TfrmImportExcel::SetParams(TExcelRowImporterCreateFunc AImporterCreateFunc,
    TDestRowLocateFunc ADestRowLocateFunc, TImportBeginFunc AImportBeginFunc, TImportEndFunc AImportEndFunc)
{
    FDestRowLocateFunc = std::move(ADestRowLocateFunc);
    FImportBeginFunc = std::move(AImportBeginFunc);
    FImportEndFunc = std::move(AImportEndFunc);
    // The order is fixed: the factory needs the grid frame's data owner, grid and spreadsheet
    // data, and the frame's Init in turn needs the finished importer. Without a factory the
    // importer stays null, and ImportData then does nothing.
    FFraGrid = new TFraGridImportExcel(this, FOption, FPath, FExcelApps, false);
    layout()->addWidget(FFraGrid);
    if (AImporterCreateFunc)
        FRowImporter = AImporterCreateFunc(FFraGrid->DataOwner(), FFraGrid->grdExcel, FFraGrid->ExcelData());
    if (FRowImporter)
        FRowImporter->FillImportTypes(FImportTypeCaptions);
    FFraGrid->Init(FDataKind, FRowImporter, FDestRowLocateFunc);
    FFraGrid->SetProgress(FProgress);
    if (FRowImporter) {
        const QString history = FRowImporter->GetLastFileNames();
        if (!history.isEmpty())
            cmbFileName->addItems(DelimitedItems(history, u';', true));
        // Adding items to an empty combo box selects the first one. The selection is removed so
        // that an old file does not look as if it were loaded.
        cmbFileName->setCurrentIndex(-1);
        FRowImporter->LoadCfg();
    }
}

// Needs the frame to sit in its window already, since both the progress display and the window to
// watch are found from there. Repeated calls do not install the filter twice on the same window.
void TfrmImportExcel::Init()
{
    if (!FProgress) {
        FProgress = ui::FindProgress(this);
        FFraGrid->SetProgress(FProgress);
    }
    if (QWidget* host = window(); host != this && host != FHost) {
        FHost = host;
        FHost->installEventFilter(this);
    }
}

bool TfrmImportExcel::HasSelected()
{
    return FFraGrid && FFraGrid->HasSelected();
}

bool TfrmImportExcel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FHost && event->type() == QEvent::Close && Working()) {
        // The work runs inside this window's event loop: it is asked to stop, and the window
        // closes when it has.
        FCloseRequested = true;
        FFraGrid->Rows().FNeedCancel = true;
        // Ignoring the event keeps the window open, and returning true keeps the window from
        // handling it itself.
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Must run after the busy flags are cleared, or the repeated close would be held back again. The
// zero timer delays the close until the present call chain has returned to the event loop, so the
// window is not closed under code that is still running in it.
void TfrmImportExcel::FinishWork()
{
    if (!FCloseRequested || !FHost)
        return;
    FCloseRequested = false;
    QTimer::singleShot(0, FHost, [host = QPointer<QWidget>(FHost)] {
        if (host)
            host->close();
    });
}

// Sets the same stop flag as closing the window does, but without the close request, so the window
// stays open afterwards.
void TfrmImportExcel::QueryCancel(QString&, bool&)
{
    if (FFraGrid)
        FFraGrid->Rows().FNeedCancel = true;
}

// ---- files

void TfrmImportExcel::SetFileLabel(bool AExists, const QString& AHint)
{
    QPalette palette = lblFileName->palette();
    palette.setColor(QPalette::WindowText, AExists ? Qt::black : Qt::red);
    lblFileName->setPalette(palette);
    lblFileName->setToolTip(AHint);
}

QStringList TfrmImportExcel::HistoryItems() const
{
    QStringList items;
    for (int i = 0; i < cmbFileName->count(); ++i)
        items << cmbFileName->itemText(i);
    return items;
}

// Moves the name to the top without leaving a duplicate: a, b, c becomes c, a, b when c is loaded.
// The flag only marks the history as changed; CheckPendingFile stores it at the next idle moment.
void TfrmImportExcel::PutFirstInHistory(const QString& AFileName)
{
    if (cmbFileName->itemText(0) != AFileName) {
        const int old = cmbFileName->findText(AFileName);
        if (old >= 0)
            cmbFileName->removeItem(old);
        cmbFileName->insertItem(0, AFileName);
        FFileNameChanged = true;
    }
    cmbFileName->setCurrentIndex(0);
}

void TfrmImportExcel::SelectExcelFile()
{
    QString name;
    if (!ui::Dialog::OpenFile(QStringLiteral("选择Excel文件"),
            QStringLiteral("Excel 工作簿(*.xls, *.xlsx)|*.xlsx;*.xls"), name, QString(), QString()))
        return;
    if (!IsExistingFile(name)) {
        ui::Dialog::Show(QStringLiteral("所选择的文件不存在，请重新选择"));
        return;
    }
    if (name.compare(FOpendFileName, Qt::CaseInsensitive) == 0)
        return;
    SetFileLabel(true, QString());
    cmbFileName->setEditText(name);
    LoadExcelFile(name);
}

// Runs on each keystroke, so it only checks and marks. The flag describes the latest text: if the
// name stops matching a file before the idle pass, nothing is loaded. An empty box is not shown as
// an error.
void TfrmImportExcel::FileNameChanged()
{
    const QString name = cmbFileName->currentText().trimmed();
    FNeedLoadFileName = IsExistingFile(name);
    if (FNeedLoadFileName || name.isEmpty())
        SetFileLabel(true, QString());
    else
        SetFileLabel(false, QStringLiteral("该文件不存在"));
}

void TfrmImportExcel::FileNameEntered()
{
    const QString name = cmbFileName->currentText().trimmed();
    if (IsExistingFile(name)) {
        // Enter loads at once, so the pending mark is removed to keep the idle pass from loading
        // the same file again.
        FNeedLoadFileName = false;
        LoadExcelFile(name);
    } else if (!name.isEmpty()) {
        ui::Dialog::Show(QStringLiteral("文件不存在"));
    }
}

// Each flag is cleared before its work starts. Events keep flowing during a load, so another idle
// pass could otherwise find the flag still set; a load that fails is also not repeated at every
// idle moment.
void TfrmImportExcel::CheckPendingFile()
{
    if (FFileNameChanged && FRowImporter) {
        FFileNameChanged = false;
        FRowImporter->SetLastFileNames(DelimitedText(HistoryItems(), u';'));
    }
    if (FNeedLoadFileName) {
        FNeedLoadFileName = false;
        const QString name = cmbFileName->currentText().trimmed();
        // Checked again because the file or the text may have changed since the keystroke that set
        // the flag.
        if (IsExistingFile(name))
            LoadExcelFile(name);
    }
}

bool TfrmImportExcel::HandleFiles(const QStringList& AFiles)
{
    return ui::HandleFileOf(AFiles,
               [this](const QString& file) {
                   // A failed load has already been shown to the user, so the file still counts as
                   // handled.
                   Guarded([&] { LoadExcelFile(file); });
                   return true;
               },
               {QStringLiteral("xls"), QStringLiteral("xlsx")})
        >= 0;
}

// Does nothing when no application is held, so it can be called before each load and again on
// destruction.
void TfrmImportExcel::CloseExcelApp()
{
    if (!FExcelApp)
        return;
    FExcelApp->Close();
    FExcelApp->Quit();
    FExcelApp.reset();
}

void TfrmImportExcel::LoadExcelFile(const QString& AFileName)
{
    if (Working())
        return;
    {
        platform::gui::THourglass hourglass;
        CloseExcelApp();
        // Clearing the page list changes its index, which would otherwise ask for a sheet of the
        // workbook that has just been closed.
        FPageIniting = true;
        cmbPages->clear();
        FPageIniting = false;
    }
    try {
        FExcelApp = FExcelApps.isEmpty() ? sheet::CreateExcelApplication(true)
                                         : sheet::CreateOleObjectOfAny(FExcelApps);
    } catch (const std::exception&) {
        ui::Dialog::Show(QStringLiteral("系统没有安装Excel"));
        return;
    }
    if (!FExcelApp)
        return;
    btnSelectData->setEnabled(false);
    if (!IsExistingFile(AFileName)) {
        ui::Dialog::Show(QStringLiteral("Excel文件[%1]不存在").arg(AFileName));
        btnSelectData->setEnabled(true);
        return;
    }
    FIsDataLoading = true;
    try {
        // A SheetReadError from the normal opening leads to a second try with OpenExtract. Any
        // other error, or a failure of that second try, reaches the outer handler, which restores
        // the controls, releases the application and passes the error on.
        try {
            FExcelApp->Open(AFileName);
        } catch (const sheet::SheetReadError&) {
            FExcelApp->OpenExtract(AFileName);
        }
    } catch (...) {
        FIsDataLoading = false;
        btnSelectData->setEnabled(true);
        CloseExcelApp();
        FinishWork();
        throw;
    }
    FIsDataLoading = false;
    btnSelectData->setEnabled(true);
    FOpendFileName = AFileName;
    sheet::ISheetBook& book = FExcelApp->Book();
    const QStringList names = book.SheetNames();
    // The importer's best match is used when there are several sheets, then the workbook's active
    // sheet, then the first one. With three sheets, a match that is not in the list gives -1 and
    // falls back to the active sheet; an active index of 5 would be out of range and becomes 0.
    int sheet = -1;
    if (names.size() > 1 && FRowImporter)
        sheet = int(names.indexOf(FRowImporter->FindMatchestSheetName(names)));
    if (sheet < 0)
        sheet = book.ActiveSheet();
    if (sheet < 0 || sheet >= names.size())
        sheet = 0;
    // The selection is made silently because the sheet is loaded explicitly below; without the
    // flag it would be loaded twice.
    FPageIniting = true;
    cmbPages->addItems(names);
    cmbPages->setCurrentIndex(sheet);
    cmbPages->show();
    FPageIniting = false;
    FFraGrid->Rows().FNeedQueryLevels = true;
    // Recorded before the sheet is read, so a workbook that opens stays in the history even when
    // reading its sheet fails.
    PutFirstInHistory(AFileName);
    LoadSheet(sheet);
}

void TfrmImportExcel::LoadSelectedSheet()
{
    const int sheet = cmbPages->currentIndex();
    // After a clipboard load there is no workbook behind the list, and during a running load the
    // book is in use; both cases are ignored.
    if (sheet >= 0 && FExcelApp && FExcelApp->HasWorkbook() && !Working())
        LoadSheet(sheet);
}

void TfrmImportExcel::LoadSheet(int ASheet)
{
    // The inputs are locked because the window goes on handling events while the sheet is read.
    // The restore step runs on success and on failure alike and ends with FinishWork, after the
    // loading flag is off.
    cmbFileName->setEnabled(false);
    cmbPages->setEnabled(false);
    btnSelectData->setEnabled(false);
    FIsDataLoading = true;
    auto restore = [this] {
        FIsDataLoading = false;
        cmbFileName->setEnabled(true);
        cmbPages->setEnabled(true);
        btnSelectData->setEnabled(true);
        FinishWork();
    };
    try {
        FFraGrid->LoadDataFromSheet(FExcelApp->Book(), ASheet);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TfrmImportExcel::LoadFromClipboard()
{
    if (Working())
        return;
    const QString text = QGuiApplication::clipboard()->text();
    // Spreadsheets copy cells separated by tabs, so text without a tab is refused. This includes a
    // single copied cell.
    if (!text.contains(u'\t')) {
        ui::Dialog::Show(kNoClipboardData);
        return;
    }
    // The rows now come from the clipboard, so the workbook is released and the sheet list and
    // file name, which would describe another source, are emptied.
    CloseExcelApp();
    FPageIniting = true;
    cmbPages->clear();
    cmbPages->hide();
    FPageIniting = false;
    cmbFileName->setEditText(QString());
    SetFileLabel(true, QString());
    btnSelectData->setEnabled(false);
    FIsDataLoading = true;
    // A copied block normally ends with a line break, which leaves one empty piece after
    // splitting. "A\tB\r\n1\t2\r\n" gives three pieces, and dropping the last leaves the two real
    // rows. Empty lines further up are kept.
    QStringList lines = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Records that BeginProgress has returned, so the cleanup does not end a progress display that
    // was never started.
    bool progressing = false;
    auto restore = [&] {
        if (progressing)
            FProgress->EndProgress();
        btnSelectData->setEnabled(true);
        FIsDataLoading = false;
        FinishWork();
    };
    try {
        platform::gui::THourglass hourglass;
        if (FProgress) {
            FProgress->BeginProgress(QStringLiteral("读取剪切板数据"), nullptr, false);
            progressing = true;
        }
        FFraGrid->LoadDataFromLines(lines);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// ---- import

void TfrmImportExcel::ImportData(const QString& AAction)
{
    if (Working() || !FRowImporter)
        return;
    // Both the check and the importer's veto come before the begin callback. A refused import
    // therefore does not open the caller's undo step.
    const QString message = FRowImporter->CheckData(AAction);
    if (!message.isEmpty()) {
        ui::Dialog::Show(message);
        return;
    }
    bool canImport = true;
    FRowImporter->BeforeImport(AAction, canImport);
    if (!canImport)
        return;
    int handled = 0;
    int imported = 0;
    bool progressing = false;
    {
        // The inner block ends the waiting cursor before the closing message appears.
        platform::gui::THourglass hourglass;
        FIsImporting = true;
        // A stop request from an earlier load or import leaves this flag set, and it would end the
        // new import at once.
        FFraGrid->Rows().FNeedCancel = false;
        // Runs after success and after an error, so the end callback is called even if the begin
        // callback itself threw. FinishWork comes last, when the importing flag is already off and
        // a postponed close can go through.
        auto finish = [&] {
            if (progressing)
                FProgress->EndProgress();
            FIsImporting = false;
            if (FImportEndFunc)
                FImportEndFunc();
            FinishWork();
        };
        try {
            if (FImportBeginFunc)
                FImportBeginFunc();
            if (FProgress) {
                FProgress->BeginProgress(QStringLiteral("导入数据"), nullptr, false);
                progressing = true;
            }
            FFraGrid->ImportData(AAction, handled, imported);
        } catch (...) {
            finish();
            throw;
        }
        finish();
    }
    FLastImportedCount = imported;
    // With a further step to come the message is held back. The count covers only this run of the
    // command, not the steps before it.
    if (!FRowImporter->HasNextStep())
        ui::Dialog::Show(QStringLiteral("本次导入了%1条数据").arg(imported));
}

} // namespace panes
