#include "SettingsFixture.h"

#include <QVariant>

#include <functional>
#include <ostream>

namespace {

// One preference: where it is stored, what it reads on a fresh install, a
// stored value of its kind and what that reads as, and a value of another
// kind, which must read as the default.
struct PreferenceCase {
    const char* property;
    const char* key;
    QVariant defaultValue;
    QVariant stored;
    QVariant readBack;
    QVariant wrongKind;
    std::function<QVariant(const Settings&)> read;
};

void PrintTo(const PreferenceCase& c, std::ostream* out)
{
    *out << c.property << " (" << c.key << ")";
}

template <typename Section, typename Value>
std::function<QVariant(const Settings&)> reader(Section* (Settings::*section)() const, Value (Section::*get)() const)
{
    return [=](const Settings& s) { return QVariant::fromValue(((s.*section)()->*get)()); };
}

void store(SettingsStore& store, const QString& key, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        store.setBool(key, value.toBool());
        break;
    case QMetaType::LongLong:
        store.setInt64(key, value.toLongLong());
        break;
    case QMetaType::Double:
        store.setDouble(key, value.toDouble());
        break;
    case QMetaType::QString:
        store.setString(key, value.toString());
        break;
    default:
        FAIL() << "no kind for " << value.typeName();
    }
}

using S = Settings;
using G = Settings::General;
using T = Settings::Transcript;
using E = Settings::Export;

QVariant b(bool v)
{
    return QVariant(v);
}
QVariant i(qint64 v)
{
    return QVariant(qlonglong(v));
}
QVariant d(double v)
{
    return QVariant(v);
}
QVariant s(const char* v)
{
    return QVariant(QString::fromUtf8(v));
}

} // namespace

class PreferenceDefaults : public SettingsFixture, public ::testing::WithParamInterface<PreferenceCase> { };

TEST_P(PreferenceDefaults, ReadsTheDefaultFromAnEmptyStoreAndWritesNothing)
{
    EXPECT_EQ(GetParam().read(*settings), GetParam().defaultValue);
    EXPECT_TRUE(store->keys().isEmpty()) << store->keys().join(QLatin1Char(',')).toStdString();
}

TEST_P(PreferenceDefaults, ReadsTheValueStoredUnderItsKey)
{
    ::store(*store, QString::fromLatin1(GetParam().key), GetParam().stored);
    EXPECT_EQ(GetParam().read(*settings), GetParam().readBack);
}

TEST_P(PreferenceDefaults, AValueOfAnotherKindReadsAsTheDefault)
{
    ::store(*store, QString::fromLatin1(GetParam().key), GetParam().wrongKind);
    EXPECT_EQ(GetParam().read(*settings), GetParam().defaultValue);
}

