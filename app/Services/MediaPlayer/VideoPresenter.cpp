#include "Services/MediaPlayer/VideoPresenter.h"

#include "Services/MediaPlayer/VideoDecoder.h"

#include <QLoggingCategory>

namespace MediaPlayback {

Q_LOGGING_CATEGORY(lcVideo, "MediaPlayer")

VideoPresenter::VideoPresenter(QString path, Deliver deliver)
    : m_path(std::move(path))
    , m_deliver(std::move(deliver))
    , m_thread([this] { run(); })
{
}

VideoPresenter::~VideoPresenter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void VideoPresenter::show(double seconds)
{
    {
        std::lock_guard lock(m_mutex);
        m_request = seconds;
    }
    m_wake.notify_all();
}

void VideoPresenter::run()
{
    QString error;
    const auto decoder = VideoDecoder::open(m_path, &error);
    if (!decoder)
        qCWarning(lcVideo) << "The video of" << m_path << "cannot be shown:" << error;
    qint64 shownKey = 0;
    for (;;) {
        double seconds = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || m_request.has_value(); });
            if (m_stopping)
                return;
            seconds = *m_request;
            m_request.reset();
        }
        if (!decoder)
            continue;
        const auto image = decoder->frameAt(std::max(seconds, 0.0));
        if (image && image->cacheKey() != shownKey) {
            shownKey = image->cacheKey();
            m_deliver(*image);
        }
    }
}

} // namespace MediaPlayback
