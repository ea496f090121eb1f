#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A spoken language the user may prefer for the audio track of a web
// download, and for summaries. Its raw value is a two-letter code, or
// "default" for no preference.
class AudioLanguageOption {
public:
    enum Case {
        none,
        english,
        russian,
        spanish,
        french,
        german,
        portuguese,
        japanese,
        chinese,
        italian,
        dutch,
        korean,
        arabic,
        hindi,
        uzbek,
    };

    constexpr AudioLanguageOption(Case value = none)
        : m_case(value)
    {
    }
    constexpr operator Case() const { return m_case; }

    QString rawValue() const;
    QString id() const { return rawValue(); }
    // The English name shown in pickers.
    QString displayName() const;
    // Lower-case names under which the language may appear in an audio
    // track's language name or description: English first, then the
    // language's own name (for English, its regional forms).
    QStringList languageVariations() const;

    // The option whose code is exactly `rawValue`, if any.
    static std::optional<AudioLanguageOption> fromRawValue(const QString& rawValue);
    static const QList<AudioLanguageOption>& allCases();

private:
    Case m_case;
};
