/*
 * Checks how a volume slider maps pointer positions to volumes from 0 to 1.5, and how its mute and
 * maximum buttons remember the earlier volume. The view reads and writes the fixture's volume
 * through a pair of functions, so a test can set the field directly and see each change there.
 */
#include "Screens/Transcript/Views/VolumeSliderView/VolumeSliderView.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

using Views::VolumeSliderView;

namespace {

class VolumeSliderViewTest : public ::testing::Test {
protected:
    // Both functions capture the fixture, so a view must not outlive it.
    VolumeSliderView::Binding binding()
    {
        return {[this] { return volume; }, [this](double v) { volume = v; }};
    }

    double volume = 1.0;
};

TEST_F(VolumeSliderViewTest, PointerPositionsSnapNearFullAndTheEnds)
{
    struct Case {
        double fraction;
        double volume;
    };
    // Away from the snaps the volume is the fraction times 1.5, as 0.72 gives 1.08. Near full,
    // 0.65 (0.975) and 0.68 (1.02) both become 1.0; 0.02 and 0.98 snap to the ends, and positions
    // outside the bar are clamped.
    const Case cases[] = {
        {-0.1, 0.0}, {0.02, 0.0}, {0.2, 0.3}, {0.65, 1.0}, {0.68, 1.0}, {0.72, 1.08}, {0.98, 1.5}, {1.3, 1.5},
    };
    for (const Case c : cases)
        EXPECT_NEAR(VolumeSliderView::volumeAt(c.fraction * 100, 100), c.volume, 1e-9) << c.fraction;

    VolumeSliderView view(binding());
    view.show();
    QTest::mousePress(view.bar(), Qt::LeftButton, {}, QPoint(98, 7));
    EXPECT_DOUBLE_EQ(volume, 1.5);
    QTest::mouseMove(view.bar(), QPoint(30, 7));
    QTest::mouseRelease(view.bar(), Qt::LeftButton, {}, QPoint(30, 7));
    EXPECT_NEAR(volume, 0.45, 1e-9);
}

TEST_F(VolumeSliderViewTest, MuteAndMaximumRestoreThePreviousVolume)
{
    volume = 0.8;
    VolumeSliderView view(binding());
    view.muteButton()->click();
    EXPECT_EQ(volume, 0.0);
    view.muteButton()->click();
    EXPECT_EQ(volume, 0.8);

    // After a mute the maximum button saves 0, so pressing it twice mutes.
    view.muteButton()->click();
    view.maximumButton()->click();
    EXPECT_EQ(volume, 1.5);
    view.maximumButton()->click();
    EXPECT_EQ(volume, 0.0);

    // A new view that finds the volume at 0 has no earlier one to restore, so unmuting goes to
    // 1.0.
    volume = 0.0;
    VolumeSliderView fresh(binding());
    fresh.muteButton()->click();
    EXPECT_EQ(volume, 1.0);
}

TEST_F(VolumeSliderViewTest, HelpTextShowsWholePercentOrMuted)
{
    // The percentage is cut, not rounded: 99.9 shows as 99.
    EXPECT_EQ(VolumeSliderView::helpText(0.999), QStringLiteral("Volume: 99%"));
    EXPECT_EQ(VolumeSliderView::helpText(1.5), QStringLiteral("Volume: 150%"));
    EXPECT_EQ(VolumeSliderView::helpText(0.0), QStringLiteral("Muted"));
}

} // namespace
