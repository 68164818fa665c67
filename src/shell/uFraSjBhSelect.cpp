// The design-number lookup window over its in-memory result dataset.
#include "uFraSjBhSelect.h"

#include "uDiagnostics.h"
#include "uDmlSchema.h"
#include "uFileData.h"
#include "uFrmExecuter.h"
#include "uFrmHttpGet.h"
#include "uRegistry.h"
#include "uSFDataSet_Field.h"
#include "uSFDataSet_Row.h"
#include "uSGrid.h"
#include "uSGridHelper.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using TSjBhClassDecl = dml_schema::TClassDecl<TfraSjBhSelect>;
using TSjBhFieldDecl = dml_schema::TFieldDecl<TfraSjBhSelect>;

// As long as the overview item they are written into holds: a longer text could not be kept.
constexpr uint32_t kSjBhTextLen = 128;

// The member pointers name the variables that receive the declared classes, and the field table
// below refers to these classes by the same names, so a renamed class has to change in both
// tables.
const TSjBhClassDecl kSjBhClasses[] = {
    {"Root", u"根节点", &TfraSjBhSelect::SD_Root},
    {"Item", u"行数据", &TfraSjBhSelect::SD_Item},
};

// Only the first three fields have a grid column; `id` is carried unseen so that RowValues can
// return it with the chosen row. The text length here is also the length LoadRows cuts to.
const TSjBhFieldDecl kSjBhFields[] = {
    {"Item", "XmBh", u"项目编号", sftShortString, kSjBhTextLen, nullptr, &TfraSjBhSelect::SD_Item_XmBh},
    {"Item", "XmMc", u"项目名称", sftShortString, kSjBhTextLen, nullptr, &TfraSjBhSelect::SD_Item_XmMc},
    {"Item", "SjBh", u"设计编号", sftShortString, kSjBhTextLen, nullptr, &TfraSjBhSelect::SD_Item_SjBh},
    {"Item", "id", u"id", sftInteger, 0, nullptr, &TfraSjBhSelect::SD_Item_id},
};

constexpr int kSjBhFirstColWidth = 20;
// 16 shifted left by 20 is 16,777,216 bytes. The cast comes before the shift so that it is done in
// 64 bits, and HttpTransfer uses the value as a ceiling only.
constexpr int64_t kSjBhMaxReplyBytes = int64_t(16) << 20;

// The button takes its text, enabled state and click from the action, so UpdateActions and
// RunQuery need to switch only the actions.
QToolButton* actionButton(QAction* action, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMinimumWidth(64);
    return button;
}

} // namespace

