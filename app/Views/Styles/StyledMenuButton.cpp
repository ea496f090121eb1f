#include "Views/Styles/StyledMenuButton.h"

#include "Views/Styles/ButtonPainter.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace Styles {

StyledMenuButton::StyledMenuButton(const QString& text, ButtonStyle style, QWidget* parent)
    : QToolButton(parent)
    , m_style(std::move(style))
{
    setText(text);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ButtonLook StyledMenuButton::look() const
{
    return resolve(m_style, {.pressed = isDown(), .hovered = underMouse(), .appearance = appearanceOf(palette())});
}

QSize StyledMenuButton::sizeHint() const
{
    const ButtonLook current = look();
    const QSizeF size = sizeFor(current, labelSize(current, font(), {text(), icon(), iconSize()}));
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

void StyledMenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const ButtonLook current = look();
    paintButton(painter, rect(), current, palette(), font(), {text(), icon(), iconSize()}, current.scale, 0, 0);
}

void StyledMenuButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
}

} // namespace Styles
