// Helpers of the dialog tests; see dialog_test_helpers.h.
#include "dialog_test_helpers.h"

#include <QPushButton>
#include <algorithm>

namespace uitest {

QStringList VisibleButtons(QWidget& window)
{
    std::vector<QPushButton*> buttons;
    for (auto* button : window.findChildren<QPushButton*>())
        if (button->isVisible())
            buttons.push_back(button);
    // Buttons may sit in different panels and x() is relative to the parent, so positions are
    // compared in window coordinates. The larger x comes first, which gives the order from right
    // to left.
    std::sort(buttons.begin(), buttons.end(), [&](QPushButton* a, QPushButton* b) {
        return a->mapTo(&window, QPoint()).x() > b->mapTo(&window, QPoint()).x();
    });
    QStringList captions;
    for (auto* button : buttons)
        captions << button->text();
    return captions;
}

} // namespace uitest
