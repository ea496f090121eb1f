#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace Prompts {

// The colours a prompt's icon can take, stored by their lower-case English
// names. Compares by its case.
class PromptColor {
public:
    // In the order the colour picker offers them.
    enum Case {
        blue,
        purple,
        pink,
        red,
        orange,
        green,
        mint,
        teal,
        cyan,
        indigo,
        brown,
    };

    constexpr PromptColor(Case value)
        : m_case(value)
    {
    }

    // The case whose raw value is exactly `text` ("Blue" names none).
    static std::optional<PromptColor> fromRawValue(const QString& text);
    static QList<PromptColor> allCases();

    // The colour a stored colour name shows: its case's colour, blue for a
    // name that names no case.
    static QColor displayColor(const QString& rawValue);

    Case value() const { return m_case; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // The palette colour of the same name.
    QColor color() const;

    friend bool operator==(PromptColor, PromptColor) = default;

private:
    Case m_case;
};

} // namespace Prompts
