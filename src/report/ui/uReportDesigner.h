// The seam between the program and the report designer window: what a designer run needs of the
// designer (a modal run, its save, show and close-query events) and the one registered designer,
// so the preview's "打开模板编辑器" works with whichever designer the program registers.
#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <memory>

class QWidget;
class TReport;
class TReportPage;

// How a designer is set up for a run.
struct TReportDesignerSettings {
    QString ScriptLanguage = QStringLiteral("PascalScript");
    QString FontName = QStringLiteral("Arial");
    int FontHeight = -13; // negative: character height in pixels; no style
    double MarginLeft = 10.0, MarginRight = 10.0, MarginTop = 10.0, MarginBottom = 10.0;
    int PaperSize = 9; // A4
    QColor GradientStart; // invalid: the system window colour
    QColor GradientEnd = QColor(0xDA, 0xD6, 0xB6);
    QString TemplatesExt = QStringLiteral("fr3");
    bool Restrictions = false;
    bool RightToLeft = false;
    bool MemoParentFont = false;
};

// The designer window while it runs.
class IReportDesignerForm {
public:
    virtual ~IReportDesignerForm() = default;
    // The window itself (null for a designer without one).
    virtual QWidget* Widget() = 0;
    // The report being designed.
    virtual TReport& Report() = 0;
    // Shows the page in the design area.
    virtual void SelectPage(TReportPage* APage) = 0;
    // Commits what the object inspector still holds as typed input.
    virtual void CommitPendingInput() = 0;
    // Whether the design changed since it was opened or last saved.
    virtual bool Modified() const = 0;
    virtual void SetModified(bool AValue) = 0;
    // The name the window shows for the design.
    virtual QString FileName() const = 0;
    virtual void SetFileName(const QString& AValue) = 0;
};

struct TReportDesignerEvents {
    // The window is shown.
    std::function<void(IReportDesignerForm&)> OnShow;
    // "保存" or "另存为" (ASaveAs); true when the design was saved.
    std::function<bool(IReportDesignerForm&, bool ASaveAs)> OnSaveReport;
    // The window is about to close; false keeps it open.
    std::function<bool(IReportDesignerForm&)> OnCloseQuery;
};

class IReportDesigner {
public:
    virtual ~IReportDesigner() = default;
    // Designs `AReport` in a modal window named `AFileName` until the window closes.
    virtual void DesignReport(
        TReport& AReport, const QString& AFileName, const TReportDesignerEvents& AEvents)
        = 0;
    // Asks an open window to close, as its close button does (the close query is asked).
    virtual void Close() = 0;
};

using TReportDesignerFactory
    = std::function<std::unique_ptr<IReportDesigner>(const TReportDesignerSettings&)>;

// Registers the designer the program uses; an empty factory removes it.
void RegisterReportDesigner(TReportDesignerFactory AFactory);
bool ReportDesignerRegistered();
// A new designer set up with `ASettings`; null when none is registered.
std::unique_ptr<IReportDesigner> CreateReportDesigner(const TReportDesignerSettings& ASettings);
