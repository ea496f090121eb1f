#pragma once

#include "Store/Model/StoredJob.h"

#include "Ostrel/Ostrel.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace Model {
class TranscribeJob;
}

namespace Speakers {

// One speech region's share of one transcript segment.
struct SegmentMappingScore {
    // The part of the segment's duration the region covers, in whole percent.
    std::int64_t score = 0;
    // The region, as its position in the region list.
    std::size_t candidate = 0;
};

// Every region that overlaps one transcript segment, in region order.
struct SegmentMapping {
    Store::StoredSegment segment;
    std::vector<SegmentMappingScore> scores;
};

// One transcript segment and the region chosen to stand for it.
struct SegmentDetectionCandidate {
    Store::StoredSegment segment;
    std::size_t target = 0;
};

// The speaker found for one transcript segment; none is "Unknown".
struct SegmentSpeaker {
    Store::StoredSegment segment;
    std::optional<std::uint32_t> speaker;
};

// The speaker detection of one transcribed job: finds the speech regions of
// its audio, gives each transcript segment the region that covers it best,
// and tags it with the voice of that region. The old speakers are replaced
// only when a run succeeds, in one change of the store; a cancelled or failed
// run leaves them as they were. Worker thread; the job is touched on the
// main thread only.
struct Detector {
    std::shared_ptr<Model::TranscribeJob> job;
    // Finds the speech regions in place of the segmentation model (whose file
    // is still made sure of); none uses the model.
    Ostrel::SpeakersDetector::Segmenter segmenter = {};

    // The whole run; failures show in the job's status and the log, so it
    // returns normally.
    void detect(std::stop_token stop = {}) const;

    using Progress = std::function<void(double)>;
    // How the regions' voices are found: `measure` computes the embeddings
    // of several regions' samples at once, `match` gives one embedding its
    // speaker (none when there is none); the speaker ids depend on the order
    // `match` is asked in.
    struct Voices {
        Ostrel::BatchedEmbeddings::Measure measure;
        std::function<std::optional<std::uint32_t>(const std::vector<float>&)> match;
        std::size_t batchSamples = Ostrel::BatchedEmbeddings::defaultBatchSamples;
    };

    // The regions that overlap each segment, one entry per segment that any
    // region overlaps, in the segments' order. Reports p0 + ps × (k + 1) / n
    // after region k of n.
    static std::vector<SegmentMapping> mapSegments(const std::vector<Store::StoredSegment>& segments,
        const std::vector<Ostrel::Segment>& regions, float progressStart, float progressSize,
        const Progress& progress);
    // The best-scoring region of each mapping (the earliest one on a tie), in
    // the segments' time order; equal starts keep the given order. Throws
    // `Core::CancelledError` once `stop` is raised.
    static std::vector<SegmentDetectionCandidate> chooseRegions(
        std::vector<SegmentMapping> mappings, std::stop_token stop);
    // The voice of each candidate's region, in order. The regions are
    // measured side by side, a batch of them at a time, but matched one after
    // another in the candidates' order, so the earliest voice becomes the
    // first speaker whatever the number of threads; a region two candidates
    // share is measured once and matched for each. A region without an
    // embedding gives its segment no speaker.
    static std::vector<SegmentSpeaker> detectSpeakers(const std::vector<SegmentDetectionCandidate>& candidates,
        const std::vector<Ostrel::Segment>& regions, const Voices& voices, float progressStart,
        float progressSize, const Progress& progress, std::stop_token stop);

private:
    void doMuxDetect(std::stop_token stop) const;
    QString prepareAudio(double share, std::stop_token stop) const;
    std::vector<Ostrel::Segment> detectSegments(
        const QString& wav, Ostrel::SpeakersDetector& detector, std::stop_token stop) const;
    void assign(const std::vector<SegmentSpeaker>& found) const;
    void setProgress(double value) const;
};

} // namespace Speakers
