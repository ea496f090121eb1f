#include "Screens/Transcript/Views/SegmentsRow/RowGeometry.h"

#include <QFontDatabase>
#include <QFontMetrics>

#include <algorithm>

namespace TranscriptView {

namespace {

int chipHeight(const QFont& font)
{
    return QFontMetrics(font).height() + 8;
}

int timeLineHeight(const QFont& font)
{
    return std::max(QFontMetrics(font).height() + 2 * RowGeometry::insetV, RowGeometry::labelSize);
}

} // namespace

QFont transcriptFont(double size)
{
    QFont font = QFontDatabase::hasFamily(QStringLiteral("HelveticaNeue-Regular"))
        ? QFont(QStringLiteral("HelveticaNeue-Regular"))
        : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(std::max(1, int(size + 0.5)));
    return font;
}

int RowGeometry::textWidth(int rowWidth)
{
    return std::max(1, rowWidth - textLeading - textTrailing);
}

int RowGeometry::height(const Input& input, bool showTimestamps)
{
    const int body = insetV + timeLineHeight(input.bodyFont) + textPadV + input.textHeight + textPadV + insetV;
    const int minimum = showTimestamps ? 64 : 34;
    return (input.chip ? chipHeight(input.chipFont) : 0) + std::max(body, minimum);
}

RowGeometry RowGeometry::place(const Input& input)
{
    RowGeometry geometry;
    const QRect& row = input.row;
    int top = row.top();
    if (input.chip) {
        geometry.chip = QRect(row.left() + textLeading, top, row.width() - textLeading - textTrailing,
            chipHeight(input.chipFont));
        top = geometry.chip.bottom() + 1;
    }
    geometry.body = QRect(row.left(), top, row.width(), row.bottom() - top + 1);
    const int lineTop = top + insetV;
    const int lineHeight = timeLineHeight(input.bodyFont);
    const QFontMetrics metrics(input.bodyFont);
    const int timeWidth = metrics.horizontalAdvance(QStringLiteral("000:00:00")) + 8;
    geometry.start = QRect(row.left() + textLeading, lineTop, timeWidth, lineHeight);
    if (input.showEndTime) {
        geometry.dash = QRect(geometry.start.right() + 1, lineTop, metrics.horizontalAdvance(u'–') + 10, lineHeight);
        geometry.end = QRect(geometry.dash.right() + 1, lineTop, timeWidth, lineHeight);
    }
    geometry.label = QRect(row.right() - 8 - labelSize, lineTop, labelSize, lineHeight);
    geometry.text = QRect(row.left() + textLeading, lineTop + lineHeight + textPadV, textWidth(row.width()),
        input.textHeight);
    return geometry;
}

} // namespace TranscriptView
