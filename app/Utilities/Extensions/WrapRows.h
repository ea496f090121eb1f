#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace WrapRows {

// Children at their ideal sizes fill rows from left to right; one that no
// longer fits starts a new row (a child wider than the width alone sits in
// a row of its own), and every row is centred.
struct Item {
    int index = 0;
    QSizeF size;
};
struct Row {
    QList<Item> items;
    qreal width = 0;
    qreal height = 0;
};

QList<Row> layoutRows(const QList<QSizeF>& sizes, qreal maxWidth, qreal spacing);

// No proposed width: everything in one row, as wide as that row.
QSizeF sizeThatFits(const QList<QSizeF>& sizes, std::optional<qreal> proposedWidth, qreal spacing, qreal lineSpacing);

// The top-left corner of each child, in child order.
QList<QPointF> placements(const QList<QSizeF>& sizes, const QRectF& bounds, qreal spacing, qreal lineSpacing);

} // namespace WrapRows
