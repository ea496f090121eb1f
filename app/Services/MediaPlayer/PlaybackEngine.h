#pragma once

#include "Services/MediaPlayer/TempoFilter.h"
#include "Services/MediaPlayer/Timeline.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace MediaPlayback {

// The audio path from tracks to output: the timeline's mix, then the tempo
// change, pulled by an output on its own thread. Each rendered block leaves
// an anchor (output frame, timeline frame, rate), so the frames an output
// reports heard map back to the timeline time that was heard.
class PlaybackEngine {
public:
    PlaybackEngine() = default;

    void load(std::vector<Track> tracks);
    qint64 durationFrames() const;

    // Gain of every track, 0 to 1.5; takes effect with the next block.
    void setGain(float gain) { m_gain.store(gain); }
    float gain() const { return m_gain.load(); }

    // Starts a run: its output frame 0 is timeline frame `frame` at `rate`
    // (0.5 to 2). Called while no output pulls.
    void begin(qint64 frame, double rate);

    // Fills `frames` interleaved output frames; answers how many of them are
    // timeline content (the rest, after the end, are silence).
    qint64 render(float* out, qint64 frames);

    // The timeline frame heard once `outputFrames` of the current run have
    // been heard.
    double timelineFrameAt(qint64 outputFrames) const;

private:
    struct Anchor {
        qint64 output = 0;
        double timeline = 0;
        double rate = 1;
    };

    void recordAnchor(qint64 output, double timeline);

    mutable std::mutex m_mutex;
    Timeline m_timeline;
    std::unique_ptr<TempoFilter> m_tempo; // none at rate 1
    double m_rate = 1;
    qint64 m_beginFrame = 0;
    qint64 m_rendered = 0; // output frames of this run so far
    bool m_contentEnded = false;
    std::deque<Anchor> m_anchors;
    std::vector<float> m_block;
    std::atomic<float> m_gain{1.0f};
};

} // namespace MediaPlayback
