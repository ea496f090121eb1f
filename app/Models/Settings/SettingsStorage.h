#pragma once

#include "Utilities/Persistence/StoredValue.h"

// Binds every key of the built-in settings sections (general, transcript
// and the term lists) to its type and default; the export section, which
// lies with the exporter, binds its own. The keys are part of the user's
// settings file: their spellings stay exactly as they are. Each section
// holds one record and touches only its own keys; two records over one
// store see the same values.
struct SettingsStorage {
    explicit SettingsStorage(SettingsStore& store);

    SettingsStore& store;

    // General
    StoredValue<QString> recordingsFolder;
    StoredValue<bool> launchAtLogin;
    StoredValue<bool> showNotifications;
    StoredValue<bool> showSaveDialog;
    StoredValue<QString> presentation;
    StoredValue<bool> playSound;
    StoredValue<bool> menubarEnabled;
    StoredValue<QString> inputLanguage;
    StoredValue<QString> whisperInitialPrompt;
    StoredValue<bool> whisperLimitLengthOfSegments;
    StoredValue<qint64> whisperMaxSegmentLength;
    StoredValue<bool> whisperWordLevelTimestamps;
    StoredValue<bool> triggerOnMicrophoneActivation;
    StoredValue<bool> triggerOnCalendarMeeting;
    StoredValue<bool> autoRecordMeetings;
    StoredValue<bool> showRecordingLevels;
    StoredValue<bool> whisperFlashAttention;
    StoredValue<QString> whisperStrategy;
    StoredValue<double> whisperBeamSize;
    StoredValue<double> whisperEnthropyThreshold;
    StoredValue<bool> pauseOnEdit;
    StoredValue<qint64> noiseRemovalLevel;
    StoredValue<bool> audioPreProcessing;
    StoredValue<bool> filterOutDuplicates;
    StoredValue<bool> unifySegmentsToParagraphs;
    StoredValue<double> sentencesPerSegment;
    StoredValue<QString> microphoneMode;
    StoredValue<QString> fixedMicrophoneId;
    StoredValue<QByteArray> prioritizedMicrophonesData;
    StoredValue<bool> sendAnalytics;
    StoredValue<bool> alwaysOnTop;
    StoredValue<bool> showRecordingTitle;
    StoredValue<bool> enableCountdown;
    StoredValue<bool> autoTranscribeAfterRecording;
    StoredValue<QString> systemAudioTargetApp;
    StoredValue<bool> showDeleteConfirmation;
    StoredValue<bool> videoPlayerCollapsed;
    StoredValue<bool> preferVideoDownloads;
    StoredValue<QString> downloadsQuality;
    StoredValue<QString> downloadsPreferredAudioLanguage;

    // Transcript
    StoredValue<bool> transcriptShowSpeakers;
    StoredValue<bool> transcriptShowTimestamps;
    StoredValue<bool> transcriptShowEndTime;
    StoredValue<double> transcriptFontSize;
    StoredValue<bool> transcriptShowSegmentOnPlayerTimeline;
    StoredValue<bool> transcriptSearchMatchCase;
    StoredValue<bool> transcriptSearchMatchWholeWords;
    StoredValue<QString> transcriptPropertiesSpeakerMetric;

    // Term lists
    StoredValue<QByteArray> ignoreListItems;
    StoredValue<QByteArray> dictationDictionaryItems;
    StoredValue<QByteArray> findReplaceItems;
    StoredValue<bool> findReplaceCaseSensitive;

    // General, continued
    StoredValue<bool> autoGenerateTitle;
};
