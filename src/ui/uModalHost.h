// What the modal hosts share: borrowing the caller's content for one dialog, the double-click
// that presses OK, action updates from the idle hub while shown, and callback errors carried
// out of the modal loop to the caller.
#pragma once

#include <QDialog>
#include <QPointer>
#include <exception>
#include <functional>

namespace ui {

class TModalHost : public QDialog {
    Q_OBJECT
public:
    explicit TModalHost(QWidget* owner);
    ~TModalHost() override;

    // Runs the dialog through the dialog seam. The enabled state of its actions is refreshed
    // before it shows and from the idle hub while it is shown. An error raised by a callback
    // while the dialog was shown ends the dialog and is raised again here.
    int ShowModal();

    // Brings the enabled state of OK (and the hint) up to date; the idle hub calls it.
    virtual void UpdateActions() { }

    // The control inside the content whose double-click presses OK. Its own double-click
    // handling is left alone whenever the host does not take the click.
    void SetDblControl(QWidget* control);
    QWidget* DblControl() const { return FDblControl; }

    // Parents the caller's content into `slot` for this host's lifetime. The host never owns
    // it: it is given back unparented (and hidden) when the host goes, on every path.
    void LendContent(QWidget* content, QWidget* slot);

    // The owner windows a host is created under: the active window raised to its outermost
    // window, or none.
    static QWidget* GetDefaultOwner();

protected:
    // A double-click on the double-click control; true when the host took it.
    virtual bool OnContentDblClick() { return false; }
    // Runs a callback; an error it raises ends the dialog and reaches ShowModal's caller.
    void Guarded(const std::function<void()>& callback);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> FContent;
    QPointer<QWidget> FDblControl;
    QPointer<QWidget> FDblTarget; // the widget that receives the control's double-clicks
    std::exception_ptr FError;
};

// The random name "<base>0" .. "<base>9999" that tells several hosts under one owner apart.
QString RandomHostName(const QString& base);

} // namespace ui
