#pragma once

#include <QList>
#include <QRectF>

#include <array>

namespace TranscriptView {

// The loading placeholder's bars: six capsules in the shape of a few lines
// of text, the same for every job that has nothing to show yet.
namespace LoadingPlaceholder {

// Each line's width as a share of the full width, top to bottom.
inline constexpr std::array<double, 6> lineWidths{0.6, 0.5, 0.4, 0.25, 0.6, 0.4};
inline constexpr double lineSpacing = 20;
inline constexpr double padding = 20;
// One sweep of the gradient across the bars.
inline constexpr int sweepMillis = 1500;

// The bars inside an area `width` wide, each `lineHeight` high: 20 points
// from the top and from either side, 20 points between lines.
QList<QRectF> bars(double width, double lineHeight);
// The height the bars and their padding take.
double height(double lineHeight);

} // namespace LoadingPlaceholder

} // namespace TranscriptView
