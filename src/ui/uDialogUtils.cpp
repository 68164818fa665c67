// Message boxes, file dialogs, input boxes, the pick-one list and frame dialogs; see uDialogUtils.h.
#include "uDialogUtils.h"

#include "uCommaText.h"
#include "uFraCustomView.h"
#include "uHostLook.h"
#include "uSGrid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <map>

namespace ui {

// Puts up the program's message boxes, file dialogs, pick-one list and frame dialogs, and turns
// the static column tables into grid columns. Requests for message boxes and files go through
// dialogs(), while the pick-one list and the frames run as modal hosts through ShowModal. Filters
// are written as "desc|pattern" pairs and translated on the way to the presenter. One module state
// keeps the open and save settings, the project filters and the registered frames between calls,
// so a frame must be registered before it is run by name. Grid tables are resolved into plain
// column records first and applied to the grid in a second step.
const QString Dialog::kDefaultPrjFilter = QStringLiteral("筑衡计价工程文件(*.kys)|*.kys|所有文件(*.*)|*.*");

namespace {

const QString kPromptTitle = QStringLiteral("提示");

// What the open and save dialogs carry from one use to the next.
struct TFileDialogState {
    // Written after a successful dialog; SaveFile starts here when its caller names no folder.
    QString Folder;
    int FilterIndex = 1;
};

// Open and Save are kept apart, so choosing a folder or filter in one leaves the other as it was.
struct TDialogModuleState {
    TFileDialogState Open, Save;
    QString PrjFilters;
    std::map<QString, TDlgFrameInfo> Frames;
};

// The state is built on the first call, so a frame registered during static initialisation in
// another source file already finds it ready.
TDialogModuleState& ModuleState()
{
    static TDialogModuleState state;
    return state;
}

// The pick-one list: a selected item on the highlight, the others on their own background,
// the text always in the window-text colour 3 pixels from the left and 1 from the top.
class TSelectItemDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints the whole row itself without calling the base class. The highlight is tested first,
    // so a row with its own background shows it only while it is not selected; a row without one
    // is filled white.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QVariant background = index.data(Qt::BackgroundRole);
        painter->fillRect(option.rect,
            selected                   ? option.palette.highlight()
                : background.isValid() ? background.value<QBrush>()
                                       : QBrush(Qt::white));
        painter->setPen(option.palette.color(QPalette::WindowText));
        painter->drawText(option.rect.adjusted(3, 1, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
            index.data(Qt::DisplayRole).toString());
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The row height comes from the font alone: a font 14 pixels high gives rows of 17.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), option.fontMetrics.height() + 3);
    }
};

class TfrmSelectStringsItem final : public TModalHost {
public:
    TfrmSelectStringsItem(const QStringList& items, int index, const QString& title)
        : TModalHost(GetDefaultOwner())
    {
        setObjectName(QStringLiteral("frmSelectStringsItem"));
        setWindowTitle(title.isEmpty() ? QStringLiteral("选择") : title);
        setFont(HostFont());
        resize(323, 341);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        ListBox1 = new QListWidget(this);
        ListBox1->setObjectName(QStringLiteral("ListBox1"));
        ListBox1->setItemDelegate(new TSelectItemDelegate(ListBox1));
        ListBox1->addItems(items);
        // item() gives null for a row outside the list, so the index is checked before it is used.
        // Any other index, such as -1, opens the list with no current row.
        const bool inList = index >= 0 && index < items.size();
        if (inList) {
            // Stored under the background role, which the delegate reads; the grey appears once
            // the user selects another row.
            ListBox1->item(index)->setBackground(QColor(0xF3, 0xF3, 0xF3));
            ListBox1->setCurrentRow(index);
        } else {
            ListBox1->setCurrentRow(-1);
        }
        layout->addWidget(ListBox1, 1);
        auto* panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("Panel1"));
        // The fixed height is the button height plus the bar's margins: 8 + 25 + 8 = 41. A change
        // to one needs the others changed too.
        panel->setFixedHeight(41);
        auto* bar = new QHBoxLayout(panel);
        bar->setContentsMargins(8, 8, 12, 8);
        bar->setSpacing(10);
        bar->addStretch(1);
        auto* ok = MakeHostButton(panel, QStringLiteral("确定"), QSize(75, 25));
        ok->setObjectName(QStringLiteral("Button1"));
        ok->setDefault(true);
        auto* cancel = MakeHostButton(panel, QStringLiteral("取消"), QSize(75, 25));
        cancel->setObjectName(QStringLiteral("Button2"));
        bar->addWidget(ok);
        bar->addWidget(cancel);
        layout->addWidget(panel);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] {
            // A current row can be unselected, so both are tested before a double click counts as
            // OK.
            if (ListBox1->currentRow() >= 0 && ListBox1->currentItem()->isSelected())
                accept();
        });
    }
    QListWidget* ListBox1;
};

} // namespace

