#pragma once

#include "Core/Error.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <mutex>
#include <stop_token>

class QObject;

namespace Brelin {

// Every failure of a transfer. The message begins with "Unable to download: "
// when the transfer failed or was cancelled, and with "Unable to move item to
// target: " when the file could not be put in place.
class DownloadError : public Core::Error {
public:
    using Core::Error::Error;
};

// One transfer of an http or https address into a file. The data goes to a
// hidden temporary file beside the target, which is put in place only after
// a complete, successful transfer with a 2xx answer; every failure removes it
// and leaves whatever is at the target untouched.
class HttpTransfer {
public:
    // What an existing file at the target meets.
    enum class Existing {
        refuse, // the transfer fails and the file stays
        replace, // the finished file takes its place in one rename
    };

    // Bytes received so far and bytes expected in all (-1 while the server
    // has not announced a length).
    struct Progress {
        qint64 received = 0;
        qint64 expected = -1;
    };

    HttpTransfer(QUrl source, QString target, Existing existing);

    const QUrl& source() const { return m_source; }
    const QString& target() const { return m_target; }

    // Runs the whole transfer on the calling thread (it spins a local event
    // loop there, so call it from a worker) and returns once the file is in
    // place. `onProgress` is called once per write, as data lands. Throws
    // `DownloadError` on failure, also when cancelled through `cancel` or
    // `stop`.
    void run(const std::function<void(const Progress&)>& onProgress, std::stop_token stop = {});

    // Safe from any thread; before `run` it makes the transfer end at once as
    // cancelled.
    void cancel();

private:
    QUrl m_source;
    QString m_target;
    Existing m_existing;

    std::mutex m_mutex;
    bool m_cancelRequested = false;
    QObject* m_reply = nullptr; // the running reply, living on the thread in `run`
};

} // namespace Brelin
