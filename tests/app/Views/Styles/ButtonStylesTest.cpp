#include "Views/Styles/ButtonStyles.h"

#include <QPalette>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace Styles;

namespace Styles {
void PrintTo(const Paint& p, std::ostream* out)
{
    *out << "Paint{" << static_cast<int>(p.color) << ", " << p.opacity << "}";
}
} // namespace Styles

namespace {

struct LookCase {
    std::string name;
    ButtonStyle style;
    ButtonState state;
    Paint text;
    Paint fill;
    double radius;
    double scale;
    double opacity = 1;
    double lift = 0;
};

void PrintTo(const LookCase& c, std::ostream* out)
{
    *out << c.name;
}

class ButtonLookTable : public ::testing::TestWithParam<LookCase> { };

TEST_P(ButtonLookTable, ResolvesColoursShapeAndFeedback)
{
    const LookCase& c = GetParam();
    const ButtonLook look = resolve(c.style, c.state);
    EXPECT_EQ(look.text, c.text);
    EXPECT_EQ(look.fill, c.fill);
    EXPECT_DOUBLE_EQ(look.radius, c.radius);
    EXPECT_DOUBLE_EQ(look.scale, c.scale);
    EXPECT_DOUBLE_EQ(look.opacity, c.opacity);
    EXPECT_DOUBLE_EQ(look.lift, c.lift);
}

constexpr ButtonState light{};
constexpr ButtonState dark{.appearance = Appearance::dark};
constexpr ButtonState pressed{.pressed = true};
constexpr ButtonState hovered{.hovered = true};
constexpr ButtonState pressedAndHovered{.pressed = true, .hovered = true};
using C = PlatformColor;

CustomRecordingButtonStyle recording(RecordingButtonState state)
{
    return {state, {}, {}, {}};
}

INSTANTIATE_TEST_SUITE_P(Styles, ButtonLookTable,
    ::testing::Values(
        LookCase{"BlueLight", CustomBlueButtonStyle{}, light, paint(C::systemBlue), paint(C::systemBlue, 0.1), 5, 1},
        LookCase{"BlueDark", CustomBlueButtonStyle{}, dark, paint(C::white, 0.9), paint(C::systemBlue, 0.25), 5, 1},
        LookCase{"BluePrimaryLight", CustomBlueButtonStyle{.primary = true}, light, paint(C::white),
            paint(C::systemBlue, 0.8), 5, 1},
        LookCase{"BluePrimaryDark", CustomBlueButtonStyle{.primary = true}, dark, paint(C::white),
            paint(C::systemBlue, 0.8), 5, 1},
        LookCase{
            "BluePressed", CustomBlueButtonStyle{}, pressed, paint(C::systemBlue), paint(C::systemBlue, 0.1), 5, 0.98},
        LookCase{"GrayCarriesItsTextStyle", CustomGrayButtonStyle{paint(C::secondaryLabel), {}, {}}, light,
            paint(C::secondaryLabel), paint(C::systemGray, 0.15), 5, 1},
        LookCase{"Red", CustomRedButtonStyle{paint(C::systemRed), {}, {}}, pressed, paint(C::systemRed),
            paint(C::systemRed, 0.2), 5, 0.98},
        LookCase{"DarkRed", CustomDarkRedButtonStyle{paint(C::white), {}, {}}, light, paint(C::white),
            paint(C::systemRed, 0.8), 5, 1},
        LookCase{"Toolbar", CustomToolbarButtonStyle{28}, light, paint(C::label), paint(C::systemGray, 0.15), 4, 1},
        LookCase{"MainPressedDimsAndShrinksAtOnce",
            MainButtonStyle{{}, 26, false, paint(C::systemGray, 0.15), paint(C::label), 5}, pressed, paint(C::label),
            paint(C::systemGray, 0.15), 5, 0.99, 0.5},
        LookCase{"MainHoverChangesNothing",
            MainButtonStyle{{}, 26, false, paint(C::systemGray, 0.15), paint(C::label), 5}, hovered, paint(C::label),
            paint(C::systemGray, 0.15), 5, 1},
        LookCase{"TileAtRest", MainOperationsButtonStyle{paint(C::systemBlue), paint(C::white), 29}, light,
            paint(C::white), paint(C::systemBlue), 29, 1},
        LookCase{"TileHovered", MainOperationsButtonStyle{paint(C::systemBlue), paint(C::white), 29}, hovered,
            paint(C::white), paint(C::systemBlue), 29, 1, 1, 5},
        LookCase{"TilePressedAndHovered", MainOperationsButtonStyle{paint(C::systemBlue), paint(C::white), 29},
            pressedAndHovered, paint(C::white), paint(C::systemBlue), 29, 0.99, 1, 5},
        LookCase{"ToolbarMenuIgnoresCallerColours",
            CustomToolbarMenuStyle2{paint(C::systemBlue), paint(C::white), {}, 40}, light, paint(C::label),
            paint(C::systemGray, 0.15), 4, 1},
        LookCase{"GrayMenuIgnoresCallerColours",
            CustomGrayButtonMenuStyle{paint(C::systemBlue), paint(C::white), {}, 40}, dark, paint(C::label),
            paint(C::systemGray, 0.15), 5, 1},
        LookCase{"RecordingRecording", recording(RecordingButtonState::recording), light, paint(C::systemRed),
            paint(C::systemGray, 0.1), 8, 1},
        LookCase{"RecordingResume", recording(RecordingButtonState::resume), light, paint(C::systemRed),
            paint(C::systemGray, 0.1), 8, 1},
        LookCase{"RecordingPausedIsTheOnlyReddishFill", recording(RecordingButtonState::paused), light,
            paint(C::systemRed), paint(C::systemRed, 0.15), 8, 1},
        LookCase{"RecordingDone", recording(RecordingButtonState::done), pressed, paint(C::label),
            paint(C::systemGray, 0.1), 8, 0.98},
        LookCase{"RecordingStartOver", recording(RecordingButtonState::startOver), light, paint(C::label),
            paint(C::systemGray, 0.1), 8, 1},
        LookCase{"RecordingDisabled", recording(RecordingButtonState::disabled), light, paint(C::secondaryLabel, 0.5),
            paint(C::systemGray, 0.1), 8, 1}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return info.param.name; });

TEST(ButtonLook, OnlyTheHoveredTileCastsAShadow)
{
    const MainOperationsButtonStyle tile{paint(C::systemBlue), paint(C::white), 29};
    EXPECT_FALSE(resolve(tile, light).shadow);
    const auto shadow = resolve(tile, hovered).shadow;
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->color, paint(C::black, 0.5));
    EXPECT_DOUBLE_EQ(shadow->blurRadius, 4);
    EXPECT_EQ(shadow->offset, QPointF(0, 5));
}