int TDialogUtils::Show(const QString& AMsg)
{
    return Show(AMsg, kPromptTitle, MB_ICONINFORMATION);
}

int TDialogUtils::Show(const QString& AMsg, unsigned AFlags)
{
    return Show(AMsg, kPromptTitle, AFlags);
}

int TDialogUtils::Show(const QString& AMsg, const QString& ATitle, unsigned AFlags)
{
    return dialogs().MessageBox({AMsg, ATitle, AFlags});
}

bool Dialog::Question(const QString& AMsg, unsigned ADefBtn)
{
    // Buttons, icon and default button sit in separate nibbles, so they combine by OR:
    // MB_DEFBUTTON2 gives 0x100 | 0x20 | 0x4 = 0x124. Any answer other than Yes counts as false.
    return Show(AMsg, kPromptTitle, ADefBtn | MB_ICONQUESTION | MB_YESNO) == mrYes;
}

bool Dialog::InputBox(
    const QString& ACaption, const QString& APrompt, const QString& ADefault, QString& AValue)
{
    // The frame gets the address of this local structure and the entered text is read back from
    // it, which works because Exec returns only after the dialog has ended.
    TInputBoxParams params {APrompt, ADefault};
    const bool ok = Exec(FrameClassOf<TfraInputBox>(), nullptr, &params, ACaption);
    AValue = ok ? params.Value : ADefault;
    return ok;
}

bool Dialog::InputPassword(const QString& ACaption, const QString& APrompt, QString& APwd)
{
    // The prompt gets a line break in front, which InputBox does not add, and the present password
    // goes in as the starting value.
    TInputBoxParams params {QStringLiteral("\n") + APrompt, APwd};
    if (!Exec(FrameClassOf<TfraInputBox>(), nullptr, &params, ACaption))
        return false;
    // Compared before APwd is overwritten. OK with an unchanged password returns false just as
    // Cancel does, so a caller cannot tell the two apart.
    const bool changed = params.Value != APwd;
    APwd = params.Value;
    return changed;
}

QString QtFilterOf(const QString& AFilter)
{
    const QStringList fields = AFilter.split(u'|');
    QStringList filters;
    // Fields are taken in pairs, so a last description without a pattern is dropped.
    // "a|*.x|b|*.y;*.z" gives "a (*.x);;b (*.y *.z)".
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const QString& pattern = fields[i + 1];
        const QString spaced = pattern.split(u';', Qt::SkipEmptyParts).join(u' ');
        QString description = fields[i];
        // A description that already shows its pattern has it rewritten in place with spaces for
        // semicolons; otherwise the pattern is added in brackets.
        if (description.contains(pattern))
            description.replace(pattern, spaced);
        else
            description += QStringLiteral(" (") + spaced + u')';
        filters << description;
    }
    return filters.join(QStringLiteral(";;"));
}

QString DefaultExtOfFilter(const QString& AFilter)
{
    const QStringList fields = AFilter.split(u'|');
    // Text without a "|" has no pattern field, so there is no extension to give.
    if (fields.size() < 2)
        return {};
    const QString& pattern = fields[1];
    const qsizetype dot = pattern.lastIndexOf(u'.');
    return dot < 0 ? pattern : pattern.mid(dot + 1);
}

