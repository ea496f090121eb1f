#include "Models/VoiceConfig/Picker.h"

#include "Models/Settings/Settings.h"

#include <algorithm>
#include <functional>

namespace VoiceConfig {

namespace {

QList<ModelSettingsPtr> matching(
    const QList<ModelSettingsPtr>& entries, const std::function<bool(const Sonari::AnyVoiceModel&)>& test)
{
    QList<ModelSettingsPtr> found;
    for (const ModelSettingsPtr& entry : entries) {
        if (test(entry->model()))
            found.append(entry);
    }
    return found;
}

} // namespace

Picker::Picker(::Settings& settings, PickerStyle style)
    : m_settings(settings)
    , m_style(style)
{
}

QList<ModelSettingsPtr> Picker::localModels() const
{
    return localModelsOf(m_settings.voiceConfig()->allModels());
}

QList<ModelSettingsPtr> Picker::cloudModels() const
{
    return cloudModelsOf(m_settings.voiceConfig()->allModels());
}

QList<Picker::Section> Picker::localModelSections() const
{
    return localModelSectionsOf(m_settings.voiceConfig()->allModels());
}

QList<Picker::Section> Picker::cloudModelSections() const
{
    return cloudModelSectionsOf(m_settings.voiceConfig()->allModels());
}

QList<Picker::Section> Picker::sections() const
{
    return sectionsOf(m_settings.voiceConfig()->allModels(), m_style);
}

QList<ModelSettingsPtr> Picker::localModelsOf(const QList<ModelSettingsPtr>& options)
{
    return matching(
        options, [](const Sonari::AnyVoiceModel& model) { return !model.isCloudModel() && model.isDownloaded(); });
}

QList<ModelSettingsPtr> Picker::cloudModelsOf(const QList<ModelSettingsPtr>& options)
{
    return matching(options, [](const Sonari::AnyVoiceModel& model) { return model.isCloudModel(); });
}

QList<Picker::Section> Picker::localModelSectionsOf(const QList<ModelSettingsPtr>& options)
{
    // Titles as the realisation has them: the symbol-font character
    // that followed each title exists in no Linux font.
    const QList<ModelSettingsPtr> local = localModelsOf(options);
    return {
        {QStringLiteral("Multi-Language"),
            matching(local,
                [](const Sonari::AnyVoiceModel& model) {
                    return model.isMultiLingual() || model.isLanguageLimited();
                })},
        {QStringLiteral("English-only"),
            matching(local, [](const Sonari::AnyVoiceModel& model) { return model.isEnglishOnly(); })},
        {QStringLiteral("Other Languages"),
            matching(local, [](const Sonari::AnyVoiceModel& model) { return model.isLanguageSpecific(); })},
    };
}

QList<Picker::Section> Picker::cloudModelSectionsOf(const QList<ModelSettingsPtr>& options)
{
    QList<Section> sections;
    for (const ModelSettingsPtr& entry : cloudModelsOf(options)) {
        const QString title = providerTitle(entry->model().provider());
        auto section
            = std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.title == title; });
        if (section == sections.end())
            sections.append({title, {entry}});
        else
            section->models.append(entry);
    }
    std::stable_sort(sections.begin(), sections.end(),
        [](const Section& a, const Section& b) { return textLess(a.title, b.title); });
    for (Section& section : sections) {
        std::stable_sort(
            section.models.begin(), section.models.end(), [](const ModelSettingsPtr& a, const ModelSettingsPtr& b) {
                return textLess(a->model().name(), b->model().name());
            });
    }
    return sections;
}

QList<Picker::Section> Picker::sectionsOf(const QList<ModelSettingsPtr>& options, PickerStyle style)
{
    const QList<Section> all = style == PickerStyle::menu
        ? cloudModelSectionsOf(options) + localModelSectionsOf(options)
        : localModelSectionsOf(options) + cloudModelSectionsOf(options);
    QList<Section> shown;
    std::copy_if(
        all.cbegin(), all.cend(), std::back_inserter(shown), [](const Section& s) { return !s.models.isEmpty(); });
    return shown;
}

bool Picker::textLess(const QString& a, const QString& b)
{
    // Compared as code points, not UTF-16 units: a letter beyond the basic
    // plane sorts after every letter within it.
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

QList<Picker::MenuSection> Picker::modelMenuItems() const
{
    const QString activeID = m_settings.voiceConfig()->active()->id();
    QList<MenuSection> items;
    for (const Section& section : Picker(m_settings, PickerStyle::menu).sections()) {
        MenuSection menuSection{section.title, {}};
        for (const ModelSettingsPtr& entry : section.models)
            menuSection.toggles.append({entry->model().name(), entry, entry->id() == activeID});
        items.append(menuSection);
    }
    return items;
}

void Picker::setToggle(const ModelSettingsPtr& entry, bool on) const
{
    if (on && entry)
        m_settings.voiceConfig()->activate(entry);
}

void Picker::manageModels() const
{
    m_settings.setSection(SettingsSection::voiceModels);
}

} // namespace VoiceConfig
