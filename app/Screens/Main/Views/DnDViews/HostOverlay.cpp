/*
 * Keeps a child widget the size of its host by filtering the host's resize events, and restarts a
 * fade from 0 to 1 on each show event.
 */
#include "Screens/Main/Views/DnDViews/HostOverlay.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>

namespace {

constexpr int fadeDurationMs = 300;

} // namespace

HostOverlay::HostOverlay(QWidget* host)
    : QWidget(host)
    , m_host(host)
    , m_opacity(new QGraphicsOpacityEffect(this))
    , m_fade(new QPropertyAnimation(m_opacity, "opacity", this))
{
    m_opacity->setOpacity(1);
    setGraphicsEffect(m_opacity);
    m_fade->setDuration(fadeDurationMs);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    setGeometry(host->rect());
    host->installEventFilter(this);
}

bool HostOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize) {
        setGeometry(m_host->rect());
        if (isVisible())
            raise();
    }
    return QWidget::eventFilter(watched, event);
}

void HostOverlay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Sized and raised anew, as siblings may have come to lie above it while it was hidden.
    setGeometry(m_host->rect());
    raise();
    // Stopped first, since starting a running animation does nothing and a quick second showing
    // would not fade from 0.
    m_fade->stop();
    m_fade->start();
}
