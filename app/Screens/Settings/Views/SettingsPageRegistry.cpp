#include "Screens/Settings/Views/SettingsPageRegistry.h"

#include "Features/CalendarIntegration/Services/CalendarSource.h"
#include "Features/Cleanup/CleanupManager.h"
#include "Features/Cleanup/Views/SettingsView.h"
#include "Features/DeveloperAPI/Services/ServerManager.h"
#include "Features/DeveloperAPI/Views/SettingsView.h"
#include "Models/Settings/Dictation/Settings.h"
#include "Features/Dictation/Views/SettingsView.h"
#include "Features/Integrations/Views/IntegrationsSettingsView.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Features/Summarization/Views/SettingsAdvancedView.h"
#include "Features/Summarization/Views/SettingsView.h"
#include "Models/VoiceConfig/Settings.h"
#include "Features/VoiceConfig/Views/SettingsView.h"
#include "Features/WatchFolders/Views/SettingsView.h"
#include "Models/Settings/Settings.h"
#include "Processing/Downloading/PluginManager.h"
#include "Utilities/CoreAudio/Devices.h"
#include "Features/Recording/Views/AudioInputSettingsView/AudioInputSettingsView.h"
#include "Screens/Settings/Views/AboutView.h"
#include "Screens/Settings/Views/AdvancedView.h"
#include "Screens/Settings/Views/DownloadsView.h"
#include "Screens/Settings/Views/FindAndReplaceView.h"
#include "Screens/Settings/Views/GeneralView.h"
#include "Screens/Settings/Views/IgnoreListView.h"
#include "Screens/Settings/Views/MicrophoneView.h"
#include "Screens/Settings/Views/RecordMeetingsView.h"
#include "Screens/Settings/Views/SectionPageHost.h"

void SettingsPageRegistry::add(SettingsSection section, Factory factory)
{
    m_factories.insert(int(section), std::move(factory));
}

QWidget* SettingsPageRegistry::make(SettingsSection section, const SettingsPageContext& context) const
{
    const auto found = m_factories.constFind(int(section));
    if (found == m_factories.constEnd())
        return nullptr;
    return (*found)(context);
}

SettingsPageRegistry SettingsPageRegistry::standard(CalendarServer calendarServer)
{
    SettingsPageRegistry pages;
    pages.add(SettingsSection::general,
        [](const SettingsPageContext& c) { return new GeneralView(c.settings, c.updateManager, c.restart); });
    pages.add(SettingsSection::voiceModels, [](const SettingsPageContext& c) {
        VoiceConfig::Settings& catalogue = *c.settings.voiceConfig();
        return new VoiceConfig::SettingsView(catalogue, catalogue.store());
    });
    pages.add(
        SettingsSection::transcription, [](const SettingsPageContext& c) { return new AdvancedView(c.settings); });
    pages.add(SettingsSection::intelligenceModels, [](const SettingsPageContext& c) {
        Settings* root = &c.settings;
        const auto make = [root] { return new Summarization::SettingsView(*root->summarization(), *root->dictation()); };
        auto* page = new SectionPageHost(root, &Settings::summarizationChanged, make);
        QObject::connect(root, &Settings::dictationChanged, page, [page] { page->rebuild(); });
        return page;
    });
    pages.add(SettingsSection::integrations, [](const SettingsPageContext& c) {
        Settings* root = &c.settings;
        return new SectionPageHost(root, &Settings::integrationsChanged,
            [root] { return new Integrations::IntegrationsSettingsView(*root->integrations()); });
    });
    pages.add(SettingsSection::dictation, [](const SettingsPageContext& c) {
        Settings* root = &c.settings;
        auto* page = new SectionPageHost(
            root, &Settings::dictationChanged, [root] { return new Dictation::Views::SettingsView(*root); });
        QObject::connect(root, &Settings::summarizationChanged, page, [page] { page->rebuild(); });
        QObject::connect(root, &Settings::dictationDictionaryChanged, page, [page] { page->rebuild(); });
        return page;
    });
    pages.add(SettingsSection::summarySettings, [](const SettingsPageContext& c) {
        Settings* root = &c.settings;
        return new SectionPageHost(root, &Settings::summarizationChanged,
            [root] { return new Summarization::Views::SettingsAdvancedView(*root); });
    });
    pages.add(SettingsSection::downloads, [](const SettingsPageContext& c) {
        return new DownloadsView(c.settings, Downloading::PluginManager::shared());
    });
    pages.add(SettingsSection::recordmeetings, [calendarServer](const SettingsPageContext& c) {
        Settings* root = &c.settings;
        auto make = [root, calendarServer] {
            return new RecordMeetingsView(
                *root->calendar(), *root->general(), calendarServer ? calendarServer() : nullptr);
        };
        auto* page = new SectionPageHost(root, &Settings::generalChanged, make);
        QObject::connect(root, &Settings::calendarChanged, page, [page] { page->rebuild(); });
        return page;
    });
    pages.add(SettingsSection::microphone, [](const SettingsPageContext& c) {
        Settings* root = &c.settings;
        return new MicrophoneView(new SectionPageHost(root, &Settings::generalChanged,
            [root] { return new AudioInputSettingsView(*root->general(), Devices::shared()); }));
    });
    pages.add(SettingsSection::ignoreList, [](const SettingsPageContext& c) {
        Settings* root = &c.settings;
        return new SectionPageHost(
            root, &Settings::ignoreListChanged, [root] { return new IgnoreListView(*root->ignoreList()); });
    });
    pages.add(SettingsSection::findAndReplace, [](const SettingsPageContext& c) {
        Settings* root = &c.settings;
        return new SectionPageHost(
            root, &Settings::findAndReplaceChanged, [root] { return new FindAndReplaceView(*root->findAndReplace()); });
    });
    pages.add(SettingsSection::watchFolders, [](const SettingsPageContext& c) {
        Settings* root = &c.settings;
        return new SectionPageHost(root, &Settings::watchFoldersChanged,
            [root] { return new WatchFolders::SettingsView(*root->watchFolders()); });
    });
    pages.add(SettingsSection::developer, [](const SettingsPageContext& c) {
        Settings* root = &c.settings;
        return new SectionPageHost(root, &Settings::developerChanged, [root] {
            return new DeveloperAPI::SettingsView(*root->developer(), DeveloperAPI::ServerManager::shared());
        });
    });
    pages.add(SettingsSection::dataPrivacy, [](const SettingsPageContext& c) {
        // The page keeps the section it was made with, as long as it is shown.
        return new Cleanup::Views::SettingsView(*c.settings.cleanup(), CleanupManager::shared());
    });
    pages.add(SettingsSection::about, [](const SettingsPageContext& c) { return new AboutSectionView(c.aboutTab); });
    return pages;
}
