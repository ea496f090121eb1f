#include "Services/MediaPlayer/TempoFilter.h"

#include "Services/MediaPlayer/AudioFormat.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace MediaPlayback {

TempoFilter::TempoFilter(double rate)
{
    rate = std::clamp(rate, 0.5, 2.0);
    m_graph = avfilter_graph_alloc();
    m_frame = av_frame_alloc();
    if (!m_graph || !m_frame)
        return;
    m_graph->nb_threads = 1;
    const QByteArray sourceArguments =
        QStringLiteral("sample_rate=%1:sample_fmt=flt:channel_layout=stereo:time_base=1/%1").arg(kSampleRate).toUtf8();
    AVFilterContext* tempo = nullptr;
    AVFilterContext* format = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    const QByteArray tempoArguments = QByteArray::number(rate, 'f', 6);
    if (avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "in", sourceArguments.constData(), nullptr, m_graph) < 0
        || avfilter_graph_create_filter(&tempo, avfilter_get_by_name("atempo"), "tempo", tempoArguments.constData(), nullptr, m_graph) < 0
        || avfilter_graph_create_filter(&format, avfilter_get_by_name("aformat"), "format",
               "sample_fmts=flt:channel_layouts=stereo:sample_rates=48000", nullptr, m_graph) < 0
        || avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, m_graph) < 0
        || avfilter_link(source, 0, tempo, 0) < 0 || avfilter_link(tempo, 0, format, 0) < 0
        || avfilter_link(format, 0, sink, 0) < 0 || avfilter_graph_config(m_graph, nullptr) < 0)
        return;
    m_source = source;
    m_sink = sink;
}

TempoFilter::~TempoFilter()
{
    av_frame_free(&m_frame);
    avfilter_graph_free(&m_graph);
}

void TempoFilter::push(const float* frames, qint64 count)
{
    if (!isValid() || m_finishing || count <= 0)
        return;
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_FLT;
    frame->sample_rate = kSampleRate;
    av_channel_layout_default(&frame->ch_layout, kChannels);
    frame->nb_samples = static_cast<int>(count);
    frame->pts = m_pts;
    if (av_frame_get_buffer(frame, 0) == 0) {
        std::memcpy(frame->data[0], frames, sizeof(float) * static_cast<size_t>(count * kChannels));
        // A refused block is dropped; the filter goes on with the next one.
        if (av_buffersrc_add_frame_flags(m_source, frame, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0)
            m_pts += count;
    }
    av_frame_free(&frame);
    collect();
}

void TempoFilter::finish()
{
    if (!isValid() || m_finishing)
        return;
    m_finishing = true;
    if (av_buffersrc_add_frame_flags(m_source, nullptr, 0) < 0)
        m_drained = true; // nothing more will come out
    collect();
}

void TempoFilter::collect()
{
    if (m_outputStart > 0 && m_outputStart == m_output.size()) {
        m_output.clear();
        m_outputStart = 0;
    }
    for (;;) {
        const int status = av_buffersink_get_frame(m_sink, m_frame);
        if (status < 0) {
            if (status == AVERROR_EOF)
                m_drained = true;
            return;
        }
        const auto* samples = reinterpret_cast<const float*>(m_frame->data[0]);
        m_output.insert(m_output.end(), samples, samples + static_cast<size_t>(m_frame->nb_samples) * kChannels);
        av_frame_unref(m_frame);
    }
}

qint64 TempoFilter::pull(float* out, qint64 count)
{
    if (!isValid())
        return 0;
    const qint64 available = static_cast<qint64>(m_output.size() - m_outputStart) / kChannels;
    const qint64 take = std::min(available, count);
    std::memcpy(out, m_output.data() + m_outputStart, sizeof(float) * static_cast<size_t>(take * kChannels));
    m_outputStart += static_cast<size_t>(take * kChannels);
    if (m_outputStart == m_output.size()) {
        m_output.clear();
        m_outputStart = 0;
    }
    return take;
}

} // namespace MediaPlayback
