#include "Views/Components/CircleProgressView.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const QColor accent(0, 170, 0);

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24
        && std::abs(a.blue() - b.blue()) < 24;
}

struct RingCase {
    double progress;
    bool twelve;
    bool three;
    bool nine;
};

class CircleProgressRing : public ::testing::TestWithParam<RingCase> { };

// 100×100 with a line 10 wide: the visible half of each stroke is the outer
// five pixels, probed at 12, 3 and 9 o'clock.
TEST_P(CircleProgressRing, ArcGrowsClockwiseFromTwelve)
{
    const RingCase& c = GetParam();
    CircleProgressView view(10);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Active, QPalette::Highlight, accent);
    view.setPalette(palette);
    view.resize(100, 100);
    view.setProgress(c.progress);

    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    view.render(&image);

    const auto isArc = [&](int x, int y) { return near(image.pixelColor(x, y), accent); };
    const auto isTrack = [&](int x, int y) {
        const QColor pixel = image.pixelColor(x, y);
        return pixel != QColor(Qt::white) && !near(pixel, accent) && std::abs(pixel.red() - pixel.green()) < 10;
    };
    const struct {
        const char* where;
        int x, y;
        bool arc;
    } probes[] = {{"12 o'clock", 50, 2, c.twelve}, {"3 o'clock", 97, 50, c.three}, {"9 o'clock", 2, 50, c.nine}};
    for (const auto& probe : probes) {
        if (probe.arc)
            EXPECT_TRUE(isArc(probe.x, probe.y)) << probe.where;
        else
            EXPECT_TRUE(isTrack(probe.x, probe.y)) << probe.where << " shows the gray track";
    }
}

INSTANTIATE_TEST_SUITE_P(CircleProgressView, CircleProgressRing,
    ::testing::Values(
        RingCase{0, false, false, false}, RingCase{0.25, true, true, false}, RingCase{1, true, true, true}));

TEST(CircleProgressView, ProgressStaysWithinZeroAndOne)
{
    CircleProgressView view(4);
    const struct {
        double given;
        double kept;
    } cases[] = {{0.5, 0.5}, {1.7, 1}, {-0.2, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 1}};
    for (const auto& c : cases) {
        view.setProgress(c.given);
        EXPECT_DOUBLE_EQ(view.progress(), c.kept) << c.given;
    }
}

} // namespace
