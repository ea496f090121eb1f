#include "Services/MediaPlayer/SilentAudioOutput.h"

#include "Services/MediaPlayer/AudioFormat.h"

#include <chrono>
#include <vector>

namespace MediaPlayback {

namespace {

constexpr auto kPeriod = std::chrono::milliseconds(10);

} // namespace

SilentAudioOutput::SilentAudioOutput(QString notice)
    : m_notice(std::move(notice))
{
}

SilentAudioOutput::~SilentAudioOutput()
{
    stop();
}

void SilentAudioOutput::start(Render render)
{
    stop();
    m_heard = 0;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
    }
    m_thread = std::thread([this, render = std::move(render)] { run(render); });
}

void SilentAudioOutput::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SilentAudioOutput::run(Render render)
{
    const auto started = std::chrono::steady_clock::now();
    std::vector<float> buffer;
    qint64 pulled = 0;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const qint64 due = framesFromSeconds(elapsed);
        if (due > pulled) {
            const qint64 count = due - pulled;
            buffer.resize(static_cast<size_t>(count * kChannels));
            lock.unlock();
            render(buffer.data(), count);
            lock.lock();
            pulled = due;
            m_heard = pulled;
        }
        m_wake.wait_for(lock, kPeriod, [this] { return m_stopping; });
    }
}

} // namespace MediaPlayback
