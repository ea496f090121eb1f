#include "Screens/Transcript/Models/LoadingPlaceholder.h"

#include <algorithm>

namespace TranscriptView::LoadingPlaceholder {

QList<QRectF> bars(double width, double lineHeight)
{
    const double full = std::max(0.0, width - 2 * padding);
    QList<QRectF> result;
    double top = padding;
    for (const double share : lineWidths) {
        result.append(QRectF(padding, top, full * share, lineHeight));
        top += lineHeight + lineSpacing;
    }
    return result;
}

double height(double lineHeight)
{
    return padding + double(lineWidths.size()) * lineHeight + double(lineWidths.size() - 1) * lineSpacing;
}

} // namespace TranscriptView::LoadingPlaceholder
