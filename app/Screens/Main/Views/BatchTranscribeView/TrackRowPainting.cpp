/*
 * Holds the painting and hit-testing that rows of a media list share, as free functions without
 * state of their own. A delegate takes its row height from `rowHeight`, paints the texts with
 * `paintFileInfo`, and adds the divider and the trailing button. Height and painting use the same
 * fonts and paddings, and painting and clicks the same button rectangle, so a change to one side
 * must be made to the other.
 */
#include "Screens/Main/Views/BatchTranscribeView/TrackRowPainting.h"

#include "Views/Styles/Symbols.h"

#include <QApplication>
#include <QFontMetrics>
#include <QModelIndex>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionViewItem>

namespace TrackRowPainting {

namespace {

constexpr int iconSize = 18;
constexpr int captionIconSize = 12;

QFont nameFont(const QStyleOptionViewItem& option)
{
    QFont font = option.font;
    font.setWeight(QFont::Medium);
    return font;
}

QFont captionFont(const QStyleOptionViewItem& option)
{
    QFont font = option.font;
    // Two points smaller, but at least 7: 13 gives 11, and 8 gives 7. A font sized in pixels
    // reports -1 and so gets 7 too.
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 2));
    return font;
}

const QStyle* styleOf(const QStyleOptionViewItem& option)
{
    // An option may come without a widget; the application's style stands in.
    return option.widget ? option.widget->style() : QApplication::style();
}

// The symbol drawn in one colour, whatever colours the theme's icon has.
void paintSymbol(QPainter* painter, const QString& name, const QRect& rect, const QColor& color, const QStyle* style)
{
    const QIcon icon = Styles::symbolIcon(name, style);
    if (icon.isNull())
        return;
    // Asks for device pixels so that the symbol stays sharp: a side of 18 at a ratio of 2 asks for
    // 36.
    QPixmap pixmap = icon.pixmap(rect.size(), painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
    QPainter tint(&pixmap);
    // SourceIn keeps the icon's alpha and replaces its colour, so the fill shows only where the
    // icon is opaque.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(pixmap.rect(), color);
    tint.end();
    painter->drawPixmap(rect, pixmap);
}

} // namespace

// Adds up the lines that `paintFileInfo` draws. With a name line of 17 and a caption of 14, the
// row is 17 + 2 + 14 = 33 plus the padding above and below.
int rowHeight(const QStyleOptionViewItem& option)
{
    return verticalPadding * 2 + QFontMetrics(nameFont(option)).height() + 2
        + std::max(captionIconSize, QFontMetrics(captionFont(option)).height());
}

// Returns the x at which the row's text ends, and leaves the painter as it was. The roles say
// where `index` keeps the symbol name, the duration and the size.
int paintFileInfo(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, QRect area,
    const QColor& iconColor, int iconRole, int durationRole, int sizeRole)
{
    const QStyle* style = styleOf(option);
    painter->save();
    const QRect icon(area.left(), area.center().y() - iconSize / 2, iconSize, iconSize);
    paintSymbol(painter, index.data(iconRole).toString(), icon, iconColor, style);

    // QRect's right edge is left + width - 1: with the area at 16, the icon ends at 33 and the
    // text starts at 41.
    const int textLeft = icon.right() + 8;
    const QFontMetrics nameMetrics(nameFont(option));
    const QRect nameLine(textLeft, area.top() + verticalPadding, area.right() - textLeft, nameMetrics.height());
    painter->setFont(nameFont(option));
    painter->setPen(option.palette.color(QPalette::Text));
    // Eliding in the middle keeps the start of the name and its extension readable.
    painter->drawText(nameLine, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, nameLine.width()));

    const QFontMetrics captionMetrics(captionFont(option));
    const QColor secondary = option.palette.color(QPalette::PlaceholderText);
    painter->setFont(captionFont(option));
    painter->setPen(secondary);
    int x = textLeft;
    const int captionTop = nameLine.bottom() + 2;
    const int captionHeight = std::max(captionIconSize, captionMetrics.height());
    const std::pair<const char*, int> parts[] = {{"clock", durationRole}, {"document", sizeRole}};
    for (const auto& [symbol, role] : parts) {
        paintSymbol(painter, QString::fromLatin1(symbol),
            QRect(x, captionTop + (captionHeight - captionIconSize) / 2, captionIconSize, captionIconSize), secondary,
            style);
        // Each part moves `x` on by icon, gap, text and spacing: a text 30 wide takes 12 + 4 + 30
        // + 12 = 58.
        x += captionIconSize + 4;
        const QString text = index.data(role).toString();
        painter->drawText(QRect(x, captionTop, captionMetrics.horizontalAdvance(text) + 1, captionHeight),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        x += captionMetrics.horizontalAdvance(text) + 12;
    }
    painter->restore();
    // The name counts at its full width, not the elided one, so the result can lie beyond `area`.
    // `x` includes the spacing after the last part.
    return std::max(nameLine.left() + nameMetrics.horizontalAdvance(index.data().toString()), x);
}

void paintDivider(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // The last row gets no line: of three rows, row 2 stops here, since 2 + 1 reaches 3.
    if (index.row() + 1 >= index.model()->rowCount(index.parent()))
        return;
    painter->save();
    QColor line = option.palette.color(QPalette::Text);
    line.setAlphaF(0.12);
    painter->setPen(QPen(line, 1));
    const int y = option.rect.bottom();
    painter->drawLine(option.rect.left() + horizontalInset, y, option.rect.right() - horizontalInset, y);
    painter->restore();
}

QRect trailingButtonRect(const QRect& row)
{
    constexpr int size = 18;
    // The + 1 makes up for QRect's inclusive right edge, so the button's last pixel column lies
    // exactly `horizontalInset` left of the row's.
    return QRect(row.right() - horizontalInset - size + 1, row.center().y() - size / 2, size, size);
}

// Unlike `paintSymbol`, this keeps the icon's own colours. `fallback` is used only when there is
// no icon, for a disc 14 across within the 18 of the button.
void paintTrailingButton(
    QPainter* painter, const QStyleOptionViewItem& option, const QString& symbol, const QColor& fallback)
{
    const QRect rect = trailingButtonRect(option.rect);
    const QIcon icon = Styles::symbolIcon(symbol, styleOf(option));
    if (!icon.isNull()) {
        icon.paint(painter, rect);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fallback);
    painter->drawEllipse(rect.adjusted(2, 2, -2, -2));
    painter->restore();
}

bool isTrailingButtonClick(const QEvent* event, const QStyleOptionViewItem& option)
{
    // The type is tested before the cast, which is valid only for a mouse event. The event's
    // position must be in the same coordinates as `option.rect`.
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    return mouse->button() == Qt::LeftButton && trailingButtonRect(option.rect).contains(mouse->position().toPoint());
}

} // namespace TrackRowPainting
