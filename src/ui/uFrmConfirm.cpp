// The confirm host; see uFrmConfirm.h.
#include "uFrmConfirm.h"

#include "uDialogSeam.h"
#include "uHostLook.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace ui {

// Asks one question around a control lent by the caller. Build places the content above the button
// bar and keeps the two callbacks. UpdateActions lets the accept callback switch OK and set the
// hint, and PressOk lets the confirm callback hold the window open. The button, Enter and the
// double-click all end in PressOk, which checks OkAvailable itself.
TFrmConfirm::TFrmConfirm(QWidget* owner)
    : TModalHost(owner)
{
    setObjectName(RandomHostName(QStringLiteral("FrmConfirm")));
    setWindowTitle(QStringLiteral("FrmConfirm"));
    setFont(HostFont());
    setMinimumSize(180, 120);
    resize(314, 194);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FPnlButtons = new QWidget(this);
    FPnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    FPnlButtons->setFixedHeight(kButtonBarHeight);
    StyleButtonBar(*FPnlButtons);
    auto* bar = new QHBoxLayout(FPnlButtons);
    bar->setContentsMargins(8, 9, 16, 9);
    bar->setSpacing(0);
    FLblHint = new QLabel(FPnlButtons);
    FLblHint->setObjectName(QStringLiteral("lblHint"));
    FLblHint->setStyleSheet(QStringLiteral("color: #0000ff;"));
    FLblHint->hide();
    FBtnOk = MakeHostButton(FPnlButtons, QStringLiteral("确定(&O)"), QSize(65, 25));
    FBtnOk->setObjectName(QStringLiteral("btnOk"));
    FBtnCancel = MakeHostButton(FPnlButtons, QStringLiteral("取消(&C)"), QSize(65, 25));
    FBtnCancel->setObjectName(QStringLiteral("btnCancel"));
    bar->addWidget(FLblHint);
    bar->addStretch(1);
    bar->addWidget(FBtnOk);
    bar->addSpacing(19);
    bar->addWidget(FBtnCancel);
    layout->addWidget(FPnlButtons);

    connect(FBtnOk, &QPushButton::clicked, this, [this] { Guarded([this] { PressOk(); }); });
    connect(FBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmConfirm::Build(const QString& title, QWidget* content, TAcceptEvent accept, TConfirmEvent confirm)
{
    setWindowTitle(title);
    // The content keeps its own size: the client area is the content and the button bar (the
    // title bar and borders, which the window manager adds, are not ours to count).
    resize(content->width(), content->height() + kButtonBarHeight);
    LendContent(content, this);
    // Index 0 puts the content above the bar, and the stretch gives it all extra height when the
    // window grows.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, content, 1);
    // CreateAs fills both wrappers or neither, so one callback from the caller is enough to keep
    // OK.
    if (accept || confirm) {
        FOnAccept = std::move(accept);
        FOnConfirm = std::move(confirm);
    } else {
        FOkHidden = true;
        FBtnOk->hide();
        FBtnCancel->setText(QStringLiteral("关闭"));
    }
}

void TFrmConfirm::ShowText(const QString& ATitle, const QString& AText)
{
    auto memo = std::make_unique<QPlainTextEdit>();
    memo->setPlainText(AText);
    memo->resize(300, 200);
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The empty callbacks make this a close-only window. The memo stays owned here, since the host
    // only borrows it.
    Execute<QPlainTextEdit>(ATitle, memo.get(), {}, {}, nullptr, {}, false, true);
}

void TFrmConfirm::SetHint(const QString& AHint)
{
    FLblHint->setText(AHint);
    FLblHint->setVisible(!AHint.isEmpty());
}

void TFrmConfirm::SupportResize()
{
    setSizeGripEnabled(true);
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
}

void TFrmConfirm::SetOkDefault(bool value)
{
    FBtnOk->setDefault(value);
}

void TFrmConfirm::UpdateActions()
{
    // Without an accept callback these defaults leave OK enabled and the hint hidden.
    bool accept = true;
    QString hint;
    if (FOnAccept)
        FOnAccept(accept, hint);
    FBtnOk->setEnabled(accept);
    SetHint(hint);
}

bool TFrmConfirm::OkAvailable() const
{
    return !FOkHidden && FBtnOk->isEnabled();
}

void TFrmConfirm::PressOk()
{
    if (!OkAvailable())
        return;
    QString message;
    if (FOnConfirm)
        FOnConfirm(message);
    // Only a truly empty message confirms. One of blanks, such as " ", keeps the window open but
    // shows no box, which lets a caller refuse silently.
    if (message.isEmpty()) {
        accept();
        return;
    }
    if (!message.trimmed().isEmpty())
        dialogs().MessageBox({message, QApplication::applicationDisplayName(), MB_OK});
}

bool TFrmConfirm::OnContentDblClick()
{
    if (!OkAvailable())
        return false;
    PressOk();
    return true;
}

void TFrmConfirm::done(int result)
{
    // Without OK even an accepted result is turned into a rejection, so Execute returns false.
    TModalHost::done(FOkHidden ? QDialog::Rejected : result);
}

void TFrmConfirm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (FBtnOk->isDefault())
            Guarded([this] { PressOk(); });
        // Enter is consumed even when OK is not the default; passed on, QDialog could click
        // another default button.
        return;
    }
    TModalHost::keyPressEvent(event);
}

} // namespace ui
