// The confirm host: a modal OK/Cancel window that borrows the caller's content control for one
// question and gives it back unparented, so the caller reads the values from its own control.
#pragma once

#include "uModalHost.h"

#include <QLabel>
#include <QPushButton>
#include <memory>

namespace ui {

class TFrmConfirm : public TModalHost {
    Q_OBJECT
public:
    // Asked whenever the host updates its actions: accept starts True, hint empty.
    using TAcceptEvent = std::function<void(bool& accept, QString& hint)>;
    // Asked once per press of OK: a non-empty message keeps the dialog open.
    using TConfirmEvent = std::function<void(QString& message)>;
    template <class T> using TAcceptEventOf = std::function<void(T* content, bool& accept, QString& hint)>;
    template <class T> using TConfirmEventOf = std::function<void(T* content, QString& message)>;
    template <class T> using TInitEventOf = std::function<void(T* content)>;

    explicit TFrmConfirm(QWidget* owner);

    // Builds the host around the content, not shown; the caller owns both. Without callbacks
    // the OK button is hidden and Cancel reads "关闭": such a dialog never ends confirmed.
    template <class T>
    static std::unique_ptr<TFrmConfirm> CreateAs(const QString& ATitle, T* AContent,
        TAcceptEventOf<T> AAcceptEvent = {}, TConfirmEventOf<T> AConfirmEvent = {})
    {
        auto host = std::make_unique<TFrmConfirm>(GetDefaultOwner());
        TAcceptEvent accept;
        TConfirmEvent confirm;
        if (AAcceptEvent || AConfirmEvent) {
            accept = [AContent, AAcceptEvent](bool& ok, QString& hint) {
                if (AAcceptEvent)
                    AAcceptEvent(AContent, ok, hint);
            };
            confirm = [AContent, AConfirmEvent](QString& message) {
                if (AConfirmEvent)
                    AConfirmEvent(AContent, message);
            };
        }
        host->Build(ATitle, AContent, std::move(accept), std::move(confirm));
        return host;
    }

    // Runs the whole dialog; true when it ended with OK. The content is the caller's again on
    // every path out, and an error of a callback reaches the caller after the host is freed.
    template <class T>
    static bool Execute(const QString& ATitle, T* AContent, TAcceptEventOf<T> AAcceptEvent = {},
        TConfirmEventOf<T> AConfirmEvent = {}, QWidget* ADblControl = nullptr,
        TInitEventOf<T> AInitEvent = {}, bool AResizable = false, bool ADefault = false)
    {
        std::unique_ptr<TFrmConfirm> host = CreateAs<T>(ATitle, AContent, AAcceptEvent, AConfirmEvent);
        if (ADblControl)
            host->SetDblControl(ADblControl);
        host->SetOkDefault(ADefault);
        if (AInitEvent)
            AInitEvent(AContent);
        if (AResizable)
            host->SupportResize();
        return host->ShowModal() == QDialog::Accepted;
    }

    // Shows a text read-only with a "关闭" button.
    static void ShowText(const QString& ATitle, const QString& AText);

    void SetHint(const QString& AHint);
    void SupportResize();
    void SetOkDefault(bool value);
    void UpdateActions() override;
    // Presses OK (the button, Enter where OK is the default, the double-click).
    void PressOk();

    QPushButton* btnOk() const { return FBtnOk; }
    QPushButton* btnCancel() const { return FBtnCancel; }
    QLabel* lblHint() const { return FLblHint; }
    bool OkAvailable() const; // visible and enabled

protected:
    bool OnContentDblClick() override;
    // A host without OK never ends confirmed, however it is closed.
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Build(const QString& title, QWidget* content, TAcceptEvent accept, TConfirmEvent confirm);
    TAcceptEvent FOnAccept;
    TConfirmEvent FOnConfirm;
    QWidget* FPnlButtons;
    QLabel* FLblHint;
    QPushButton* FBtnOk;
    QPushButton* FBtnCancel;
    bool FOkHidden = false;
};

} // namespace ui
