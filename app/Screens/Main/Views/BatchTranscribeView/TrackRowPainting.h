#pragma once

#include <QColor>
#include <QRect>

class QEvent;
class QModelIndex;
class QPainter;
class QString;
class QStyleOptionViewItem;

// What the file rows of the batch and the mix sheets draw alike: the kind
// symbol, the name over a caption of duration and size, and the divider
// under every row but the last. Names and texts are drawn as plain text.
namespace TrackRowPainting {

constexpr int verticalPadding = 8;
constexpr int horizontalInset = 10;

// The height of a row in `option`'s font.
int rowHeight(const QStyleOptionViewItem& option);
// Draws the leading part into `area`: the symbol of the index's icon role in
// `iconColor`, the display text and the caption of its duration and size
// roles. Answers where the leading part ends.
int paintFileInfo(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index, QRect area,
    const QColor& iconColor, int iconRole, int durationRole, int sizeRole);
// The divider under the row, inset like the row, unless it is the last.
void paintDivider(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index);
// A round symbol button's area at the trailing end of `row`.
QRect trailingButtonRect(const QRect& row);
// Draws the theme's `symbol` as the trailing button of the row in
// `option`; without a theme icon, a disc in `fallback`.
void paintTrailingButton(
    QPainter* painter, const QStyleOptionViewItem& option, const QString& symbol, const QColor& fallback);
// Whether `event` releases the left button over the trailing button of the
// row in `option`.
bool isTrailingButtonClick(const QEvent* event, const QStyleOptionViewItem& option);

} // namespace TrackRowPainting