// The general section.
INSTANTIATE_TEST_SUITE_P(General, PreferenceDefaults,
    ::testing::Values(PreferenceCase{"launchAtLogin", "general.launch.at.login", b(false), b(true), b(true), s("true"),
                          reader(&S::general, &G::launchAtLogin)},
        PreferenceCase{"showNotifications", "general.show.notifications", b(true), b(false), b(false), d(0),
            reader(&S::general, &G::showNotifications)},
        PreferenceCase{"showSaveDialog", "general.show.save.dialog", b(true), b(false), b(false), s("no"),
            reader(&S::general, &G::showSaveDialog)},
        PreferenceCase{"presentation", "general.presentation", s("segments"), s("transcript"), s("transcript"), b(true),
            reader(&S::general, &G::presentation)},
        PreferenceCase{
            "playSound", "general.play.sound", b(true), b(false), b(false), i(0), reader(&S::general, &G::playSound)},
        PreferenceCase{"menubarEnabled", "general.menubar.enabled", b(true), b(false), b(false), s("false"),
            reader(&S::general, &G::menubarEnabled)},
        PreferenceCase{"inputLanguage", "general.input.language", s("Auto"), s("English"), s("English"), b(true),
            [](const Settings& x) { return QVariant(x.general()->inputLanguage().rawValue()); }},
        PreferenceCase{"inputLanguage naming no language", "general.input.language", s("Auto"), s("english"), s("Auto"),
            i(1), [](const Settings& x) { return QVariant(x.general()->inputLanguage().rawValue()); }},
        PreferenceCase{"whisperInitialPrompt", "whisperInitialPrompt", s(""), s("Hello."), s("Hello."), d(1),
            reader(&S::general, &G::whisperInitialPrompt)},
        PreferenceCase{"whisperLimitLengthOfSegments", "general.Dorvel.Segments.limit.length", b(false), b(true),
            b(true), s("yes"), reader(&S::general, &G::whisperLimitLengthOfSegments)},
        PreferenceCase{"whisperMaxSegmentLength", "general.Dorvel.Segments.max.length", d(300), i(120), d(120),
            s("120"), reader(&S::general, &G::whisperMaxSegmentLength)},
        PreferenceCase{"whisperWordLevelTimestamps", "general.whisper.word.level.timestamps", b(false), b(true),
            b(true), d(1), reader(&S::general, &G::whisperWordLevelTimestamps)},
        PreferenceCase{"triggerOnMicrophoneActivation", "general.meetings.trigger.microphone", b(true), b(false),
            b(false), s(""), reader(&S::general, &G::triggerOnMicrophoneActivation)},
        PreferenceCase{"triggerOnCalendarMeeting", "general.meetings.trigger.calendar", b(false), b(true), b(true),
            s("1"), reader(&S::general, &G::triggerOnCalendarMeeting)},
        PreferenceCase{"autoRecordMeetings", "general.meetings.autoRecord", b(false), b(true), b(true), i(1),
            reader(&S::general, &G::autoRecordMeetings)},
        PreferenceCase{"showRecordingLevels", "general.meetings.showRecordingLevels", b(false), b(true), b(true),
            s("true"), reader(&S::general, &G::showRecordingLevels)},
        PreferenceCase{"whisperFlashAttention", "general.whisper.flash.attention", b(true), b(false), b(false),
            s("false"), reader(&S::general, &G::whisperFlashAttention)},
        PreferenceCase{"whisperStrategy", "general.whisper.strategy", s("WHISPER_SAMPLING_GREEDY"),
            s("WHISPER_SAMPLING_BEAM_SEARCH"), s("WHISPER_SAMPLING_BEAM_SEARCH"), i(1),
            reader(&S::general, &G::whisperStrategy)},
        PreferenceCase{"whisperBeamSize", "general.whisper.beam.size", d(3), d(5), d(5), s("5"),
            reader(&S::general, &G::whisperBeamSize)},
        PreferenceCase{"whisperEnthropyThreshold", "general.whisper.enthropy.threshold", d(2.4), d(2.8), d(2.8),
            b(true), reader(&S::general, &G::whisperEnthropyThreshold)},
        PreferenceCase{"pauseOnEdit", "general.debug.player.pauseOnEdit", b(true), b(false), b(false), d(0),
            reader(&S::general, &G::pauseOnEdit)},
        PreferenceCase{"noiseRemovalLevel", "general.vad.noise.removal.level", d(-40), i(-55), d(-55), d(-55.5),
            reader(&S::general, &G::noiseRemovalLevel)},
        PreferenceCase{"audioPreProcessing", "general.audio.preprocessing", b(false), b(true), b(true), s("on"),
            reader(&S::general, &G::audioPreProcessing)},
        PreferenceCase{"filterOutDuplicates", "general.filter.out.duplicates", b(false), b(true), b(true), d(1),
            reader(&S::general, &G::filterOutDuplicates)},
        PreferenceCase{"unifySegmentsToParagraphs", "general.unify.segments.to.paragraphs", b(true), b(false), b(false),
            s(""), reader(&S::general, &G::unifySegmentsToParagraphs)},
        PreferenceCase{"sentencesPerSegment", "general.sentences.per.segment", d(1), d(3), d(3), s("3"),
            reader(&S::general, &G::sentencesPerSegment)},
        PreferenceCase{"microphoneMode", "general.microphone.mode", s("System Default"), s("Priority List"),
            s("Priority List"), b(true),
            [](const Settings& x) { return QVariant(x.general()->microphoneMode().rawValue()); }},
        PreferenceCase{"fixedMicrophoneId", "general.fixed.microphone.id", s(""), s("usb-1"), s("usb-1"), i(1),
            reader(&S::general, &G::fixedMicrophoneId)},
        PreferenceCase{"sendAnalytics", "general.send.analytics", b(false), b(true), b(true), s("true"),
            reader(&S::general, &G::sendAnalytics)},
        PreferenceCase{"alwaysOnTop", "general.always.on.top", b(false), b(true), b(true), i(1),
            reader(&S::general, &G::alwaysOnTop)},
        PreferenceCase{"showRecordingTitle", "general.recording.show.title", b(false), b(true), b(true), s("x"),
            reader(&S::general, &G::showRecordingTitle)},
        PreferenceCase{"enableCountdown", "general.recording.enable.countdown", b(false), b(true), b(true), d(1),
            reader(&S::general, &G::enableCountdown)},
        PreferenceCase{"autoTranscribeAfterRecording", "general.recording.auto.transcribe", b(true), b(false), b(false),
            s("no"), reader(&S::general, &G::autoTranscribeAfterRecording)},
        PreferenceCase{"systemAudioTargetApp", "general.recording.system.audio.app", s(""), s("firefox"), s("firefox"),
            b(false), reader(&S::general, &G::systemAudioTargetApp)},
        PreferenceCase{"showDeleteConfirmation", "general.show.delete.confirmation", b(true), b(false), b(false), i(0),
            reader(&S::general, &G::showDeleteConfirmation)},
        PreferenceCase{"videoPlayerCollapsed", "general.videoplayer.collapsed", b(false), b(true), b(true), s("true"),
            reader(&S::general, &G::videoPlayerCollapsed)},
        PreferenceCase{"preferVideoDownloads", "general.downloads.prefer.video", b(false), b(true), b(true), i(1),
            reader(&S::general, &G::preferVideoDownloads)},
        PreferenceCase{"downloadsQuality", "general.downloads.quality", s("good"), s("best"), s("best"), d(1),
            reader(&S::general, &G::downloadsQuality)},
        PreferenceCase{"downloadsPreferredAudioLanguage", "general.downloads.preferred.audio.language", s("default"),
            s("de"), s("de"), b(true), reader(&S::general, &G::downloadsPreferredAudioLanguage)},
        PreferenceCase{"autoGenerateTitle", "transcription.autoGenerateTitle", b(false), b(true), b(true), s("1"),
            reader(&S::general, &G::autoGenerateTitle)}));

