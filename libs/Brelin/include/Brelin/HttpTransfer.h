#pragma once

#include "Brelin/DownloadLimits.h"

#include "Core/Error.h"

#include <QString>
#include <QUrl>

#include <chrono>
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

// A download its limits stopped: too large, or the disk almost full. The
// message is for the user as it stands.
class DownloadLimitError : public DownloadError {
public:
    using DownloadError::DownloadError;
};

// One transfer of an http or https address into a file. The data goes to a
// hidden temporary file beside the target, which is put in place only after
// a complete, successful transfer with a 2xx answer that passes the
// transfer's check; every failure removes it and leaves whatever is at the
// target untouched.
//
// A server that has not begun to answer within `answerTimeout` (no network,
// a name that does not resolve, a firewall that swallows the connection)
// fails the transfer with a message naming the host, so the user learns of
// it in seconds rather than when the system's resolver gives up.
//
// A transfer stops at its limits: an announced or received size above the
// largest allowed, or a disk left with less room than it must keep free.
// What arrives is written as it comes, and what is not yet written waits in
// the connection within a small bound, so the memory stays flat however fast
// the server sends and the limits are what end an answer without end.
class HttpTransfer {
public:
    // What an existing file at the target meets.
    enum class Existing {
        refuse, // the transfer fails and the file stays
        replace, // the finished file takes its place in one rename
    };

    // Bytes received so far and bytes expected in all (-1 while the server
    // has not announced a length); a resumed transfer counts what an earlier
    // run left.
    struct Progress {
        qint64 received = 0;
        qint64 expected = -1;
    };

    // Looks at the complete file (its temporary path) before it is put in
    // place; throws `Core::Error` with the reason to refuse it.
    using Check = std::function<void(const QString& path)>;

    // Whether a redirect from `from` (the address that answered) to `to`
    // (resolved) is followed. A redirect it refuses fails the transfer.
    using RedirectRule = std::function<bool(const QUrl& from, const QUrl& to)>;

    static constexpr std::chrono::milliseconds defaultAnswerTimeout{8000};

    HttpTransfer(QUrl source, QString target, Existing existing, Check check = {});

    void setAnswerTimeout(std::chrono::milliseconds timeout) { m_answerTimeout = timeout; }
    // A resumable transfer keeps what arrived under a fixed hidden name
    // beside the target (`partialPath`) when it is cancelled or the
    // connection fails, and the next run asks the server for the rest only
    // (a range request), starting over when the server sends the whole file
    // instead. What fails its check, its limits or the server's answer, and
    // a complete file, are never kept there.
    void setResumable(bool resumable) { m_resumable = resumable; }
    // ".<target name>.part" beside the target.
    QString partialPath() const;
    void setLimits(DownloadLimits limits) { m_limits = std::move(limits); }
    // Without a rule every redirect that keeps the transfer as safe is
    // followed (none from https to http); with one, only those it allows,
    // and still none from https to http.
    void setRedirectRule(RedirectRule rule) { m_redirectRule = std::move(rule); }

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
    Check m_check;
    std::chrono::milliseconds m_answerTimeout = defaultAnswerTimeout;
    DownloadLimits m_limits;
    RedirectRule m_redirectRule;
    bool m_resumable = false;

    std::mutex m_mutex;
    bool m_cancelRequested = false;
    QObject* m_reply = nullptr; // the running reply, living on the thread in `run`
};

} // namespace Brelin
