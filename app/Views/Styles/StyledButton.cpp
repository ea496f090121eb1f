#include "Views/Styles/StyledButton.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace Styles {

namespace {

// A spring of 0.15 s response and half damping settles in about twice its
// response, overshooting on the way.
constexpr int springDurationMs = 300;
constexpr int hoverDurationMs = 200;

bool lifts(const ButtonStyle& style)
{
    return resolve(style, {.pressed = false, .hovered = true}).lift > 0;
}

} // namespace

StyledButton::StyledButton(ButtonStyle style, QWidget* parent)
    : StyledButton(QString(), std::move(style), parent)
{
}

StyledButton::StyledButton(const QString& text, ButtonStyle style, QWidget* parent)
    : QAbstractButton(parent)
    , m_style(std::move(style))
    , m_scaleAnimation(new QVariantAnimation(this))
    , m_hoverAnimation(new QVariantAnimation(this))
{
    setText(text);
    setAttribute(Qt::WA_Hover);
    m_scaleAnimation->setDuration(springDurationMs);
    m_scaleAnimation->setEasingCurve(QEasingCurve::OutBack);
    connect(m_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_scale = value.toDouble();
        update();
    });
    m_hoverAnimation->setDuration(hoverDurationMs);
    m_hoverAnimation->setEasingCurve(QEasingCurve::InQuad);
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { applyHoverProgress(value.toDouble()); });
    connect(this, &QAbstractButton::pressed, this, &StyledButton::followPressed);
    connect(this, &QAbstractButton::released, this, &StyledButton::followPressed);
    applyStyle();
}

StyledButton::~StyledButton() = default;

void StyledButton::setButtonStyle(ButtonStyle style)
{
    m_style = std::move(style);
    applyStyle();
}

void StyledButton::applyStyle()
{
    m_scaleAnimation->stop();
    m_hoverAnimation->stop();
    m_scale = look().scale;
    const ButtonLook current = look();
    setSizePolicy(current.expands ? QSizePolicy::Expanding : QSizePolicy::Fixed,
        current.expands ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    if (lifts(m_style)) {
        if (!m_shadow) {
            m_shadow = new QGraphicsDropShadowEffect(this);
            setGraphicsEffect(m_shadow);
        }
    } else if (m_shadow) {
        setGraphicsEffect(nullptr);
        m_shadow = nullptr;
    }
    applyHoverProgress(m_hovered ? 1 : 0);
    updateGeometry();
    update();
}

ButtonLook StyledButton::look() const
{
    ButtonLook current
        = resolve(m_style, {.pressed = isDown(), .hovered = m_hovered, .appearance = appearanceOf(palette())});
    current.opacity *= m_contentOpacity;
    return current;
}

void StyledButton::setContentOpacity(double opacity)
{
    if (opacity == m_contentOpacity)
        return;
    m_contentOpacity = opacity;
    update();
}

double StyledButton::liftRoom() const
{
    return resolve(m_style, {.pressed = false, .hovered = true}).lift;
}

QSize StyledButton::sizeHint() const
{
    const ButtonLook current = look();
    const QSizeF size = sizeFor(current, labelSize(current, font(), {text(), icon(), iconSize()}));
    return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height() + liftRoom())));
}

QSize StyledButton::minimumSizeHint() const
{
    return look().expands ? QSize(0, 0) : sizeHint();
}

void StyledButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const ButtonLook current = look();
    const double lift = liftRoom() * m_hoverProgress;
    paintButton(painter, rect(), current, palette(), font(), {text(), icon(), iconSize()}, m_scale, liftRoom(), lift);
}

void StyledButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void StyledButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void StyledButton::hideEvent(QHideEvent* event)
{
    QAbstractButton::hideEvent(event);
    // The hover state belongs to the button on screen.
    m_hoverAnimation->stop();
    m_hovered = false;
    applyHoverProgress(0);
}

void StyledButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
}

void StyledButton::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    if (!lifts(m_style)) {
        update();
        return;
    }
    m_hoverAnimation->stop();
    m_hoverAnimation->setStartValue(m_hoverProgress);
    m_hoverAnimation->setEndValue(hovered ? 1.0 : 0.0);
    m_hoverAnimation->start();
}

void StyledButton::followPressed()
{
    const ButtonLook current = look();
    m_scaleAnimation->stop();
    if (current.press == PressAnimation::spring && isVisible()) {
        m_scaleAnimation->setStartValue(m_scale);
        m_scaleAnimation->setEndValue(current.scale);
        m_scaleAnimation->start();
    } else {
        m_scale = current.scale;
    }
    update();
}

void StyledButton::applyHoverProgress(double progress)
{
    m_hoverProgress = progress;
    if (m_shadow) {
        const ButtonLook hovered
            = resolve(m_style, {.pressed = false, .hovered = true, .appearance = appearanceOf(palette())});
        const Shadow shadow = hovered.shadow.value_or(Shadow{});
        QColor color = shadow.color.resolve(appearanceOf(palette()), palette());
        color.setAlphaF(static_cast<float>(color.alphaF() * progress));
        m_shadow->setColor(color);
        m_shadow->setBlurRadius(shadow.blurRadius * progress);
        m_shadow->setOffset(shadow.offset * progress);
    }
    update();
}

} // namespace Styles
