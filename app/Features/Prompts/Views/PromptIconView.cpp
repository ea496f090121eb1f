#include "Features/Prompts/Views/PromptIconView.h"

#include "Views/Styles/Symbols.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace Prompts {

namespace {

constexpr double tileRadius = 6;
constexpr double glyphScale = 0.7;
constexpr double tileOpacity = 0.15;

} // namespace

PromptIconView::PromptIconView(
    const QString& icon, PromptColor color, double size, double backgroundSize, QWidget* parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_color(color)
    , m_size(size)
    , m_backgroundSize(backgroundSize)
{
    setFixedSize(sizeHint());
}

void PromptIconView::setIcon(const QString& icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    update();
}

void PromptIconView::setColor(PromptColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QSize PromptIconView::sizeHint() const
{
    const int side = int(std::ceil(m_backgroundSize));
    return {side, side};
}

void PromptIconView::paint(
    QPainter* painter, const QRectF& tile, const QString& icon, const QColor& color, double size, const QStyle* style)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = color;
    fill.setAlphaF(float(tileOpacity));
    QPainterPath shape;
    shape.addRoundedRect(tile, tileRadius, tileRadius);
    painter->fillPath(shape, fill);

    const int glyph = std::max(1, int(std::lround(size * glyphScale)));
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap symbol = Styles::tintedSymbol(icon, color, glyph, ratio, style);
    if (!symbol.isNull()) {
        const QRectF target(tile.center() - QPointF(glyph / 2.0, glyph / 2.0), QSizeF(glyph, glyph));
        painter->drawPixmap(target, symbol, QRectF(symbol.rect()));
    }
    painter->restore();
}

QIcon PromptIconView::makeIcon(const QString& icon, PromptColor color, double size, double backgroundSize)
{
    const int side = int(std::ceil(backgroundSize));
    QIcon result;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(side, side) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRectF(0, 0, side, side), icon, color.color(), size, QApplication::style());
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

void PromptIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF tile(QPointF(0, 0), QSizeF(m_backgroundSize, m_backgroundSize));
    paint(&painter, tile.translated(QRectF(rect()).center() - tile.center()), m_icon, m_color.color(), m_size,
        style());
}

} // namespace Prompts
