#pragma once

#include <QImage>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace MediaPlayback {

// Decodes the pictures of one video file on a worker thread. The player asks
// for the picture at a time of the file's own clock; only the newest request
// counts, and each new picture is handed to `deliver` on the worker thread.
class VideoPresenter {
public:
    using Deliver = std::function<void(const QImage&)>;

    VideoPresenter(QString path, Deliver deliver);
    ~VideoPresenter();

    VideoPresenter(const VideoPresenter&) = delete;
    VideoPresenter& operator=(const VideoPresenter&) = delete;

    void show(double seconds);

private:
    void run();

    QString m_path;
    Deliver m_deliver;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<double> m_request;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace MediaPlayback