std::optional<int> FilterIndexOfExt(const QString& AFilter, const QString& ADefExt)
{
    // The extension must bring its own dot: ".y" looks for the field "*.y", while "y" looks for
    // "*y".
    const qsizetype i = AFilter.split(u'|').indexOf(QStringLiteral("*") + ADefExt);
    if (i > 0)
        return static_cast<int>((i + 1) / 2);
    return std::nullopt;
}

bool Dialog::OpenFile(const QString& ATitle, const QString& AFilter, QString& AFileName,
    const QString& ADefExt, const QString& AInitialDir, TDialogOptions AOptions)
{
    TFileDialogState& state = ModuleState().Open;
    TFileRequest request;
    request.Title = ATitle.isEmpty() ? QStringLiteral("打开文件") : ATitle;
    request.Filter = QtFilterOf(AFilter);
    // A caller's extension wins; otherwise it comes from the filter text in its "|" form, before
    // the translation for Qt.
    request.DefExt = ADefExt.isEmpty() ? DefaultExtOfFilter(AFilter) : ADefExt;
    request.InitialDir = AInitialDir;
    request.FileName = AFileName; // proposed: selected when the dialog opens
    request.FilterIndex = state.FilterIndex;
    request.MultiSelect = HasOption(AOptions, TDialogOption::doMulitSelect);
    QStringList files;
    if (!dialogs().FileDialog(request, files))
        return false;
    // Reached only after a choice, so Cancel changes neither the carried-over state nor AFileName.
    state.FilterIndex = request.FilterIndex;
    state.Folder = request.InitialDir;
    // value(0) gives an empty string if the presenter reports success with no file, where indexing
    // would fail.
    AFileName = request.MultiSelect ? CommaText(files) : files.value(0);
    return true;
}

QString Dialog::PrjFilters()
{
    // An empty text means that none is set, so SetPrjFilters with an empty string brings the
    // default back.
    const QString& filters = ModuleState().PrjFilters;
    return filters.isEmpty() ? kDefaultPrjFilter : filters;
}

bool Dialog::OpenPrjFile(
    QString& AFileName, const QString& ATitle, const QString& AInitialDir, TDialogOptions AOptions)
{
    return OpenFile(ATitle, PrjFilters(), AFileName, QString(), AInitialDir, AOptions);
}

bool Dialog::SaveFile(const QString& ATitle, const QString& AFilter, QString& AFileName,
    const QString& AInitialDir, const QString& ADefExt)
{
    TFileDialogState& state = ModuleState().Save;
    TFileRequest request;
    request.Save = true;
    request.Filter = QtFilterOf(AFilter);
    request.DefExt = ADefExt.isEmpty() ? DefaultExtOfFilter(AFilter) : ADefExt;
    // Looked up while the extension may still have its dot, since the search needs it; the dot is
    // removed below because the request takes the extension without one. For ".kys" and the
    // default project filter the index is 1. When nothing matches, the filter of the last save
    // stays.
    if (const std::optional<int> index = FilterIndexOfExt(AFilter, request.DefExt))
        state.FilterIndex = *index;
    request.FilterIndex = state.FilterIndex;
    if (request.DefExt.startsWith(u'.'))
        request.DefExt.remove(0, 1);
    request.Title = ATitle.isEmpty() ? QStringLiteral("保存文件") : ATitle;
    request.InitialDir = AInitialDir.isEmpty() ? state.Folder : AInitialDir;
    request.FileName = AFileName;
    QStringList files;
    if (!dialogs().FileDialog(request, files))
        return false;
    state.FilterIndex = request.FilterIndex;
    state.Folder = request.InitialDir;
    AFileName = files.value(0);
    return true;
}

bool Dialog::SavePrjFile(QString& AFileName, const QString& ATitle, const QString& AInitialDir)
{
    // Saving offers the built-in project filter whatever SetPrjFilters has set; that setting
    // reaches OpenPrjFile.
    return SaveFile(ATitle, kDefaultPrjFilter, AFileName, AInitialDir);
}

void Dialog::SetPrjFilters(const QString& ANewFilters)
{
    ModuleState().PrjFilters = ANewFilters;
}

