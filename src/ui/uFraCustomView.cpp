// The base frame of frame dialogs and the input-box frame; see uFraCustomView.h.
#include "uFraCustomView.h"

#include <QAction>
#include <QActionEvent>
#include <QHBoxLayout>

namespace ui {

// Carries data between a dialog and the frame inside it, and supplies a one-line text prompt built
// on that exchange. The data pointer arrives through InitData or InitDialogData and reaches the
// subclass in DoInitData. The input frame keeps that pointer and writes the text back through it
// on verification, so the struct must outlive the frame's use.
TfraCustomView::TfraCustomView(QWidget* parent)
    : QWidget(parent)
{
    resize(320, 240);
}

void TfraCustomView::InitData(void* AData)
{
    DoInitData(AData);
    DoLoadData();
}

void TfraCustomView::UpdateViewStyle()
{
    if (OnUpdateViewStyle)
        OnUpdateViewStyle(this);
    DoLoadData();
    // Direct child frames are called here, and each passes the update on to its own.
    for (auto* inner : findChildren<TfraCustomView*>(Qt::FindDirectChildrenOnly))
        inner->UpdateViewStyle();
}

void TfraCustomView::InitDialogData(QObject* fileData, void* data)
{
    FFileData = fileData;
    FDataPointer = data;
    // Unlike InitData, this does not go on to DoLoadData.
    DoInitData(data);
}

void TfraCustomView::actionEvent(QActionEvent* event)
{
    if (event->type() == QEvent::ActionAdded)
        event->action()->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QWidget::actionEvent(event);
}

TfraInputBox::TfraInputBox(QWidget* parent)
    : TfraCustomView(parent)
{
    resize(409, 70);
    Label1 = new QLabel(QStringLiteral("提示："), this);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label1->setMinimumWidth(101);
    edtInput = new QLineEdit(this);
    edtInput->setMinimumWidth(278);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 3, 0);
    layout->setSpacing(15);
    layout->addWidget(Label1);
    layout->addWidget(edtInput, 1);
}

void TfraInputBox::DoInitData(void* data)
{
    // The cast is unchecked, so data must be null or point to a TInputBoxParams.
    FParams = static_cast<TInputBoxParams*>(data);
    if (!FParams)
        return;
    QString prompt = FParams->Prompt;
    if (!prompt.isEmpty()) {
        if (prompt.front() == u'\n') {
            edtInput->setEchoMode(QLineEdit::Password);
            prompt.remove(0, 1);
        }
        Label1->setText(prompt);
    }
    edtInput->setText(FParams->Value);
}

bool TfraInputBox::DoVerifyData(const QVariant&, QVariant&)
{
    if (FParams)
        FParams->Value = edtInput->text();
    return true;
}

} // namespace ui
