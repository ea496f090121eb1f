/*
 * Declares one QObject that presents the stored preferences as typed Qt properties. A read goes
 * through an inline getter straight to a binding in m_storage, so this class keeps no copy of a
 * value; the getters declared without a body are those that must convert, fall back or weigh other
 * facts first. A write goes through a setter, and the private assign helpers take the binding, the
 * new value, the notify signal and the usage name together. The signals carry no value, so a
 * listener calls the getter again. A new preference needs its property, getter, setter and signal
 * here, plus a binding in SettingsStorage.
 */
#pragma once

#include "Models/MicrophoneMode/MicrophoneMode.h"
#include "Models/MicrophoneMode/PrioritizedMicrophone.h"
#include "Models/Settings/SettingsStorage.h"

#include "Sonari/VoiceLanguage.h"

#include <QObject>
#include <QString>

// A forward declaration is enough because the class appears here just as a reference parameter;
// code that calls the overload taking it has to include the full definition.
class Devices;

namespace SettingsSections {

// The application-wide preferences. Every property reads its key at each
// access and stores at each assignment; most assignments also send a usage
// signal (after the value is stored), even when the value did not change.
class General : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString recordingsFolder READ recordingsFolder WRITE setRecordingsFolder NOTIFY recordingsFolderChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool showNotifications READ showNotifications WRITE setShowNotifications NOTIFY showNotificationsChanged)
    Q_PROPERTY(bool showSaveDialog READ showSaveDialog WRITE setShowSaveDialog NOTIFY showSaveDialogChanged)
    Q_PROPERTY(QString presentation READ presentation WRITE setPresentation NOTIFY presentationChanged)
    Q_PROPERTY(bool playSound READ playSound WRITE setPlaySound NOTIFY playSoundChanged)
    Q_PROPERTY(bool menubarEnabled READ menubarEnabled WRITE setMenubarEnabled NOTIFY menubarEnabledChanged)
    Q_PROPERTY(QString whisperInitialPrompt READ whisperInitialPrompt WRITE setWhisperInitialPrompt NOTIFY
            whisperInitialPromptChanged)
    Q_PROPERTY(bool whisperLimitLengthOfSegments READ whisperLimitLengthOfSegments WRITE setWhisperLimitLengthOfSegments
            NOTIFY whisperLimitLengthOfSegmentsChanged)
    Q_PROPERTY(double whisperMaxSegmentLength READ whisperMaxSegmentLength WRITE setWhisperMaxSegmentLength NOTIFY
            whisperMaxSegmentLengthChanged)
    Q_PROPERTY(bool whisperWordLevelTimestamps READ whisperWordLevelTimestamps WRITE setWhisperWordLevelTimestamps
            NOTIFY whisperWordLevelTimestampsChanged)
    Q_PROPERTY(bool triggerOnMicrophoneActivation READ triggerOnMicrophoneActivation WRITE
            setTriggerOnMicrophoneActivation NOTIFY triggerOnMicrophoneActivationChanged)
    Q_PROPERTY(bool triggerOnCalendarMeeting READ triggerOnCalendarMeeting WRITE setTriggerOnCalendarMeeting NOTIFY
            triggerOnCalendarMeetingChanged)
    Q_PROPERTY(
        bool autoRecordMeetings READ autoRecordMeetings WRITE setAutoRecordMeetings NOTIFY autoRecordMeetingsChanged)
    Q_PROPERTY(bool showRecordingLevels READ showRecordingLevels WRITE setShowRecordingLevels NOTIFY
            showRecordingLevelsChanged)
    Q_PROPERTY(bool whisperFlashAttention READ whisperFlashAttention WRITE setWhisperFlashAttention NOTIFY
            whisperFlashAttentionChanged)
    Q_PROPERTY(QString whisperStrategy READ whisperStrategy WRITE setWhisperStrategy NOTIFY whisperStrategyChanged)
    Q_PROPERTY(double whisperBeamSize READ whisperBeamSize WRITE setWhisperBeamSize NOTIFY whisperBeamSizeChanged)
    Q_PROPERTY(double whisperEnthropyThreshold READ whisperEnthropyThreshold WRITE setWhisperEnthropyThreshold NOTIFY
            whisperEnthropyThresholdChanged)
    Q_PROPERTY(bool pauseOnEdit READ pauseOnEdit WRITE setPauseOnEdit NOTIFY pauseOnEditChanged)
    Q_PROPERTY(
        double noiseRemovalLevel READ noiseRemovalLevel WRITE setNoiseRemovalLevel NOTIFY noiseRemovalLevelChanged)
    Q_PROPERTY(
        bool audioPreProcessing READ audioPreProcessing WRITE setAudioPreProcessing NOTIFY audioPreProcessingChanged)
    Q_PROPERTY(bool filterOutDuplicates READ filterOutDuplicates WRITE setFilterOutDuplicates NOTIFY
            filterOutDuplicatesChanged)
    Q_PROPERTY(bool unifySegmentsToParagraphs READ unifySegmentsToParagraphs WRITE setUnifySegmentsToParagraphs NOTIFY
            unifySegmentsToParagraphsChanged)
    Q_PROPERTY(double sentencesPerSegment READ sentencesPerSegment WRITE setSentencesPerSegment NOTIFY
            sentencesPerSegmentChanged)
    Q_PROPERTY(MicrophoneMode microphoneMode READ microphoneMode WRITE setMicrophoneMode NOTIFY microphoneModeChanged)
    Q_PROPERTY(
        QString fixedMicrophoneId READ fixedMicrophoneId WRITE setFixedMicrophoneId NOTIFY fixedMicrophoneIdChanged)
    Q_PROPERTY(
        QByteArray prioritizedMicrophonesData READ prioritizedMicrophonesData NOTIFY prioritizedMicrophonesDataChanged)
    Q_PROPERTY(bool sendAnalytics READ sendAnalytics WRITE setSendAnalytics NOTIFY sendAnalyticsChanged)
    Q_PROPERTY(bool alwaysOnTop READ alwaysOnTop WRITE setAlwaysOnTop NOTIFY alwaysOnTopChanged)
    Q_PROPERTY(
        bool showRecordingTitle READ showRecordingTitle WRITE setShowRecordingTitle NOTIFY showRecordingTitleChanged)
    Q_PROPERTY(bool enableCountdown READ enableCountdown WRITE setEnableCountdown NOTIFY enableCountdownChanged)
    Q_PROPERTY(bool autoTranscribeAfterRecording READ autoTranscribeAfterRecording WRITE setAutoTranscribeAfterRecording
            NOTIFY autoTranscribeAfterRecordingChanged)
    Q_PROPERTY(QString systemAudioTargetApp READ systemAudioTargetApp WRITE setSystemAudioTargetApp NOTIFY
            systemAudioTargetAppChanged)
    Q_PROPERTY(bool showDeleteConfirmation READ showDeleteConfirmation WRITE setShowDeleteConfirmation NOTIFY
            showDeleteConfirmationChanged)
    Q_PROPERTY(bool videoPlayerCollapsed READ videoPlayerCollapsed WRITE setVideoPlayerCollapsed NOTIFY
            videoPlayerCollapsedChanged)
    Q_PROPERTY(bool preferVideoDownloads READ preferVideoDownloads WRITE setPreferVideoDownloads NOTIFY
            preferVideoDownloadsChanged)
    Q_PROPERTY(QString downloadsQuality READ downloadsQuality WRITE setDownloadsQuality NOTIFY downloadsQualityChanged)
    Q_PROPERTY(QString downloadsPreferredAudioLanguage READ downloadsPreferredAudioLanguage WRITE
            setDownloadsPreferredAudioLanguage NOTIFY downloadsPreferredAudioLanguageChanged)
    Q_PROPERTY(bool autoGenerateTitle READ autoGenerateTitle WRITE setAutoGenerateTitle NOTIFY autoGenerateTitleChanged)

