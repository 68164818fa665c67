// TFormQuery: the install notice, a frameless window at the bottom right of the screen
// whose panel slides in; and TNoticePresenter, which shows it for the resident worker.
#pragma once

#include "uUpdateService.h"

#include <QWidget>
#include <future>
#include <mutex>
#include <optional>

class QFrame;
class QLabel;
class QPropertyAnimation;
class QPushButton;

namespace updater {

class TFormQuery : public QWidget {
    Q_OBJECT
public:
    // `animationMs`: duration of the slide in and out.
    explicit TFormQuery(int animationMs = 500, QWidget* parent = nullptr);

    // Title "<AppName> <VerNum> 已经下载好了！" and the description, both as plain text.
    void LoadInfo(const TCfgInfoView& info);

signals:
    // Given once, after the panel has slid out (or at once when the window is closed).
    void answered(updater::TAnswer answer);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Answer(TAnswer answer);
    void Finish();

    QFrame* pnlBkg;
    QLabel* imgIcon;
    QLabel* lblTitle;
    QLabel* lblInfo;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnClose;
    QPropertyAnimation* aniBkg;
    std::optional<TAnswer> FModalResult;
    bool FAnswered = false;
};

// Shows one notice at a time on the main thread for a worker that waits in Ask. Each Ask
// gets its own promise, so an answer never reaches another waiter.
class TNoticePresenter : public QObject, public IInstallPresenter {
    Q_OBJECT
public:
    explicit TNoticePresenter(int animationMs, QObject* parent = nullptr);
    TAnswer Ask(const TCfgInfoView& info) override;
    // Ends a pending Ask with Stopped, and every later one at once.
    void Shutdown();

private:
    void Show(const TCfgInfoView& info);
    void Deliver(TAnswer answer);

    int animationMs_;
    std::mutex mutex_;
    std::optional<std::promise<TAnswer>> pending_;
    bool shutDown_ = false;
};

} // namespace updater
