#pragma once

#include "Views/Styles/PlatformColors.h"

#include <QFont>
#include <QMarginsF>
#include <QPointF>
#include <QSizeF>

#include <optional>
#include <variant>

// The looks of the application's buttons and button-like menus. A style is
// an immutable value; `resolve` turns it, with the button's state, into what
// is drawn. Lengths are device-independent pixels.
namespace Styles {

// A fixed-size filled button (the main window's model menu).
struct MainButtonStyle {
    std::optional<double> width;
    double height = 26;
    // Adds 50 of empty space above and below the drawn button.
    bool pad = false;
    Paint color = paint(PlatformColor::systemGray, 0.15);
    Paint foreground = paint(PlatformColor::label);
    double radius = 5;
};

// The large tiles of the main window's button row; they lift on hover.
struct MainOperationsButtonStyle {
    Paint color = paint(PlatformColor::systemBlue);
    Paint foreground = paint(PlatformColor::white);
    double radius = 29;
};

// The compact family of ordinary buttons.
struct CustomBlueButtonStyle {
    bool primary = false;
    std::optional<double> width;
    std::optional<double> height;
};

struct CustomGrayButtonStyle {
    Paint style = paint(PlatformColor::label);
    std::optional<double> width;
    std::optional<double> height;
};

struct CustomRedButtonStyle {
    Paint style = paint(PlatformColor::systemRed);
    std::optional<double> width;
    std::optional<double> height;
};

struct CustomDarkRedButtonStyle {
    Paint style = paint(PlatformColor::white);
    std::optional<double> width;
    std::optional<double> height;
};

// Icon-only buttons of tool bars.
struct CustomToolbarButtonStyle {
    double height = 28;
};

// Pull-down menus drawn as compact gray buttons. The colours and the height
// a caller passes are kept but never change the look.
struct CustomToolbarMenuStyle2 {
    Paint backgroundColor = paint(PlatformColor::systemBlue);
    Paint foregroundColor = paint(PlatformColor::white);
    std::optional<double> width;
    std::optional<double> height;
};

struct CustomGrayButtonMenuStyle {
    Paint backgroundColor = paint(PlatformColor::systemBlue);
    Paint foregroundColor = paint(PlatformColor::white);
    std::optional<double> width;
    std::optional<double> height;
};

enum class RecordingButtonState { recording, resume, paused, done, startOver, disabled };

// The buttons of the recording view, coloured by the recording state.
struct CustomRecordingButtonStyle {
    RecordingButtonState state = RecordingButtonState::done;
    std::optional<double> width;
    std::optional<double> height;
    // A whole font despite the name.
    std::optional<QFont> fontSize;
};

using ButtonStyle = std::variant<MainButtonStyle, MainOperationsButtonStyle, CustomBlueButtonStyle,
    CustomGrayButtonStyle, CustomRedButtonStyle, CustomDarkRedButtonStyle, CustomToolbarButtonStyle,
    CustomToolbarMenuStyle2, CustomGrayButtonMenuStyle, CustomRecordingButtonStyle>;

// How a change of the pressed flag is shown.
enum class PressAnimation { none, spring };

struct Shadow {
    Paint color;
    double blurRadius = 0;
    QPointF offset;

    friend bool operator==(const Shadow&, const Shadow&) = default;
};

// What is drawn for one style in one state.
struct ButtonLook {
    Paint fill;
    Paint text;
    QFont::Weight weight = QFont::Normal;
    // Replaces the surrounding font when set.
    std::optional<QFont> font;
    std::optional<double> fontPixelSize;
    // Between the label and the edge of the fill.
    QMarginsF padding;
    // A fixed frame in either direction; absent follows the padded label.
    std::optional<double> width;
    std::optional<double> height;
    // The label takes all the space it is offered.
    bool expands = false;
    double radius = 0;
    double scale = 1;
    double opacity = 1;
    // Moved up by this much.
    double lift = 0;
    std::optional<Shadow> shadow;
    // Empty space above and below the drawn button.
    double verticalOuterSpace = 0;
    // Shows the label's icon and never its title.
    bool iconOnly = false;
    // Clips with the unscaled outline, so a pressed button is cut by it.
    bool clipsUnscaled = false;
    PressAnimation press = PressAnimation::none;
};

struct ButtonState {
    bool pressed = false;
    bool hovered = false;
    Appearance appearance = Appearance::light;
};

ButtonLook resolve(const ButtonStyle& style, const ButtonState& state);

// The whole size a button of `look` takes around a label of `labelSize`.
QSizeF sizeFor(const ButtonLook& look, const QSizeF& labelSize);

// The compact red "Cancel" of inline operations.
inline ButtonStyle inlineCancelStyle()
{
    return CustomRedButtonStyle{paint(PlatformColor::systemRed), {}, {}};
}

} // namespace Styles