public:
    // With a parent, Qt deletes this object together with that parent; with the default null
    // parent the caller owns it. The store comes in by reference, so it has to exist before this
    // object is built.
    explicit General(SettingsStore& store, QObject* parent = nullptr);

    // The folder new recordings are written to: the stored folder while it
    // can still be resolved, the default recordings folder otherwise.
    QString recordingsFolder() const;
    // Reading back may give another folder than the one assigned, because the getter falls back to
    // the default when the stored folder cannot be resolved. Do not compare the two to find out
    // whether the assignment was stored.
    void setRecordingsFolder(const QString& folder);

    // Reports the stored preference, not the state of the system's login item. The two can differ
    // until synchronizeLaunchAtLogin() has run, for example after the user removed the item in the
    // system settings.
    bool launchAtLogin() const { return m_storage.launchAtLogin.get(); }
    void setLaunchAtLogin(bool value);
    // Brings the system's login item in line with the stored preference;
    // does nothing when they already agree.
    void synchronizeLaunchAtLogin();

    // The inline getters from here on share one shape: they ask the binding of the same name for
    // its value and return it by value. What an unset key reads as is therefore decided by the
    // binding, not in this class.
    bool showNotifications() const { return m_storage.showNotifications.get(); }
    void setShowNotifications(bool value);
    bool showSaveDialog() const { return m_storage.showSaveDialog.get(); }
    void setShowSaveDialog(bool value);
    // The text comes back exactly as the binding gives it, with no check against a list of known
    // values. Code that branches on it needs a case for text it does not recognise;
    // inputLanguage() and microphoneMode(), in contrast, map unknown text to a fallback.
    QString presentation() const { return m_storage.presentation.get(); }
    void setPresentation(const QString& value);
    bool playSound() const { return m_storage.playSound.get(); }
    void setPlaySound(bool value);
    bool menubarEnabled() const { return m_storage.menubarEnabled.get(); }
    void setMenubarEnabled(bool value);

    // The spoken language; auto detects it. A stored name of no language
    // reads as auto. (No Qt property: a language has no empty value.)
    Sonari::VoiceLanguage inputLanguage() const;
    // Takes the enum rather than text, so a caller cannot pass the name of an unknown language;
    // the getter's fallback to auto exists for what is already in the store. Listeners are told
    // through inputLanguageChanged.
    void setInputLanguage(Sonari::VoiceLanguage language);

    QString whisperInitialPrompt() const { return m_storage.whisperInitialPrompt.get(); }
    void setWhisperInitialPrompt(const QString& value);
    bool whisperLimitLengthOfSegments() const { return m_storage.whisperLimitLengthOfSegments.get(); }
    void setWhisperLimitLengthOfSegments(bool value);
    // Stored as a whole number; an assigned fraction is truncated toward zero.
    double whisperMaxSegmentLength() const;
    // An assignment of 47.9 is stored as 47 and reads back as 47.0. A control that offers
    // fractions will therefore jump to the whole number once it reads the property again.
    void setWhisperMaxSegmentLength(double value);
    bool whisperWordLevelTimestamps() const { return m_storage.whisperWordLevelTimestamps.get(); }
    void setWhisperWordLevelTimestamps(bool value);
    // This flag and the two trigger and meeting flags after it are independent values as far as
    // the getters go: none of them looks at another, so a caller that needs a combination has to
    // read each one itself.
    bool triggerOnMicrophoneActivation() const { return m_storage.triggerOnMicrophoneActivation.get(); }
    void setTriggerOnMicrophoneActivation(bool value);
    bool triggerOnCalendarMeeting() const { return m_storage.triggerOnCalendarMeeting.get(); }
    void setTriggerOnCalendarMeeting(bool value);
    bool autoRecordMeetings() const { return m_storage.autoRecordMeetings.get(); }
    void setAutoRecordMeetings(bool value);
    bool showRecordingLevels() const { return m_storage.showRecordingLevels.get(); }
    void setShowRecordingLevels(bool value);
    bool whisperFlashAttention() const { return m_storage.whisperFlashAttention.get(); }
    void setWhisperFlashAttention(bool value);
    // Plain stored text, like the presentation above: an unknown strategy name is passed on to the
    // caller unchanged.
    QString whisperStrategy() const { return m_storage.whisperStrategy.get(); }
    void setWhisperStrategy(const QString& value);
    // The getter neither rounds nor limits the number. Code that needs a whole count or a certain
    // range has to convert and check the value itself.
    double whisperBeamSize() const { return m_storage.whisperBeamSize.get(); }
    void setWhisperBeamSize(double value);
    double whisperEnthropyThreshold() const { return m_storage.whisperEnthropyThreshold.get(); }
    void setWhisperEnthropyThreshold(double value);
    bool pauseOnEdit() const { return m_storage.pauseOnEdit.get(); }
    void setPauseOnEdit(bool value);
    // Decibels; stored as a whole number like the segment length.
    double noiseRemovalLevel() const;
    // Truncation goes toward zero, so for negative levels the stored number is the higher one:
    // -20.7 becomes -20, not -21.
    void setNoiseRemovalLevel(double value);
    bool audioPreProcessing() const { return m_storage.audioPreProcessing.get(); }
    void setAudioPreProcessing(bool value);
    bool filterOutDuplicates() const { return m_storage.filterOutDuplicates.get(); }
    void setFilterOutDuplicates(bool value);
    bool unifySegmentsToParagraphs() const { return m_storage.unifySegmentsToParagraphs.get(); }
    void setUnifySegmentsToParagraphs(bool value);
    // Unlike the segment length and the noise level, this number is handed on without a conversion
    // step in this class.
    double sentencesPerSegment() const { return m_storage.sentencesPerSegment.get(); }
    void setSentencesPerSegment(double value);

    // A stored text that names no mode reads as System Default.
    MicrophoneMode microphoneMode() const;
    // Stores a mode, while the getter has to cope with whatever text the store holds. A fallback
    // to System Default on reading does not mean that this setter was called with it.
    void setMicrophoneMode(MicrophoneMode mode);
    // The stored id as it is, with no look at whether that device is connected. To open a device
    // for capture, ask effectiveMicrophoneId() instead, which takes the connected devices into
    // account.
    QString fixedMicrophoneId() const { return m_storage.fixedMicrophoneId.get(); }
    void setFixedMicrophoneId(const QString& value);
    // An unreadable stored list reads as empty and is left as stored.
    QList<PrioritizedMicrophone> prioritizedMicrophones() const;
    // The way to change the list, since the Qt property exposes just the encoded bytes and has no
    // WRITE function. Listeners follow the change through prioritizedMicrophonesDataChanged.
    void setPrioritizedMicrophones(const QList<PrioritizedMicrophone>& list);
    // The encoded list without decoding. When the bytes are unreadable this can be non-empty while
    // prioritizedMicrophones() returns an empty list, so test the decoded list to learn whether
    // there are entries.
    QByteArray prioritizedMicrophonesData() const { return m_storage.prioritizedMicrophonesData.get(); }
    // The unique id of the device to capture from now, given the connected
    // devices; empty when no device can be named.
    QString effectiveMicrophoneId() const;
    // Takes the device set from the caller, so several questions can be answered against the same
    // set. Neither overload has a property or a change signal behind it: the answer also depends
    // on what is plugged in, so ask again when it is needed rather than keeping it.
    QString effectiveMicrophoneId(const Devices& devices) const;

    bool sendAnalytics() const { return m_storage.sendAnalytics.get(); }
    void setSendAnalytics(bool value);
    bool alwaysOnTop() const { return m_storage.alwaysOnTop.get(); }
    void setAlwaysOnTop(bool value);
    bool showRecordingTitle() const { return m_storage.showRecordingTitle.get(); }
    void setShowRecordingTitle(bool value);
    bool enableCountdown() const { return m_storage.enableCountdown.get(); }
    void setEnableCountdown(bool value);
    bool autoTranscribeAfterRecording() const { return m_storage.autoTranscribeAfterRecording.get(); }
    void setAutoTranscribeAfterRecording(bool value);
    QString systemAudioTargetApp() const { return m_storage.systemAudioTargetApp.get(); }
    void setSystemAudioTargetApp(const QString& value);
    bool showDeleteConfirmation() const { return m_storage.showDeleteConfirmation.get(); }
    void setShowDeleteConfirmation(bool value);
    bool videoPlayerCollapsed() const { return m_storage.videoPlayerCollapsed.get(); }
    void setVideoPlayerCollapsed(bool value);
    bool preferVideoDownloads() const { return m_storage.preferVideoDownloads.get(); }
    void setPreferVideoDownloads(bool value);
    QString downloadsQuality() const { return m_storage.downloadsQuality.get(); }
    void setDownloadsQuality(const QString& value);
    QString downloadsPreferredAudioLanguage() const { return m_storage.downloadsPreferredAudioLanguage.get(); }
    void setDownloadsPreferredAudioLanguage(const QString& value);
    bool autoGenerateTitle() const { return m_storage.autoGenerateTitle.get(); }
    void setAutoGenerateTitle(bool value);

