#include "Features/Summarization/Models/SummarySelectors.h"

#include "Models/Settings/Summarization/Settings.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Analytics/Analytics.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace Summarization {

namespace {

// Plain code-point order after canonical composition: neither the locale
// nor letter case bends it.
bool codePointsBefore(const QString& a, const QString& b)
{
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

QList<ModelConfiguration> ofKind(const QList<ModelConfiguration>& configurations, bool local)
{
    QList<ModelConfiguration> kept;
    for (const ModelConfiguration& configuration : configurations) {
        if (Karvex::isLocal(configuration.provider) == local)
            kept.append(configuration);
    }
    return kept;
}

} // namespace

SummarySelectors::SummarySelectors(::Settings& settings)
    : m_settings(settings)
{
}

void SummarySelectors::followSettings(::Settings& settings, QObject* receiver, std::function<void()> changed)
{
    auto connections = std::make_shared<std::vector<QMetaObject::Connection>>();
    const auto attach = [&settings, receiver, changed, connections] {
        for (const QMetaObject::Connection& connection : *connections)
            QObject::disconnect(connection);
        connections->clear();
        for (auto signal : {&Settings::configurationsChanged, &Settings::activeConfigurationIdStringChanged,
                 &Settings::summaryLanguageChanged})
            connections->push_back(QObject::connect(settings.summarization(), signal, receiver, changed));
    };
    attach();
    QObject::connect(&settings, &::Settings::summarizationChanged, receiver, [attach, changed] {
        attach();
        changed();
    });
}

QList<ModelSection> SummarySelectors::sections(const QList<ModelConfiguration>& configurations)
{
    QList<ModelSection> sections;
    for (const ModelConfiguration& configuration : configurations) {
        const QString title = Karvex::displayName(configuration.provider);
        auto section = std::find_if(
            sections.begin(), sections.end(), [&](const ModelSection& existing) { return existing.title == title; });
        if (section == sections.end()) {
            sections.append(ModelSection{title, Karvex::isLocal(configuration.provider), {}});
            section = std::prev(sections.end());
        }
        section->configs.append(configuration);
    }
    std::stable_sort(sections.begin(), sections.end(),
        [](const ModelSection& a, const ModelSection& b) { return codePointsBefore(a.title, b.title); });
    for (ModelSection& section : sections) {
        std::stable_sort(section.configs.begin(), section.configs.end(),
            [](const ModelConfiguration& a, const ModelConfiguration& b) {
                return codePointsBefore(a.modelId, b.modelId);
            });
    }
    return sections;
}

QList<ModelSection> SummarySelectors::cloudModelSections() const
{
    return sections(ofKind(m_settings.summarization()->configurations(), false));
}

QList<ModelSection> SummarySelectors::localModelSections() const
{
    return sections(ofKind(m_settings.summarization()->configurations(), true));
}

bool SummarySelectors::hasConfigurations() const
{
    return !m_settings.summarization()->configurations().isEmpty();
}

SummarySelectors::ModelLabel SummarySelectors::modelLabel() const
{
    const std::optional<ModelConfiguration> active = m_settings.summarization()->activeConfiguration();
    if (!active)
        return {std::nullopt, noModelText()};
    return {active->provider, active->shownName()};
}

QString SummarySelectors::noModelText()
{
    // The label's text as users know it, spelling included.
    return QStringLiteral("No Inteligence");
}

bool SummarySelectors::isActive(const ModelConfiguration& configuration) const
{
    const std::optional<ModelConfiguration> active = m_settings.summarization()->activeConfiguration();
    return active && active->id == configuration.id;
}

void SummarySelectors::selectConfiguration(const ModelConfiguration& configuration)
{
    if (isActive(configuration))
        return;
    m_settings.summarization()->setActiveConfiguration(configuration);
    Analytics::instance().track(QStringLiteral("App_Summarization_ModelSelector_changed"),
        {{QStringLiteral("provider"), Karvex::rawValue(configuration.provider)},
            {QStringLiteral("modelId"), configuration.modelId}});
}

void SummarySelectors::openModelSettings()
{
    m_settings.setSection(SettingsSection::intelligenceModels);
    Analytics::instance().track(QStringLiteral("App_Summarization_ModelSelector_openSettings"));
}

AudioLanguageOption SummarySelectors::selectedLanguage() const
{
    return m_settings.summarization()->summaryLanguage();
}

void SummarySelectors::selectLanguage(AudioLanguageOption language)
{
    if (language.rawValue() == selectedLanguage().rawValue())
        return;
    m_settings.summarization()->setSummaryLanguage(language);
    Analytics::instance().track(QStringLiteral("App_Summarization_LanguageSelector_changed"),
        {{QStringLiteral("language"), language.rawValue()}});
}

QString SummarySelectors::languageIcon(AudioLanguageOption language)
{
    // The country whose flag stands for each language.
    static const char* const countries[]
        = {nullptr, "US", "RU", "ES", "FR", "DE", "PT", "JP", "CN", "IT", "NL", "KR", "SA", "IN", "UZ"};
    static_assert(std::size(countries) == AudioLanguageOption::uzbek + 1);
    const char* country = countries[int(AudioLanguageOption::Case(language))];
    if (!country) {
        const char32_t globe = 0x1F310;
        return QString::fromUcs4(&globe, 1);
    }
    // Regional indicator symbols: U+1F1E6 stands for A, through U+1F1FF for Z.
    const char32_t symbols[2] = {char32_t(0x1F1E6 + (country[0] - 'A')), char32_t(0x1F1E6 + (country[1] - 'A'))};
    return QString::fromUcs4(symbols, 2);
}

} // namespace Summarization
