#pragma once

#include "Processing/Export/Export.h"
#include "Models/Settings/FindAndReplace.h"
#include "Models/Settings/General.h"
#include "Models/Settings/SettingsSection.h"
#include "Models/Settings/TermList.h"
#include "Models/Settings/Transcript.h"

#include "Models/Settings/CalendarIntegration/Settings.h"
#include "Models/Settings/Cleanup/Settings.h"
#include "Models/Settings/DeveloperAPI/Settings.h"
#include "Models/Settings/Diarization/Settings.h"
#include "Models/Settings/Dictation/Settings.h"
#include "Models/Settings/Integrations/Settings.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Models/Settings/WatchFolders/Settings.h"
#include "Models/VoiceConfig/Settings.h"

#include <QObject>

// The one object through which the application reads and changes the user's
// preferences. Made once at start with the page the settings window shows
// first; it builds and owns one object per group of preferences (its own
// sections and the feature settings of other parts of the application) for
// the life of the process. It sends no usage signal itself: the sections do
// when a single preference is assigned.
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        VoiceConfig::Settings* voiceConfig READ voiceConfig WRITE setVoiceConfig NOTIFY voiceConfigChanged)
    Q_PROPERTY(General* general READ general WRITE setGeneral NOTIFY generalChanged)
    Q_PROPERTY(Dictation::Models::Settings* dictation READ dictation WRITE setDictation NOTIFY dictationChanged)
    Q_PROPERTY(
        Summarization::Settings* summarization READ summarization WRITE setSummarization NOTIFY summarizationChanged)
    Q_PROPERTY(Cleanup::Models::Settings* cleanup READ cleanup WRITE setCleanup NOTIFY cleanupChanged)
    Q_PROPERTY(Transcript* transcript READ transcript WRITE setTranscript NOTIFY transcriptChanged)
    Q_PROPERTY(Export* exportSection READ exportSection WRITE setExportSection NOTIFY exportSectionChanged)
    Q_PROPERTY(IgnoreList* ignoreList READ ignoreList WRITE setIgnoreList NOTIFY ignoreListChanged)
    Q_PROPERTY(DictationDictionary* dictationDictionary READ dictationDictionary WRITE setDictationDictionary NOTIFY
            dictationDictionaryChanged)
    Q_PROPERTY(FindAndReplace* findAndReplace READ findAndReplace WRITE setFindAndReplace NOTIFY findAndReplaceChanged)
    Q_PROPERTY(CalendarIntegration::Settings* calendar READ calendar WRITE setCalendar NOTIFY calendarChanged)
    Q_PROPERTY(Diarization::Settings* diarization READ diarization WRITE setDiarization NOTIFY diarizationChanged)
    Q_PROPERTY(WatchFolders::Settings* watchFolders READ watchFolders WRITE setWatchFolders NOTIFY watchFoldersChanged)
    Q_PROPERTY(Integrations::Settings* integrations READ integrations WRITE setIntegrations NOTIFY integrationsChanged)
    Q_PROPERTY(DeveloperAPI::Settings* developer READ developer WRITE setDeveloper NOTIFY developerChanged)
    Q_PROPERTY(SettingsSection section READ section WRITE setSection NOTIFY sectionChanged)

public:
    using General = SettingsSections::General;
    using Transcript = SettingsSections::Transcript;
    using Export = SettingsSections::Export;
    using IgnoreList = SettingsSections::IgnoreList;
    using DictationDictionary = SettingsSections::DictationDictionary;
    using FindAndReplace = SettingsSections::FindAndReplace;
    using IgnoreListItem = TermListItem;
    using DictationDictionaryItem = TermListItem;

    // Builds every section over `store` (the application's settings unless
    // told otherwise), shows `initialSection` first, and finally brings the
    // login item in line with the stored preference.
    explicit Settings(
        SettingsSection initialSection, SettingsStore& store = SettingsStore::shared(), QObject* parent = nullptr);
    ~Settings() override;

    // The speech-model catalogue with the active model.
    VoiceConfig::Settings* voiceConfig() const { return m_voiceConfig; }
    General* general() const { return m_general; }
    Dictation::Models::Settings* dictation() const { return m_dictation; }
    Summarization::Settings* summarization() const { return m_summarization; }
    Cleanup::Models::Settings* cleanup() const { return m_cleanup; }
    Transcript* transcript() const { return m_transcript; }
    // The export section (`export` is a keyword here).
    Export* exportSection() const { return m_export; }
    IgnoreList* ignoreList() const { return m_ignoreList; }
    DictationDictionary* dictationDictionary() const { return m_dictationDictionary; }
    FindAndReplace* findAndReplace() const { return m_findAndReplace; }
    CalendarIntegration::Settings* calendar() const { return m_calendar; }
    Diarization::Settings* diarization() const { return m_diarization; }
    WatchFolders::Settings* watchFolders() const { return m_watchFolders; }
    Integrations::Settings* integrations() const { return m_integrations; }
    DeveloperAPI::Settings* developer() const { return m_developer; }

    // Replacing a section: the root takes the new object and tells the
    // field's observers; the object it held is deleted once control returns
    // to the event loop. Assigning the object already held does nothing.
    void setVoiceConfig(VoiceConfig::Settings* section);
    void setGeneral(General* section);
    void setDictation(Dictation::Models::Settings* section);
    void setSummarization(Summarization::Settings* section);
    void setCleanup(Cleanup::Models::Settings* section);
    void setTranscript(Transcript* section);
    void setExportSection(Export* section);
    void setIgnoreList(IgnoreList* section);
    void setDictationDictionary(DictationDictionary* section);
    void setFindAndReplace(FindAndReplace* section);
    void setCalendar(CalendarIntegration::Settings* section);
    void setDiarization(Diarization::Settings* section);
    void setWatchFolders(WatchFolders::Settings* section);
    void setIntegrations(Integrations::Settings* section);
    void setDeveloper(DeveloperAPI::Settings* section);

    // The page the settings window shows. Assigning the page already shown
    // tells no observer.
    SettingsSection section() const { return m_section; }
    void setSection(SettingsSection section);

Q_SIGNALS:
    void voiceConfigChanged();
    void generalChanged();
    void dictationChanged();
    void summarizationChanged();
    void cleanupChanged();
    void transcriptChanged();
    void exportSectionChanged();
    void ignoreListChanged();
    void dictationDictionaryChanged();
    void findAndReplaceChanged();
    void calendarChanged();
    void diarizationChanged();
    void watchFoldersChanged();
    void integrationsChanged();
    void developerChanged();
    void sectionChanged();

private:
    template <typename T> void replace(T*& slot, T* section, void (Settings::*changed)());

    VoiceConfig::Settings* m_voiceConfig;
    General* m_general;
    Dictation::Models::Settings* m_dictation;
    Summarization::Settings* m_summarization;
    Cleanup::Models::Settings* m_cleanup;
    Transcript* m_transcript;
    Export* m_export;
    IgnoreList* m_ignoreList;
    DictationDictionary* m_dictationDictionary;
    FindAndReplace* m_findAndReplace;
    CalendarIntegration::Settings* m_calendar;
    Diarization::Settings* m_diarization;
    WatchFolders::Settings* m_watchFolders;
    Integrations::Settings* m_integrations;
    DeveloperAPI::Settings* m_developer;
    SettingsSection m_section;
};
