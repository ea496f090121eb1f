/*
 * Builds one object per group of preferences over a shared store and lets each be swapped while
 * the application runs. The section setters hand their slot and change signal to the `replace`
 * template, so taking ownership, notifying and deleting the old object happen in the same order
 * for all of them. The page being shown is different: a plain value held in memory, which nothing
 * here writes to the store.
 */
#include "Models/Settings/Settings.h"

Settings::Settings(SettingsSection initialSection, SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_voiceConfig(new VoiceConfig::Settings(store, nullptr, this))
    , m_general(new General(store, this))
    , m_dictation(new Dictation::Models::Settings(store, this))
    , m_summarization(new Summarization::Settings(store, this))
    , m_cleanup(new Cleanup::Models::Settings(store, this))
    , m_transcript(new Transcript(store, this))
    , m_export(new Export(store, this))
    , m_ignoreList(new IgnoreList(store, this))
    , m_dictationDictionary(new DictationDictionary(store, this))
    , m_findAndReplace(new FindAndReplace(store, this))
    , m_calendar(new CalendarIntegration::Settings(store, this))
    , m_diarization(new Diarization::Settings(store, this))
    , m_watchFolders(new WatchFolders::Settings(store, this))
    , m_integrations(new Integrations::Settings(store, this))
    , m_developer(new DeveloperAPI::Settings(store, this))
    , m_section(initialSection)
{
    // Runs in the body because it needs `m_general` already built.
    m_general->synchronizeLaunchAtLogin();
}

Settings::~Settings() = default;

// Defined in this source file, so only code here can instantiate it; other code goes through the
// typed setters.
template <typename T> void Settings::replace(T*& slot, T* section, void (Settings::*changed)())
{
    // Null is ignored without a signal, so a slot that holds a section never becomes empty. The
    // same object must stop here too, or it would be scheduled for deletion while still in use.
    if (!section || section == slot)
        return;
    T* previous = slot;
    section->setParent(this);
    slot = section;
    // The slot already holds the new section, so an observer that calls the getter from its
    // handler gets the new object, not the old one.
    Q_EMIT(this->*changed)();
    // Observers may still hold the old object while this signal unwinds.
    previous->deleteLater();
}

void Settings::setVoiceConfig(VoiceConfig::Settings* section)
{
    replace(m_voiceConfig, section, &Settings::voiceConfigChanged);
}

void Settings::setGeneral(General* section)
{
    replace(m_general, section, &Settings::generalChanged);
}

void Settings::setDictation(Dictation::Models::Settings* section)
{
    replace(m_dictation, section, &Settings::dictationChanged);
}

void Settings::setSummarization(Summarization::Settings* section)
{
    replace(m_summarization, section, &Settings::summarizationChanged);
}

void Settings::setCleanup(Cleanup::Models::Settings* section)
{
    replace(m_cleanup, section, &Settings::cleanupChanged);
}

void Settings::setTranscript(Transcript* section)
{
    replace(m_transcript, section, &Settings::transcriptChanged);
}

void Settings::setExportSection(Export* section)
{
    replace(m_export, section, &Settings::exportSectionChanged);
}

void Settings::setIgnoreList(IgnoreList* section)
{
    replace(m_ignoreList, section, &Settings::ignoreListChanged);
}

void Settings::setDictationDictionary(DictationDictionary* section)
{
    replace(m_dictationDictionary, section, &Settings::dictationDictionaryChanged);
}

void Settings::setFindAndReplace(FindAndReplace* section)
{
    replace(m_findAndReplace, section, &Settings::findAndReplaceChanged);
}

void Settings::setCalendar(CalendarIntegration::Settings* section)
{
    replace(m_calendar, section, &Settings::calendarChanged);
}

void Settings::setDiarization(Diarization::Settings* section)
{
    replace(m_diarization, section, &Settings::diarizationChanged);
}

void Settings::setWatchFolders(WatchFolders::Settings* section)
{
    replace(m_watchFolders, section, &Settings::watchFoldersChanged);
}

void Settings::setIntegrations(Integrations::Settings* section)
{
    replace(m_integrations, section, &Settings::integrationsChanged);
}

void Settings::setDeveloper(DeveloperAPI::Settings* section)
{
    replace(m_developer, section, &Settings::developerChanged);
}

void Settings::setSection(SettingsSection section)
{
    // Both sides convert to `Case`, so this compares enum numbers, not titles.
    if (m_section == section)
        return;
    m_section = section;
    Q_EMIT sectionChanged();
}