void Dialog::ResetFileDialogs()
{
    // Assigning an empty state also puts the filter index back to 1. Registered frames are kept,
    // as they are set up once and not by use.
    ModuleState().Open = {};
    ModuleState().Save = {};
    ModuleState().PrjFilters.clear();
}

bool Dialog::SelectStrItem(const QStringList& AItems, int& AIndex, const QString& ATitle)
{
    // Nothing is shown for an empty list, and AIndex keeps its value, as it does on Cancel.
    if (AItems.isEmpty())
        return false;
    TfrmSelectStringsItem form(AItems, AIndex, ATitle);
    if (form.ShowModal() != QDialog::Accepted)
        return false;
    const QListWidgetItem* current = form.ListBox1->currentItem();
    // OK with nothing selected still returns true, with AIndex at -1, so callers must check the
    // index before using it.
    AIndex = current && current->isSelected() ? form.ListBox1->currentRow() : -1;
    return true;
}

bool Dialog::Exec(const TFrameClass& AFrame, QObject* AFD, void* AData, const QString& ATitle,
    TDialogOptions AOptions, int* DlgResult)
{
    // The container lives on the stack and the frame becomes its child, so both are gone when Exec
    // returns. Results have to leave through AData or DlgResult.
    TDialogContainer container(TModalHost::GetDefaultOwner());
    container.setFont(StandardDialogFont());
    container.setWindowTitle(ATitle);
    QWidget* frame = AFrame(&container);
    Q_ASSERT_X(frame, "uUIUtils", "a frame class made no frame");
    // Implementing IDialogContent is optional: a plain widget is shown at its own size and gets no
    // data.
    auto* content = dynamic_cast<IDialogContent*>(frame);
    container.SetContentSize(content ? content->DialogContentSize() : frame->size());
    frame->setFont(StandardDialogFont());
    // Adopts a frame whose class did not use the parent it was given, so that it is destroyed with
    // the container.
    frame->setParent(&container);
    // The data goes in before the window is shown, so the user does not see an unfilled frame.
    if (content)
        content->InitDialogData(AFD, AData);
    container.SetContent(frame);
    if (HasOption(AOptions, TDialogOption::doSizeable)) {
        container.setSizeGripEnabled(true);
        container.setWindowFlags(container.windowFlags() | Qt::WindowMaximizeButtonHint);
    } else {
        // Fixes the size the container has by now, so this must stay after the content is set.
        container.setFixedSize(container.size());
    }
    const int result = container.ShowModal();
    if (DlgResult)
        *DlgResult = result == QDialog::Accepted ? mrOk : result == QDialog::Rejected ? mrCancel : result;
    return result == QDialog::Accepted;
}

bool Dialog::Exec(
    const QString& AFrame, QObject* AFD, void* AData, const QString& ATitle, TDialogOptions AOptions)
{
    const auto& frames = ModuleState().Frames;
    // find() is used because operator[] would add an empty entry for an unknown name.
    const auto it = frames.find(AFrame);
    if (it == frames.end() || !it->second.Frame)
        return false;
    return Exec(it->second.Frame, AFD, AData, ATitle.isEmpty() ? it->second.Title : ATitle, AOptions);
}

void Dialog::RegDlgFrame(const QString& AName, const TFrameClass& AFrame, const QString& ADefaultTitle)
{
    // Registering a name again replaces the earlier frame and title.
    TDlgFrameInfo& info = ModuleState().Frames[AName];
    info.Name = AName;
    info.Frame = AFrame;
    info.Title = ADefaultTitle;
}

TDialogDiagnostics::TDialogDiagnostics()
{
    platform::setDiagnosticsSink(this);
}

TDialogDiagnostics::~TDialogDiagnostics()
{
    // Without this, later reports would be sent to a destroyed object.
    platform::setDiagnosticsSink(nullptr);
}

void TDialogDiagnostics::report(const platform::Diagnostic& diagnostic)
{
    // Levels other than Warning and Error keep the information icon.
    unsigned icon = MB_ICONINFORMATION;
    if (diagnostic.level == platform::DiagLevel::Warning)
        icon = MB_ICONWARNING;
    else if (diagnostic.level == platform::DiagLevel::Error)
        icon = MB_ICONERROR;
    TDialogUtils::Show(
        diagnostic.text, diagnostic.title.isEmpty() ? kPromptTitle : diagnostic.title, MB_OK | icon);
}

