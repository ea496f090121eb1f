/*
 * Measures and paints a button from a look, a label and a palette, keeping no state of its own.
 * labelSize and paintButton go through the same showsIcon, showsText and fontFor, so the measured
 * size matches what is drawn; a change to one side belongs in those helpers. shapeRect places the
 * button's shape within its bounds, and paintButton centres the label on that shape.
 */
#include "Views/Styles/ButtonPainter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace Styles {

namespace {

constexpr double iconTextGap = 6;

bool showsIcon(const ButtonLook&, const ButtonLabel& label)
{
    return !label.icon.isNull();
}

bool showsText(const ButtonLook& look, const ButtonLabel& label)
{
    if (label.text.isEmpty())
        return false;
    // An icon-only look without an icon falls back to its text, so the button does not come out
    // blank.
    return !look.iconOnly || label.icon.isNull();
}

} // namespace

// Weight and pixel size are applied last and override those of the chosen font. A fractional size
// is cut, not rounded: 12.5 becomes 12.
QFont fontFor(const ButtonLook& look, const QFont& base)
{
    QFont font = look.font.value_or(base);
    font.setWeight(look.weight);
    if (look.fontPixelSize)
        font.setPixelSize(static_cast<int>(*look.fontPixelSize));
    return font;
}

// Widths add up and the taller part sets the height: a 16 wide icon with 40 wide text gives 16 + 6
// + 40, 62. The gap counts only when both are shown.
QSizeF labelSize(const ButtonLook& look, const QFont& base, const ButtonLabel& label)
{
    const QFontMetricsF metrics(fontFor(look, base));
    double width = 0;
    double height = 0;
    const bool icon = showsIcon(look, label);
    const bool text = showsText(look, label);
    if (icon) {
        width += label.iconSize.width();
        height = label.iconSize.height();
    }
    if (text) {
        if (icon)
            width += iconTextGap;
        width += metrics.horizontalAdvance(label.text);
        height = std::max(height, metrics.height());
    }
    // An empty label still takes the height of a text line, with width 0.
    if (!icon && !text)
        height = metrics.height();
    return {width, height};
}

// Lifting moves the shape without resizing it, as lift is taken from both edges. With bounds 0 to
// 40, outer space 2 and room 3, the shape spans 5 to 38 at lift 0 and 2 to 35 at lift 3.
QRectF shapeRect(const ButtonLook& look, const QRectF& bounds, double liftRoom, double lift)
{
    return bounds.adjusted(0, look.verticalOuterSpace + liftRoom - lift, 0, -look.verticalOuterSpace - lift);
}

void paintButton(QPainter& painter, const QRectF& bounds, const ButtonLook& look, const QPalette& palette,
    const QFont& base, const ButtonLabel& label, double scale, double liftRoom, double lift)
{
    const Appearance appearance = appearanceOf(palette);
    const QRectF shape = shapeRect(look, bounds, liftRoom, lift);
    QPainterPath outline;
    outline.addRoundedRect(shape, look.radius, look.radius);

    // Paired with restore at the end, so that opacity, clip, transform, font and pen do not leak
    // into the caller's painting.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(look.opacity);
    // A clip is fixed in the transform current when it is set. Set here, it keeps the unscaled
    // outline and cuts off what grows past it; set after the scaling below, it scales along with
    // the shape.
    if (look.clipsUnscaled)
        painter.setClipPath(outline);
    // Scales about the shape's centre instead of the painter's origin: with the centre at 50 and
    // scale 0.5, a point at 10 lands on 50 + 0.5 * (10 - 50), 30.
    painter.translate(shape.center());
    painter.scale(scale, scale);
    painter.translate(-shape.center());
    if (!look.clipsUnscaled)
        painter.setClipPath(outline);

    painter.fillPath(outline, look.fill.resolve(appearance, palette));

    const QColor textColor = look.text.resolve(appearance, palette);
    const QFont font = fontFor(look, base);
    const QSizeF content = labelSize(look, base, label);
    QPointF origin(shape.center().x() - content.width() / 2, shape.center().y() - content.height() / 2);
    if (showsIcon(look, label)) {
        const QRectF iconRect(origin.x(), shape.center().y() - label.iconSize.height() / 2.0, label.iconSize.width(),
            label.iconSize.height());
        // The icon needs whole coordinates, and the aligned rectangle rounds outwards: 10.5 to
        // 26.5 becomes 10 to 27.
        label.icon.paint(&painter, iconRect.toAlignedRect());
        origin.rx() += label.iconSize.width() + iconTextGap;
    }
    if (showsText(look, label)) {
        painter.setFont(font);
        painter.setPen(textColor);
        // Spans the full height of the shape, so that the alignment flag centres the text
        // vertically, and starts after the icon if one was drawn.
        const QRectF textRect(origin.x(), shape.top(), shape.right() - origin.x(), shape.height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label.text);
    }
    painter.restore();
}

} // namespace Styles
