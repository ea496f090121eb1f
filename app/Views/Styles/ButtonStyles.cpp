#include "Views/Styles/ButtonStyles.h"

namespace Styles {

namespace {

constexpr double compactRadius = 5;
constexpr double toolbarRadius = 4;
constexpr double compactPressedScale = 0.98;
const QMarginsF compactPadding(10, 6, 10, 6);

template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};

ButtonLook compact(
    Paint text, Paint fill, std::optional<double> width, std::optional<double> height, const ButtonState& state)
{
    ButtonLook look;
    look.text = text;
    look.fill = fill;
    look.weight = QFont::Medium;
    look.padding = compactPadding;
    look.width = width;
    look.height = height;
    look.radius = compactRadius;
    look.scale = state.pressed ? compactPressedScale : 1;
    look.press = PressAnimation::spring;
    return look;
}

ButtonLook menu(double padding, double height, double radius, std::optional<double> width)
{
    ButtonLook look;
    look.fill = paint(PlatformColor::systemGray, 0.15);
    look.text = paint(PlatformColor::label);
    look.weight = QFont::Medium;
    look.padding = QMarginsF(padding, padding, padding, padding);
    look.width = width;
    look.height = height;
    look.radius = radius;
    return look;
}

Paint recordingTitle(RecordingButtonState state)
{
    switch (state) {
    case RecordingButtonState::recording:
    case RecordingButtonState::resume:
    case RecordingButtonState::paused:
        return paint(PlatformColor::systemRed);
    case RecordingButtonState::done:
    case RecordingButtonState::startOver:
        return paint(PlatformColor::label);
    case RecordingButtonState::disabled:
        return paint(PlatformColor::secondaryLabel, 0.5);
    }
    return paint(PlatformColor::label);
}

} // namespace

ButtonLook resolve(const ButtonStyle& style, const ButtonState& state)
{
    return std::visit(
        Overloaded{
            [&](const MainButtonStyle& s) {
                ButtonLook look;
                look.fill = s.color;
                look.text = s.foreground;
                look.width = s.width;
                look.height = s.height;
                look.radius = s.radius;
                look.verticalOuterSpace = s.pad ? 50 : 0;
                if (state.pressed) {
                    look.opacity = 0.5;
                    look.scale = 0.99;
                }
                return look;
            },
            [&](const MainOperationsButtonStyle& s) {
                ButtonLook look;
                look.fill = s.color;
                look.text = s.foreground;
                look.radius = s.radius;
                look.expands = true;
                look.scale = state.pressed ? 0.99 : 1;
                if (state.hovered) {
                    look.lift = 5;
                    look.shadow = Shadow{paint(PlatformColor::black, 0.5), 4, QPointF(0, 5)};
                }
                return look;
            },
            [&](const CustomBlueButtonStyle& s) {
                const bool dark = state.appearance == Appearance::dark;
                const Paint text = s.primary ? paint(PlatformColor::white)
                    : dark                   ? paint(PlatformColor::white, 0.9)
                                             : paint(PlatformColor::systemBlue);
                const Paint fill = paint(PlatformColor::systemBlue, s.primary ? 0.8 : dark ? 0.25 : 0.1);
                return compact(text, fill, s.width, s.height, state);
            },
            [&](const CustomGrayButtonStyle& s) {
                ButtonLook look = compact(s.style, paint(PlatformColor::systemGray, 0.15), s.width, s.height, state);
                look.clipsUnscaled = true;
                return look;
            },
            [&](const CustomRedButtonStyle& s) {
                return compact(s.style, paint(PlatformColor::systemRed, 0.2), s.width, s.height, state);
            },
            [&](const CustomDarkRedButtonStyle& s) {
                return compact(s.style, paint(PlatformColor::systemRed, 0.8), s.width, s.height, state);
            },
            [&](const CustomToolbarButtonStyle& s) {
                ButtonLook look;
                look.iconOnly = true;
                look.fill = paint(PlatformColor::systemGray, 0.15);
                look.text = paint(PlatformColor::label);
                look.weight = QFont::Medium;
                look.fontPixelSize = 14;
                look.padding = QMarginsF(5, 5, 5, 5);
                look.height = s.height;
                look.radius = toolbarRadius;
                // The look leaves pressed feedback open; a faint dim tells
                // the click was taken without moving the icon.
                look.opacity = state.pressed ? 0.7 : 1;
                return look;
            },
            [&](const CustomToolbarMenuStyle2& s) { return menu(5, 28, toolbarRadius, s.width); },
            [&](const CustomGrayButtonMenuStyle& s) { return menu(6, 30, 5, s.width); },
            [&](const CustomRecordingButtonStyle& s) {
                const Paint fill = s.state == RecordingButtonState::paused ? paint(PlatformColor::systemRed, 0.15)
                                                                           : paint(PlatformColor::systemGray, 0.1);
                ButtonLook look = compact(recordingTitle(s.state), fill, s.width, s.height, state);
                look.weight = QFont::DemiBold;
                look.font = s.fontSize;
                look.radius = 8;
                return look;
            },
        },
        style);
}

QSizeF sizeFor(const ButtonLook& look, const QSizeF& labelSize)
{
    const double contentWidth = labelSize.width() + look.padding.left() + look.padding.right();
    const double contentHeight = labelSize.height() + look.padding.top() + look.padding.bottom();
    return {look.width.value_or(contentWidth), look.height.value_or(contentHeight) + 2 * look.verticalOuterSpace};
}

} // namespace Styles
