/*
 * Renders timeline audio on request and remembers where on the timeline the rendered blocks began.
 * load() sets the tracks, begin() starts a run at a position and rate, render() fills blocks, and
 * timelineFrameAt() turns a count of heard frames back into a timeline frame. One mutex guards
 * this state; the gain alone is atomic, so setting it never waits for a render.
 */
#include "Services/MediaPlayer/PlaybackEngine.h"

#include "Services/MediaPlayer/AudioFormat.h"

#include <algorithm>
#include <cmath>

namespace MediaPlayback {

namespace {

constexpr qint64 kMixBlock = 1024;
// Outputs hold at most a few hundred milliseconds; anchors older than this
// can no longer be asked for.
constexpr size_t kMaximumAnchors = 4096;

} // namespace

void PlaybackEngine::load(std::vector<Track> tracks)
{
    std::lock_guard lock(m_mutex);
    m_timeline = Timeline(std::move(tracks));
    m_anchors.clear();
    m_rendered = 0;
}

qint64 PlaybackEngine::durationFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_timeline.durationFrames();
}

void PlaybackEngine::begin(qint64 frame, double rate)
{
    std::lock_guard lock(m_mutex);
    m_rate = std::clamp(rate, 0.5, 2.0);
    m_tempo.reset();
    if (std::abs(m_rate - 1.0) > 1e-9)
        m_tempo = std::make_unique<TempoFilter>(m_rate);
    m_timeline.seek(frame);
    m_beginFrame = frame;
    m_rendered = 0;
    m_contentEnded = false;
    m_anchors.clear();
    recordAnchor(0, static_cast<double>(frame));
}

void PlaybackEngine::recordAnchor(qint64 output, double timeline)
{
    // The first render() after begin() lands on output frame 0 again; replacing that anchor keeps
    // the output frames strictly increasing for the search in timelineFrameAt().
    if (!m_anchors.empty() && m_anchors.back().output == output)
        m_anchors.pop_back();
    m_anchors.push_back({output, timeline, m_rate});
    while (m_anchors.size() > kMaximumAnchors)
        m_anchors.pop_front();
}

qint64 PlaybackEngine::render(float* out, qint64 frames)
{
    std::lock_guard lock(m_mutex);
    const float gain = m_gain.load();
    if (!m_tempo || !m_tempo->isValid()) {
        recordAnchor(m_rendered, static_cast<double>(m_timeline.position()));
        const qint64 content = m_timeline.mix(out, frames, gain);
        m_rendered += frames;
        return content;
    }

    // Through the tempo filter, whose output is the timeline at m_rate.
    recordAnchor(m_rendered, static_cast<double>(m_beginFrame) + static_cast<double>(m_rendered) * m_rate);
    qint64 produced = 0;
    // Pulls first and feeds the filter only when it runs short. A mix shorter than kMixBlock marks
    // the end of the content; the next shortfall calls finish(), and further pulls drain what the
    // filter still holds.
    while (produced < frames) {
        produced += m_tempo->pull(out + produced * kChannels, frames - produced);
        if (produced == frames || m_tempo->finished())
            break;
        if (m_contentEnded) {
            m_tempo->finish();
            continue;
        }
        m_block.resize(static_cast<size_t>(kMixBlock * kChannels));
        const qint64 content = m_timeline.mix(m_block.data(), kMixBlock, gain);
        m_tempo->push(m_block.data(), content);
        if (content < kMixBlock)
            m_contentEnded = true;
    }
    std::fill(out + produced * kChannels, out + frames * kChannels, 0.0f);
    m_rendered += frames;
    return produced;
}

double PlaybackEngine::timelineFrameAt(qint64 outputFrames) const
{
    std::lock_guard lock(m_mutex);
    if (m_anchors.empty())
        return static_cast<double>(m_beginFrame);
    // Finds the last anchor at or before the frame. At rate 2 from timeline frame 0, an anchor at
    // output 1024 holds timeline 2048, so output 1500 gives 2048 + 476 * 2 = 3000.
    auto anchor = std::upper_bound(m_anchors.begin(), m_anchors.end(), outputFrames,
        [](qint64 value, const Anchor& a) { return value < a.output; });
    if (anchor != m_anchors.begin())
        --anchor;
    return anchor->timeline + static_cast<double>(outputFrames - anchor->output) * anchor->rate;
}

} // namespace MediaPlayback
