/*
 * Renders on the caller's thread when pull asks for frames; a null m_render means stopped. The
 * mutex is held during rendering, so stop waits for a running pull, and the render function must
 * not call start, stop, isRunning or pull.
 */
#include "Services/MediaPlayer/ManualAudioOutput.h"

#include "Services/MediaPlayer/AudioFormat.h"

namespace MediaPlayback {

void ManualAudioOutput::start(Render render)
{
    std::lock_guard lock(m_mutex);
    m_render = std::move(render);
    m_heard = 0;
}

void ManualAudioOutput::stop()
{
    std::lock_guard lock(m_mutex);
    m_render = nullptr;
}

bool ManualAudioOutput::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_render);
}

std::vector<float> ManualAudioOutput::pull(qint64 frames)
{
    std::lock_guard lock(m_mutex);
    if (!m_render || frames <= 0)
        return {};
    std::vector<float> samples(static_cast<size_t>(frames * kChannels));
    m_render(samples.data(), frames);
    m_heard += frames;
    return samples;
}

} // namespace MediaPlayback
