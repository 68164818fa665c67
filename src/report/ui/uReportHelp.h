// The report engine's help: how a template embeds expressions, the variables and functions a
// template can use, and the commands of the rich-text and template-text editors. The page is
// our own text, built into the program, and shows in a browser window of its own.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

// The help page (HTML). Each function has the anchor "fn-<name>"; the examples are written
// "<code>expression</code> → <code>value</code>" and evaluate as they say.
QString ReportHelpHtml();

// The help window: a browser over the page, a window of the window that asked for it, so that
// it answers while a modal dialog is up and goes with it.
class TFrmReportHelp final : public QWidget {
public:
    // Shows the one help window of `AFrom`'s window (made on first use), raised and active.
    static TFrmReportHelp* ShowFor(QWidget* AFrom);

    QTextBrowser* Browser() const { return FBrowser; }

private:
    explicit TFrmReportHelp(QWidget* AParent);

    QTextBrowser* FBrowser = nullptr;
};
