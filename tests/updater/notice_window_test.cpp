// The install notice offscreen: texts, plain-text description, answers after the slide,
// closing as declining, and its place at the bottom right of the available area.
#include "uFormQuery.h"
#include "uWidgetTest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace updater;

namespace {

// Runs the event loop for `ms` milliseconds or until `done` holds.
bool pump(
    int ms, const std::function<bool()>& done = [] { return false; })
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return done();
}

TCfgInfoView sample()
{
    TCfgInfoView info;
    info.AppName = QStringLiteral("筑衡施工招投标编制工具");
    info.VerNum = QStringLiteral("2.0.10");
    info.Description = QStringLiteral("<b>修正</b>若干问题。");
    return info;
}

} // namespace

TEST(NoticeWindowTest, ShowsPlainTextsAtTheBottomRightAndAnswersAfterTheSlide)
{
    const struct {
        const char* button;
        TAnswer answer;
    } cases[] = {{"btnOK", TAnswer::Install}, {"btnCancel", TAnswer::Decline}, {nullptr, TAnswer::Decline}};
    for (const auto& c : cases) {
        TFormQuery form(30);
        form.LoadInfo(sample());
        QList<TAnswer> answered;
        QObject::connect(&form, &TFormQuery::answered, [&](TAnswer answer) { answered.append(answer); });
        form.show();
        pump(50);
        EXPECT_EQ(form.findChild<QLabel*>(QStringLiteral("lblTitle"))->text(),
            QStringLiteral("筑衡施工招投标编制工具 2.0.10 已经下载好了！"));
        auto* info = form.findChild<QLabel*>(QStringLiteral("lblInfo"));
        EXPECT_EQ(info->text(), QStringLiteral("<b>修正</b>若干问题。"));
        EXPECT_EQ(info->textFormat(), Qt::PlainText);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_EQ(form.frameGeometry().bottomRight(), area.bottomRight());
        EXPECT_EQ(form.size(), QSize(502, 277));
        pump(80);
        if (!c.button) {
            form.close();
        } else {
            if (c.answer == TAnswer::Install) {
                // Picture for a person to look at, once the panel has slid in.
                pump(2000, [&] { return form.findChild<QFrame*>(QStringLiteral("pnlBkg"))->x() <= 70; });
                testsupport::SaveScreenshot(form, QStringLiteral("renvane_notice"));
            }
            form.findChild<QPushButton*>(QLatin1String(c.button))->click();
            EXPECT_EQ(answered.count(), 0); // the panel slides out first
            ASSERT_TRUE(pump(2000, [&] { return !answered.isEmpty(); }));
        }
        ASSERT_EQ(answered.count(), 1);
        EXPECT_EQ(answered.at(0), c.answer);
    }
}

TEST(NoticeWindowTest, PresenterHandsTheAnswerBackToTheWaitingWorker)
{
    TNoticePresenter presenter(10);
    std::promise<TAnswer> result;
    std::thread worker([&] { result.set_value(presenter.Ask(sample())); });
    QWidget* shown = nullptr;
    for (int i = 0; i < 200 && !shown; ++i) {
        pump(10);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<TFormQuery*>(widget) && widget->isVisible())
                shown = widget;
        }
    }
    ASSERT_TRUE(shown);
    shown->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    auto answer = result.get_future();
    pump(2000, [&] { return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    worker.join();
    EXPECT_EQ(answer.get(), TAnswer::Install);
    presenter.Shutdown();
    EXPECT_EQ(presenter.Ask(sample()), TAnswer::Stopped);
}