std::optional<std::vector<TResolvedGridColumn>> ResolveGridColumns(
    const TGridColDef* table, const QHash<QString, QString>* captions, int firstWidth)
{
    // No table gives nullopt, while a table holding just its end entry gives an empty list, which
    // still clears the grid when bound.
    if (!table)
        return std::nullopt;
    std::vector<TResolvedGridColumn> columns;
    if (firstWidth > 0) {
        TResolvedGridColumn first;
        first.Width = firstWidth;
        columns.push_back(first);
    }
    QString lastGroup;
    // An entry with a negative width ends the table, so each table needs one. A width of 0 is
    // still a column.
    for (const TGridColDef* entry = table; entry->Width >= 0; ++entry) {
        TResolvedGridColumn column;
        // Asks whether the key is there instead of testing the result, so a caption mapped to an
        // empty text stays empty.
        column.Caption = captions && captions->contains(entry->Caption) ? captions->value(entry->Caption)
                                                                        : entry->Caption;
        column.GroupCaption = entry->GroupCaption;
        column.Grouped = entry->Grouped;
        // Ungrouped entries neither use nor reset the last group. Grouped "A", an ungrouped
        // column, then grouped with no caption puts the third column under "A".
        if (entry->Grouped) {
            if (column.GroupCaption.isEmpty())
                column.GroupCaption = lastGroup;
            else
                lastGroup = column.GroupCaption;
        }
        column.BindFields = entry->Fields;
        column.Width = entry->Width;
        column.Visible = !entry->Hided;
        column.GroupColor = entry->GroupColor > 0 ? entry->GroupColor : 0;
        column.Color = entry->BkColor > 0 ? entry->BkColor : 0;
        column.FontColor = entry->Color > 0 ? entry->Color : 0;
        columns.push_back(column);
    }
    return columns;
}

namespace {

bool ApplyGridColumns(
    grid::TSGrid* target, const TGridColDef* table, const QHash<QString, QString>* captions, int firstWidth)
{
    // Resolved before the grid is touched, so a missing table leaves the present columns alone.
    const auto columns = ResolveGridColumns(table, captions, firstWidth);
    if (!columns || !target)
        return false;
    grid::TSColDefs& defs = target->ColDefs();
    defs.BeginUpdate();
    try {
        defs.Clear();
        for (const TResolvedGridColumn& column : *columns) {
            grid::TSColDef* def = defs.Add();
            def->SetCaption(column.Caption);
            def->SetGroupCaption(column.GroupCaption);
            def->SetGrouped(column.Grouped);
            // No field gives an empty list, not a list holding one empty name.
            def->SetBindFields(column.BindFields.isEmpty() ? QStringList() : QStringList {column.BindFields});
            def->SetWidth(column.Width);
            def->SetVisible(column.Visible);
            if (column.GroupColor > 0)
                def->GroupColor = column.GroupColor;
            if (column.Color > 0)
                def->Color = column.Color;
            if (column.FontColor > 0)
                def->FontColor = column.FontColor;
        }
    } catch (...) {
        // BeginUpdate must be matched even when a column fails. A second error from EndUpdate is
        // swallowed here, so the rethrow below passes on the first.
        try {
            defs.EndUpdate();
        } catch (...) {
            // the binding error is the one the caller hears of
        }
        throw;
    }
    // Kept outside the try block, so an error raised here is not answered with a second EndUpdate.
    defs.EndUpdate();
    return true;
}

} // namespace

bool BindGridColumns(grid::TSGrid* grid, const TGridColDef* table, int firstWidth)
{
    return ApplyGridColumns(grid, table, nullptr, firstWidth);
}

bool BindGridColumns(
    grid::TSGrid* grid, const TGridColDef* table, const QHash<QString, QString>& captions, int firstWidth)
{
    return ApplyGridColumns(grid, table, &captions, firstWidth);
}

} // namespace ui
