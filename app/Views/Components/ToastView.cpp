#include "Views/Components/ToastView.h"

#include "Views/Styles/PlatformColors.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

namespace {

constexpr int iconSize = 20;
constexpr int messagePixelSize = 12;
constexpr int slideDurationMs = 250;

} // namespace

ToastView::ToastView(QWidget* host, OneShotTimerFactory timers)
    : QWidget(host)
    , m_host(host)
    , m_icon(new QLabel(this))
    , m_message(new QLabel(this))
    , m_timer(timers())
    , m_slide(new QPropertyAnimation(this, "pos", this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    row->addWidget(m_icon);
    row->addWidget(m_message);
    m_icon->hide();
    m_message->setTextFormat(Qt::PlainText);
    QFont font = m_message->font();
    font.setPixelSize(messagePixelSize);
    m_message->setFont(font);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 84));
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
    setCursor(Qt::PointingHandCursor);
    m_slide->setDuration(slideDurationMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);

    m_host->installEventFilter(this);
    hide();
}

ToastView::~ToastView() = default;

QString ToastView::message() const
{
    return m_message->text();
}

void ToastView::setMessage(const QString& message)
{
    m_message->setText(message);
    if (m_presented)
        place();
}

void ToastView::setSystemImage(const std::optional<QString>& iconName)
{
    if (!iconName) {
        m_icon->clear();
        m_icon->hide();
    } else {
        m_icon->setPixmap(QIcon::fromTheme(*iconName).pixmap(iconSize, iconSize));
        m_icon->show();
    }
    if (m_presented)
        place();
}

void ToastView::setPresented(bool presented)
{
    if (presented == m_presented)
        return;
    m_presented = presented;
    if (presented) {
        adjustSize();
        place();
        const QPoint target = pos();
        move(target.x(), -height());
        show();
        raise();
        m_slide->stop();
        m_slide->setStartValue(pos());
        m_slide->setEndValue(target);
        m_slide->start();
        // Each appearance gets its full time: whatever an earlier one
        // scheduled is dropped here.
        m_timer->start(lifetime, [this] { setPresented(false); });
    } else {
        m_timer->stop();
        m_slide->stop();
        hide();
    }
    Q_EMIT presentedChanged(presented);
}

void ToastView::place()
{
    adjustSize();
    move((m_host->width() - width()) / 2, topOffset);
}

bool ToastView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize && m_presented) {
        m_slide->stop();
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void ToastView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        setPresented(false);
}

void ToastView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape,
        Styles::paint(Styles::PlatformColor::textBackground).resolve(Styles::appearanceOf(palette()), palette()));
}
