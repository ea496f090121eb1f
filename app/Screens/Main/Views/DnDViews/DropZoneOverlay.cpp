/*
 * Draws a dimmed layer, a dashed rounded frame and a caption, and lets the mouse through to what
 * lies below; it starts hidden until `setShown` turns it on.
 */
#include "Screens/Main/Views/DnDViews/DropZoneOverlay.h"

#include "Screens/Main/Views/DnDViews/CaptionLabel.h"
#include "Views/Styles/PlatformColors.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr double lineWidth = 8;
constexpr double dashLength = 15;

} // namespace

DropZoneOverlay::DropZoneOverlay(QWidget* host)
    : HostOverlay(host)
    , m_label(new CaptionLabel(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setText(tr("Drop file to transcribe"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label, 0, Qt::AlignCenter);
    hide();
}

void DropZoneOverlay::setShown(bool shown)
{
    // Kept apart from Qt's visibility, which is also false while the host itself is hidden.
    m_shown = shown;
    setVisible(shown);
}

QRectF DropZoneOverlay::frameRect(const QSizeF& size)
{
    // Takes 20 from every side: a size of 400 by 300 gives a frame at (20, 20), 360 by 260.
    return QRectF(QPointF(0, 0), size).adjusted(frameInset, frameInset, -frameInset, -frameInset);
}

void DropZoneOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, 26));
    // With flat caps, dashes and gaps both come out 15 pixels long, which is 1.875 line widths of
    // 8.
    QPen dashed(Styles::paint(Styles::PlatformColor::label, 0.5).resolve(Styles::appearanceOf(palette()), palette()),
        lineWidth, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt measures dashes in line widths.
    dashed.setDashPattern({dashLength / lineWidth, dashLength / lineWidth});
    dashed.setDashOffset(0);
    dashed.setMiterLimit(10);
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    QPainterPath frame;
    frame.addRoundedRect(frameRect(size()), 20, 20);
    painter.drawPath(frame);
}
