// The real dialog presenter (Qt's message box, file dialog and modal loop) and the scripted
// one tests install.
#include "uDialogSeam.h"

#include "uTempFolder.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QWindow>

namespace ui {

namespace {

QString ButtonText(int code)
{
    switch (code) {
    case mrOk:
        return QStringLiteral("确定");
    case mrCancel:
        return QStringLiteral("取消");
    case mrAbort:
        return QStringLiteral("中止(&A)");
    case mrRetry:
        return QStringLiteral("重试(&R)");
    case mrIgnore:
        return QStringLiteral("忽略(&I)");
    case mrYes:
        return QStringLiteral("是(&Y)");
    default:
        return QStringLiteral("否(&N)");
    }
}

QMessageBox::Icon IconOf(unsigned flags)
{
    switch (flags & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// A modal window destroyed after the keyboard went back to the window below it announces, as it
// and each of its widgets go, that nothing has the keyboard: the input method then takes no keys
// of the program's (IBus passes them on as letters, fcitx5 turns itself off) until the keyboard
// moves again. Once the modal window is gone, the window with the keyboard announces its focus
// again.
void AnnounceFocus()
{
    QWindow* window = QGuiApplication::focusWindow();
    if (window && window->focusObject())
        emit window->focusObjectChanged(window->focusObject());
}

// For a modal window of the presenter's own: made before it, so gone after it and its widgets.
struct TFocusAnnouncer {
    ~TFocusAnnouncer() { AnnounceFocus(); }
};

// For a modal window its caller destroys: at the next turn of the event loop after it went.
void AnnounceFocusWhenGone(QDialog& dialog)
{
    QObject::connect(&dialog, &QObject::destroyed, qApp,
        [] { QMetaObject::invokeMethod(qApp, &AnnounceFocus, Qt::QueuedConnection); });
}

// A file dialog closed is destroyed at the next turn of the event loop, once its caller has done
// what the user chose it for: the dialog writes its own settings (the folders visited) to disk as
// it goes, and the file the user saves comes first. Its focus is announced again in the same
// turn. One without a window under it, which nothing else would destroy, goes at once.
void DisposeAfterCaller(QPointer<QFileDialog> dialog)
{
    if (!dialog)
        return;
    if (!dialog->parent()) {
        delete dialog.data();
        AnnounceFocus();
        return;
    }
    QMetaObject::invokeMethod(
        qApp,
        [dialog] {
            delete dialog.data();
            AnnounceFocus();
        },
        Qt::QueuedConnection);
}

class TQtDialogs final : public IDialogPresenter {
public:
    int MessageBox(const TMessageRequest& request) override
    {
        const TFocusAnnouncer announcer;
        QMessageBox box(IconOf(request.Flags), request.Title, request.Text, QMessageBox::NoButton,
            QApplication::activeWindow());
        box.setWindowModality(Qt::ApplicationModal);
        const std::vector<int> codes = MessageButtons(request.Flags);
        std::vector<QPushButton*> buttons;
        for (int code : codes) {
            const bool cancels = code == mrCancel || code == mrNo || (codes.size() == 1);
            buttons.push_back(
                box.addButton(ButtonText(code), cancels ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
        }
        const int def = DefaultMessageButton(request.Flags);
        for (size_t i = 0; i < codes.size(); ++i)
            if (codes[i] == def)
                box.setDefaultButton(buttons[i]);
        box.exec();
        for (size_t i = 0; i < codes.size(); ++i)
            if (box.clickedButton() == buttons[i])
                return codes[i];
        return codes.size() == 1 ? codes.front() : mrCancel;
    }

    bool FileDialog(TFileRequest& request, QStringList& files) override
    {
        // Without a folder of its own the dialog opens where the user last was, and the first
        // time in the user's documents, never in the folder the program runs from.
        const QString folder = !request.InitialDir.isEmpty() ? request.InitialDir
            : !FLastFolder.isEmpty()                         ? FLastFolder
                                                             : platform::DocumentsFolder();
        auto* dialog = new QFileDialog(QApplication::activeWindow(), request.Title, folder, request.Filter);
        const auto dispose
            = qScopeGuard([dialog = QPointer<QFileDialog>(dialog)] { DisposeAfterCaller(dialog); });
        dialog->setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog->setFileMode(request.Save ? QFileDialog::AnyFile
                : request.MultiSelect    ? QFileDialog::ExistingFiles
                                         : QFileDialog::ExistingFile);
        dialog->setDefaultSuffix(request.DefExt == QLatin1String("*") ? QString() : request.DefExt);
        const QStringList filters = request.Filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
        if (request.FilterIndex >= 1 && request.FilterIndex <= filters.size())
            dialog->selectNameFilter(filters[request.FilterIndex - 1]);
        if (!request.FileName.isEmpty())
            dialog->selectFile(request.FileName);
        if (dialog->exec() != QDialog::Accepted)
            return false;
        files = dialog->selectedFiles();
        request.FilterIndex = static_cast<int>(filters.indexOf(dialog->selectedNameFilter())) + 1;
        request.InitialDir = dialog->directory().absolutePath();
        FLastFolder = request.InitialDir;
        return !files.isEmpty();
    }

private:
    QString FLastFolder;

    int ShowModal(QDialog& dialog) override
    {
        AnnounceFocusWhenGone(dialog);
        return dialog.exec();
    }
};

TQtDialogs& QtDialogs()
{
    static TQtDialogs presenter;
    return presenter;
}

IDialogPresenter* GCurrentDialogs = nullptr;

} // namespace

std::vector<int> MessageButtons(unsigned flags)
{
    switch (flags & 0xF) {
    case MB_OKCANCEL:
        return {mrOk, mrCancel};
    case MB_ABORTRETRYIGNORE:
        return {mrAbort, mrRetry, mrIgnore};
    case MB_YESNOCANCEL:
        return {mrYes, mrNo, mrCancel};
    case MB_YESNO:
        return {mrYes, mrNo};
    case MB_RETRYCANCEL:
        return {mrRetry, mrCancel};
    default:
        return {mrOk};
    }
}

int DefaultMessageButton(unsigned flags)
{
    const std::vector<int> buttons = MessageButtons(flags);
    const size_t index = (flags >> 8) & 0xF;
    return buttons[index < buttons.size() ? index : 0];
}

IDialogPresenter& dialogs()
{
    return GCurrentDialogs ? *GCurrentDialogs : QtDialogs();
}

void setDialogs(IDialogPresenter* presenter)
{
    GCurrentDialogs = presenter;
}

TScriptedDialogs::TScriptedDialogs()
    : FPrevious(GCurrentDialogs)
{
    setDialogs(this);
}

TScriptedDialogs::~TScriptedDialogs()
{
    setDialogs(FPrevious);
}

int TScriptedDialogs::MessageBox(const TMessageRequest& request)
{
    Messages.push_back(request);
    if (MessageAnswers.empty()) {
        const std::vector<int> buttons = MessageButtons(request.Flags);
        for (int escape : {mrCancel, mrNo})
            if (std::find(buttons.begin(), buttons.end(), escape) != buttons.end())
                return escape;
        return buttons.front();
    }
    const int answer = MessageAnswers.front();
    MessageAnswers.pop_front();
    return answer;
}

bool TScriptedDialogs::FileDialog(TFileRequest& request, QStringList& files)
{
    FileRequests.push_back(request);
    if (FileAnswers.empty())
        return false;
    TFileAction action = std::move(FileAnswers.front());
    FileAnswers.pop_front();
    return action(request, files);
}

int TScriptedDialogs::ShowModal(QDialog& dialog)
{
    ModalTitles.push_back(dialog.windowTitle());
    dialog.setResult(0);
    dialog.show();
    if (!ModalActions.empty()) {
        TModalAction action = std::move(ModalActions.front());
        ModalActions.pop_front();
        action(dialog);
    }
    if (dialog.isVisible()) {
        dialog.hide();
        dialog.setResult(QDialog::Rejected);
    }
    return dialog.result();
}

} // namespace ui
