// The parameter grid: a small in-memory dataset with one Param row per variable, whose "Value" is
// computed from the container on every read, shown and edited through the data-bound tree grid.
#include "uFraParams.h"

#include "uColor.h"
#include "uDiagnostics.h"
#include "uDmlSchema.h"
#include "uFrmConfirm.h"
#include "uSFDataSet_Field.h"
#include "uSFDataSet_Row.h"
#include "uSGrid.h"

#include <QMetaObject>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace panes {

namespace {

using TClass = dml_schema::TClassDecl<TFraParams>;
using TField = dml_schema::TFieldDecl<TFraParams>;

// The declared lengths of the code and caption; Init widens them to the longest it meets, so a
// code is never cut (a cut code would send a typed value to another variable).
constexpr int kNameLen = 20;
constexpr int kDescLen = 100;

// The member pointers name the sd_ members that go with each declaration. DeclareDataSet uses
// sd_Param_Value straight after Declare, and RowName later compares a row's class with sd_Param.
const TClass kClasses[] = {
    {"Root", u"Root", &TFraParams::sd_Root},
    {"Param", u"Param", &TFraParams::sd_Param},
};

const TField kFields[] = {
    {"Param", "Name", u"代码", sftShortString, kNameLen, nullptr, &TFraParams::sd_Param_Name},
    {"Param", "Desc", u"名称", sftShortString, kDescLen, nullptr, &TFraParams::sd_Param_Desc},
    {"Param", "InputHint", u"InputHint", sftShortString, 100, nullptr, &TFraParams::sd_Param_InputHint},
    {"Param", "Value", u"Value", sftShortString, 100, nullptr, &TFraParams::sd_Param_Value},
};

struct TColumn {
    const char16_t* Caption;
    const char* Bind; // empty: the row indicator
    int Width;
};

// The order here is the grid's column order, with the row indicator at 0 and the value at 3. The
// event handlers compare column numbers with kNameCol, kDescCol and kValueCol, so moving an entry
// means changing those too. Each bind text must match a class and field name declared in kFields.
const std::array<TColumn, 4> kColumns = {{
    {u"", "", 15},
    {u"代码", "Param.Name", 150},
    {u"名称", "Param.Desc", 180},
    {u"值", "Param.Value", 200},
}};

// Null and empty variants both become an empty text, which the grid handlers take as "no value":
// it gets the blank hint and is not checked.
QString VariantText(const TSVariant& value)
{
    return value.IsNull() || value.IsEmpty() ? QString() : value.ToString();
}

} // namespace

// Runs a call into the container or saver and turns an exception into the caller's fallback, so
// painting and filling go on. Each caller picks the fallback that does least: 0 variables, an
// empty text, read-only, or a passed check. The set of reported texts is shared by all calls, so
// the same text thrown by two different calls is shown once.
template <class R, class F> R TFraParams::Guarded(R fallback, F&& call)
{
    QString error;
    try {
        return call();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("未知错误");
    }
    // Reported once per text, and never from inside a paint: the sink may show a message box.
    if (!FReportedErrors.contains(error)) {
        FReportedErrors.insert(error);
        // The queued call runs later from the event loop with its own copy of the text. With this
        // frame as context, Qt drops the call if the frame is destroyed first.
        QMetaObject::invokeMethod(
            this, [error] { platform::reportError(error); }, Qt::QueuedConnection);
    }
    return fallback;
}

// The saver is the same object as the container, found by a cast. A container that cannot save, or
// a null one, leaves FVarSaver null, and IsRowReadOnly then locks each row.
TFraParams::TFraParams(QWidget* AOwner, IVarContainer* AVarContainer)
    : QWidget(AOwner)
    , grdData(new grid::TSGrid(this))
    , sd(QStringLiteral("Params"))
    , FVarContainer(AVarContainer)
    , FVarSaver(dynamic_cast<IVarContainSaver*>(AVarContainer))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grdData);
    resize(580, 300);
    DeclareDataSet();
    BuildColumns();
    BindGridEvents();
}

// Left to QWidget, the child grid would be deleted in the base destructor, after the member sd is
// already gone.
TFraParams::~TFraParams()
{
    // The grid holds the dataset: it goes first.
    delete grdData;
}