TEST(ButtonLook, SizesFollowFramePaddingAndPad)
{
    const QSizeF label(40, 14);
    // Table: style, expected outer size around a 40×14 label.
    const struct {
        const char* name;
        ButtonStyle style;
        QSizeF size;
    } cases[] = {
        {"compact hugs its label", CustomGrayButtonStyle{}, {60, 26}},
        {"only a height keeps the padded width", CustomBlueButtonStyle{.height = 40}, {60, 40}},
        {"a width and a height fix both", CustomRedButtonStyle{paint(C::systemRed), 120, 32}, {120, 32}},
        {"main without width follows the label", MainButtonStyle{{}, 26, false, {}, {}, 5}, {40, 26}},
        {"pad adds 100", MainButtonStyle{90, 26, true, {}, {}, 5}, {90, 126}},
        {"toolbar is its height, as wide as the padded icon", CustomToolbarButtonStyle{28}, {50, 28}},
        {"toolbar menu ignores the caller's height", CustomToolbarMenuStyle2{{}, {}, {}, 40}, {50, 28}},
        {"gray menu with a width is that wide", CustomGrayButtonMenuStyle{{}, {}, 100, {}}, {100, 30}},
        {"recording", CustomRecordingButtonStyle{RecordingButtonState::done, {}, 50, {}}, {60, 50}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sizeFor(resolve(c.style, light), label), c.size) << c.name;
}

TEST(PlatformColors, AppearanceFollowsTheWindowAgainstItsText)
{
    QPalette lightPalette(Qt::black, Qt::white);
    lightPalette.setColor(QPalette::Window, Qt::white);
    lightPalette.setColor(QPalette::WindowText, Qt::black);
    QPalette darkPalette = lightPalette;
    darkPalette.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    darkPalette.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(appearanceOf(lightPalette), Appearance::light);
    EXPECT_EQ(appearanceOf(darkPalette), Appearance::dark);

    darkPalette.setColor(QPalette::Active, QPalette::Highlight, QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(paint(C::accent, 0.5).resolve(Appearance::dark, darkPalette).rgba(), qRgba(0x12, 0x34, 0x56, 128))
        << "the accent is the palette's highlight at the paint's opacity";
    EXPECT_NE(paint(C::systemBlue).resolve(Appearance::light, lightPalette),
        paint(C::systemBlue).resolve(Appearance::dark, lightPalette));

    const DynamicColorShapeStyle fill{Qt::white, Qt::black};
    EXPECT_EQ(fill.resolve(Appearance::light), QColor(Qt::white));
    EXPECT_EQ(fill.resolve(Appearance::dark), QColor(Qt::black));
}

} // namespace
