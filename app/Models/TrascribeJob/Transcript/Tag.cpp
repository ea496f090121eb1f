/*
 * Gives a speaker its colour when it is made and turns it into the record the store keeps. The
 * name alone decides whether it is the unknown speaker, so a rename can change what storedValue
 * returns while the colour stays as it was.
 */
#include "Models/TrascribeJob/Transcript/Tag.h"

#include "Utilities/Extensions/Color.h"

#include "Store/Model/Tag.h"

namespace Model {

namespace {

// Touched on the main thread only.
int s_currentColorIndex = 0;

} // namespace

Tag::Tag(QUuid id, QString content, QObject* parent)
    : QObject(parent)
    , m_id(id)
    , m_content(std::move(content))
{
    if (isUnknown()) {
        m_color = unknownColor();
        return;
    }
    const QList<Color::SystemColor> palette = Color::standard();
    m_color = QColor::fromRgb(QRgb(palette.at(s_currentColorIndex).rgb));
    // Wraps to stay inside the palette: with eleven colours, 10 is followed by 0. A tag recoloured
    // right after construction has still used up a position.
    s_currentColorIndex = (s_currentColorIndex + 1) % int(palette.size());
}

QString Tag::unknownName()
{
    return QStringLiteral("Unknown");
}

QColor Tag::unknownColor()
{
    return Color::fromRgba(Store::Tag::emptyTag().color());
}

int Tag::currentColorIndex()
{
    return s_currentColorIndex;
}

void Tag::setContent(const QString& content)
{
    m_content = content;
    Q_EMIT contentChanged();
}

void Tag::setColor(const QColor& color)
{
    m_color = color;
    Q_EMIT colorChanged();
}

Store::GenericTag Tag::storedValue() const
{
    // The tag's own id and colour are not stored in this case.
    if (isUnknown())
        return Store::Tag::emptyTag();
    return Store::GenericTag(m_id, m_content, Color::rgba(m_color), false);
}

} // namespace Model