TfraSjBhSelect::TfraSjBhSelect(
    TSjBhSettings settings, TSjBhTransfer transfer, TSjBhClock clock, QWidget* parent)
    : QWidget(parent)
    , SD(QStringLiteral("SjBh"))
    , FQuery(std::make_unique<TSjBhQuery>(std::move(settings), std::move(transfer), std::move(clock)))
{
    setObjectName(QStringLiteral("fraSjBhSelect"));
    actFilter = new QAction(QStringLiteral("查询"), this);
    actNextPage = new QAction(QStringLiteral("后一页"), this);
    actPrePage = new QAction(QStringLiteral("前一页"), this);
    // The three actions go through Guarded because an exception must not leave a slot into Qt's
    // event loop.
    connect(actFilter, &QAction::triggered, this, [this] { Guarded([this] { DoFilter(); }); });
    connect(actNextPage, &QAction::triggered, this, [this] { Guarded([this] { DoNextPage(); }); });
    connect(actPrePage, &QAction::triggered, this, [this] { Guarded([this] { DoPrePage(); }); });

    gbFilter = new QGroupBox(this);
    lblColumn = new QLabel(QStringLiteral("查询列"), gbFilter);
    cbColumn = new QComboBox(gbFilter);
    // The position in this list is what RunQuery casts to TSjBhColumn, so the order has to follow
    // that enumeration.
    cbColumn->addItems({QStringLiteral("项目编号"), QStringLiteral("项目名称"), QStringLiteral("设计编号")});
    cbColumn->setCurrentIndex(0);
    lblValue = new QLabel(QStringLiteral("参考值"), gbFilter);
    edtValue = new QLineEdit(gbFilter);
    edtValue->installEventFilter(this);
    btnFilter = actionButton(actFilter, gbFilter);
    auto* filterLayout = new QHBoxLayout(gbFilter);
    filterLayout->addWidget(lblColumn);
    filterLayout->addWidget(cbColumn);
    filterLayout->addSpacing(12);
    filterLayout->addWidget(lblValue);
    filterLayout->addWidget(edtValue, 1);
    filterLayout->addWidget(btnFilter);

    pnlTitle = new QWidget(this);
    lblTitle = new QLabel(QStringLiteral("结果列表："), pnlTitle);
    btnPrePage = actionButton(actPrePage, pnlTitle);
    btnNextPage = actionButton(actNextPage, pnlTitle);
    auto* titleLayout = new QHBoxLayout(pnlTitle);
    titleLayout->setContentsMargins(2, 2, 2, 2);
    titleLayout->addWidget(lblTitle);
    titleLayout->addStretch();
    titleLayout->addWidget(btnPrePage);
    titleLayout->addWidget(btnNextPage);

    grdData = new grid::TSGrid(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(gbFilter);
    layout->addWidget(pnlTitle);
    layout->addWidget(grdData, 1);
    resize(640, 420);

    // The order matters: BuildColumns binds the grid to the open dataset and needs the root row
    // that DeclareDataSet creates.
    DeclareDataSet();
    BuildColumns();
    UpdateActions();
}

// Members are destroyed after this body but before QWidget deletes its children, so a grid left to
// its parent would outlive `SD` and still point to it.
TfraSjBhSelect::~TfraSjBhSelect()
{
    // The grid holds the dataset: it goes first.
    delete grdData;
}

void TfraSjBhSelect::DeclareDataSet()
{
    SD.Options.Include(sfoMemory);
    SD.Options.Include(sfoUnExistsCreate);
    dml_schema::Declare<TfraSjBhSelect>(SD, *this, kSjBhClasses, kSjBhFields);
    SD.Open();
    // The root is the parent of the result rows. LoadRows empties it but keeps it, so this pointer
    // serves for the whole life of the window.
    FRoot = SD.CreateRoot(SD_Root);
}

void TfraSjBhSelect::BuildColumns()
{
    grdData->SetDataSet(&SD);
    std::vector<TGridColDef> columns(3);
    const struct {
        const char16_t* caption;
        const char* field;
        int width;
    } table[]
        = {{u"项目编号", "Item.XmBh", 140}, {u"项目名称", "Item.XmMc", 320}, {u"设计编号", "Item.SjBh", 100}};
    // The loop is bounded by `columns`, not by `table`: a fourth table row needs the vector size
    // raised too, and a larger vector alone would read past the table.
    for (size_t i = 0; i < columns.size(); ++i) {
        columns[i].Caption = QString::fromUtf16(table[i].caption);
        columns[i].Fields = QString::fromLatin1(table[i].field);
        columns[i].Width = table[i].width;
    }
    grid::TSGridUtils::BindColDefs(grdData, columns, kSjBhFirstColWidth);
    grdData->SetFixedCols(1);
    grdData->SetOptions(grdData->Options() | grid::goRowSelect);
    grdData->SetLevelParent(FRoot);
}

bool TfraSjBhSelect::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in the value box queries, rather than pressing the dialog's "确定".
    if (watched == edtValue && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // While a query runs the action is disabled and Enter does nothing, but the key is
            // still consumed below so that it cannot reach the dialog's default button.
            if (actFilter->isEnabled())
                actFilter->trigger();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Serves the actions only. Code that calls DoFilter, DoNextPage or DoPrePage directly, as Execute
// does, receives the exception itself.
void TfraSjBhSelect::Guarded(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        platform::reportError(QString::fromUtf8(e.what()));
    }
}

void TfraSjBhSelect::UpdateActions()
{
    const bool busy = FQuery->Busy();
    actFilter->setEnabled(!busy);
    actNextPage->setEnabled(FQuery->CanNextPage());
    actPrePage->setEnabled(FQuery->CanPrePage());
}

// Common path of the three queries: `step` is the TSjBhQuery method to run, called after the
// filter has been handed over. When it answers false, the rows on show and their selection stay as
// they were.
bool TfraSjBhSelect::RunQuery(bool (TSjBhQuery::*step)())
{
    // A combo box without a selection reports -1, which the clamp turns into 0, the first column.
    FQuery->SetFilter(static_cast<TSjBhColumn>(std::clamp(cbColumn->currentIndex(), 0, 2)), edtValue->text());
    bool ran = false;
    try {
        // The transfer of HttpTransfer processes events while it waits, so clicks and Enter still
        // arrive during the call. Disabling the actions first keeps a second query from starting
        // inside this one.
        actFilter->setEnabled(false);
        actNextPage->setEnabled(false);
        actPrePage->setEnabled(false);
        ran = ((*FQuery).*step)();
    } catch (...) {
        // A failed query must not leave the buttons disabled; the error then goes on to the
        // caller.
        UpdateActions();
        throw;
    }
    if (ran)
        LoadRows();
    UpdateActions();
    return ran;
}

void TfraSjBhSelect::DoFilter()
{
    RunQuery(&TSjBhQuery::Filter);
}

void TfraSjBhSelect::DoNextPage()
{
    RunQuery(&TSjBhQuery::NextPage);
}

void TfraSjBhSelect::DoPrePage()
{
    RunQuery(&TSjBhQuery::PrePage);
}

void TfraSjBhSelect::LoadRows()
{
    // The grid lets go of the rows while they are replaced, and shows the new page at once.
    grdData->SetDataSet(nullptr);
    // Frees the old rows, so a TSFRowItem obtained from SelectedItem must not be kept across a
    // query.
    FRoot->ClearItems();
    for (const TSjBhRow& values : FQuery->Rows()) {
        TSFRowItem* item = FRoot->Add(SD_Item);
        SD.Edit(item);
        // A reply text longer than the field is cut rather than refused: of 200 characters the
        // first 128 are kept.
        item->SetPropAsString(SD_Item_XmBh, values.XmBh.left(int(kSjBhTextLen)));
        item->SetPropAsString(SD_Item_XmMc, values.XmMc.left(int(kSjBhTextLen)));
        item->SetPropAsString(SD_Item_SjBh, values.SjBh.left(int(kSjBhTextLen)));
        item->SetPropAsInteger(SD_Item_id, values.Id);
        SD.Post();
    }
    grdData->SetDataSet(&SD);
    // The grid was detached above, so the parent whose children it lists is given again, as in
    // BuildColumns.
    grdData->SetLevelParent(FRoot);
    if (FRoot->Count() > 0)
        grdData->GoToCell(1, 1, true, true);
}

TSFRowItem* TfraSjBhSelect::SelectedItem() const
{
    IBasicRow* row = grdData->SelectedIntf();
    auto* item = row ? dynamic_cast<TSFRowItem*>(row->GetObject()) : nullptr;
    // Null covers three cases: nothing selected, a row object that is not a TSFRowItem, and a row
    // of another class, such as the root.
    return item && item->SFClassDef() == SD_Item ? item : nullptr;
}

TSjBhRow TfraSjBhSelect::RowValues(TSFRowItem* item) const
{
    TSjBhRow row;
    // A null item yields a default-constructed row rather than an error.
    if (!item)
        return row;
    row.Id = item->GetPropAsInteger(SD_Item_id);
    row.XmBh = item->GetPropAsString(SD_Item_XmBh);
    row.XmMc = item->GetPropAsString(SD_Item_XmMc);
    row.SjBh = item->GetPropAsString(SD_Item_SjBh);
    return row;
}

bool TfraSjBhSelect::WriteBack()
{
    // While a query runs the rows on show are about to go: nothing is chosen from them.
    TSFRowItem* item = FQuery->Busy() ? nullptr : SelectedItem();
    // `FData` and `FGcXx` are set only by Execute, so a window constructed directly can query but
    // writes nothing back.
    if (!item || !FData || !FGcXx)
        return false;
    WriteSjBhBack(*FData, FGcXx, RowValues(item));
    return true;
}

void TfraSjBhSelect::Execute(TdmlFileData& data, TSFRowItem* ARow, const TSjBhSettings& settings,
    TSjBhTransfer transfer, TSjBhClock clock)
{
    // A host of blanks counts as empty too.
    if (settings.Host.trimmed().isEmpty())
        return;
    auto frame = std::make_unique<TfraSjBhSelect>(settings, std::move(transfer), std::move(clock));
    // Both are borrowed pointers: the file data and its row have to stay alive until the window
    // closes.
    frame->FData = &data;
    frame->FGcXx = ARow;
    // Called directly and not through the action, so an error leaves this method before the window
    // is built; the unique_ptr then frees the frame.
    frame->DoFilter();
    ui::TFrmExecuter::Execute<TfraSjBhSelect>(
        QStringLiteral("选择设计编号"), QStringLiteral("确定"), frame.get(),
        [](TfraSjBhSelect* content, bool& enabled) {
            // Uses the same two conditions as WriteBack, so the button is enabled only when there
            // is a row to write.
            enabled = !content->Query().Busy() && content->SelectedItem() != nullptr;
        },
        [](TfraSjBhSelect* content, QString&, bool& result) { result = content->WriteBack(); }, true,
        frame->grdData);
}

TSjBhTransfer TfraSjBhSelect::HttpTransfer(THttpGetLimits limits)
{
    // The smaller value wins: a client limit below the ceiling stays in force.
    limits.MaxStringBytes = std::min(limits.MaxStringBytes, kSjBhMaxReplyBytes);
    return [limits](const TSjBhRequest& request) {
        QList<QByteArray> headers = request.Headers;
        headers.append("Expect:"); // the body goes at once, without waiting for a go-ahead
        IWebMsgPtr message;
        // Returns only once the request has ended or was cancelled, so `message` can be read
        // straight away.
        TFrmHttpGet::HttpPostForm(
            QStringLiteral("正在查询..."), request.Url, request.Body, headers, true, message, &limits);
        TSjBhReply reply;
        // A cancel is reported like a failure: `Ok` is false and the body is not filled.
        reply.Ok = message && !message->GetFailed() && !message->GetCanceled();
        if (reply.Ok)
            reply.Body = message->GetResult();
        return reply;
    };
}

void TfraSjBhSelect::InstallPresenter(const platform::Registry& registry)
{
    // The settings are read once and captured by value, so the registry need not outlive this
    // call, and later changes to it have no effect until the presenter is installed again. The
    // limits, in contrast, are fetched at each call.
    const TSjBhSettings settings = ReadSjBhSettings(registry);
    SetSjBhSelectPresenter([settings](TdmlFileData& data, TSFRowItem* row) {
        Execute(data, row, settings, HttpTransfer(DefaultHttpGetLimits()));
    });
}
