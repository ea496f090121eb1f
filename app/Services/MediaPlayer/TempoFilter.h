#pragma once

#include <QtGlobal>

#include <vector>

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

namespace MediaPlayback {

// Changes the speed of 48 kHz stereo float audio without changing its pitch
// (libavfilter's atempo), for rates from 0.5 to 2.
class TempoFilter {
public:
    explicit TempoFilter(double rate);
    ~TempoFilter();

    TempoFilter(const TempoFilter&) = delete;
    TempoFilter& operator=(const TempoFilter&) = delete;

    bool isValid() const { return m_sink != nullptr; }
    void push(const float* frames, qint64 count);
    // No more input: what the filter still holds comes out.
    void finish();
    // Takes up to `count` frames of output; answers how many there were.
    qint64 pull(float* out, qint64 count);
    bool finished() const { return m_drained && m_output.size() == m_outputStart; }

private:
    void collect();

    AVFilterGraph* m_graph = nullptr;
    AVFilterContext* m_source = nullptr;
    AVFilterContext* m_sink = nullptr;
    AVFrame* m_frame = nullptr;
    std::vector<float> m_output;
    size_t m_outputStart = 0;
    qint64 m_pts = 0;
    bool m_finishing = false;
    bool m_drained = false;
};

} // namespace MediaPlayback
