#include "Features/Dictation/Models/IndicatorState.h"
#include "Features/Dictation/Views/Indicator.h"
#include "Features/AlwaysOnTop/Views/WidgetWindowLevels.h"

#include "../../Views/Components/FakeOneShotTimer.h"

#include "TestSupport/WaitUntil.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPropertyAnimation>

#include <cmath>

using Dictation::Models::IndicatorState;
using Dictation::Models::VoiceMeter;

namespace {

struct Readings {
    const char* name;
    std::vector<float> dbfs;
    int level;
    float recent;
};

class MeterReadings : public ::testing::TestWithParam<Readings> { };

TEST_P(MeterReadings, SmoothAndLightTheDots)
{
    VoiceMeter meter;
    for (const float reading : GetParam().dbfs)
        meter.read(reading);
    EXPECT_EQ(meter.level(), GetParam().level);
    ASSERT_TRUE(meter.recentDbfs());
    EXPECT_FLOAT_EQ(*meter.recentDbfs(), GetParam().recent);
}

INSTANTIATE_TEST_SUITE_P(Table, MeterReadings,
    ::testing::Values(Readings{"FarBelowTheFloor", {-120.0F}, 0, -100.0F},
        Readings{"Speech", {-30.0F}, 2, -30.0F},
        Readings{"LouderSmoothed", {-30.0F, -10.0F}, 3, -15.0F},
        Readings{"AboveFullScale", {3.0F}, 5, 3.0F},
        Readings{"SilenceIsTheFloor", {-INFINITY}, 0, -100.0F},
        Readings{"NotANumberIsTheFloor", {-30.0F, NAN}, 0, -100.0F}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceMeterLevels, EachDotStartsAtItsOwnValue)
{
    const std::pair<float, int> cases[] = {
        {-48.01F, 0}, {-48.0F, 1}, {-36.0F, 2}, {-24.0F, 3}, {-12.0F, 4}, {-0.01F, 4}, {0.0F, 5}, {40.0F, 5}};
    for (const auto& [smoothed, level] : cases)
        EXPECT_EQ(VoiceMeter::levelFor(smoothed), level) << smoothed;
}

class IndicatorTest : public ::testing::Test {
protected:
    Core::Channel<float> levels;
    FakeTimers timers;
    Dictation::Views::Indicator indicator{timers.factory()};
};

TEST_F(IndicatorTest, TheCapsuleFollowsTheDictationAndTakesClicksOnlyInErrors)
{
    indicator.show(levels);
    ASSERT_TRUE(indicator.panel());
    EXPECT_TRUE(indicator.panel()->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(indicator.panel()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // It stays above the application dictated into even while Orvanta's own
    // windows are not kept on top.
    AlwaysOnTop::WidgetWindowLevels().apply(false);
    EXPECT_TRUE(indicator.panel()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    levels.push(-30.0F);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return indicator.meter().level() == 2; }));

    indicator.progress();
    EXPECT_EQ(indicator.state().caption(), QStringLiteral("Transcribing"));
    indicator.enhance();
    EXPECT_EQ(indicator.state().caption(), QStringLiteral("Enhancing"));
    indicator.showEnhancementError(QStringLiteral("the server said no"));
    EXPECT_EQ(indicator.state(), (IndicatorState{IndicatorState::Kind::enhancementError, QStringLiteral("the server said no")}));
    EXPECT_EQ(indicator.state().caption(), QStringLiteral("Dictation prompt failed"));
    ASSERT_TRUE(indicator.panel());
    EXPECT_FALSE(indicator.panel()->windowFlags().testFlag(Qt::WindowTransparentForInput));

    indicator.waitUntilOut();
    EXPECT_FALSE(indicator.panel());
    EXPECT_EQ(indicator.state().kind, IndicatorState::Kind::recording);
    EXPECT_FALSE(timers.last().active);
}

TEST_F(IndicatorTest, ErrorsGoAfterThreeSecondsFromTheLastUnlessAShowComesFirst)
{
    // Nothing shown: an error brings its own capsule.
    indicator.showCaptureError(QStringLiteral("No microphone input"));
    ASSERT_TRUE(indicator.panel());
    EXPECT_EQ(indicator.state().caption(), QStringLiteral("No microphone input"));
    EXPECT_TRUE(timers.last().active);
    EXPECT_EQ(timers.last().delay, Dictation::Views::Indicator::errorDuration);

    // A second error starts the three seconds again.
    indicator.showAccessibilityError();
    EXPECT_EQ(timers.last().starts, 2);
    EXPECT_EQ(indicator.state().caption(), QStringLiteral("Pasting needs an X11 session"));
    timers.fire();
    EXPECT_FALSE(indicator.panel());
    EXPECT_EQ(indicator.state().kind, IndicatorState::Kind::recording);

    // A new dictation calls the pending dismissal off.
    indicator.showCopied();
    EXPECT_EQ(indicator.state().caption(), QStringLiteral("Copied: press Ctrl+V"));
    indicator.show(levels);
    EXPECT_FALSE(timers.last().active);
    ASSERT_TRUE(indicator.panel());
    EXPECT_EQ(indicator.state().kind, IndicatorState::Kind::recording);
}

// Where no compositor blends windows (X11 without one), the capsule's clear
// corners would show black and its fade would do nothing: it is drawn
// square and opaque and only slides in. Where one does, it is rounded and
// fades in.
TEST(IndicatorLook, RoundedAndFadingOnlyWhereTheDesktopBlends)
{
    for (const bool blended : {true, false}) {
        SCOPED_TRACE(blended ? "blended" : "not blended");
        FakeTimers timers;
        Dictation::Views::Indicator indicator(timers.factory(), blended);
        Core::Channel<float> levels;
        indicator.show(levels);
        QWidget* capsule = indicator.panel();
        ASSERT_TRUE(capsule);
        EXPECT_EQ(capsule->testAttribute(Qt::WA_TranslucentBackground), blended);
        bool fades = false;
        for (const QPropertyAnimation* animation : capsule->findChildren<QPropertyAnimation*>())
            fades = fades || animation->propertyName() == "windowOpacity";
        EXPECT_EQ(fades, blended);
        const QImage drawn = capsule->grab().toImage();
        ASSERT_FALSE(drawn.isNull());
        const QColor corner = drawn.pixelColor(0, 0);
        if (blended)
            EXPECT_EQ(corner.alpha(), 0);
        else
            EXPECT_EQ(corner.rgb(), capsule->palette().color(QPalette::Window).rgb());
        indicator.dismiss();
    }
}

// The test command's X server runs no compositor.
TEST(IndicatorLook, AnXServerWithoutACompositorDoesNotBlend)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X server";
    EXPECT_FALSE(Dictation::Views::Indicator::desktopBlends());
}

} // namespace
