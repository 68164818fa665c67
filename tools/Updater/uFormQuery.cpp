// The install notice window and its presenter.
#include "uFormQuery.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace updater {

namespace {

QPixmap noticeIcon()
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2B, 0x7C, 0xD3));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(2, 2, 44, 44);
    painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(24, 12, 24, 32);
    painter.drawLine(15, 24, 24, 33);
    painter.drawLine(33, 24, 24, 33);
    return pixmap;
}

QFont sized(int points, bool bold = false)
{
    QFont font;
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

} // namespace

TFormQuery::TFormQuery(int animationMs, QWidget* parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(502, 277);

    pnlBkg = new QFrame(this);
    pnlBkg->setObjectName(QStringLiteral("pnlBkg"));
    pnlBkg->setGeometry(64, 56, 425, 210);
    // Opacity 0.9 of the panel: its background is drawn at that alpha.
    pnlBkg->setStyleSheet(
        QStringLiteral("#pnlBkg { background: rgba(255, 255, 255, 230); border-radius: 4px; }"));
    auto* effBkg = new QGraphicsDropShadowEffect(pnlBkg);
    effBkg->setOffset(0, 3);
    effBkg->setBlurRadius(12);
    effBkg->setColor(QColor(0, 0, 0, 77));
    pnlBkg->setGraphicsEffect(effBkg);
    pnlBkg->installEventFilter(this);

    imgIcon = new QLabel(pnlBkg);
    imgIcon->setGeometry(24, 24, 48, 48);
    imgIcon->setPixmap(noticeIcon());
    imgIcon->setScaledContents(true);

    // Title and description share one column, so a title that wraps pushes the
    // description down instead of running over it.
    auto* textColumn = new QWidget(pnlBkg);
    textColumn->setGeometry(88, 24, 321, 118);
    auto* textLayout = new QVBoxLayout(textColumn);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(8);

    lblTitle = new QLabel(textColumn);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setFont(sized(13, true));
    lblTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblTitle->setTextFormat(Qt::PlainText);
    lblTitle->setWordWrap(true);
    textLayout->addWidget(lblTitle);

    lblInfo = new QLabel(textColumn);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblInfo->setTextFormat(Qt::PlainText);
    lblInfo->setWordWrap(true);
    lblInfo->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 187);"));
    textLayout->addWidget(lblInfo, 1);

    btnOK = new QPushButton(QStringLiteral("立即安装"), pnlBkg);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(160, 154, 89, 33);
    btnOK->setFont(sized(14));
    btnCancel = new QPushButton(QStringLiteral("谢绝"), pnlBkg);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(272, 154, 57, 33);
    btnCancel->setFont(sized(14));
    btnClose = new QPushButton(QStringLiteral("X"), pnlBkg);
    btnClose->setGeometry(456, 24, 32, 22);
    btnClose->hide();

    aniBkg = new QPropertyAnimation(pnlBkg, "pos", this);
    aniBkg->setDuration(animationMs);
    aniBkg->setStartValue(QPoint(width(), pnlBkg->y()));
    aniBkg->setEndValue(QPoint(width() - pnlBkg->width() - 10, pnlBkg->y()));
    pnlBkg->move(width(), pnlBkg->y());

    connect(btnOK, &QPushButton::clicked, this, [this] { Answer(TAnswer::Install); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { Answer(TAnswer::Decline); });
    connect(aniBkg, &QPropertyAnimation::finished, this, [this] {
        if (aniBkg->direction() == QAbstractAnimation::Backward)
            Finish();
    });

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.right() - width() + 1, area.bottom() - height() + 1);
    }
}

void TFormQuery::LoadInfo(const TCfgInfoView& info)
{
    lblTitle->setText(QStringLiteral("%1 %2 已经下载好了！").arg(info.AppName, info.VerNum));
    lblInfo->setText(info.Description);
}

void TFormQuery::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!FModalResult) {
        aniBkg->setDirection(QAbstractAnimation::Forward);
        aniBkg->start();
    }
}

void TFormQuery::Answer(TAnswer answer)
{
    if (FModalResult)
        return;
    FModalResult = answer;
    aniBkg->stop();
    aniBkg->setDirection(QAbstractAnimation::Backward);
    aniBkg->start();
}

void TFormQuery::Finish()
{
    if (FAnswered)
        return;
    FAnswered = true;
    emit answered(FModalResult.value_or(TAnswer::Decline));
    close();
}

void TFormQuery::closeEvent(QCloseEvent* event)
{
    // Closing the window counts as declining.
    if (!FAnswered) {
        FAnswered = true;
        emit answered(FModalResult.value_or(TAnswer::Decline));
    }
    event->accept();
}

bool TFormQuery::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pnlBkg && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

TNoticePresenter::TNoticePresenter(int animationMs, QObject* parent)
    : QObject(parent)
    , animationMs_(animationMs)
{
}

TAnswer TNoticePresenter::Ask(const TCfgInfoView& info)
{
    std::future<TAnswer> answer;
    {
        std::lock_guard lock(mutex_);
        if (shutDown_)
            return TAnswer::Stopped;
        pending_.emplace();
        answer = pending_->get_future();
    }
    QMetaObject::invokeMethod(
        this, [this, info] { Show(info); }, Qt::QueuedConnection);
    return answer.get();
}

void TNoticePresenter::Show(const TCfgInfoView& info)
{
    auto* form = new TFormQuery(animationMs_);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->LoadInfo(info);
    connect(form, &TFormQuery::answered, this, [this](TAnswer answer) { Deliver(answer); });
    form->show();
}

void TNoticePresenter::Deliver(TAnswer answer)
{
    std::lock_guard lock(mutex_);
    if (pending_) {
        pending_->set_value(answer);
        pending_.reset();
    }
}

void TNoticePresenter::Shutdown()
{
    std::lock_guard lock(mutex_);
    shutDown_ = true;
    if (pending_) {
        pending_->set_value(TAnswer::Stopped);
        pending_.reset();
    }
}

} // namespace updater
