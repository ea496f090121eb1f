/*
 * Turns a model catalogue and a list of languages into menu rows. Each function works from its
 * arguments alone and keeps nothing between calls, so a list shows the state at the moment it was
 * built. Grouping is left to Picker, and names pass through menuText so that "&" survives in a
 * menu.
 */
#include "Screens/Transcript/Models/ToolsMenus.h"

#include "Models/VoiceConfig/Picker.h"
#include "Models/Menus/MenuEntry.h"

namespace TranscriptView::ToolsMenus {

QList<VoiceConfig::ModelSettingsPtr> offeredModels(const QList<VoiceConfig::ModelSettingsPtr>& catalogue)
{
    QList<VoiceConfig::ModelSettingsPtr> offered;
    for (const VoiceConfig::ModelSettingsPtr& entry : catalogue) {
        // Null entries go here; modelSections() reads its entries without a null check.
        if (entry && (entry->model().isDownloaded() || entry->model().isCloudModel()))
            offered.append(entry);
    }
    return offered;
}

QList<ModelSection> modelSections(const QList<VoiceConfig::ModelSettingsPtr>& options, const QString& selectedId)
{
    using Picker = VoiceConfig::Picker;
    QList<ModelSection> sections;
    const auto add = [&](const Picker::Section& section, ModelSection::Kind kind) {
        // Keeps a bare title out of the menu, and guarantees the model that first() needs for a
        // cloud section's provider.
        if (section.models.isEmpty())
            return;
        ModelSection shown{kind, section.title, std::nullopt, {}};
        if (kind == ModelSection::Kind::cloud)
            shown.provider = section.models.first()->model().provider();
        for (const VoiceConfig::ModelSettingsPtr& entry : section.models)
            shown.entries.append({menuText(entry->model().name()), entry, entry->id() == selectedId});
        sections.append(shown);
    };
    for (const Picker::Section& section : Picker::localModelSectionsOf(options))
        add(section, ModelSection::Kind::local);
    for (const Picker::Section& section : Picker::cloudModelSectionsOf(options))
        add(section, ModelSection::Kind::cloud);
    return sections;
}

QString LanguageRow::text() const
{
    return language ? menuText(language->rawValue()) : QString();
}

QList<LanguageRow> languageRows(const QList<Sonari::VoiceLanguage>& options, Sonari::VoiceLanguage selected)
{
    QList<LanguageRow> rows;
    for (const Sonari::VoiceLanguage language : options) {
        rows.append(LanguageRow{language, language == selected});
        // A row without a language is the separator: auto_ plus two other languages gives four
        // rows, the second one empty.
        if (language == Sonari::VoiceLanguage::auto_)
            rows.append(LanguageRow{});
    }
    return rows;
}

} // namespace TranscriptView::ToolsMenus