// The transcript and export sections, and the one switch of find and replace.
INSTANTIATE_TEST_SUITE_P(TranscriptAndExport, PreferenceDefaults,
    ::testing::Values(PreferenceCase{"transcript.showSpeakers", "transcript_showSpeakers", b(true), b(false), b(false),
                          s("no"), reader(&S::transcript, &T::showSpeakers)},
        PreferenceCase{"transcript.showTimestamps", "transcript_showTimestamps", b(true), b(false), b(false), i(0),
            reader(&S::transcript, &T::showTimestamps)},
        PreferenceCase{"transcript.showEndTime", "transcript_showEndTime", b(true), b(false), b(false), d(0),
            reader(&S::transcript, &T::showEndTime)},
        PreferenceCase{"transcript.fontSize", "transcript_fontSize", d(18), d(22.5), d(22.5), s("22"),
            reader(&S::transcript, &T::fontSize)},
        PreferenceCase{"transcript.showSegmentOnPlayerTimeline", "transcript_showSegmentOnPlayerTimeline", b(false),
            b(true), b(true), s("true"), reader(&S::transcript, &T::showSegmentOnPlayerTimeline)},
        PreferenceCase{"transcript.searchMatchCase", "transcript_search_matchCase", b(false), b(true), b(true), i(1),
            reader(&S::transcript, &T::searchMatchCase)},
        PreferenceCase{"transcript.searchMatchWholeWords", "transcript_search_matchWholeWords", b(false), b(true),
            b(true), d(1), reader(&S::transcript, &T::searchMatchWholeWords)},
        PreferenceCase{"transcript.propertiesSpeakerMetric", "transcript_properties_speakerMetric", s("words"),
            s("time"), s("time"), b(true), reader(&S::transcript, &T::propertiesSpeakerMetric)},
        PreferenceCase{"export.showProjectName", "export.project.name", b(true), b(false), b(false), s("false"),
            reader(&S::exportSection, &E::showProjectName)},
        PreferenceCase{"export.showSpeakerNames", "export.show.speaker.names", b(true), b(false), b(false), i(0),
            reader(&S::exportSection, &E::showSpeakerNames)},
        PreferenceCase{"export.showLabels", "export.show.labels", b(true), b(false), b(false), d(0),
            reader(&S::exportSection, &E::showLabels)},
        PreferenceCase{"export.showTimestamps", "export.show.timestamps", b(true), b(false), b(false), s(""),
            reader(&S::exportSection, &E::showTimestamps)},
        PreferenceCase{"export.showFullTimestamps", "export.show.full.timestamps", b(true), b(false), b(false), s("0"),
            reader(&S::exportSection, &E::showFullTimestamps)},
        PreferenceCase{"export.showMilliseconds", "export.show.milliseconds", b(false), b(true), b(true), i(1),
            reader(&S::exportSection, &E::showMilliseconds)},
        PreferenceCase{"export.lineWrap", "export.line.wrap", b(false), b(true), b(true), s("true"),
            reader(&S::exportSection, &E::lineWrap)},
        PreferenceCase{"export.maxCharactersPerLine", "export.max.characters.per.line", d(80), d(42), d(42), s("42"),
            reader(&S::exportSection, &E::maxCharactersPerLine)},
        PreferenceCase{"findAndReplace.caseSensitive", "findReplace.caseSensitive", b(false), b(true), b(true), i(1),
            reader(&S::findAndReplace, &Settings::FindAndReplace::caseSensitive)}));