void TFraParams::DeclareDataSet()
{
    sd.Options.Include(sfoMemory);
    sd.Options.Include(sfoUnExistsCreate);
    dml_schema::Declare<TFraParams>(sd, *this, kClasses, kFields);
    // The value is calculated, not stored: CalcValue asks the container by the row's name, so a
    // change made in the container shows at the next repaint without touching the dataset.
    sd_Param_Value->SetFieldOption(rfoCalc);
    sd_Param_Value->SetEditLimit(kValueEditLimit);
    sd_Param_Value->OnCalcField = [this](TSFRowItem* row, TSFRowField*) { return CalcValue(row); };
}

void TFraParams::BuildColumns()
{
    for (const TColumn& column : kColumns) {
        grid::TSColDef* def = grdData->ColDefs().Add();
        const QString bind = QString::fromUtf8(column.Bind);
        def->SetBindFields(bind.isEmpty() ? QStringList() : QStringList {bind});
        def->SetCaption(QString::fromUtf16(column.Caption));
        def->SetWidth(column.Width);
    }
    grdData->SetOptions(grdData->Options() | grid::goEditing);
}

void TFraParams::BindGridEvents()
{
    // A row without a variable name, or a frame without OnItemVisible, leaves the grid's own
    // decision in accept. The flag starts as true, so a handler has to hide a row explicitly,
    // whereas OnItemEnabled starts from false.
    grdData->OnFilterObj = [this](IBasicRow* row, bool& accept) {
        const QString name = RowName(row);
        if (name.isEmpty() || !OnItemVisible)
            return;
        bool visible = true;
        OnItemVisible(this, name, visible);
        accept = visible;
    };
    grdData->OnFieldCanEdit = [this](ISRowField* field, IBasicRow* row, bool& allowEdit) {
        const QString name = RowName(row);
        allowEdit
            = !name.isEmpty() && field == static_cast<ISRowField*>(sd_Param_Value) && !IsRowReadOnly(name);
    };
    grdData->OnSetFieldEditText = [this](ISRowField*, IBasicRow* row, QString& value) {
        const QString name = RowName(row);
        if (!FVarSaver || name.isEmpty())
            return false;
        // A failed save is reported at once and each time, not through Guarded: this runs from an
        // edit, not from a paint, and the user must learn that the typed value was refused.
        // OnValueChanged is then not called.
        try {
            FVarSaver->SetVarValue(name, value);
        } catch (const std::exception& e) {
            platform::reportError(QString::fromUtf8(e.what()));
            return false;
        }
        grdData->viewport()->update();
        if (OnValueChanged)
            OnValueChanged(this);
        // The saver holds the value; the grid must not write the computed field as well.
        return false;
    };
    // The order of the tests decides the look. Read-only comes first, so a read-only row is grey
    // even when its value would fail the check, and only an editable value cell can turn red. The
    // value is read and checked again each time its cell is painted.
    grdData->OnGetFieldDrawParam = [this](ISRowField*, IBasicRow* row, grid::TSColDef*, int gridCol, int,
                                       TxFontRec& font, TxDrawBackParam& back) {
        const QString name = RowName(row);
        if (name.isEmpty())
            return;
        if (IsRowReadOnly(name)) {
            back.Color = clBtnFace;
            font.Color = clGrayText;
            return;
        }
        if (gridCol == kNameCol || gridCol == kDescCol) {
            back.Color = clBtnFace;
            return;
        }
        if (gridCol != kValueCol || !FVarSaver)
            return;
        const QString value = ValueText(name);
        QString msg;
        if (value.isEmpty())
            font.Color = clGrayText; // the blank hint
        else if (ValueFails(name, value, msg))
            font.Color = clRed;
    };
    // The cell being edited keeps the plain look whatever its row's state.
    grdData->OnGetFieldEditParam
        = [](ISRowField*, IBasicRow*, grid::TSColDef*, int, int, TxFontRec& font, TxDrawBackParam& back) {
              font.Color = clWindowText;
              back.Color = clWindow;
          };
    // Replaces only the drawn text of an empty, editable value. The value itself stays empty, so
    // the hint is never checked or saved.
    grdData->OnGetFieldDrawText
        = [this](ISRowField*, IBasicRow* row, int gridCol, int, const QString& value) -> QString {
        if (gridCol != kValueCol || !value.isEmpty() || !FVarSaver)
            return value;
        const QString name = RowName(row);
        if (name.isEmpty() || IsRowReadOnly(name))
            return value;
        return Guarded(QString(), [&] { return FVarSaver->GetBlankHint(name); });
    };
    // Describes the selected row, and only while the value column is current. When the check
    // passes, msg is still empty and clears the hint; the early returns leave the hint as it came.
    grdData->OnHint = [this](grid::TSGrid* grid, QString& hint) {
        if (!FVarSaver || grid->Col() != kValueCol)
            return;
        const QString name = RowName(grid->SelectedIntf());
        const QString value = name.isEmpty() ? QString() : ValueText(name);
        if (value.isEmpty())
            return;
        QString msg;
        ValueFails(name, value, msg);
        hint = msg;
    };
    // Row 0 is the header and RowCount() - 1 the last row. With RowCount() 5, Tab moves down from
    // rows 1 to 3 and stays put on row 4.
    grdData->OnTabSelectCell = [this] {
        if (grdData->Row() >= 1 && grdData->Row() < grdData->RowCount() - 1)
            grdData->GoToCell(grdData->Col(), grdData->Row() + 1, true, true);
        return false; // Tab never leaves the column
    };
    grdData->OnFieldDblClick = [this](ISRowField*, IBasicRow*) {
        if (OnGridDblClick)
            OnGridDblClick(this);
    };
}

