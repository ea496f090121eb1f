/*
 * Holds the general preferences and carries out the few that reach beyond the store: login
 * registration, the sound player, the recordings folder and the choice of microphone. Plain
 * switches and texts go through assignFlag and assignText, which store, emit the change signal and
 * then report usage; setters that convert a value or do extra work keep that order themselves.
 * Getters read the store when called, and those for modes, bookmarks and lists turn unreadable
 * content into a default. No setter compares with the old value, so an unchanged one still
 * notifies.
 */
#include "Models/Settings/General.h"

#include "Services/Sounds/SoundPlayer.h"

#include "Models/MicrophoneMode/PriorityList.h"
#include "Models/Settings/NumberText.h"
#include "Utilities/Analytics/UsageSignal.h"
#include "Utilities/CoreAudio/Devices.h"
#include "Utilities/FileSystem/Directories.h"
#include "Utilities/FileSystem/Files.h"
#include "Utilities/LaunchAtLogin/LaunchAtLoginManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace SettingsSections {

namespace {

void track(const char* name, const QMap<QString, QString>& parameters = {})
{
    UsageSignal::send(name, parameters);
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Whole numbers are stored for a few numeric preferences. Fractions are
// truncated toward zero; values beyond the 64-bit range are clamped to it.
std::optional<qint64> wholeNumber(double value)
{
    // NaN fails both comparisons below and would reach the cast, whose result is undefined for it.
    if (std::isnan(value))
        return std::nullopt;
    // 2^63 is exact as a double, while the largest qint64, 2^63 - 1, is not and would round up to
    // it. Comparing with >= therefore catches the first value the cast cannot represent.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    // Strictly less, because -2^63 itself fits into qint64 and can go on to the cast.
    if (value < -limit)
        return std::numeric_limits<qint64>::min();
    // 7.9 gives 7 and -7.9 gives -7.
    return static_cast<qint64>(std::trunc(value));
}

} // namespace

General::General(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_storage(store)
{
}

// Common path of the plain switches. The caller names its change signal by a member pointer, and a
// null `usageSignal` leaves out the report. The signal is emitted after the write, so slots that
// read the preference back get the new value.
void General::assignFlag(
    const StoredValue<bool>& binding, bool value, void (General::*changed)(), const char* usageSignal)
{
    binding.set(value);
    Q_EMIT(this->*changed)();
    if (usageSignal)
        track(usageSignal, {{QStringLiteral("isEnabled"), flagText(value)}});
}

// The report contains the text itself. The Whisper prompt, the fixed microphone id and the system
// audio target app pass nullptr, so they are stored and announced but their text is not sent; keep
// that in mind when giving a new text preference a signal name.
void General::assignText(
    const StoredValue<QString>& binding, const QString& value, void (General::*changed)(), const char* usageSignal)
{
    binding.set(value);
    Q_EMIT(this->*changed)();
    if (usageSignal)
        track(usageSignal, {{QStringLiteral("value"), value}});
}

QString General::recordingsFolder() const
{
    // The folder is kept as a bookmark in base64 text; anything that does not
    // lead to a folder any more reads as the default.
    const QString stored = m_storage.recordingsFolder.get();
    if (stored.isEmpty())
        return Directories::recordings();
    // Without the abort option Qt skips invalid characters, and damaged text would decode to some
    // other bytes instead of leading to the default folder.
    const auto bytes = QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return Directories::recordings();
    const auto resolved = Files::resolveBookmark(*bytes);
    if (!resolved)
        return Directories::recordings();
    if (resolved->bookmark) {
        // A renewed bookmark replaces the stale one, without telling anyone.
        const QString renewed = QString::fromLatin1(resolved->bookmark->toBase64());
        // This getter can write to the store although it is const. The comparison saves the write
        // when the renewed bookmark encodes to the same text.
        if (renewed != stored)
            m_storage.recordingsFolder.set(renewed);
    }
    return resolved->url.toLocalFile();
}

void General::setRecordingsFolder(const QString& folder)
{
    const auto bookmark = Files::bookmarkData(QUrl::fromLocalFile(folder));
    // If no bookmark can be made for the folder, the empty text is stored and the getter returns
    // the default folder from then on. Both signals go out in that case too, and the usage signal
    // does not contain the path.
    m_storage.recordingsFolder.set(bookmark ? QString::fromLatin1(bookmark->toBase64()) : QString());
    Q_EMIT recordingsFolderChanged();
    track("App_Settings_appFolder_changed");
}

void General::setLaunchAtLogin(bool value)
{
    m_storage.launchAtLogin.set(value);
    // Registration is requested before the change signal, so a slot runs after both the preference
    // and the system have been addressed.
    LaunchAtLoginManager::setEnabled(value);
    Q_EMIT launchAtLoginChanged();
    // The value is read back from the store after the slots have run, so the report shows a change
    // one of them made.
    track("App_Settings_launchAtLogin_changed", {{QStringLiteral("isEnabled"), flagText(launchAtLogin())}});
}

// The stored preference wins over the system's state: a true preference without a registration
// registers the application, a false one with a registration removes it. Neither the preference
// nor any listener is touched, and nothing happens when the two agree.
void General::synchronizeLaunchAtLogin()
{
    const bool preference = launchAtLogin();
    if (preference != LaunchAtLoginManager::isRegistered())
        LaunchAtLoginManager::setEnabled(preference);
}

void General::setShowNotifications(bool value)
{
    assignFlag(
        m_storage.showNotifications, value, &General::showNotificationsChanged, "App_Settings_Notifications_changed");
}

void General::setShowSaveDialog(bool value)
{
    assignFlag(m_storage.showSaveDialog, value, &General::showSaveDialogChanged, "App_Settings_showSaveDialog_changed");
}

void General::setPresentation(const QString& value)
{
    assignText(m_storage.presentation, value, &General::presentationChanged, "App_Settings_Presentation_changed");
}

void General::setPlaySound(bool value)
{
    // The player is told separately from the store, and before the change signal, so a slot that
    // plays a sound meets the new state.
    SoundPlayer::shared().setEnabled(value);
    assignFlag(m_storage.playSound, value, &General::playSoundChanged, "App_Settings_playSound_changed");
}

void General::setMenubarEnabled(bool value)
{
    m_storage.menubarEnabled.set(value);
    Q_EMIT menubarEnabledChanged();
    track("App_Settings_menubarEnabled_changed", {{QStringLiteral("isEnabled"), flagText(menubarEnabled())}});
}

Sonari::VoiceLanguage General::inputLanguage() const
{
    // An unknown raw value reads as auto_ and stays in the store until the next assignment.
    return Sonari::VoiceLanguage::fromRawValue(m_storage.inputLanguage.get()).value_or(Sonari::VoiceLanguage::auto_);
}

void General::setInputLanguage(Sonari::VoiceLanguage language)
{
    m_storage.inputLanguage.set(language.rawValue());
    Q_EMIT inputLanguageChanged();
    // The report uses the language's code, while the store keeps the raw value, which is the form
    // inputLanguage() can read back.
    track("App_Settings_inputLangauge_changed", {{QStringLiteral("value"), language.code()}});
}

void General::setWhisperInitialPrompt(const QString& value)
{
    assignText(m_storage.whisperInitialPrompt, value, &General::whisperInitialPromptChanged, nullptr);
}

void General::setWhisperLimitLengthOfSegments(bool value)
{
    assignFlag(m_storage.whisperLimitLengthOfSegments, value, &General::whisperLimitLengthOfSegmentsChanged,
        "App_Settings_limitLengthOfSegments_changed");
}

double General::whisperMaxSegmentLength() const
{
    return static_cast<double>(m_storage.whisperMaxSegmentLength.get());
}

void General::setWhisperMaxSegmentLength(double value)
{
    // NaN is dropped here: nothing is stored, announced or reported. For 30.7 the store and the
    // getter have 30, while the usage signal is built from the 30.7 that was passed in.
    const auto whole = wholeNumber(value);
    if (!whole)
        return;
    m_storage.whisperMaxSegmentLength.set(*whole);
    Q_EMIT whisperMaxSegmentLengthChanged();
    track("App_Settings_maxSegmentLength", {{QStringLiteral("value"), NumberText::shortest(value)}});
}

void General::setWhisperWordLevelTimestamps(bool value)
{
    assignFlag(m_storage.whisperWordLevelTimestamps, value, &General::whisperWordLevelTimestampsChanged,
        "App_Settings_wordLevelTimestamps_changed");
}

void General::setTriggerOnMicrophoneActivation(bool value)
{
    assignFlag(m_storage.triggerOnMicrophoneActivation, value, &General::triggerOnMicrophoneActivationChanged,
        "App_Settings_triggerOnMicrophoneActivation_changed");
}

void General::setTriggerOnCalendarMeeting(bool value)
{
    assignFlag(m_storage.triggerOnCalendarMeeting, value, &General::triggerOnCalendarMeetingChanged,
        "App_Settings_triggerOnCalendarMeeting_changed");
}

void General::setAutoRecordMeetings(bool value)
{
    assignFlag(m_storage.autoRecordMeetings, value, &General::autoRecordMeetingsChanged,
        "App_Settings_autoRecordMeetings_changed");
}

void General::setShowRecordingLevels(bool value)
{
    assignFlag(m_storage.showRecordingLevels, value, &General::showRecordingLevelsChanged,
        "App_Settings_showRecordingLevels_changed");
}

void General::setWhisperFlashAttention(bool value)
{
    assignFlag(m_storage.whisperFlashAttention, value, &General::whisperFlashAttentionChanged,
        "App_Settings_flashAttention_changed");
}

void General::setWhisperStrategy(const QString& value)
{
    assignText(
        m_storage.whisperStrategy, value, &General::whisperStrategyChanged, "App_Settings_whisperStrategy_changed");
}

void General::setWhisperBeamSize(double value)
{
    // Stored as a double without wholeNumber(), so a fraction is kept; this setter and the
    // threshold's below send no usage signal.
    m_storage.whisperBeamSize.set(value);
    Q_EMIT whisperBeamSizeChanged();
}

void General::setWhisperEnthropyThreshold(double value)
{
    m_storage.whisperEnthropyThreshold.set(value);
    Q_EMIT whisperEnthropyThresholdChanged();
}

void General::setPauseOnEdit(bool value)
{
    assignFlag(m_storage.pauseOnEdit, value, &General::pauseOnEditChanged, "App_Settings_pauseOnEdit_changed");
}

double General::noiseRemovalLevel() const
{
    return static_cast<double>(m_storage.noiseRemovalLevel.get());
}

void General::setNoiseRemovalLevel(double value)
{
    // Truncation makes both 0.9 and -0.9 a level of 0; NaN leaves the stored level alone.
    const auto whole = wholeNumber(value);
    if (!whole)
        return;
    m_storage.noiseRemovalLevel.set(*whole);
    Q_EMIT noiseRemovalLevelChanged();
    track("App_Settings_noiseRemoval_changed", {{QStringLiteral("value"), NumberText::shortest(value)}});
}

void General::setAudioPreProcessing(bool value)
{
    assignFlag(m_storage.audioPreProcessing, value, &General::audioPreProcessingChanged,
        "App_Settings_audioPreProcessing_changed");
}

void General::setFilterOutDuplicates(bool value)
{
    assignFlag(m_storage.filterOutDuplicates, value, &General::filterOutDuplicatesChanged,
        "App_Settings_filterOutDuplicates_changed");
}

void General::setUnifySegmentsToParagraphs(bool value)
{
    assignFlag(m_storage.unifySegmentsToParagraphs, value, &General::unifySegmentsToParagraphsChanged,
        "App_Settings_unifySegments_changed");
}

void General::setSentencesPerSegment(double value)
{
    // Unlike the segment length, this keeps its fraction, so the stored and the reported number
    // are the same.
    m_storage.sentencesPerSegment.set(value);
    Q_EMIT sentencesPerSegmentChanged();
    track("App_Settings_sentencesPerSegment_changed", {{QStringLiteral("value"), NumberText::shortest(value)}});
}

MicrophoneMode General::microphoneMode() const
{
    // An unknown raw value reads as the system default, which agrees with effectiveMicrophoneId:
    // there such a value ends at the default device.
    return MicrophoneMode::fromRawValue(m_storage.microphoneMode.get()).value_or(MicrophoneMode::systemDefault);
}

void General::setMicrophoneMode(MicrophoneMode mode)
{
    m_storage.microphoneMode.set(mode.rawValue());
    Q_EMIT microphoneModeChanged();
    track("App_Settings_MicrophoneMode_changed", {{QStringLiteral("mode"), mode.rawValue()}});
}

void General::setFixedMicrophoneId(const QString& value)
{
    assignText(m_storage.fixedMicrophoneId, value, &General::fixedMicrophoneIdChanged, nullptr);
}

QList<PrioritizedMicrophone> General::prioritizedMicrophones() const
{
    const QByteArray data = m_storage.prioritizedMicrophonesData.get();
    if (data.isEmpty())
        return {};
    // Undecodable data gives an empty list, just as no data does, so priority mode then has
    // nothing to match.
    return PrioritizedMicrophone::decode(data).value_or(QList<PrioritizedMicrophone>());
}

void General::setPrioritizedMicrophones(const QList<PrioritizedMicrophone>& list)
{
    m_storage.prioritizedMicrophonesData.set(PrioritizedMicrophone::encode(list));
    Q_EMIT prioritizedMicrophonesDataChanged();
}

QString General::effectiveMicrophoneId() const
{
    return effectiveMicrophoneId(Devices::shared());
}

// Turns the stored mode into the id of a device: the fixed microphone if it is connected, or the
// first available entry of the priority list, otherwise the default device of `source`. The result
// is the empty text when there is no default device either, so callers have to handle that.
QString General::effectiveMicrophoneId(const Devices& source) const
{
    // One snapshot of the connected devices serves every step.
    const QList<Devices::Device> devices = source.all();
    // Left as an optional: an unknown raw value is empty, equals neither mode below and goes
    // straight to the fallback.
    const auto mode = MicrophoneMode::fromRawValue(m_storage.microphoneMode.get());
    if (mode == MicrophoneMode::fixedMicrophone) {
        const QString fixedId = fixedMicrophoneId();
        const bool connected = std::any_of(devices.cbegin(), devices.cend(),
            [&](const auto& d) { return PriorityList::sameDeviceText(d.uniqueId, fixedId); });
        // A fixed microphone that is unplugged falls through to the default device; its id stays
        // stored and takes effect again once it is connected.
        if (connected)
            return fixedId;
    } else if (mode == MicrophoneMode::priorityList) {
        // The id can change when a device is plugged in again; its name
        // usually does not, and then the device's new id is the answer.
        if (const auto match = PriorityList::firstAvailable(prioritizedMicrophones(), devices)) {
            // A match by id returns the id as the list has it, a match by name the id the device
            // has now. For an entry with the id "A1" whose device came back as "B2", the answer is
            // "B2".
            const bool byId = PriorityList::sameDeviceText(match->device.uniqueId, match->entry.id);
            return byId ? match->entry.id : match->device.uniqueId;
        }
    }
    const auto fallback = source.defaultDevice();
    return fallback ? fallback->uniqueId : QString();
}

void General::setSendAnalytics(bool value)
{
    // The choice is stored before the usage signal is handed over, so UsageSignal runs with the
    // new value already in the store, for switching off as well as on.
    assignFlag(m_storage.sendAnalytics, value, &General::sendAnalyticsChanged, "App_Settings_Analytics_changed");
}

void General::setAlwaysOnTop(bool value)
{
    assignFlag(m_storage.alwaysOnTop, value, &General::alwaysOnTopChanged, "App_Settings_AlwaysOnTop_changed");
}

void General::setShowRecordingTitle(bool value)
{
    assignFlag(
        m_storage.showRecordingTitle, value, &General::showRecordingTitleChanged, "App_micRecording_ShowTitle_changed");
}

void General::setEnableCountdown(bool value)
{
    assignFlag(
        m_storage.enableCountdown, value, &General::enableCountdownChanged, "App_micRecording_CountDown_changed");
}

void General::setAutoTranscribeAfterRecording(bool value)
{
    assignFlag(m_storage.autoTranscribeAfterRecording, value, &General::autoTranscribeAfterRecordingChanged,
        "App_Settings_AutoTranscribeAfterRecording_changed");
}

void General::setSystemAudioTargetApp(const QString& value)
{
    assignText(m_storage.systemAudioTargetApp, value, &General::systemAudioTargetAppChanged, nullptr);
}

void General::setShowDeleteConfirmation(bool value)
{
    assignFlag(m_storage.showDeleteConfirmation, value, &General::showDeleteConfirmationChanged,
        "App_Settings_ShowDeleteConfirmation_changed");
}

void General::setVideoPlayerCollapsed(bool value)
{
    // Of the switches that go through assignFlag, this is the one without a usage signal.
    assignFlag(m_storage.videoPlayerCollapsed, value, &General::videoPlayerCollapsedChanged, nullptr);
}

void General::setPreferVideoDownloads(bool value)
{
    assignFlag(m_storage.preferVideoDownloads, value, &General::preferVideoDownloadsChanged,
        "App_Settings_PreferVideoDownloads_changed");
}

void General::setDownloadsQuality(const QString& value)
{
    // The text is not checked against a list of qualities, so readers must be ready for one they
    // do not know.
    assignText(
        m_storage.downloadsQuality, value, &General::downloadsQualityChanged, "App_Settings_DownloadsQuality_changed");
}

void General::setDownloadsPreferredAudioLanguage(const QString& value)
{
    assignText(m_storage.downloadsPreferredAudioLanguage, value, &General::downloadsPreferredAudioLanguageChanged,
        "App_Settings_PreferredAudioLanguage_changed");
}

void General::setAutoGenerateTitle(bool value)
{
    assignFlag(m_storage.autoGenerateTitle, value, &General::autoGenerateTitleChanged,
        "App_Settings_AutoGenerateTitle_changed");
}

} // namespace SettingsSections