Q_SIGNALS:
    // Signal bodies are generated by Qt's moc, so none may be written by hand. They all take no
    // arguments, which lets one helper emit any of them through the same pointer-to-member type.
    void recordingsFolderChanged();
    void launchAtLoginChanged();
    void showNotificationsChanged();
    void showSaveDialogChanged();
    void presentationChanged();
    void playSoundChanged();
    void menubarEnabledChanged();
    // Has no Q_PROPERTY behind it, so property bindings do not pick it up; code interested in the
    // language has to connect to it explicitly and then call inputLanguage().
    void inputLanguageChanged();
    void whisperInitialPromptChanged();
    void whisperLimitLengthOfSegmentsChanged();
    void whisperMaxSegmentLengthChanged();
    void whisperWordLevelTimestampsChanged();
    void triggerOnMicrophoneActivationChanged();
    void triggerOnCalendarMeetingChanged();
    void autoRecordMeetingsChanged();
    void showRecordingLevelsChanged();
    void whisperFlashAttentionChanged();
    void whisperStrategyChanged();
    void whisperBeamSizeChanged();
    void whisperEnthropyThresholdChanged();
    void pauseOnEditChanged();
    void noiseRemovalLevelChanged();
    void audioPreProcessingChanged();
    void filterOutDuplicatesChanged();
    void unifySegmentsToParagraphsChanged();
    void sentencesPerSegmentChanged();
    void microphoneModeChanged();
    void fixedMicrophoneIdChanged();
    // Named after the raw data property, but it is also the signal to connect to for the decoded
    // list, which has none of its own.
    void prioritizedMicrophonesDataChanged();
    void sendAnalyticsChanged();
    void alwaysOnTopChanged();
    void showRecordingTitleChanged();
    void enableCountdownChanged();
    void autoTranscribeAfterRecordingChanged();
    void systemAudioTargetAppChanged();
    void showDeleteConfirmationChanged();
    void videoPlayerCollapsedChanged();
    void preferVideoDownloadsChanged();
    void downloadsQualityChanged();
    void downloadsPreferredAudioLanguageChanged();
    void autoGenerateTitleChanged();

private:
    // Gathers what a bool setter needs in one call. The binding and the signal must belong to the
    // same property: since the notify signals share one signature, a mismatched pair still
    // compiles, and then bindings on the changed property would not refresh while those on another
    // one would.
    void assignFlag(const StoredValue<bool>& binding, bool value, void (General::*changed)(), const char* usageSignal);
    // The text counterpart of assignFlag, under the same pairing rule. Numbers, enums and the
    // microphone list fit neither helper, because the binding type is fixed to bool or QString.
    void assignText(
        const StoredValue<QString>& binding, const QString& value, void (General::*changed)(), const char* usageSignal);

    // Held by value, so the bindings live exactly as long as this object and a reference to one
    // must not outlive it. The const getters see it as const, so a binding's get() has to be
    // callable on a const object.
    SettingsStorage m_storage;
};

} // namespace SettingsSections
