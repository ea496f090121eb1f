/*
 * Maps colour cases to their stored names and to colours that can be drawn. A stored name goes
 * through fromRawValue() to a case, and color() then looks up that case's name in the standard
 * palette.
 */
#include "Features/Prompts/Models/PromptColor.h"

#include "Utilities/Extensions/Color.h"

#include <array>

namespace Prompts {

namespace {

// Indexed by the value of Case, from blue at 0 to brown at 10, so both must keep the same order.
constexpr std::array<const char*, 11> rawValues{
    "blue", "purple", "pink", "red", "orange", "green", "mint", "teal", "cyan", "indigo", "brown"};

} // namespace

std::optional<PromptColor> PromptColor::fromRawValue(const QString& text)
{
    for (PromptColor color : allCases()) {
        if (color.rawValue() == text)
            return color;
    }
    return std::nullopt;
}

QList<PromptColor> PromptColor::allCases()
{
    QList<PromptColor> cases;
    // Relies on the cases being consecutive with brown last.
    for (int i = blue; i <= brown; ++i)
        cases.append(PromptColor(static_cast<Case>(i)));
    return cases;
}

QColor PromptColor::displayColor(const QString& rawValue)
{
    return fromRawValue(rawValue).value_or(PromptColor(blue)).color();
}

QString PromptColor::rawValue() const
{
    return QString::fromLatin1(rawValues.at(static_cast<std::size_t>(m_case)));
}

QColor PromptColor::color() const
{
    const QList<Color::SystemColor> palette = Color::standard();
    for (const Color::SystemColor& entry : palette) {
        if (entry.name.toLower() == rawValue())
            return QColor::fromRgb(entry.rgb);
    }
    // No palette entry has this name: show the palette's blue, or Qt's if that is absent too.
    for (const Color::SystemColor& entry : palette) {
        if (entry.name == QLatin1String("blue"))
            return QColor::fromRgb(entry.rgb);
    }
    return QColor(Qt::blue);
}

} // namespace Prompts
