#pragma once

#include "Utilities/PropertyList/Value.h"

#include "Sonari/VoiceLanguage.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// A whisper transcription language in the older form of job records: the
// same 101 English names and codes, in the same order, as
// Sonari::VoiceLanguage, whose table it shares. Coded as its raw value.
class GgmlLang {
public:
    using Case = Sonari::VoiceLanguage::Case;

    constexpr GgmlLang(Case value)
        : m_case(value)
    {
    }

    // Exact match of one of the 101 raw values.
    static std::optional<GgmlLang> fromRawValue(QStringView rawValue);
    static const QList<GgmlLang>& allCases();

    constexpr Case value() const { return m_case; }
    QString rawValue() const;
    // The case name, except "auto" for `various`.
    QString code() const;

    PropertyList::Value encode() const;
    // Throws PropertyList::DecodingError: a type mismatch for a value that is
    // no text, corrupt data for a text that names no language.
    static GgmlLang decode(const PropertyList::Value& value, const QString& codingPath = {});

    friend constexpr bool operator==(GgmlLang a, GgmlLang b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};
