#include "Features/VoiceConfig/Models/Picker.h"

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
    return matching(m_settings.voiceConfig()->allModels(),
        [](const Sonari::AnyVoiceModel& model) { return !model.isCloudModel() && model.isDownloaded(); });
}

QList<ModelSettingsPtr> Picker::cloudModels() const
{
    return matching(
        m_settings.voiceConfig()->allModels(), [](const Sonari::AnyVoiceModel& model) { return model.isCloudModel(); });
}

QList<Picker::Section> Picker::localModelSections() const
{
    // Titles as the realisation has them: the symbol-font character
    // that followed each title exists in no Linux font.
    const QList<ModelSettingsPtr> local = localModels();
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

QList<Picker::Section> Picker::cloudModelSections() const
{
    QList<Section> sections;
    for (const ModelSettingsPtr& entry : cloudModels()) {
        const QString title = providerTitle(entry->model().provider());
        auto section
            = std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.title == title; });
        if (section == sections.end())
            sections.append({title, {entry}});
        else
            section->models.append(entry);
    }
    // Plain code-point order, as the titles and names are compared as
    // text, not by the user's locale.
    std::stable_sort(
        sections.begin(), sections.end(), [](const Section& a, const Section& b) { return a.title < b.title; });
    for (Section& section : sections) {
        std::stable_sort(section.models.begin(), section.models.end(),
            [](const ModelSettingsPtr& a, const ModelSettingsPtr& b) { return a->model().name() < b->model().name(); });
    }
    return sections;
}

QList<Picker::Section> Picker::sections() const
{
    const QList<Section> all = m_style == PickerStyle::menu ? cloudModelSections() + localModelSections()
                                                            : localModelSections() + cloudModelSections();
    QList<Section> shown;
    std::copy_if(
        all.cbegin(), all.cend(), std::back_inserter(shown), [](const Section& s) { return !s.models.isEmpty(); });
    return shown;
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