// Does its work once: an open dataset makes later calls return. The lengths are set before Open
// and the rows added before the grid gets the dataset. With a longest code of 35 characters the
// length becomes 35, with 12 it stays at kNameLen, 20, and SFMaxFieldLength caps both fields.
void TFraParams::Init()
{
    if (sd.Active())
        return;
    if (FVarContainer) {
        // Wide enough for every code and caption the container has.
        int longestName = kNameLen;
        int longestDesc = kDescLen;
        const int count = Guarded(0, [&] { return FVarContainer->GetVarCount(); });
        for (int i = 0; i < count; ++i) {
            longestName = std::max<int>(
                longestName, Guarded(QString(), [&] { return FVarContainer->GetVarName(i); }).size());
            longestDesc = std::max<int>(
                longestDesc, Guarded(QString(), [&] { return FVarContainer->GetVarCaption(i); }).size());
        }
        sd_Param_Name->SetLength(std::min(longestName, SFMaxFieldLength));
        sd_Param_Desc->SetLength(std::min(longestDesc, SFMaxFieldLength));
    }
    sd.Open();
    sd_RootRow = sd.CreateRoot(sd_Root);
    AddParamRows();
    grdData->SetDataSet(&sd);
    grdData->SetFixedCols(1);
    grdData->SetLevelParent(sd_RootRow);
    // The header counts as a row, so more than 1 means there is a variable to select. An empty
    // grid only gets its current column set.
    if (grdData->RowCount() > 1)
        grdData->GoToCell(kValueCol, 1, true, true);
    else
        grdData->SetCol(kValueCol);
}

// Appends rows in the container's order. A variable whose name cannot be read comes back empty and
// is skipped, and so is a name too long for the field.
void TFraParams::AddParamRows()
{
    if (!FVarContainer)
        return;
    const int count = Guarded(0, [&] { return FVarContainer->GetVarCount(); });
    for (int i = 0; i < count; ++i) {
        const QString name = Guarded(QString(), [&] { return FVarContainer->GetVarName(i); });
        if (name.isEmpty() || name.size() > SFMaxFieldLength)
            continue; // a row must name its variable whole
        const QString caption = Guarded(QString(), [&] { return FVarContainer->GetVarCaption(i); });
        TSFRowItem* row = sd_RootRow->Insert(sd_RootRow->Count(), sd_Param);
        sd.Edit(row);
        row->SetPropAsString(sd_Param_Name, name);
        row->SetPropAsString(sd_Param_Desc, caption);
        sd.Post();
        // A repeated name still gets its own row, but the index keeps the first, so LocateVarName
        // goes to that one.
        if (!FRowsByName.contains(name))
            FRowsByName.insert(name, row);
    }
}

