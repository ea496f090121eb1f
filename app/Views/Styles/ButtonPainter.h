#pragma once

#include "Views/Styles/ButtonStyles.h"

#include <QFont>
#include <QIcon>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;
class QPalette;

namespace Styles {

// What a button shows inside its fill: an icon, a title or both.
struct ButtonLabel {
    QString text;
    QIcon icon;
    QSize iconSize = QSize(16, 16);
};

// The font a look draws its title in, over the widget's own `base`.
QFont fontFor(const ButtonLook& look, const QFont& base);

// The size of the label alone, before padding and frame.
QSizeF labelSize(const ButtonLook& look, const QFont& base, const ButtonLabel& label);

// The rounded shape inside a widget of `bounds`: the vertical outer space
// left out, moved up by `lift`. Tiles that lift keep room for it at the top.
QRectF shapeRect(const ButtonLook& look, const QRectF& bounds, double liftRoom, double lift);

// Draws `label` with `look` into `bounds`; `scale` and `lift` are the
// animated values, which may lag behind the look's.
void paintButton(QPainter& painter, const QRectF& bounds, const ButtonLook& look, const QPalette& palette,
    const QFont& base, const ButtonLabel& label, double scale, double liftRoom, double lift);

} // namespace Styles
