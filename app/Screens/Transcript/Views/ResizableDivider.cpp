/*
 * Draws the bar and turns mouse events into signals; resizing is left to whoever listens to
 * dragged(). Entering and leaving go through setHovered(), whose animation moves m_hoverAmount,
 * and painting derives its opacities from that amount. m_pressY holds a value just between a left
 * press and its release, and m_dragging decides whether that release is a tap.
 */
#include "Screens/Transcript/Views/ResizableDivider.h"

#include "Views/Styles/PlatformColors.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace TranscriptView {

namespace {

constexpr double gripWidth = 20;
constexpr double gripHeight = 2.5;

} // namespace

ResizableDivider::ResizableDivider(int thickness, QWidget* parent)
    : QWidget(parent)
    , m_thickness(thickness)
    , m_hoverAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("ResizableDivider"));
    setAccessibleName(tr("Video size"));
    setFixedHeight(thickness);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::SizeVerCursor);
    setAttribute(Qt::WA_Hover);
    m_hoverAnimation->setDuration(200);
    m_hoverAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hoverAmount = value.toDouble();
        update();
    });
}

QSize ResizableDivider::sizeHint() const
{
    return {int(gripWidth) * 2, m_thickness};
}

void ResizableDivider::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    m_hoverAnimation->stop();
    // Starts from the present amount, so leaving halfway through the fade goes from 0.5 back to 0
    // instead of jumping to 1 first.
    m_hoverAnimation->setStartValue(m_hoverAmount);
    m_hoverAnimation->setEndValue(hovered ? 1.0 : 0.0);
    m_hoverAnimation->start();
}

void ResizableDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Styles::Appearance appearance = Styles::appearanceOf(palette());
    const auto secondary = [&](double opacity) {
        return Styles::paint(Styles::PlatformColor::secondaryLabel, opacity).resolve(appearance, palette());
    };
    // The band's opacity runs from 0.1 to 0.2 and the grip's from 0.5 to 0.8; at a hover amount of
    // 0.5 they are 0.15 and 0.65.
    painter.fillRect(rect(), secondary(0.1 + 0.1 * m_hoverAmount));
    // Centred in the bar: at 100 by 6 the grip starts at x 40 and y 1.75.
    const QRectF grip((width() - gripWidth) / 2.0, (height() - gripHeight) / 2.0, gripWidth, gripHeight);
    QPainterPath capsule;
    capsule.addRoundedRect(grip, gripHeight / 2, gripHeight / 2);
    painter.fillPath(capsule, secondary(0.5 + 0.3 * m_hoverAmount));
}

void ResizableDivider::enterEvent(QEnterEvent* event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void ResizableDivider::leaveEvent(QEvent* event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void ResizableDivider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressY = event->position().y();
    m_dragging = false;
    event->accept();
}

void ResizableDivider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressY) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Measured in the bar's own coordinates: as the bar follows the
    // pointer, the distance stays what the pointer moved beyond it.
    const double translation = event->position().y() - *m_pressY;
    // Movement under one pixel is ignored until a drag has begun, so a slightly shaky click stays
    // a tap. Pressed at 3, a move to 3.5 reports nothing and one to 5 reports 2. After that,
    // smaller distances are reported too.
    if (!m_dragging && std::abs(translation) < 1)
        return;
    m_dragging = true;
    Q_EMIT dragged(translation);
    event->accept();
}

void ResizableDivider::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button during a drag does not end it.
    if (!m_pressY || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Read before the state is cleared. The signal comes last, so its listeners find the bar at
    // rest.
    const bool tap = !m_dragging;
    m_pressY.reset();
    m_dragging = false;
    event->accept();
    if (tap)
        Q_EMIT tapped();
}

} // namespace TranscriptView