// Keeps the selected row and column across the refresh. When the row can no longer be located, for
// example because OnItemVisible now hides it, the grid's own choice of cell stands.
void TFraParams::RefreshGrid()
{
    TIntf<IBasicRow> selected = grdData->SelectedIntf();
    const int col = grdData->Col();
    grdData->Refresh();
    if (selected && grdData->Locate(selected.Get()) && col >= grdData->FixedCols()
        && col < grdData->ColCount())
        grdData->GoToCell(col, grdData->Row(), true, true);
}

bool TFraParams::LocateVarName(const QString& AVarName)
{
    TSFRowItem* row = FindParamRow(AVarName);
    // A known variable may be missing from the view because the filter hides it. That gives false,
    // and the current cell does not move.
    if (!row || grdData->ViewList()->FindAItem(row) < 0)
        return false;
    if (!grdData->Locate(row))
        return false;
    if (grdData->Col() != kValueCol)
        grdData->GoToCell(kValueCol, grdData->Row(), true, true);
    return true;
}

QString TFraParams::GetCurrVarName() const
{
    return RowName(grdData->SelectedIntf());
}

// Checks the selected row only. With no variable selected or no container it passes, and AErrMsg
// is written only on failure.
bool TFraParams::CheckCurrValue(QString& AErrMsg)
{
    const QString name = GetCurrVarName();
    if (name.isEmpty() || !FVarContainer)
        return true;
    return !ValueFails(name, ValueText(name), AErrMsg);
}

// Not guarded, unlike the grid's own reads: an exception from the container reaches the caller.
bool TFraParams::FindVarValue(const QString& AName, TSVariant& AValue)
{
    return FVarContainer && FVarContainer->FindVarValue(AName, AValue);
}

bool TFraParams::Execute(QWidget* AOwner, IVarContainer* AVarContainer, const QString& ATitle)
{
    Q_UNUSED(AOwner); // the confirm host parents its windows to the program's main window
    auto frame = std::make_unique<TFraParams>(nullptr, AVarContainer);
    frame->Init();
    // The callback sets a message only when the selected value fails its check. The frame lives
    // until this call has returned.
    return ui::TFrmConfirm::Execute<TFraParams>(
        ATitle, frame.get(), {},
        [](TFraParams* content, QString& message) {
            QString msg;
            if (!content->CheckCurrValue(msg))
                message = msg;
        },
        nullptr, {}, true, true);
}

TSFRowItem* TFraParams::FindParamRow(const QString& AVarName) const
{
    return FRowsByName.value(AVarName, nullptr);
}

// An empty result stands for "no variable": a null row, or one of another class such as Root. The
// event handlers rely on this to skip such rows.
QString TFraParams::RowName(IBasicRow* ARow) const
{
    auto* item = ARow ? dynamic_cast<TSFRowItem*>(ARow->GetObject()) : nullptr;
    if (!item || item->ClassDef() != sd_Param)
        return {};
    return item->GetPropAsString(sd_Param_Name);
}

// A row is read-only when the enabling event (starting from false) says so, when there is no
// saver, or when the saver marks the variable read-only.
bool TFraParams::IsRowReadOnly(const QString& AName)
{
    if (OnItemEnabled) {
        bool enabled = false;
        OnItemEnabled(this, AName, enabled);
        if (!enabled)
            return true;
    }
    if (!FVarSaver)
        return true;
    // If the saver throws, the row counts as read-only, so nothing is edited on an unknown state.
    return Guarded(true, [&] { return FVarSaver->IsReadOnly(AName); });
}

TSVariant TFraParams::CalcValue(TSFRowItem* ARow)
{
    return TSVariant(ValueText(ARow->GetPropAsString(sd_Param_Name)));
}

QString TFraParams::ValueText(const QString& AName)
{
    if (!FVarContainer)
        return {};
    return Guarded(QString(), [&] {
        TSVariant value;
        return FVarContainer->FindVarValue(AName, value) ? VariantText(value) : QString();
    });
}

// Fails only when the container both rejects the value and gives a text. A rejection without a
// message, or a check that throws, counts as passed, and AMsg is then left untouched.
bool TFraParams::ValueFails(const QString& AName, const QString& AValue, QString& AMsg)
{
    if (!FVarContainer)
        return false;
    QString msg;
    const bool ok = Guarded(true, [&] { return FVarContainer->CheckValue(AName, AValue, msg); });
    if (ok || msg.isEmpty())
        return false;
    AMsg = msg;
    return true;
}

} // namespace panes
