#pragma once

#include "Sonari/VoiceLanguage.h"

#include <QList>
#include <QString>

#include <optional>

// What the input-language picker lists for one speech model, worked out
// from the languages the model supports (a multilingual model lists only
// `various`).
namespace LanguagePicker {

enum class Style { inline_, menu };

struct Item {
    // Nothing for a divider.
    std::optional<Sonari::VoiceLanguage> language;

    bool isDivider() const { return !language; }
    // The language's raw value, shown as it is.
    QString text() const { return language ? language->rawValue() : QString(); }

    friend bool operator==(const Item&, const Item&) = default;
};

// True when `supported` is not empty and holds `various`.
bool isMultiLingual(const QList<Sonari::VoiceLanguage>& supported);

// Every language for a multilingual model, otherwise the model's own list.
QList<Sonari::VoiceLanguage> offeredLanguages(const QList<Sonari::VoiceLanguage>& supported);

// `current` first, a divider, then Auto and a divider unless `current` is
// Auto, then the offered languages without Auto and without `current`.
QList<Item> items(Sonari::VoiceLanguage current, const QList<Sonari::VoiceLanguage>& supported);

// Whether showing the picker must bring the input language back to Auto:
// the offered list does not hold `current`. This also holds while `current`
// is Auto for a model that does not list Auto.
bool needsFallback(Sonari::VoiceLanguage current, const QList<Sonari::VoiceLanguage>& supported);

} // namespace LanguagePicker
