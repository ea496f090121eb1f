/*
 * Breaks a list of child sizes into rows and derives from them the total size and each child's
 * position. sizeThatFits() and placements() both build their rows with layoutRows(), so measuring
 * and placing agree as long as they get the same width and spacing. Nothing is kept between calls.
 */
#include "Utilities/Extensions/WrapRows.h"

#include <algorithm>
#include <limits>

namespace WrapRows {

QList<Row> layoutRows(const QList<QSizeF>& sizes, qreal maxWidth, qreal spacing)
{
    QList<Row> rows;
    Row current;
    for (int index = 0; index < sizes.size(); ++index) {
        const QSizeF size = sizes[index];
        // Spacing counts only between neighbours. With widths 40, 50 and 30, spacing 10 and a
        // limit of 100, the second child needs exactly 100 and stays; the third would need 140 and
        // starts a new row.
        const qreal needed = current.items.isEmpty() ? size.width() : current.width + spacing + size.width();
        // The second condition admits a first child wider than the limit, which would otherwise
        // leave an empty row before it.
        if (needed <= maxWidth || current.items.isEmpty()) {
            current.height = current.items.isEmpty() ? size.height() : std::max(current.height, size.height());
            current.width = needed;
            current.items.append({index, size});
            continue;
        }
        rows.append(current);
        current = Row{{{index, size}}, size.width(), size.height()};
    }
    // The last row is still open here; without children there is none to add.
    if (!current.items.isEmpty())
        rows.append(current);
    return rows;
}

namespace {

qreal totalHeight(const QList<Row>& rows, qreal lineSpacing)
{
    // Without this, no rows would count as minus one gap and give a negative height.
    if (rows.isEmpty())
        return 0;
    qreal height = lineSpacing * qreal(rows.size() - 1);
    for (const Row& row : rows)
        height += row.height;
    return height;
}

} // namespace

QSizeF sizeThatFits(const QList<QSizeF>& sizes, std::optional<qreal> proposedWidth, qreal spacing, qreal lineSpacing)
{
    const QList<Row> rows = layoutRows(sizes, proposedWidth.value_or(std::numeric_limits<qreal>::max()), spacing);
    qreal width = 0;
    if (proposedWidth) {
        // A proposed width is returned as it is, even if the rows are narrower or one child is
        // wider.
        width = *proposedWidth;
    } else {
        for (const Row& row : rows)
            width = std::max(width, row.width);
    }
    return {width, totalHeight(rows, lineSpacing)};
}

QList<QPointF> placements(const QList<QSizeF>& sizes, const QRectF& bounds, qreal spacing, qreal lineSpacing)
{
    // Bounds without a width put everything in one row that starts at the left edge, as there is
    // nothing to centre in.
    const qreal maxWidth = bounds.width() > 0 ? bounds.width() : std::numeric_limits<qreal>::max();
    const QList<Row> rows = layoutRows(sizes, maxWidth, spacing);
    QList<QPointF> points(sizes.size());
    qreal y = bounds.top();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        // A row of 60 in a width of 100 starts 20 from the left; one wider than the bounds starts
        // at the left edge instead of before it.
        qreal x = bounds.width() > 0 ? std::max(bounds.left(), bounds.left() + (maxWidth - row.width) / 2)
                                     : bounds.left();
        for (const Item& item : row.items) {
            // Children in a row share its top edge, whatever their heights.
            points[item.index] = QPointF(x, y);
            x += item.size.width() + spacing;
        }
        y += row.height + (r + 1 < rows.size() ? lineSpacing : 0);
    }
    return points;
}

} // namespace WrapRows
