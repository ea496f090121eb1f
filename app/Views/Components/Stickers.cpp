#include "Views/Components/Stickers.h"

#include "Views/Styles/PlatformColors.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int captionPixelSize = 10;
constexpr double radius = 5;

Styles::Paint fillOf(Sticker::Kind kind)
{
    return kind == Sticker::Kind::newFeature ? Styles::paint(Styles::PlatformColor::systemBlue, 0.9)
                                             : Styles::paint(Styles::PlatformColor::secondaryLabel, 0.2);
}

Styles::Paint textOf(Sticker::Kind kind)
{
    return kind == Sticker::Kind::newFeature ? Styles::paint(Styles::PlatformColor::white)
                                             : Styles::paint(Styles::PlatformColor::secondaryLabel);
}

} // namespace

Sticker::Sticker(Kind kind, const QString& text, QWidget* parent)
    : QLabel(parent)
    , m_kind(kind)
{
    setTextFormat(Qt::PlainText);
    setText(text.toUpper());
    setContentsMargins(5, 2, 5, 2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAlignment(Qt::AlignCenter);
    QFont caption = font();
    caption.setPixelSize(captionPixelSize);
    caption.setWeight(kind == Kind::newFeature ? QFont::Medium : QFont::DemiBold);
    setFont(caption);
    if (kind == Kind::newFeature)
        setToolTip(tr("New feature"));
}

QColor Sticker::textColour() const
{
    return textOf(m_kind).resolve(Styles::appearanceOf(palette()), palette());
}

void Sticker::paintEvent(QPaintEvent*)
{
    // Drawn here rather than through the palette: a white text colour in
    // the palette would make a light window read as dark.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, fillOf(m_kind).resolve(Styles::appearanceOf(palette()), palette()));
    painter.setPen(textColour());
    painter.setFont(font());
    painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

namespace Stickers {

Sticker* New(const QString& text, QWidget* parent)
{
    return new Sticker(Sticker::Kind::newFeature, text, parent);
}

Sticker* ModelType(const QString& text, QWidget* parent)
{
    return new Sticker(Sticker::Kind::modelType, text, parent);
}

} // namespace Stickers
