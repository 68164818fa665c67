// The look the dialog hosts share: their font, the button bar below the content and its buttons.
#pragma once

#include <QFont>
#include <QPushButton>
#include <QSize>

namespace ui {

constexpr int kButtonBarHeight = 43;

// "微软雅黑" at 9 points.
QFont HostFont();
// "宋体" at 9 points, the standard font of frames shown in the frame dialog container.
QFont StandardDialogFont();
// The bar's look: the window colour with a thin line above it, set apart from the content.
void StyleButtonBar(QWidget& bar);
// A push button of the given size that never becomes the default by taking the focus.
QPushButton* MakeHostButton(QWidget* parent, const QString& caption, QSize size);

} // namespace ui
