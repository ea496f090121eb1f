#include "Views/Components/CircleProgressView.h"

#include "Views/Styles/PlatformColors.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr int easeDurationMs = 250;

} // namespace

CircleProgressView::CircleProgressView(double lineWidth, QWidget* parent)
    : QWidget(parent)
    , m_lineWidth(lineWidth)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(easeDurationMs);
    m_animation->setEasingCurve(QEasingCurve::InQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shown = value.toDouble();
        update();
    });
}

void CircleProgressView::setProgress(double progress)
{
    const double clamped = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    if (clamped == m_progress)
        return;
    m_progress = clamped;
    m_animation->stop();
    if (isVisible()) {
        m_animation->setStartValue(m_shown);
        m_animation->setEndValue(clamped);
        m_animation->start();
    } else {
        m_shown = clamped;
        update();
    }
}

void CircleProgressView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double diameter = std::min(width(), height());
    const QRectF circle((width() - diameter) / 2.0, (height() - diameter) / 2.0, diameter, diameter);
    const Styles::Appearance appearance = Styles::appearanceOf(palette());

    QPen track(Styles::paint(Styles::PlatformColor::systemGray, 0.5).resolve(appearance, palette()), m_lineWidth,
        Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    track.setMiterLimit(10);
    painter.setPen(track);
    painter.drawEllipse(circle);

    if (m_shown <= 0)
        return;
    const QPen arc(Styles::paint(Styles::PlatformColor::accent).resolve(appearance, palette()), m_lineWidth,
        Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(arc);
    if (m_shown >= 1) {
        painter.drawEllipse(circle);
        return;
    }
    // Qt counts angles counter-clockwise from 3 o'clock in sixteenths of a
    // degree: start at 12 o'clock and sweep clockwise.
    painter.drawArc(circle, 90 * 16, -static_cast<int>(std::lround(m_shown * 360 * 16)));
}