// The feature sections other parts of the application complete later.
INSTANTIATE_TEST_SUITE_P(FeatureSections, PreferenceDefaults,
    ::testing::Values(PreferenceCase{"diarization.enabledByDefault", "diarization.enabledByDefault", b(false), b(true),
                          b(true), s("true"), reader(&S::diarization, &Diarization::Settings::enabledByDefault)},
        PreferenceCase{"calendar.isEnabled", "calendar.integration.enabled", b(false), b(true), b(true), i(1),
            reader(&S::calendar, &CalendarIntegration::Settings::isEnabled)},
        PreferenceCase{"calendar.requireAttendees", "calendar.integration.requireAttendees", b(false), b(true), b(true),
            s("1"), reader(&S::calendar, &CalendarIntegration::Settings::requireAttendees)},
        PreferenceCase{"calendar.requireMeetingURL", "calendar.integration.requireMeetingURL", b(false), b(true),
            b(true), d(1), reader(&S::calendar, &CalendarIntegration::Settings::requireMeetingURL)},
        PreferenceCase{"dictation.isEnabled", "dictation.enabled", b(true), b(false), b(false), s("false"),
            reader(&S::dictation, &Dictation::Models::Settings::isEnabled)},
        PreferenceCase{"dictation.activationMode", "dictation.activationMode", s("Push to Talk"), s("Toggle"),
            s("Toggle"), b(true), reader(&S::dictation, &Dictation::Models::Settings::activationModeString)},
        PreferenceCase{"dictation.shouldPauseMusic", "dictation.shouldPauseMusic", b(false), b(true), b(true), i(1),
            reader(&S::dictation, &Dictation::Models::Settings::shouldPauseMusic)},
        PreferenceCase{"dictation.shouldCopyToClipboard", "dictation.shouldCopyToClipboard", b(false), b(true), b(true),
            s("y"), reader(&S::dictation, &Dictation::Models::Settings::shouldCopyToClipboard)},
        PreferenceCase{"dictation.llmCleanupConfigurationId", "dictation.llm_cleanup_configuration_id", s(""),
            s("7D44"), s("7D44"), b(true),
            reader(&S::dictation, &Dictation::Models::Settings::llmCleanupConfigurationIdString)},
        PreferenceCase{"dictation.selectedPromptId", "dictation.selected_prompt_id", s(""), s("A1"), s("A1"), i(3),
            reader(&S::dictation, &Dictation::Models::Settings::selectedPromptIdString)},
        PreferenceCase{"summarization.activeConfigurationId", "summarization.active_configuration_id", s(""), s("B2"),
            s("B2"), b(false), reader(&S::summarization, &Summarization::Settings::activeConfigurationIdString)},
        PreferenceCase{"summarization.selectedPromptId", "summarization.selected_prompt_id", s(""), s("C3"), s("C3"),
            d(1), reader(&S::summarization, &Summarization::Settings::selectedPromptIdString)},
        PreferenceCase{"summarization.summaryLanguage", "summarization.summary_language", s("default"), s("fr"),
            s("fr"), b(true), reader(&S::summarization, &Summarization::Settings::summaryLanguageRawValue)},
        PreferenceCase{"summarization.autoSummarize", "summarization.auto_summarize", b(false), b(true), b(true),
            s("true"), reader(&S::summarization, &Summarization::Settings::autoSummarize)},
        PreferenceCase{"summarization.showPromptInOutput", "summarization.show_prompt_in_output", b(false), b(true),
            b(true), i(1), reader(&S::summarization, &Summarization::Settings::showPromptInOutput)},
        PreferenceCase{"summarization.filterThinkingFromOutput", "summarization.filter_thinking_from_output", b(true),
            b(false), b(false), s("false"),
            reader(&S::summarization, &Summarization::Settings::filterThinkingFromOutput)},
        PreferenceCase{"summarization.showSaveHtmlButton", "summarization.show_save_html_button", b(true), b(false),
            b(false), d(0), reader(&S::summarization, &Summarization::Settings::showSaveHtmlButton)},
        PreferenceCase{"cleanup.mode", "cleanup.mode", s("manual"), s("automatic"), s("automatic"), b(true),
            reader(&S::cleanup, &Cleanup::Models::Settings::audioCleanupMode)},
        PreferenceCase{"cleanup.retentionDays", "cleanup.retention.days", d(90), d(30), d(30), s("30"),
            reader(&S::cleanup, &Cleanup::Models::Settings::audioCleanupRetentionDays)},
        PreferenceCase{"cleanup.policy", "cleanup.policy", s("audio_only"), s("everything"), s("everything"), i(1),
            reader(&S::cleanup, &Cleanup::Models::Settings::audioCleanupPolicy)},
        PreferenceCase{"cleanup.lastRunTimestamp", "cleanup.last_run_timestamp", d(0), d(1700000000.5), d(1700000000.5),
            s("0"), reader(&S::cleanup, &Cleanup::Models::Settings::lastRunTimestamp)},
        PreferenceCase{"watchFolders.isEnabled", "watchFolders.enabled", b(true), b(false), b(false), s("false"),
            reader(&S::watchFolders, &WatchFolders::Settings::isEnabled)},
        PreferenceCase{"watchFolders.exportFormat", "watchFolders.exportFormat", s("txt"), s("srt"), s("srt"), i(1),
            reader(&S::watchFolders, &WatchFolders::Settings::exportFormat)},
        PreferenceCase{"watchFolders.exportType", "watchFolders.exportType", s("segments"), s("subtitles"),
            s("subtitles"), b(true), reader(&S::watchFolders, &WatchFolders::Settings::exportType)},
        PreferenceCase{"watchFolders.skipExport", "watchFolders.skipExport", b(false), b(true), b(true), d(1),
            reader(&S::watchFolders, &WatchFolders::Settings::skipExport)},
        PreferenceCase{"watchFolders.addToHistory", "watchFolders.addToHistory", b(false), b(true), b(true), s("yes"),
            reader(&S::watchFolders, &WatchFolders::Settings::addToHistory)},
        PreferenceCase{"watchFolders.debounceDelay", "watchFolders.debounceDelay", d(5), d(2.5), d(2.5), s("2"),
            reader(&S::watchFolders, &WatchFolders::Settings::debounceDelay)},
        PreferenceCase{"integrations.autoSendAfterTranscription", "integrations.autoSendAfterTranscription", b(false),
            b(true), b(true), s("true"), reader(&S::integrations, &Integrations::Settings::autoSendAfterTranscription)},
        PreferenceCase{"integrations.titleFormat", "integrations.titleFormat", s("displayedTitle"), s("dateSuffix"),
            s("dateSuffix"), i(0),
            [](const Settings& x) { return QVariant(Integrations::id(x.integrations()->titleFormat())); }},
        PreferenceCase{"integrations.titleFormat naming no format", "integrations.titleFormat", s("displayedTitle"),
            s("DateSuffix"), s("displayedTitle"), i(0),
            [](const Settings& x) { return QVariant(Integrations::id(x.integrations()->titleFormat())); }},
        PreferenceCase{"integrations.payloadType", "integrations.payloadType", s("segments"), s("fullTranscript"),
            s("fullTranscript"), b(false),
            [](const Settings& x) { return QVariant(Integrations::id(x.integrations()->payloadType())); }},
        PreferenceCase{"integrations.payloadType naming no type", "integrations.payloadType", s("segments"),
            s("FullTranscript"), s("segments"), b(false),
            [](const Settings& x) { return QVariant(Integrations::id(x.integrations()->payloadType())); }},
        PreferenceCase{"integrations.migratedFromWebhooks", "integrations.migratedFromWebhooks", b(false), b(true),
            b(true), i(1), reader(&S::integrations, &Integrations::Settings::migratedFromWebhooks)},
        PreferenceCase{"developer.isServerEnabled", "developer.serverEnabled", b(false), b(true), b(true), s("1"),
            reader(&S::developer, &DeveloperAPI::Settings::isServerEnabled)},
        PreferenceCase{"developer.port", "developer.serverPort", i(52778), i(8080), i(8080), d(8080.5),
            reader(&S::developer, &DeveloperAPI::Settings::port)},
        PreferenceCase{"developer.enableCORS", "developer.enableCORS", b(false), b(true), b(true), s("true"),
            reader(&S::developer, &DeveloperAPI::Settings::enableCORS)}));

