#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace Model {

// The state of the current download of media from a web address. Stays
// `none` until a download runs. Main thread only.
class Download : public QObject {
    Q_OBJECT

public:
    enum class Status { starting, downloading, cancelled, failed, finished, none };
    Q_ENUM(Status)

    using QObject::QObject;

    const QString& url() const { return m_url; }
    void setUrl(const QString& url);
    double progress() const { return m_progress; }
    void setProgress(double progress);
    // The bytes fetched so far, and whether the whole size is known; what
    // the bar shows in place of a percentage the server gave no size for.
    qint64 downloadedBytes() const { return m_downloadedBytes; }
    bool isSizeKnown() const { return m_sizeKnown; }
    void setBytes(qint64 downloaded, bool sizeKnown);
    Status status() const { return m_status; }
    void setStatus(Status status);
    // Why the last download failed, in words the user reads; empty unless
    // it failed.
    const QString& failureReason() const { return m_failureReason; }
    void setFailureReason(const QString& reason);
    // Whether the download is under way (starting or downloading).
    bool isRunning() const { return m_status == Status::starting || m_status == Status::downloading; }

    // The running download's stop; none when nothing runs.
    void setTask(std::function<void()> cancel) { m_cancel = std::move(cancel); }
    bool hasTask() const { return bool(m_cancel); }
    // Stops the running download, if any; the task stays set.
    void cancelTask() const;

    // Back to no address, no progress, no reason and `none`; the task is
    // left alone.
    void reset();

Q_SIGNALS:
    void urlChanged();
    void progressChanged();
    void statusChanged();
    void failureReasonChanged();

private:
    QString m_url;
    double m_progress = 0;
    qint64 m_downloadedBytes = 0;
    bool m_sizeKnown = true;
    Status m_status = Status::none;
    QString m_failureReason;
    std::function<void()> m_cancel;
};

} // namespace Model
