/*
 * Checks what an assignment to the settings sets off: usage reports, Qt change signals and the
 * text left in the store. The larger part is table-driven: each SignalCase carries a lambda that
 * assigns, UsageSignals runs it on the fixture's Settings object, and the reports caught by the
 * recorder must equal the expected list. The remaining tests use the fixture directly for the page
 * shown, the replacement of a section object, the recordings folder, the analytics switch and the
 * input language. Every test gets its own fixture and so starts from an empty in-memory store.
 */
#include "SettingsFixture.h"
#include "UsageRecorder.h"

#include "Models/Settings/AnalyticsPreference.h"
#include "Utilities/FileSystem/Directories.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <ostream>

namespace {

// One assignment and the usage signals it must send (none for some).
struct SignalCase {
    const char* assignment;
    std::function<void(Settings&)> assign;
    // Compared as a whole list, so order and count matter; an empty list demands that no report is
    // sent at all.
    QList<UsageReport> expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of SignalCase. Without it a failing case would be printed as raw bytes, since the struct has no
// stream operator.
void PrintTo(const SignalCase& c, std::ostream* out)
{
    *out << c.assignment;
}

// Builds the report expected from an on/off setting: a single property isEnabled whose value is
// the text true or false, not a boolean.
UsageReport flag(const char* name, bool on)
{
    return {QString::fromLatin1(name),
        {{QStringLiteral("isEnabled"), on ? QStringLiteral("true") : QStringLiteral("false")}}};
}

// Builds the report expected from a setting with a number or a text. Numbers are given as finished
// text, so the rows also fix how they are formatted: 300 has to arrive as "300.0".
UsageReport value(const char* name, const char* text)
{
    return {QString::fromLatin1(name), {{QStringLiteral("value"), QString::fromUtf8(text)}}};
}

} // namespace

// Takes the case through WithParamInterface because SettingsFixture already derives from
// ::testing::Test; TestWithParam would bring in a second Test base.
class UsageSignals : public SettingsFixture, public ::testing::WithParamInterface<SignalCase> {
protected:
    // Built after the fixture base, so the settings object already exists when the recorder is
    // created, and destroyed before that object goes away.
    UsageRecorder recorder;
};

TEST_P(UsageSignals, AreSentAfterTheValueIsStored)
{
    GetParam().assign(*settings);
    EXPECT_EQ(recorder.reports(), GetParam().expected);
}

// Fixes the number format in the reports: whole values keep a decimal part (300 gives 300.0),
// fractions stay as they are (300.7), and very small values use an exponent (0.00001 gives 1e-05).
// The last four rows must change their setting without a report.
INSTANTIATE_TEST_SUITE_P(Numbers, UsageSignals,
    ::testing::Values(
        SignalCase{"maxSegmentLength = 300", [](Settings& s) { s.general()->setWhisperMaxSegmentLength(300); },
            {value("App_Settings_maxSegmentLength", "300.0")}},
        SignalCase{"maxSegmentLength = 300.7", [](Settings& s) { s.general()->setWhisperMaxSegmentLength(300.7); },
            {value("App_Settings_maxSegmentLength", "300.7")}},
        SignalCase{"noiseRemovalLevel = -40", [](Settings& s) { s.general()->setNoiseRemovalLevel(-40); },
            {value("App_Settings_noiseRemoval_changed", "-40.0")}},
        SignalCase{"noiseRemovalLevel = -35", [](Settings& s) { s.general()->setNoiseRemovalLevel(-35); },
            {value("App_Settings_noiseRemoval_changed", "-35.0")}},
        SignalCase{"sentencesPerSegment = 1", [](Settings& s) { s.general()->setSentencesPerSegment(1); },
            {value("App_Settings_sentencesPerSegment_changed", "1.0")}},
        SignalCase{"sentencesPerSegment = 0.00001", [](Settings& s) { s.general()->setSentencesPerSegment(0.00001); },
            {value("App_Settings_sentencesPerSegment_changed", "1e-05")}},
        SignalCase{"whisperBeamSize", [](Settings& s) { s.general()->setWhisperBeamSize(5); }, {}},
        SignalCase{"whisperEnthropyThreshold", [](Settings& s) { s.general()->setWhisperEnthropyThreshold(2.8); }, {}},
        SignalCase{"fontSize", [](Settings& s) { s.transcript()->setFontSize(20); }, {}},
        SignalCase{"maxCharactersPerLine", [](Settings& s) { s.exportSection()->setMaxCharactersPerLine(60); }, {}}));

// Event names are compared letter by letter and follow no single pattern, so they cannot be
// derived from the setting: showRecordingTitle reports App_micRecording_ShowTitle_changed, and
// showSegmentOnPlayerTimeline has no _changed ending. Rows with an empty list, such as the two
// search options, must stay silent. sendAnalytics = false still expects its report, although the
// switch already reads as off on an empty store.
INSTANTIATE_TEST_SUITE_P(Switches, UsageSignals,
    ::testing::Values(
        SignalCase{"showNotifications = true twice",
            [](Settings& s) {
                // The second call changes nothing, yet a second report is expected: reports count
                // assignments, not changes of value. A shortcut for equal values in the setter
                // would break this row.
                s.general()->setShowNotifications(true);
                s.general()->setShowNotifications(true);
            },
            {flag("App_Settings_Notifications_changed", true), flag("App_Settings_Notifications_changed", true)}},
        SignalCase{"launchAtLogin = true", [](Settings& s) { s.general()->setLaunchAtLogin(true); },
            {flag("App_Settings_launchAtLogin_changed", true)}},
        SignalCase{"playSound = false", [](Settings& s) { s.general()->setPlaySound(false); },
            {flag("App_Settings_playSound_changed", false)}},
        SignalCase{"menubarEnabled = false", [](Settings& s) { s.general()->setMenubarEnabled(false); },
            {flag("App_Settings_menubarEnabled_changed", false)}},
        SignalCase{"sendAnalytics = false", [](Settings& s) { s.general()->setSendAnalytics(false); },
            {flag("App_Settings_Analytics_changed", false)}},
        SignalCase{"showRecordingTitle = true", [](Settings& s) { s.general()->setShowRecordingTitle(true); },
            {flag("App_micRecording_ShowTitle_changed", true)}},
        SignalCase{"enableCountdown = true", [](Settings& s) { s.general()->setEnableCountdown(true); },
            {flag("App_micRecording_CountDown_changed", true)}},
        SignalCase{"whisperFlashAttention = false", [](Settings& s) { s.general()->setWhisperFlashAttention(false); },
            {flag("App_Settings_flashAttention_changed", false)}},
        SignalCase{"unifySegmentsToParagraphs = false",
            [](Settings& s) { s.general()->setUnifySegmentsToParagraphs(false); },
            {flag("App_Settings_unifySegments_changed", false)}},
        SignalCase{"videoPlayerCollapsed", [](Settings& s) { s.general()->setVideoPlayerCollapsed(true); }, {}},
        SignalCase{"showSaveDialog = false", [](Settings& s) { s.general()->setShowSaveDialog(false); },
            {flag("App_Settings_showSaveDialog_changed", false)}},
        SignalCase{"whisperLimitLengthOfSegments = true",
            [](Settings& s) { s.general()->setWhisperLimitLengthOfSegments(true); },
            {flag("App_Settings_limitLengthOfSegments_changed", true)}},
        SignalCase{"whisperWordLevelTimestamps = true",
            [](Settings& s) { s.general()->setWhisperWordLevelTimestamps(true); },
            {flag("App_Settings_wordLevelTimestamps_changed", true)}},
        SignalCase{"triggerOnMicrophoneActivation = false",
            [](Settings& s) { s.general()->setTriggerOnMicrophoneActivation(false); },
            {flag("App_Settings_triggerOnMicrophoneActivation_changed", false)}},
        SignalCase{"triggerOnCalendarMeeting = true",
            [](Settings& s) { s.general()->setTriggerOnCalendarMeeting(true); },
            {flag("App_Settings_triggerOnCalendarMeeting_changed", true)}},
        SignalCase{"autoRecordMeetings = true", [](Settings& s) { s.general()->setAutoRecordMeetings(true); },
            {flag("App_Settings_autoRecordMeetings_changed", true)}},
        SignalCase{"showRecordingLevels = true", [](Settings& s) { s.general()->setShowRecordingLevels(true); },
            {flag("App_Settings_showRecordingLevels_changed", true)}},
        SignalCase{"pauseOnEdit = false", [](Settings& s) { s.general()->setPauseOnEdit(false); },
            {flag("App_Settings_pauseOnEdit_changed", false)}},
        SignalCase{"audioPreProcessing = true", [](Settings& s) { s.general()->setAudioPreProcessing(true); },
            {flag("App_Settings_audioPreProcessing_changed", true)}},
        SignalCase{"filterOutDuplicates = true", [](Settings& s) { s.general()->setFilterOutDuplicates(true); },
            {flag("App_Settings_filterOutDuplicates_changed", true)}},
        SignalCase{"alwaysOnTop = true", [](Settings& s) { s.general()->setAlwaysOnTop(true); },
            {flag("App_Settings_AlwaysOnTop_changed", true)}},
        SignalCase{"autoTranscribeAfterRecording = false",
            [](Settings& s) { s.general()->setAutoTranscribeAfterRecording(false); },
            {flag("App_Settings_AutoTranscribeAfterRecording_changed", false)}},
        SignalCase{"showDeleteConfirmation = false", [](Settings& s) { s.general()->setShowDeleteConfirmation(false); },
            {flag("App_Settings_ShowDeleteConfirmation_changed", false)}},
        SignalCase{"preferVideoDownloads = true", [](Settings& s) { s.general()->setPreferVideoDownloads(true); },
            {flag("App_Settings_PreferVideoDownloads_changed", true)}},
        SignalCase{"autoGenerateTitle = true", [](Settings& s) { s.general()->setAutoGenerateTitle(true); },
            {flag("App_Settings_AutoGenerateTitle_changed", true)}},
        SignalCase{"transcript.showSpeakers = true", [](Settings& s) { s.transcript()->setShowSpeakers(true); },
            {flag("App_Settings_showSpeakers_changed", true)}},
        SignalCase{"transcript.showSegmentOnPlayerTimeline = true",
            [](Settings& s) { s.transcript()->setShowSegmentOnPlayerTimeline(true); },
            {flag("App_Settings_showSegmentOnPlayer", true)}},
        SignalCase{"transcript.searchMatchCase", [](Settings& s) { s.transcript()->setSearchMatchCase(true); }, {}},
        SignalCase{"transcript.showTimestamps = false", [](Settings& s) { s.transcript()->setShowTimestamps(false); },
            {flag("App_Settings_showTimestamps_changed", false)}},
        SignalCase{"transcript.showEndTime = false", [](Settings& s) { s.transcript()->setShowEndTime(false); },
            {flag("App_Settings_showEndTime_changed", false)}},
        SignalCase{"transcript.searchMatchWholeWords",
            [](Settings& s) { s.transcript()->setSearchMatchWholeWords(true); }, {}},
        SignalCase{"export.lineWrap = true", [](Settings& s) { s.exportSection()->setLineWrap(true); },
            {flag("App_Settings_Export_lineWrap_changed", true)}},
        SignalCase{"export.showMilliseconds = false",
            [](Settings& s) { s.exportSection()->setShowMilliseconds(false); },
            {flag("App_Settings_Export_showMilliseconds_changed", false)}},
        SignalCase{"export.showProjectName", [](Settings& s) { s.exportSection()->setShowProjectName(false); }, {}},
        SignalCase{"export.showSpeakerNames = false",
            [](Settings& s) { s.exportSection()->setShowSpeakerNames(false); },
            {flag("App_Settings_Export_showSpeakerNames_changed", false)}},
        SignalCase{"export.showLabels = false", [](Settings& s) { s.exportSection()->setShowLabels(false); },
            {flag("App_Settings_Export_showLabels_changed", false)}},
        SignalCase{"export.showTimestamps = false", [](Settings& s) { s.exportSection()->setShowTimestamps(false); },
            {flag("App_Settings_Export_showTimestamps_changed", false)}},
        SignalCase{"export.showFullTimestamps = false",
            [](Settings& s) { s.exportSection()->setShowFullTimestamps(false); },
            {flag("App_Settings_Export_showFullTimestamps_changed", false)}},
        SignalCase{
            "findAndReplace.caseSensitive", [](Settings& s) { s.findAndReplace()->setCaseSensitive(true); }, {}}));

// A language is reported by its short code (de, auto), although the store keeps its full name. The
// microphone mode uses the property mode instead of value, so its report is spelled out by hand.
// The recordings folder expects the event name with no properties, which keeps the path itself out
// of the report.
INSTANTIATE_TEST_SUITE_P(Texts, UsageSignals,
    ::testing::Values(
        SignalCase{"presentation", [](Settings& s) { s.general()->setPresentation(QStringLiteral("transcript")); },
            {value("App_Settings_Presentation_changed", "transcript")}},
        SignalCase{"whisperStrategy",
            [](Settings& s) { s.general()->setWhisperStrategy(QStringLiteral("WHISPER_SAMPLING_BEAM_SEARCH")); },
            {value("App_Settings_whisperStrategy_changed", "WHISPER_SAMPLING_BEAM_SEARCH")}},
        SignalCase{"downloadsQuality", [](Settings& s) { s.general()->setDownloadsQuality(QStringLiteral("best")); },
            {value("App_Settings_DownloadsQuality_changed", "best")}},
        SignalCase{"downloadsPreferredAudioLanguage",
            [](Settings& s) { s.general()->setDownloadsPreferredAudioLanguage(QStringLiteral("uz")); },
            {value("App_Settings_PreferredAudioLanguage_changed", "uz")}},
        SignalCase{"transcript.propertiesSpeakerMetric",
            [](Settings& s) { s.transcript()->setPropertiesSpeakerMetric(QStringLiteral("time")); }, {}},
        SignalCase{"inputLanguage = German",
            [](Settings& s) { s.general()->setInputLanguage(Sonari::VoiceLanguage::de); },
            {value("App_Settings_inputLangauge_changed", "de")}},
        SignalCase{"inputLanguage = Auto",
            [](Settings& s) { s.general()->setInputLanguage(Sonari::VoiceLanguage::auto_); },
            {value("App_Settings_inputLangauge_changed", "auto")}},
        SignalCase{"microphoneMode",
            [](Settings& s) { s.general()->setMicrophoneMode(MicrophoneMode::fixedMicrophone); },
            {{QStringLiteral("App_Settings_MicrophoneMode_changed"),
                {{QStringLiteral("mode"), QStringLiteral("Fixed Microphone")}}}}},
        SignalCase{
            "whisperInitialPrompt", [](Settings& s) { s.general()->setWhisperInitialPrompt(QStringLiteral("x")); }, {}},
        SignalCase{
            "fixedMicrophoneId", [](Settings& s) { s.general()->setFixedMicrophoneId(QStringLiteral("x")); }, {}},
        SignalCase{
            "systemAudioTargetApp", [](Settings& s) { s.general()->setSystemAudioTargetApp(QStringLiteral("x")); }, {}},
        SignalCase{"prioritizedMicrophones",
            [](Settings& s) {
                s.general()->setPrioritizedMicrophones({{"a", "A", 1}});
            },
            {}},
        SignalCase{"recordingsFolder", [](Settings& s) { s.general()->setRecordingsFolder(QDir::tempPath()); },
            {{QStringLiteral("App_Settings_appFolder_changed"), {}}}}));

// The property signal follows the same rule as the usage reports and is emitted even when the
// current value is repeated. The page shown and the section objects, tested below, stay quiet in
// that case.
TEST_F(SettingsFixture, PropertyObserversAreToldOfEveryAssignment)
{
    QSignalSpy spy(settings->general(), &Settings::General::showNotificationsChanged);
    settings->general()->setShowNotifications(true);
    settings->general()->setShowNotifications(true);
    EXPECT_EQ(spy.count(), 2);
}

// The start page is a constructor argument, so section() has to return it without a call to
// setSection.
TEST_F(SettingsFixture, AStartAtAChosenPageShowsItAtOnce)
{
    Settings other(SettingsSection::watchFolders, *store);
    EXPECT_EQ(other.section(), SettingsSection::watchFolders);
    EXPECT_EQ(other.section().rawValue(), QStringLiteral("Watch Folders"));
}

TEST_F(SettingsFixture, ChoosingThePageAlreadyShownTellsNoObserver)
{
    QSignalSpy spy(settings.get(), &Settings::sectionChanged);
    // The fixture opened the object on general, so this repeats the current page and the count
    // stays 0.
    settings->setSection(SettingsSection::general);
    EXPECT_EQ(spy.count(), 0);
    // A real change raises the count to 1, which also shows that the spy was connected and the 0
    // above means something.
    settings->setSection(SettingsSection::about);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(settings->section(), SettingsSection::about);
}

// Sections are told apart by object, not by content: handing back the one already held emits
// nothing, while another object over the same store counts as new.
TEST_F(SettingsFixture, ReplacingASectionTellsObserversOnlyOnANewObject)
{
    QSignalSpy spy(settings.get(), &Settings::generalChanged);
    settings->setGeneral(settings->general());
    EXPECT_EQ(spy.count(), 0);

    // Created without a parent; setGeneral has to adopt it, which the parent check at the end
    // confirms. From then on the root object deletes it as its QObject child, so the test must
    // not.
    auto* replacement = new Settings::General(*store);
    settings->setGeneral(replacement);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(settings->general(), replacement);
    EXPECT_EQ(replacement->parent(), settings.get());
}

// Adds a real folder on disk, which QTemporaryDir deletes with its content after each test. It is
// needed because a stored folder has to exist when it is read, or the default is returned.
class RecordingsFolderSetting : public SettingsFixture {
protected:
    QTemporaryDir dir;
};

TEST_F(RecordingsFolderSetting, AChosenFolderReadsBackAndAnEmptyStoreReadsTheDefault)
{
    EXPECT_EQ(settings->general()->recordingsFolder(), Directories::recordings());

    settings->general()->setRecordingsFolder(dir.path());
    // The folder comes back in canonical form, with links resolved, so the expectation is made
    // canonical as well; the temporary folder may itself lie behind a link, as on macOS.
    EXPECT_EQ(settings->general()->recordingsFolder(), QDir(dir.path()).canonicalPath());
    EXPECT_FALSE(store->stringValue(QStringLiteral("general.recordings.folder")).value_or(QString()).isEmpty());
}

TEST_F(RecordingsFolderSetting, AStoredTextThatIsNotBase64ReadsAsTheDefault)
{
    // Written directly to the store, since the setter would encode a folder. The spaces and the
    // exclamation mark lie outside the base64 alphabet.
    store->setString(QStringLiteral("general.recordings.folder"), QStringLiteral("not base64 at all!"));
    EXPECT_EQ(settings->general()->recordingsFolder(), Directories::recordings());
    // Reading must leave the text as it was: falling back to the default neither clears nor
    // rewrites the stored value.
    EXPECT_EQ(store->stringValue(QStringLiteral("general.recordings.folder")), QStringLiteral("not base64 at all!"));
}

TEST_F(RecordingsFolderSetting, AFolderThatIsGoneReadsAsTheDefault)
{
    const QString gone = dir.filePath(QStringLiteral("gone"));
    // Has to come before the assignment: assigning a folder that does not exist clears the stored
    // value, and the test would then pass without reaching the lookup on read.
    QDir().mkpath(gone);
    settings->general()->setRecordingsFolder(gone);
    QDir(gone).removeRecursively();
    EXPECT_EQ(settings->general()->recordingsFolder(), Directories::recordings());
}

TEST_F(RecordingsFolderSetting, AFolderWithoutABookmarkClearsTheStoredFolder)
{
    settings->general()->setRecordingsFolder(dir.path());
    settings->general()->setRecordingsFolder(dir.filePath(QStringLiteral("does-not-exist")));
    // An optional equals a plain value only when it holds one, so the key has to remain with an
    // empty text rather than be removed.
    EXPECT_EQ(store->stringValue(QStringLiteral("general.recordings.folder")), QString());
    EXPECT_EQ(settings->general()->recordingsFolder(), Directories::recordings());
}

// Follows a stored path that still leads to a folder but is no longer canonical. At first
// link/inner is an ordinary folder and is stored under that path. Then link becomes a symbolic
// link to real, so the same path ends in real/inner. Reading has to return real/inner and store
// that path in place of the old one.
TEST_F(RecordingsFolderSetting, AStaleBookmarkIsRenewedOnRead)
{
    // The folder is reached through a link that is then replaced: the stored
    // path no longer is canonical.
    const QString real = dir.filePath(QStringLiteral("real"));
    QDir().mkpath(real);
    const QString stale = dir.filePath(QStringLiteral("link/inner"));
    QDir().mkpath(dir.filePath(QStringLiteral("link")));
    QDir().mkpath(stale);
    settings->general()->setRecordingsFolder(stale);
    // The ordinary folder has to go first, since a link cannot be created under a name that is
    // taken.
    QDir(dir.filePath(QStringLiteral("link"))).removeRecursively();
    // Without this folder the path through the link would lead nowhere, and the read would give
    // the default instead of renewing the entry.
    QDir().mkpath(real + QStringLiteral("/inner"));
    ASSERT_TRUE(QFile::link(real, dir.filePath(QStringLiteral("link"))));
    // Taken before the read, because the read itself rewrites the stored text.
    const QString before = store->stringValue(QStringLiteral("general.recordings.folder")).value_or(QString());

    const QString folder = settings->general()->recordingsFolder();

    EXPECT_EQ(folder, QDir(real + QStringLiteral("/inner")).canonicalPath());
    const QString after = store->stringValue(QStringLiteral("general.recordings.folder")).value_or(QString());
    EXPECT_NE(after, before);
    // Shows the stored format: base64 over the UTF-8 bytes of the canonical path.
    EXPECT_EQ(QByteArray::fromBase64(after.toLatin1()), folder.toUtf8());
}

TEST_F(SettingsFixture, TheAnalyticsSwitchIsOffUntilTheUserHasChosen)
{
    // Created once, before the assignments, and expected to follow them, so it must not keep the
    // value it saw at construction.
    const AnalyticsPreference preference(*store);
    // The switch shows what is in effect: off until the user turns it on.
    EXPECT_FALSE(preference.sendAnalytics());
    EXPECT_FALSE(settings->general()->sendAnalytics());

    settings->general()->setSendAnalytics(true);
    EXPECT_TRUE(preference.sendAnalytics());
    settings->general()->setSendAnalytics(false);
    EXPECT_FALSE(preference.sendAnalytics());
}

// The store holds the language's full name, while usage reports carry the short code. The name is
// therefore part of the stored format, and renaming a language would affect choices already saved.
TEST_F(SettingsFixture, TheInputLanguageIsStoredByItsName)
{
    settings->general()->setInputLanguage(Sonari::VoiceLanguage::ht);
    EXPECT_EQ(store->stringValue(QStringLiteral("general.input.language")), QStringLiteral("Haitian Creole"));
    EXPECT_EQ(settings->general()->inputLanguage(), Sonari::VoiceLanguage::ht);
}
