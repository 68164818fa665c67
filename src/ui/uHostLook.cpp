// The shared look of the dialog hosts; see uHostLook.h.
#include "uHostLook.h"

#include <QPalette>
#include <QWidget>

namespace ui {

QFont HostFont()
{
    return QFont(QStringLiteral("微软雅黑"), 9);
}

QFont StandardDialogFont()
{
    return QFont(QStringLiteral("宋体"), 9);
}

void StyleButtonBar(QWidget& bar)
{
    bar.setAutoFillBackground(true);
    // The rule below selects by object name, so an unnamed bar becomes "pnlButtons" first; a name
    // already set is kept.
    bar.setObjectName(bar.objectName().isEmpty() ? QStringLiteral("pnlButtons") : bar.objectName());
    // Selecting by name keeps the border and background from spreading to the buttons inside the
    // bar.
    bar.setStyleSheet(
        QStringLiteral("QWidget#%1 { border-top: 1px solid palette(mid); background: palette(window); }")
            .arg(bar.objectName()));
    // Without this attribute a plain QWidget may not paint the style sheet's border.
    bar.setAttribute(Qt::WA_StyledBackground, true);
}

QPushButton* MakeHostButton(QWidget* parent, const QString& caption, QSize size)
{
    auto* button = new QPushButton(caption, parent);
    button->setAutoDefault(false);
    button->setFixedSize(size);
    return button;
}

} // namespace ui
