// The template-text memo editor: a text or lines edited (or only shown) in a confirm dialog, and a
// template with embedded expressions edited in three modes beside the parameter grid of the
// variables it uses, evaluated at an idle moment one second after the last template edit.
#pragma once

#include "uExprParserIntf.h"
#include "uVarContainerIntf.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

class QAction;
class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QSplitter;

namespace ui {
class TFraPages;
}

namespace panes {

class TFraParams;

// The template editors' shared rules.
// Codes sorted, without repeats.
QStringList SortedCodes(QStringList ACodes);
// The text between the nearest "[" at or left of column ACol and the nearest "]" at or right of
// it on ALine; empty when the caret is not inside such a pair.
QString BracketedCodeAt(const QString& ALine, int ACol);
// Milliseconds of a monotonic clock, never 0 (which means "no edit pending").
qint64 SteadyTicks();

// The "显示所有代码" action (checked): toggling it refreshes the grid AGrid gives, when any.
QAction* NewShowAllCodesAction(QWidget* AOwner, std::function<TFraParams*()> AGrid);
// The template's parameter pages in AHost (a collapsible host with a layout): the grid over the
// container as the page "模板参数", a row enabled when its code is in AUsed and shown when
// AShowAll is checked or its code is in AAllUsed, AShowAll as the grid's context menu. The lists
// are read as they are when asked, so they must outlive the grid.
TFraParams* AddTemplateParams(QWidget* AHost, IVarContainer* AContainer, QAction* AShowAll,
    const QStringList& AUsed, const QStringList& AAllUsed, std::function<void()> AOnValueChanged,
    std::function<void()> AOnGridDblClick, ui::TFraPages*& APages);
// Takes the codes a template uses now into AUsed and adds them to AAllUsed; false when they are the
// codes it used before. AShowIn (null while setting up) shows the change: repainted while every
// code is shown, refreshed otherwise.
bool TakeUsedCodes(QStringList ACodes, QStringList& AUsed, QStringList& AAllUsed, TFraParams* AShowIn,
    const QAction* AShowAll);
// The grid's share of the idle work: its first refresh, then a pending code selected.
void TemplateParamsIdle(TFraParams* AParams, bool& AFiltered, QString& ANeedLocateVarName);

class TFraConfirmMemo : public QWidget {
    Q_OBJECT
public:
    // Asked on OK with the trimmed text; a non-empty message refuses the OK.
    using TAcceptStrEvent = std::function<void(const QString& AText, QString& AErrMsg)>;
    // Milliseconds of a monotonic clock.
    using TTickSource = std::function<qint64()>;

    // The modes, as the radio buttons' tags and the text box's record of the mode last selected.
    enum TMode { mdNone = 0, mdPreview = 1, mdTemplate = 2, mdValue = 3 };
    // A template edit is evaluated once it is older than this.
    static constexpr qint64 kEvaluateDelayMs = 1000;

    explicit TFraConfirmMemo(QWidget* AOwner = nullptr);
    ~TFraConfirmMemo() override;

    // Edits a text; on OK true, with the box's text trimmed in AValue.
    static bool Execute(const QString& ATitle, QString& AValue, bool ASupportResize = false,
        const TAcceptStrEvent& AAcceptEvent = {});
    // Edits lines; on OK true, with the box's lines in AValues.
    static bool Execute(const QString& ATitle, QStringList& AValues, bool ASupportResize = false,
        const TAcceptStrEvent& AAcceptEvent = {});
    // Shows a text or lines read-only; the dialog only closes ("关闭").
    static void ExecuteReadOnly(const QString& ATitle, const QString& AValue, bool ASupportResize = false);
    static void ExecuteReadOnly(
        const QString& ATitle, const QStringList& AValues, bool ASupportResize = false);
    // Edits the template AExpr over the variables of AVarContainer (neither owned). On OK true:
    // in template mode AExpr takes the box's text trimmed and AValue its evaluated text; in value
    // mode AExpr keeps the template and AValue takes the box's text trimmed; in preview mode
    // AExpr takes the template and AValue its evaluated text.
    static bool ExecuteWidthParams(QWidget* AOwner, const QString& ATitle, bool ASupportResize,
        const TAcceptStrEvent& AAcceptEvent, const QString& AExprDelimiter, IStrExprParser* AExprParser,
        IVarContainer* AVarContainer, QString& AValue, QString& AExpr);

    // Starts template editing: panels shown, the parameter grid built over the container, the
    // template evaluated; value mode when the template is a single editable variable.
    void Init(const QString& AValue, IStrExprParser* AExprParser, const QString& AExprDelimiter,
        IVarContainer* AVarContainer);

    // The template in preview mode, the box's text otherwise.
    QString Value() const;
    void SetValue(const QString& AValue);
    QStringList Values() const;
    void SetValues(const QStringList& AValues);

    // Switches the mode as a click on its radio button does.
    void SetMode(TMode AMode);
    TMode Mode() const { return FMode; }
    // The idle work: a due template evaluation, a preview to redo after a value changed, the
    // grid's first refresh and a pending grid selection.
    void DoAppIdle();
    // The value-edit test: the template is exactly one writable variable between the delimiters.
    bool CanEditValue();
    // Time of the idle rule; tests give their own clock.
    TTickSource TickSource;

    const QString& Expr() const { return FExpr; }
    const QString& Text() const { return FText; }
    const QStringList& UsedCodes() const { return FUsedCodes; }
    const QStringList& AllUsedCodes() const { return FAllUsedCodes; }
    TFraParams* FraParams() const { return FFraParams; }
    ui::TFraPages* FraPages() const { return FFraPages; }
    const QString& NeedLocateVarName() const { return FNeedLocateVarName; }

    QWidget* pnlTop;
    QRadioButton* rbPreview;
    QRadioButton* rbTemplate;
    QRadioButton* rbValue;
    QLabel* lblExprHint;
    QPlainTextEdit* mmo1;
    QWidget* pnlParams;
    QSplitter* splMain;
    QAction* actShowAllCodes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void Evaluate(bool ACollect);
    void SetBoxText(const QString& AText);
    void SetBoxEditable(bool AEditable);
    void MemoChanged();
    void MemoClicked();
    void GridDblClick();
    void RepaintGrid();
    void ParamPageOpened(bool AOpen);
    bool ParamPageOpen() const;
    qint64 Now() const;

    IStrExprParser* FExprParser = nullptr;
    QString FExprDelimiter;
    IVarContainer* FVarContainer = nullptr;
    IVarContainSaver* FVarSaver = nullptr;
    TFraParams* FFraParams = nullptr;
    ui::TFraPages* FFraPages = nullptr;
    QStringList FAllUsedCodes;
    QStringList FUsedCodes;
    QString FExpr;
    QString FText;
    qint64 FLastExprChangedAt = 0;
    bool FParamValueChanged = false;
    bool FIniting = false;
    bool FTextAssinging = false;
    bool FParamFilterd = false;
    QString FNeedLocateVarName;
    bool FTemplateClicked = false;
    TMode FMode = mdNone;
    int FIdleId = 0;
    // Wakes the event loop when a template edit falls due, so the idle work runs without input.
    QTimer FDueTimer;
};

} // namespace panes
