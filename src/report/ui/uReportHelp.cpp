// The help window of the report engine: one per window that asks for it, a browser over the
// built-in page with its table of contents as links.
#include "uReportHelp.h"

#include <QKeySequence>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

const QString HelpWindowName = QStringLiteral("FrmReportHelp");

} // namespace

TFrmReportHelp::TFrmReportHelp(QWidget* AParent)
    : QWidget(AParent, Qt::Window)
{
    setObjectName(HelpWindowName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("报表帮助"));
    resize(780, 620);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FBrowser = new QTextBrowser(this);
    FBrowser->setObjectName(QStringLiteral("Browser"));
    FBrowser->setOpenLinks(true);
    FBrowser->setOpenExternalLinks(false);
    FBrowser->document()->setDocumentMargin(12);
    FBrowser->setHtml(ReportHelpHtml());
    layout->addWidget(FBrowser);
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

TFrmReportHelp* TFrmReportHelp::ShowFor(QWidget* AFrom)
{
    QWidget* owner = AFrom ? AFrom->window() : nullptr;
    auto* help = owner ? dynamic_cast<TFrmReportHelp*>(
                     owner->findChild<QWidget*>(HelpWindowName, Qt::FindDirectChildrenOnly))
                       : nullptr;
    if (!help)
        help = new TFrmReportHelp(owner);
    help->show();
    help->raise();
    help->activateWindow();
    return help;
}
