#pragma once

#include "Models/TrascribeJob/TranscribeStatus.h"

#include "Sonari/VoiceLanguage.h"

#include <QList>
#include <QString>

#include <optional>

namespace Sonari {
class VoiceModel;
}

namespace Model {
class TranscribeJob;
}

namespace TranscriptView {

// The rules of the transcript tools bar, decided from the job's status and
// model alone so they can be checked without a window.
namespace ToolsBar {

using Stage = Model::TranscribeStatus::Stage;

// Transcoding, transcribing or detecting speakers.
bool isRunning(Stage stage);
// Cancelled, failed or done.
bool isFinished(Stage stage);

// What the bar reads of the job.
struct Facts {
    Stage stage = Stage::none;
    bool isTranscribed = false;
    // The transcript holds a segment, whatever its filters hide.
    bool hasSegments = false;
    QString description;
    double progress = 0;
    std::optional<double> estimatedTimeRemaining;

    static Facts of(const Model::TranscribeJob& job);
};

// What the bar shows for those facts.
struct Face {
    // Refresh: once the work has ended, however it ended.
    bool refreshEnabled = false;
    // Speakers, reading view and properties: a transcript to act on.
    bool togglesEnabled = false;
    // The description with the progress ring (and ETA) while work runs.
    bool showsProgress = false;
    // The description alone, after a failure.
    bool showsFailure = false;
    QString description;
    // The progress as a whole percentage ("42%") while work runs: the ring
    // alone reads as a spinner.
    std::optional<QString> percent;
    std::optional<QString> eta;
    double progress = 0;
    bool showsCancel = false;
    // Search, copy and export: a finished job with segments.
    bool showsTranscriptTools = false;

    friend bool operator==(const Face&, const Face&) = default;
};

Face faceOf(const Facts& facts);

// Whole minutes and seconds of the time left, "%02d:%02d", minutes not
// capped: 75.9 → "01:15", 3725 → "62:05".
QString formatTimeRemaining(double seconds);
// A fraction as a whole percentage, rounded down and kept within 0..100, so
// "100%" is shown only once the work is complete: 0.426 → "42%".
QString percentText(double fraction);
// "(ETA: 01:15)".
QString etaText(double seconds);

// Help texts of the toggles, enabled or not.
QString refreshHelp();
QString speakersHelp(bool enabled);
QString propertiesHelp(bool enabled);
QString viewModeHelp(bool enabled);

// The language control, worked out from the job's own speech model so the
// bar never offers what another model would run.
struct LanguageForm {
    // A model of one language: the control is fixed on it and disabled.
    bool singleLanguage = false;
    bool enabled = true;
    // The languages offered, in display order.
    QList<Sonari::VoiceLanguage> options;
    // The closed face: the detected language where it differs from the
    // requested one, else the requested one.
    Sonari::VoiceLanguage shown = Sonari::VoiceLanguage::auto_;
    QString help;

    friend bool operator==(const LanguageForm&, const LanguageForm&) = default;
};

LanguageForm languageForm(
    const Sonari::VoiceModel& jobModel, Sonari::VoiceLanguage requested, Sonari::VoiceLanguage detected);

// Every language for a multilingual model, English alone for an English
// model, else "Auto" and the model's own languages.
QList<Sonari::VoiceLanguage> languageOptions(const Sonari::VoiceModel& model);

} // namespace ToolsBar

} // namespace TranscriptView
