#include "Screens/Transcript/Views/PlayerProgressView.h"

#include "Models/Settings/Transcript.h"
#include "Views/Styles/PlatformColors.h"

#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace TranscriptView {

namespace {

constexpr int verticalInset = 4;
constexpr double markWidth = 3;

} // namespace

PlayerProgressView::PlayerProgressView(
    QPointer<SettingsSections::Transcript> settings, double dynamicHeight, QWidget* parent)
    : QWidget(parent)
    , m_settings(std::move(settings))
    , m_dynamicHeight(dynamicHeight)
    , m_markAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("PlayerProgressView"));
    setAccessibleName(tr("Playback position"));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(std::ceil(m_dynamicHeight)) + 2 * verticalInset + 2);
    m_markAnimation->setDuration(500);
    m_markAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_markAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_markFraction = value.toDouble();
        update();
    });
    if (m_settings)
        connect(m_settings, &SettingsSections::Transcript::showSegmentOnPlayerTimelineChanged, this,
            qOverload<>(&QWidget::update));
}

double PlayerProgressView::fractionAt(double x, double width)
{
    const double fraction = std::min(x / width, 1.0);
    if (std::isnan(fraction) || fraction < 0)
        return 0;
    return fraction;
}

void PlayerProgressView::setCurrentProgress(double progress)
{
    if (m_dragging || progress == m_currentProgress)
        return;
    m_currentProgress = progress;
    update();
}

void PlayerProgressView::setHoveredSegmentStart(std::optional<double> fraction)
{
    if (fraction == m_hoveredSegmentStart)
        return;
    const bool glide = fraction && m_hoveredSegmentStart;
    m_hoveredSegmentStart = fraction;
    m_markAnimation->stop();
    if (glide) {
        m_markAnimation->setStartValue(m_markFraction);
        m_markAnimation->setEndValue(*fraction);
        m_markAnimation->start();
    } else if (fraction) {
        m_markFraction = *fraction;
    }
    update();
}

bool PlayerProgressView::showsSegmentMark() const
{
    return m_hoveredSegmentStart && m_settings && m_settings->showSegmentOnPlayerTimeline();
}

QSize PlayerProgressView::sizeHint() const
{
    return {160, height()};
}

QSize PlayerProgressView::minimumSizeHint() const
{
    return {40, height()};
}

QRectF PlayerProgressView::barRect() const
{
    return QRectF(0, (height() - m_dynamicHeight) / 2.0, width(), m_dynamicHeight);
}

void PlayerProgressView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Styles::Appearance appearance = Styles::appearanceOf(palette());
    const QRectF bar = barRect();
    const double w = bar.width();

    QPainterPath clip;
    clip.addRoundedRect(bar, m_dynamicHeight, m_dynamicHeight);
    painter.save();
    painter.setClipPath(clip);
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.1f);
    painter.fillRect(bar, track);
    if (m_hoverProgress && *m_hoverProgress > m_currentProgress)
        painter.fillRect(QRectF(bar.left(), bar.top(), *m_hoverProgress * w, bar.height()),
            Styles::paint(Styles::PlatformColor::systemGray, 0.3).resolve(appearance, palette()));
    const double progress = std::clamp(m_currentProgress, 0.0, 1.0);
    painter.fillRect(QRectF(bar.left(), bar.top(), progress * w, bar.height()),
        Styles::paint(Styles::PlatformColor::accent).resolve(appearance, palette()));
    painter.restore();

    if (showsSegmentMark()) {
        // Taller than the bar and a little lower; cut at both ends like it.
        painter.setClipRect(QRectF(0, 0, w, height()));
        const QRectF mark(m_markFraction * w, bar.top() - 2, markWidth, m_dynamicHeight + 4);
        painter.fillRect(mark, Styles::paint(Styles::PlatformColor::systemGray, 0.75).resolve(appearance, palette()));
    }
}

void PlayerProgressView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressedAt = event->position();
    m_dragging = false;
}

void PlayerProgressView::mouseMoveEvent(QMouseEvent* event)
{
    const double fraction = fractionAt(event->position().x(), width());
    m_hoverProgress = rect().contains(event->position().toPoint()) ? std::optional(fraction) : std::nullopt;
    if (m_pressedAt && (event->buttons() & Qt::LeftButton)) {
        if (!m_dragging && QLineF(*m_pressedAt, event->position()).length() >= dragDistance)
            m_dragging = true;
        if (m_dragging) {
            m_currentProgress = fraction;
            Q_EMIT seekRequested(m_currentProgress, true);
        }
    }
    update();
}

void PlayerProgressView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressedAt) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressedAt.reset();
    if (m_dragging) {
        m_dragging = false;
        // The last position of the drag, wherever the button came up.
        Q_EMIT seekRequested(m_currentProgress, false);
    } else {
        m_currentProgress = fractionAt(event->position().x(), width());
        Q_EMIT seekRequested(m_currentProgress, false);
    }
    update();
}

void PlayerProgressView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hoverProgress.reset();
    update();
}

} // namespace TranscriptView
