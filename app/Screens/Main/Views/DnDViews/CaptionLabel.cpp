/*
 * Sets up a centred label and replaces its painting, so that the text lies on a plate filling the
 * whole widget.
 */
#include "Screens/Main/Views/DnDViews/CaptionLabel.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int title2PixelSize = 17;

} // namespace

CaptionLabel::CaptionLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setContentsMargins(10, 10, 10, 10);
    setAlignment(Qt::AlignCenter);
    QFont font = this->font();
    font.setPixelSize(title2PixelSize);
    setFont(font);
}

void CaptionLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(plate, QColor(0, 0, 0, 128));
    painter.setPen(Qt::white);
    painter.setFont(font());
    // The contents rectangle leaves out the 10-pixel margins, so the plate reaches past the text
    // area on all sides.
    painter.drawText(contentsRect(), Qt::AlignCenter, text());
}