// Lists and other JSON data read as empty from an empty store.
TEST_F(SettingsFixture, ListsAndDataReadEmptyFromAFreshInstall)
{
    EXPECT_TRUE(settings->ignoreList()->items().isEmpty());
    EXPECT_TRUE(settings->dictationDictionary()->items().isEmpty());
    EXPECT_TRUE(settings->findAndReplace()->items().isEmpty());
    EXPECT_TRUE(settings->general()->prioritizedMicrophones().isEmpty());
    EXPECT_TRUE(settings->summarization()->configurations().isEmpty());
    EXPECT_TRUE(settings->watchFolders()->folders().isEmpty());
    EXPECT_TRUE(settings->calendar()->selectedCalendars().isEmpty());
    for (const Integrations::Provider provider : Integrations::allCases<Integrations::Provider>())
        EXPECT_FALSE(settings->integrations()->config(provider)) << Integrations::id(provider).toStdString();
    EXPECT_TRUE(settings->integrations()->configuredProviders().isEmpty());
    EXPECT_FALSE(settings->ignoreList()->isAddingNewItem());
    EXPECT_FALSE(settings->summarization()->isAddingNewConfiguration());
    EXPECT_FALSE(settings->watchFolders()->state()->isBusy());
    EXPECT_TRUE(settings->watchFolders()->state()->queue().isEmpty());
    EXPECT_TRUE(store->keys().isEmpty());
}

