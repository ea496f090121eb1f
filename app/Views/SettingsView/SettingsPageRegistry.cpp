/*
 * Keeps a table from settings section to page factory and builds pages from it on request.
 * standard fills the table through add; make looks the section up and runs its factory with the
 * caller's context, so each call creates a new widget.
 */
#include "Views/SettingsView/SettingsPageRegistry.h"

#include "Features/VoiceConfig/Models/Settings.h"
#include "Features/VoiceConfig/Views/SettingsView.h"
#include "Models/Settings/Settings.h"
#include "Processing/Downloading/PluginManager.h"
#include "Views/SettingsView/AboutView.h"
#include "Views/SettingsView/AdvancedView.h"
#include "Views/SettingsView/DownloadsView.h"
#include "Views/SettingsView/GeneralView.h"

void SettingsPageRegistry::add(SettingsSection section, Factory factory)
{
    m_factories.insert(int(section), std::move(factory));
}

QWidget* SettingsPageRegistry::make(SettingsSection section, const SettingsPageContext& context) const
{
    // A missing section has to stop here: calling an empty factory would throw
    // std::bad_function_call.
    const auto found = m_factories.constFind(int(section));
    if (found == m_factories.constEnd())
        return nullptr;
    return (*found)(context);
}

// The factories capture nothing and take all they need from the context passed to make, so the
// registry can be built and copied without tying it to a window or its settings.
SettingsPageRegistry SettingsPageRegistry::standard()
{
    SettingsPageRegistry pages;
    pages.add(SettingsSection::general,
        [](const SettingsPageContext& c) { return new GeneralView(c.settings, c.updateManager, c.restart); });
    pages.add(SettingsSection::voiceModels, [](const SettingsPageContext& c) {
        // Runs when the page is made, not when it is registered, so voiceConfig() must be set by
        // then.
        VoiceConfig::Settings& catalogue = *c.settings.voiceConfig();
        return new VoiceConfig::SettingsView(catalogue, catalogue.store());
    });
    pages.add(SettingsSection::transcription, [](const SettingsPageContext& c) { return new AdvancedView(c.settings); });
    pages.add(SettingsSection::downloads, [](const SettingsPageContext& c) {
        return new DownloadsView(c.settings, Downloading::PluginManager::shared());
    });
    pages.add(SettingsSection::about, [](const SettingsPageContext& c) { return new AboutSectionView(c.aboutTab); });
    return pages;
}
