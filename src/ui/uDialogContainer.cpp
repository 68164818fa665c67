// The frame dialog container; see uDialogContainer.h.
#include "uDialogContainer.h"

#include "uFraCustomView.h"

#include <QShowEvent>

namespace ui {

namespace {

// ContentRect and SetContentSize must use the same insets, or content would not get the size it
// asked for. There is no bottom inset: the command bar takes that place.
constexpr int kInsetTop = 8;
constexpr int kInsetLeft = 10;
constexpr int kInsetRight = 12;
constexpr int kButtonGap = 13;

} // namespace

TDialogContainer::TDialogContainer(QWidget* owner)
    : TModalHost(owner)
{
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(510, 368);
}

QRect TDialogContainer::ContentRect() const
{
    // At the initial 510 x 368 this leaves 488 x 312 for the content.
    return rect().adjusted(kInsetLeft, kInsetTop, -kInsetRight, -kCommandHeight);
}

void TDialogContainer::SetContentSize(QSize size)
{
    // The reverse of ContentRect: content of 400 x 300 needs a window of 422 x 356.
    resize(size.width() + kInsetLeft + kInsetRight, size.height() + kCommandHeight + kInsetTop);
}

void TDialogContainer::SetContent(QWidget* content)
{
    // Only a direct child is taken, because ContentRect is in this widget's coordinates. Anything
    // else, null included, clears the content; the former content widget is neither hidden nor
    // deleted.
    FContent = content && content->parentWidget() == this ? content : nullptr;
    if (FContent)
        FContent->setGeometry(ContentRect());
}

void TDialogContainer::AddCmd(int AID, const QString& ACaption, TCmdMode AState)
{
    QString plain = ACaption;
    plain.remove(u'&');
    auto* button = new QPushButton(ACaption, this);
    // Otherwise a focused button would become the default in a QDialog and take Enter from the OK
    // command.
    button->setAutoDefault(false);
    button->setFixedSize(ACaption.length() > 6 ? 110 : kButtonSize.width(), kButtonSize.height());
    if (AState == TCmdMode::cmOK)
        button->setDefault(true);
    // Buttons are placed from right to left, so each new one goes before its predecessor in the
    // tab order and Tab moves left to right.
    if (!FBtns.empty())
        setTabOrder(button, FBtns.back().Item);
    FBtns.push_back({AID, button, 0, AState});
    // The handler captures the index, not a reference, since a later push_back may move the items.
    const size_t index = FBtns.size() - 1;
    connect(button, &QPushButton::clicked, this,
        [this, index] { Guarded([&] { CommandClicked(FBtns[index]); }); });
    button->show();
    PlaceButtons();
}

void TDialogContainer::PlaceButtons()
{
    // The first command added stands rightmost. At 510 x 368 with two buttons 90 wide, right
    // starts at 498, the first goes to x 408 and the second to 395 - 90 = 305, both at y 330.
    int right = width() - kInsetRight;
    const int top = height() - kCommandHeight + (kCommandHeight - kButtonSize.height()) / 2;
    for (const TBtnItem& item : FBtns) {
        item.Item->move(right - item.Item->width(), top);
        right -= item.Item->width() + kButtonGap;
    }
}

void TDialogContainer::resizeEvent(QResizeEvent* event)
{
    TModalHost::resizeEvent(event);
    if (FContent)
        FContent->setGeometry(ContentRect());
    PlaceButtons();
}

void TDialogContainer::CmdExec(int AID)
{
    for (const TBtnItem& item : FBtns)
        if (item.ID == AID) {
            // Goes through the clicked signal, so the same handler runs; Qt ignores click() on a
            // disabled button. The first match wins if an ID occurs twice.
            item.Item->click();
            return;
        }
}

void TDialogContainer::CommandClicked(const TBtnItem& item)
{
    switch (item.State) {
    case TCmdMode::cmOK:
        // A failed verification leaves the dialog open.
        if (VerifyContent(item))
            done(QDialog::Accepted);
        break;
    case TCmdMode::cmCancel:
        done(QDialog::Rejected);
        break;
    case TCmdMode::cmAbort:
        // A result distinct from Accepted (1) and Rejected (0), so the caller can tell an abort
        // from a cancel.
        done(3);
        break;
    // Other modes do not close the dialog.
    default:
        break;
    }
}

bool TDialogContainer::VerifyContent(const TBtnItem& item)
{
    QWidget* content = FContent;
    // With no content set, the first direct child that implements IDialogContent is asked instead.
    // If there is none, verification fails and OK does not close.
    if (!content)
        for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (dynamic_cast<IDialogContent*>(child)) {
                content = child;
                break;
            }
    if (!content)
        return false;
    auto* dialogContent = dynamic_cast<IDialogContent*>(content);
    if (!dialogContent)
        return true; // a plain control has nothing to verify
    QVariant value;
    return dialogContent->VerifyDialogData(item.Data, value);
}

void TDialogContainer::showEvent(QShowEvent* event)
{
    // Runs before the base handler, and only while no command exists, so showing again adds no
    // duplicates. Cancel is added first and therefore stands to the right of OK.
    if (FBtns.empty()) {
        AddCmd(2, QStringLiteral("取消(&C)"), TCmdMode::cmCancel);
        AddCmd(1, QStringLiteral("确定(&O)"), TCmdMode::cmOK);
    }
    TModalHost::showEvent(event);
}

void TDialogContainer::ShowMsg(const QString& AVal, TCmdMsgType AMsgType, int AData)
{
    // Stored even when the message is not displayed.
    FMessageData = AData;
    if (AVal.isEmpty() || !isVisible()) {
        if (FMsgLab)
            FMsgLab->hide();
        return;
    }
    if (!FMsgLab)
        FMsgLab = new QLabel(this);
    // Starts from the container's font each time, so the bold of an earlier error does not carry
    // over.
    QFont font = this->font();
    QString text = AVal;
    QColor colour = Qt::blue;
    if (AMsgType == TCmdMsgType::cmtError) {
        text = QStringLiteral("* ") + AVal;
        colour = Qt::red;
        font.setBold(true);
    }
    FMsgLab->setFont(font);
    FMsgLab->setText(text);
    QPalette palette = FMsgLab->palette();
    palette.setColor(QPalette::WindowText, colour);
    FMsgLab->setPalette(palette);
    // The label keeps clear of the buttons: it wraps in the room left of them and stands
    // centred in the command bar.
    const int room = (FBtns.empty() ? width() - kInsetRight : FBtns.back().Item->x() - 8) - kInsetLeft;
    FMsgLab->setWordWrap(true);
    // With the two default buttons at width 510 the room is 305 - 8 - 10 = 287. In a narrow window
    // it can go below zero, which is not a valid width.
    FMsgLab->setFixedWidth(std::max(room, 0));
    // Text that wraps higher than the 48-pixel bar is cut rather than allowed to cover the
    // content.
    FMsgLab->setFixedHeight(std::min(FMsgLab->heightForWidth(FMsgLab->width()), kCommandHeight));
    FMsgLab->move(kInsetLeft, height() - kCommandHeight + (kCommandHeight - FMsgLab->height()) / 2);
    FMsgLab->setCursor(AData != 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    FMsgLab->show();
}

} // namespace ui
