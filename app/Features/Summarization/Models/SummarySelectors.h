#pragma once

#include "Models/Settings/Summarization/ModelConfiguration.h"
#include "Processing/Downloading/AudioLanguageOption.h"

#include "Karvex/Provider.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QObject;
class Settings;

namespace Summarization {

// The configurations of one provider in the summary model selector.
struct ModelSection {
    // The provider's display name.
    QString title;
    bool isLocal = false;
    QList<ModelConfiguration> configs;

    friend bool operator==(const ModelSection&, const ModelSection&) = default;
};

// What the summary toolbar's model and language selectors show and do,
// without widgets. Everything is read from the summarization settings at
// each call, so a change made elsewhere shows at the next look; nothing is
// kept here. Main thread.
class SummarySelectors {
public:
    // The selector's face: the active configuration's provider and name, or
    // no provider and the placeholder text.
    struct ModelLabel {
        std::optional<Karvex::Provider> provider;
        QString title;

        friend bool operator==(const ModelLabel&, const ModelLabel&) = default;
    };

    explicit SummarySelectors(::Settings& settings);

    // Runs `changed` whenever the configurations, the active model or the
    // summary language change, and when the root replaces the summary
    // settings, for as long as `receiver` lives.
    static void followSettings(::Settings& settings, QObject* receiver, std::function<void()> changed);

    // Groups by provider, providers by display name and each group by model
    // id, both by code points after canonical composition (so capitals come
    // before small letters, whatever the locale), stable.
    static QList<ModelSection> sections(const QList<ModelConfiguration>& configurations);
    QList<ModelSection> cloudModelSections() const;
    QList<ModelSection> localModelSections() const;
    bool hasConfigurations() const;

    ModelLabel modelLabel() const;
    static QString noModelText();
    bool isActive(const ModelConfiguration& configuration) const;

    // Makes `configuration` the summaries' model and reports it; nothing
    // for the one already active.
    void selectConfiguration(const ModelConfiguration& configuration);
    // "Add Intelligence Model" and "Manage Models": the settings window's
    // page for models, reported each time.
    void openModelSettings();

    // A stored language that names none reads as `none`.
    AudioLanguageOption selectedLanguage() const;
    // Stores `language` and reports it; nothing for the one already chosen.
    void selectLanguage(AudioLanguageOption language);
    // A country's flag of regional indicator symbols, the globe for `none`.
    static QString languageIcon(AudioLanguageOption language);

private:
    ::Settings& m_settings;
};

} // namespace Summarization
