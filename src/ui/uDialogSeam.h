// The dialog seam: every message box, file dialog and modal window of the program is shown
// through one presenter, so tests replace it with scripted answers and never block in a loop.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <exception>
#include <functional>
#include <vector>

class QDialog;

namespace ui {

// Button codes of the message boxes and modal results, with their old values.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
};

// Message-box flags, with their old values: buttons in the low nibble, the icon in the second,
// the default button in the third.
enum TMsgFlags : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON1 = 0x000,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
};

// The buttons a set of flags asks for, in order, and the one that is the default.
std::vector<int> MessageButtons(unsigned flags);
int DefaultMessageButton(unsigned flags);

struct TMessageRequest {
    QString Text;
    QString Title;
    unsigned Flags = 0;
};

struct TFileRequest {
    bool Save = false;
    QString Title;
    QString Filter; // Qt's form: "desc (*.x);;desc (*.y)"
    QString DefExt; // without a dot
    QString InitialDir; // empty: the folder of the previous use
    QString FileName;
    int FilterIndex = 1; // counted from 1; the one shown first, and the one chosen on return
    bool MultiSelect = false;
};

class IDialogPresenter {
public:
    virtual ~IDialogPresenter() = default;
    // Shows an application-modal message box; returns the pressed button's code.
    virtual int MessageBox(const TMessageRequest& request) = 0;
    // Runs an open or save dialog. True with the chosen files (one unless multi-selecting);
    // request.FilterIndex and request.InitialDir become the chosen filter and folder.
    virtual bool FileDialog(TFileRequest& request, QStringList& files) = 0;
    // Runs a modal window to its end and returns its result code.
    virtual int ShowModal(QDialog& dialog) = 0;
};

// The presenter in use: by default the real one (Qt's message box, file dialog and exec()).
IDialogPresenter& dialogs();
void setDialogs(IDialogPresenter* presenter); // null restores the real one

// Scripted answers for tests, installed while alive. Every request is recorded. An empty
// queue answers as a user pressing Escape would: the message box's default button (Cancel or
// No where there is one), no file, a modal window rejected. A modal action sees the window
// shown (not in a loop) and drives it as a user would; a window it leaves open is rejected.
class TScriptedDialogs final : public IDialogPresenter {
public:
    using TModalAction = std::function<void(QDialog&)>;
    using TFileAction = std::function<bool(TFileRequest&, QStringList&)>;

    TScriptedDialogs();
    ~TScriptedDialogs() override;
    TScriptedDialogs(const TScriptedDialogs&) = delete;
    TScriptedDialogs& operator=(const TScriptedDialogs&) = delete;

    int MessageBox(const TMessageRequest& request) override;
    bool FileDialog(TFileRequest& request, QStringList& files) override;
    int ShowModal(QDialog& dialog) override;

    std::deque<int> MessageAnswers;
    std::deque<TFileAction> FileAnswers;
    std::deque<TModalAction> ModalActions;

    std::vector<TMessageRequest> Messages;
    std::vector<TFileRequest> FileRequests;
    QStringList ModalTitles; // window titles in the order shown

private:
    IDialogPresenter* FPrevious;
};

} // namespace ui
