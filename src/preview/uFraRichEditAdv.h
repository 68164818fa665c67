// The advanced rich-text editor: a formatted template edited on the "模板" page, its expressions
// replaced by their values on the read-only "预览" page, and the parameter grid of the variables
// the template uses, with the codes collected at an idle moment one second after the last edit.
#pragma once

#include "uExprParserIntf.h"
#include "uFraConfirmMemo.h"
#include "uVarContainerIntf.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QIODevice;
class QLabel;
class QSplitter;
class QTextDocument;
class QTextEdit;
class TFraRichEdit;
class TRichParser;

namespace ui {
class TFraPages;
}
namespace panes {
class TFraParams;
}

class TFraRichEditAdv : public QWidget {
    Q_OBJECT
public:
    // Asked on OK with the template's plain text, trimmed; a non-empty message refuses the OK.
    using TAcceptStrEvent = panes::TFraConfirmMemo::TAcceptStrEvent;
    // Milliseconds of a monotonic clock.
    using TTickSource = std::function<qint64()>;

    // A template edit has its codes collected once it is older than this.
    static constexpr qint64 kEvaluateDelayMs = 1000;

    explicit TFraRichEditAdv(QWidget* AOwner = nullptr);
    ~TFraRichEditAdv() override;

    // Edits the rich template held in AValue (RTF, or plain text; may be empty) over the variables
    // of AVarContainer (neither owned). On OK true, with AValue emptied and the template's RTF
    // written into it from the start; on Cancel false and AValue untouched.
    static bool ExecuteWidthParams(QWidget* AOwner, const QString& ATitle, bool ASupportResize,
        const TAcceptStrEvent& AAcceptEvent, const QString& AExprDelimiter, IStrExprParser* AExprParser,
        IVarContainer* AVarContainer, QIODevice& AValue);

    // Builds the pages and the parameter grid, loads the template from AValue (null or empty for an
    // empty template) and collects its codes. Opens on the "模板" page. Call once.
    void Init(QIODevice* AValue, IStrExprParser* AExprParser, const QString& AExprDelimiter,
        IVarContainer* AVarContainer);

    // The idle work: a due code collection, a preview to redo after a value changed while it is
    // shown, the grid's first refresh and a pending grid selection.
    void DoAppIdle();
    // Time of the idle rule; tests give their own clock.
    TTickSource TickSource;

    // The page titles.
    static const QString& PreviewPageText();
    static const QString& TemplatePageText();

    TFraRichEdit* RichTemplate() const { return FRichTemplate; }
    QTextEdit* RichPreview() const { return FRichPreview; }
    ui::TFraPages* FraEdits() const { return FFraEdits; }
    ui::TFraPages* FraHelpers() const { return FFraHelpers; }
    panes::TFraParams* FraParams() const { return FFraParams; }
    const QStringList& UsedCodes() const { return FUsedCodes; }
    const QStringList& AllUsedCodes() const { return FAllUsedCodes; }
    const QString& NeedLocateVarName() const { return FNeedLocateVarName; }
    // How many times the preview was rendered.
    int PreviewRenders() const { return FPreviewRenders; }

    QLabel* lblExprHint;
    QSplitter* splMain;
    QWidget* pnlEdits;
    QWidget* pnlParams;
    QAction* actShowAllCodes;

private:
    void BuildControls();
    void CollectCodes();
    void RenderPreview();
    void ShowError(const QString& AError);
    void TemplateChanged();
    void TemplateClicked();
    void GridDblClick();
    void PageChanged();
    void RepaintGrid();
    bool PreviewActive() const;
    qint64 Now() const;

    std::unique_ptr<TRichParser> FRichParser;
    TFraRichEdit* FRichTemplate = nullptr;
    QTextEdit* FRichPreview = nullptr;
    // The preview's document, a copy of the template's with the expressions replaced.
    QTextDocument* FPreviewDoc = nullptr;
    IStrExprParser* FExprParser = nullptr;
    QString FExprDelimiter;
    IVarContainer* FVarContainer = nullptr;
    panes::TFraParams* FFraParams = nullptr;
    ui::TFraPages* FFraEdits = nullptr;
    ui::TFraPages* FFraHelpers = nullptr;
    QStringList FAllUsedCodes;
    QStringList FUsedCodes;
    qint64 FLastExprChangedAt = 0;
    bool FParamValueChanged = false;
    bool FIniting = false;
    bool FParamFilterd = false;
    bool FTemplateChanged = false;
    QString FNeedLocateVarName;
    int FPreviewRenders = 0;
    int FIdleId = 0;
    // Wakes the event loop when a template edit falls due, so the idle work runs without input.
    QTimer FDueTimer;
};
