#pragma once

#include "Sonari/VoiceProvider.h"
#include "Utilities/Analytics/Sink.h"

#include <QString>

#include <optional>

namespace Model {
class TranscribeJob;
}

namespace TranscriptView::QualityFeedback {

// What the quality question reports of a job.
struct Facts {
    QString language;
    QString model;
    Sonari::VoiceProvider provider = Sonari::VoiceProvider::openAI;
    std::optional<double> audioDuration;
    QString plain;
    qsizetype segmentCount = 0;
    // Speakers other than the unassigned one.
    qsizetype speakerCount = 0;

    // The job's detected language, speech model, transcript and speakers now.
    static Facts of(const Model::TranscribeJob& job, std::optional<double> audioDuration);
};

// Seconds in the shortest form that reads back as the same number, whole
// numbers with ".0" ("60.0", "754.32"); "0.0" without a duration.
QString durationText(std::optional<double> seconds);
// The eight parameters of the quality signal.
Sink::Parameters parameters(const Facts& facts);
// Sends "App_Transcript_Quality_Accurate" or "…_NotAccurate" through the
// usage-signal switch.
void track(bool accurate, const Facts& facts);

} // namespace TranscriptView::QualityFeedback
