// The project match chooser window over its own small dataset.
#include "uFrmSelMatchedGc.h"

#include "uDialogSeam.h"
#include "uFrmConfirm.h"
#include "uGridColDef.h"
#include "uSFDataSet_Field.h"
#include "uSFDataSet_Row.h"
#include "uSGrid.h"
#include "uSGridHelper.h"

#include <QLabel>
#include <QVBoxLayout>

namespace exchange_ui {

using exchange::TMatchCandidate;
using exchange::TMatchCandidateList;

// The folder is built in batches of files: the helpers of this module have a name of their own.
namespace sel_matched_gc_ui {

// One length serves as the field's declared size, its edit limit and the cut applied before a
// caption is written, so a long project name fits the field.
constexpr uint32_t kCaptionLen = 255;
// Obj of the new project's row (candidates hold their position in the list).
constexpr int kNewRowObj = -1;

// Gives null both for no grid row and for a row whose object is no TSFRowItem; the draw and
// double-click handlers test for this before they read a field.
TSFRowItem* RowOf(IBasicRow* row)
{
    return row ? dynamic_cast<TSFRowItem*>(row->GetObject()) : nullptr;
}

} // namespace sel_matched_gc_ui

using namespace sel_matched_gc_ui;

QString TfrmSelMatchedGc::Caption()
{
    return QStringLiteral("选择匹配的工程");
}

// The percentage comes from the same constant the list class publishes, so the question follows a
// change of that threshold.
QString TfrmSelMatchedGc::LowSimilarityQuestion()
{
    return QStringLiteral("工程名称的匹配度小于 ") + QString::number(TMatchCandidateList::kConfirmBelow)
        + QStringLiteral("%") + QChar(u'\r') + QStringLiteral("确定他们是同一个工程吗？");
}

QString TfrmSelMatchedGc::NoAnswerMessage()
{
    return QStringLiteral("请在下方表格中双击选择匹配的工程名称。");
}

// Put before the name only while a cell is drawn; the caption stored in the dataset stays the
// plain project name.
QString TfrmSelMatchedGc::TakenPrefix()
{
    return QStringLiteral("(已匹配，不可选择)");
}

// Keeps a reference to the list and writes the user's choice into it, so the list must outlive the
// window.
TfrmSelMatchedGc::TfrmSelMatchedGc(TMatchCandidateList& list, QWidget* parent)
    : QWidget(parent)
    , sdData(QStringLiteral("SelMatchedGc"))
    , FList(list)
{
    setObjectName(QStringLiteral("frmSelMatchedGc"));
    lblInfo1 = new QLabel(QStringLiteral("当前投标文件中未找到名称与新的招标书中匹配的工程. "), this);
    lblInfo2 = new QLabel(QStringLiteral("请在下方的表格中“双击”选择，如确定是标书中的"), this);
    lblInfo3 = new QLabel(QStringLiteral("新增工程，则按<取消>退出"), this);
    lblSelect = new QLabel(QStringLiteral("请手工选择："), this);
    lblInfo1->setObjectName(QStringLiteral("lblInfo1"));
    lblInfo2->setObjectName(QStringLiteral("lblInfo2"));
    lblInfo3->setObjectName(QStringLiteral("lblInfo3"));
    lblSelect->setObjectName(QStringLiteral("lblSelect"));
    grdMatch = new grid::TSGrid(this);
    grdMatch->setObjectName(QStringLiteral("grdMatch"));
    grdSelection = new grid::TSGrid(this);
    grdSelection->setObjectName(QStringLiteral("grdSelection"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(lblInfo1);
    layout->addWidget(lblInfo2);
    layout->addWidget(lblInfo3);
    layout->addWidget(grdMatch);
    layout->addWidget(lblSelect);
    layout->addWidget(grdSelection, 1);
    grdMatch->setFixedHeight(76);
    resize(460, 380);

    // The order matters: the rows need the declared classes, and each grid is bound to a group row
    // that FillRows creates.
    DeclareDataSet();
    FillRows();
    BuildGrid(grdMatch, FMatchGroup, 400);
    BuildGrid(grdSelection, FSelectionGroup, 400);

    grdMatch->OnGetFieldDrawParam = [this](ISRowField*, IBasicRow* row, grid::TSColDef*, int, int, TxFontRec& font,
                                        TxDrawBackParam&) {
        TSFRowItem* item = RowOf(row);
        if (!item || item->SFClassDef() != SD_Data)
            return;
        // Before a choice both rows have Mark 0 and take the unanswered colour. Afterwards the
        // answer row has Mark 1 and the new project's row, still 0, falls through to the default
        // font.
        if (item->GetPropAsInteger(SD_Data_Mark) == 1)
            font.Color = kAnsweredColor;
        else if (!FList.HasAnswer() && FMatchGroup->Count() == 2)
            font.Color = kUnansweredColor;
    };
    grdSelection->OnGetFieldDrawParam = [this](ISRowField*, IBasicRow* row, grid::TSColDef*, int, int, TxFontRec& font,
                                            TxDrawBackParam&) {
        TSFRowItem* item = RowOf(row);
        // In this grid Mark is the candidate's own mark from the list, with 1 for one already
        // taken; the style flag is added to whatever the font has.
        if (item && item->SFClassDef() == SD_Data && item->GetPropAsInteger(SD_Data_Mark) == 1)
            font.Style |= kTakenStyle;
    };
    grdSelection->OnGetFieldDrawText
        = [this](ISRowField*, IBasicRow* row, int gridCol, int, const QString& value) -> QString {
        // The name column only; the indicator column keeps its own text.
        if (gridCol < 1)
            return value;
        TSFRowItem* item = RowOf(row);
        if (item && item->SFClassDef() == SD_Data && item->GetPropAsInteger(SD_Data_Mark) == 1)
            return TakenPrefix() + value;
        return value;
    };
    grdSelection->OnFieldDblClick = [this](ISRowField*, IBasicRow* row) {
        TSFRowItem* item = RowOf(row);
        // Only rows directly below the candidate group count. Their Obj is the position in the
        // list, whereas the group rows carry -1, which must not reach the list as an index.
        if (item && item->SFParent() == FSelectionGroup)
            CandidateDblClick(item->GetPropAsInteger(SD_Data_Obj));
    };
}

// Left to Qt, the child grids would be deleted in the QWidget destructor, which runs after the
// member sdData is already destroyed.
TfrmSelMatchedGc::~TfrmSelMatchedGc()
{
    // The grids hold the dataset: they go first.
    delete grdMatch;
    delete grdSelection;
}

// Classes and fields are created between BeginDefinition and EndDefinition; the dataset is then
// opened and given its root, to which AddData's first rows are attached.
void TfrmSelMatchedGc::DeclareDataSet()
{
    sdData.Options.Include(sfoMemory);
    sdData.Options.Include(sfoUnExistsCreate);
    sdData.BeginDefinition();
    SD_Root = TSFClass::CreateNew(&sdData, QStringLiteral("Root"), QStringLiteral("根节点"));
    SD_Data = TSFClass::CreateNew(&sdData, QStringLiteral("Data"), QStringLiteral("数据"));
    auto field = [this](const char16_t* name, const char16_t* caption, TSFieldType type, uint32_t length) {
        TSFRowField* f = TSFRowField::CreateNew(
            SD_Data, type, rfoData, QString::fromUtf16(name), QString::fromUtf16(caption), length);
        // The numeric fields pass 0 and get no edit limit; the caption's 255 fits the 16-bit
        // argument.
        if (length > 0)
            f->SetEditLimit(uint16_t(length));
        return f;
    };
    SD_Data_Caption = field(u"Caption", u"工程名称", sftShortString, kCaptionLen);
    SD_Data_Mark = field(u"Mark", u"标记", sftByte, 0);
    // Holds an index into the list's candidates, not the Obj value of a candidate itself.
    SD_Data_Obj = field(u"Obj", u"对象", sftInteger, 0);
    SD_Data_UnSimiPercent = field(u"UnSimiPercent", u"不相似度", sftInteger, 0);
    sdData.EndDefinition();
    sdData.Open();
    FRoot = sdData.CreateRoot(SD_Root);
}

// Writes all four fields within one Edit/Post pair. A caption of 300 characters is stored as its
// first 255.
TSFRowItem* TfrmSelMatchedGc::AddData(TSFRowItem* parent, const QString& caption, int mark, int obj, int unSimiPercent)
{
    TSFRowItem* row = parent->Add(SD_Data, true);
    sdData.Edit(row);
    row->SetPropAsString(SD_Data_Caption, caption.left(int(kCaptionLen)));
    row->SetPropAsInteger(SD_Data_Mark, mark);
    row->SetPropAsInteger(SD_Data_Obj, obj);
    row->SetPropAsInteger(SD_Data_UnSimiPercent, unSimiPercent);
    sdData.Post();
    return row;
}

void TfrmSelMatchedGc::FillRows()
{
    FMatchGroup = AddData(FRoot, QStringLiteral("匹配"), 0, kNewRowObj, 0);
    FSelectionGroup = AddData(FRoot, QStringLiteral("候选"), 0, kNewRowObj, 0);
    AddData(FMatchGroup, FList.NewName(), 0, kNewRowObj, 0);
    // An empty placeholder for the answer: it brings the group to the two rows the colour test
    // expects, and WriteAnswer later fills it in place.
    FAnswerRow = AddData(FMatchGroup, QString(), 0, kNewRowObj, 100);
    // The list keeps the candidates in the order of Mark, then UnSimiPercent.
    const std::vector<TMatchCandidate>& candidates = FList.Candidates();
    for (size_t i = 0; i < candidates.size(); ++i)
        AddData(FSelectionGroup, candidates[i].Caption, candidates[i].Mark, int(i), candidates[i].UnSimiPercent);
}

// Both grids share one dataset; the level parent limits each to the rows of its own group.
void TfrmSelMatchedGc::BuildGrid(grid::TSGrid* grid, TSFRowItem* levelParent, int captionWidth)
{
    grid->SetDataSet(&sdData);
    std::vector<TGridColDef> columns(1);
    columns[0].Caption = QStringLiteral("工程名称");
    columns[0].Fields = QStringLiteral("Data.Caption");
    columns[0].Width = captionWidth;
    grid::TSGridUtils::BindColDefs(grid, columns, 20);
    // Column 0 is the fixed indicator column, which is why the draw-text handler leaves columns
    // below 1 alone.
    grid->SetFixedCols(1);
    grid->SetOptions(grid->Options() | grid::goRowSelect);
    grid->SetLevelParent(levelParent);
}

// Needs an answer in the list, so it runs only after Choose. Choosing again overwrites the same
// row, so the upper grid shows the latest choice.
void TfrmSelMatchedGc::WriteAnswer()
{
    const TMatchCandidate& answer = FList.Answer();
    if (!FAnswerRow) {
        FAnswerRow = AddData(FMatchGroup, answer.Caption, 1, 0, answer.UnSimiPercent);
    } else {
        sdData.Edit(FAnswerRow);
        FAnswerRow->SetPropAsString(SD_Data_Caption, answer.Caption.left(int(kCaptionLen)));
        FAnswerRow->SetPropAsInteger(SD_Data_Mark, 1);
        FAnswerRow->SetPropAsInteger(SD_Data_UnSimiPercent, answer.UnSimiPercent);
        sdData.Post();
    }
    // The answer is known by its candidate Obj, while the row stores a position: if the third
    // candidate matches, the row's Obj becomes 2.
    for (size_t i = 0; i < FList.Candidates().size(); ++i)
        if (FList.Candidates()[i].Obj == answer.Obj) {
            sdData.Edit(FAnswerRow);
            FAnswerRow->SetPropAsInteger(SD_Data_Obj, int(i));
            sdData.Post();
        }
    grdMatch->Refresh();
    grdMatch->viewport()->update();
}

// ChoiceOf first sorts the click into a case, and the list changes only through Choose. A refused
// candidate or a declined question therefore leaves an earlier answer and the upper grid as they
// were.
void TfrmSelMatchedGc::CandidateDblClick(int index)
{
    switch (FList.ChoiceOf(index)) {
    case TMatchCandidateList::TChoice::Refused:
        return;
    case TMatchCandidateList::TChoice::NeedsConfirmation:
        if (ui::dialogs().MessageBox({LowSimilarityQuestion(), QStringLiteral("确认"), ui::MB_YESNO | ui::MB_ICONQUESTION})
            != ui::mrYes)
            return;
        // The true tells the list that the user has confirmed the low similarity; the direct case
        // passes false.
        FList.Choose(index, true);
        break;
    case TMatchCandidateList::TChoice::Direct:
        FList.Choose(index, false);
        break;
    }
    WriteAnswer();
}

// Nothing here takes back an answer when the window is cancelled, so callers must go by the return
// value and not by HasAnswer alone.
bool TfrmSelMatchedGc::Execute(TMatchCandidateList& list)
{
    TfrmSelMatchedGc content(list);
    return ui::TFrmConfirm::Execute<TfrmSelMatchedGc>(
        Caption(), &content, {},
        [](TfrmSelMatchedGc* frame, QString& message) {
            // Leaving the message empty lets the host accept OK.
            if (frame->FList.HasAnswer())
                return;
            ui::dialogs().MessageBox({NoAnswerMessage(), QStringLiteral("提示"), ui::MB_OK});
            // Blank: the host stays open without a message box of its own.
            message = QStringLiteral(" ");
        },
        nullptr, {}, true)
        && list.HasAnswer();
}

} // namespace exchange_ui