TEST_F(SettingsFixture, TheEditorsAndTheExportsTimeSwitchesAreIndependent)
{
    settings->transcript()->setShowTimestamps(false);
    EXPECT_TRUE(settings->exportSection()->showTimestamps());
    settings->transcript()->setShowTimestamps(true);
    settings->exportSection()->setShowTimestamps(false);
    EXPECT_TRUE(settings->transcript()->showTimestamps());
}

TEST_F(SettingsFixture, UnknownModeAndLetterCaseVariantsReadAsSystemDefault)
{
    store->setString(QStringLiteral("general.microphone.mode"), QStringLiteral("priority list"));
    EXPECT_EQ(settings->general()->microphoneMode(), MicrophoneMode::systemDefault);
    // The stored text itself is left alone.
    EXPECT_EQ(store->stringValue(QStringLiteral("general.microphone.mode")), QStringLiteral("priority list"));
}

TEST_F(SettingsFixture, TheLanguageDefaultIsTheAutomaticCodeAndReadsAsAuto)
{
    // Other readers of the storage record see the code "auto", which names
    // no language; the section turns it into automatic detection.
    EXPECT_EQ(SettingsStorage(*store).inputLanguage.defaultValue(), QStringLiteral("auto"));
    EXPECT_EQ(settings->general()->inputLanguage(), Sonari::VoiceLanguage::auto_);
    store->setString(QStringLiteral("general.input.language"), QStringLiteral("auto"));
    EXPECT_EQ(settings->general()->inputLanguage(), Sonari::VoiceLanguage::auto_);
}

TEST_F(SettingsFixture, WholeNumberPreferencesTruncateTowardZero)
{
    settings->general()->setWhisperMaxSegmentLength(300.7);
    settings->general()->setNoiseRemovalLevel(-35.9);
    EXPECT_EQ(store->int64Value(QStringLiteral("general.Dorvel.Segments.max.length")), 300);
    EXPECT_EQ(store->int64Value(QStringLiteral("general.vad.noise.removal.level")), -35);
    EXPECT_EQ(settings->general()->whisperMaxSegmentLength(), 300.0);
    EXPECT_EQ(settings->general()->noiseRemovalLevel(), -35.0);
}

TEST_F(SettingsFixture, TwoRootsOverOneStoreSeeEachOthersValuesWithoutBeingTold)
{
    Settings other(SettingsSection::general, *store);
    int told = 0;
    QObject::connect(other.general(), &Settings::General::playSoundChanged, [&] { ++told; });

    settings->general()->setPlaySound(false);

    EXPECT_FALSE(other.general()->playSound());
    EXPECT_EQ(told, 0);
}
