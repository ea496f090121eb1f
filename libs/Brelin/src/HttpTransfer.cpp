#include "Brelin/HttpTransfer.h"
#include "HttpAddress.h"
#include "ReadBuffer.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace Brelin {

namespace {

Q_LOGGING_CATEGORY(lcTransfer, "Brelin.HttpDownloader")

// A server that sends nothing for this long fails the transfer, as the
// platform's own request timeout would.
constexpr int idleTimeoutMs = 60'000;

// As many redirects as Qt itself follows before it gives up.
constexpr int maxRedirects = 50;

// The room left on the disk is looked at again after this much data.
constexpr qint64 roomCheckBytes = 1024 * 1024;

QString downloadFailure(const QString& reason)
{
    return QStringLiteral("Unable to download: ") + reason;
}

QString moveFailure(const QString& reason)
{
    return QStringLiteral("Unable to move item to target: ") + reason;
}

// For logs: no credentials, no query (it may carry tokens).
QString forLog(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
}

int httpStatus(const QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

qint64 expectedLength(const QNetworkReply* reply)
{
    bool known = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    return known ? length : -1;
}

// "the server answered 404 Not Found."
QString serverAnswer(const QNetworkReply* reply)
{
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
    QString answer = QStringLiteral("the server answered %1").arg(httpStatus(reply));
    if (!reason.isEmpty())
        answer += u' ' + reason;
    return answer + u'.';
}

// Failures of the connection itself rather than of the server's answer:
// what the user can mend by checking the network.
bool isConnectionFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

// "could not reach “example.org” (Host example.org not found). Check your
// internet connection and try again."
QString unreachable(const QString& host, const QString& detail)
{
    QString text = QStringLiteral("could not reach “%1”").arg(host);
    if (!detail.isEmpty())
        text += QStringLiteral(" (%1)").arg(detail);
    return text + QStringLiteral(". Check your internet connection and try again.");
}

// No status at all happens only before the headers arrived.
bool isSuccessStatus(int status)
{
    return status == 0 || (status >= 200 && status < 300);
}

void abortLater(QNetworkReply* reply)
{
    // The reply belongs to the thread running the transfer; abort it there.
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            if (!reply->isFinished())
                reply->abort();
        },
        Qt::QueuedConnection);
}

} // namespace

HttpTransfer::HttpTransfer(QUrl source, QString target, Existing existing, Check check)
    : m_source(std::move(source))
    , m_target(std::move(target))
    , m_existing(existing)
    , m_check(std::move(check))
{
}

QString HttpTransfer::partialPath() const
{
    const QFileInfo targetInfo(m_target);
    return targetInfo.absolutePath() + u"/." + targetInfo.fileName() + u".part";
}

void HttpTransfer::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelRequested = true;
    if (m_reply)
        abortLater(static_cast<QNetworkReply*>(m_reply));
}

void HttpTransfer::run(const std::function<void(const Progress&)>& onProgress, std::stop_token stop)
{
    const auto fail = [](const QString& message) {
        qCWarning(lcTransfer).noquote() << message;
        throw DownloadError(message);
    };

    if (!isHttpAddress(m_source)) {
        fail(downloadFailure(QStringLiteral("only http and https addresses can be downloaded (this address is “%1”).")
                                 .arg(m_source.scheme().isEmpty() ? forLog(m_source) : m_source.scheme() + u':')));
    }

    const QFileInfo targetInfo(m_target);
    const QString folder = targetInfo.absolutePath();

    // Beside the target, so the final rename never crosses file systems;
    // hidden, so file browsers do not offer half a file. A resumable
    // transfer's has a fixed name, so that the next run finds it.
    std::unique_ptr<QFile> partialFile;
    if (m_resumable)
        partialFile = std::make_unique<QFile>(partialPath());
    else
        partialFile = std::make_unique<QTemporaryFile>(folder + u"/." + targetInfo.fileName() + u".XXXXXX.part");
    QFile& partial = *partialFile;
    if (!(m_resumable ? partial.open(QIODevice::ReadWrite) : static_cast<QTemporaryFile&>(partial).open()))
        fail(moveFailure(QStringLiteral("cannot write in “%1”: %2").arg(folder, partial.errorString())));
    const qint64 resumeFrom = m_resumable ? partial.size() : 0;
    partial.seek(resumeFrom);

    qCInfo(lcTransfer).noquote() << "Downloading" << forLog(m_source) << "to" << m_target
                                 << (resumeFrom > 0 ? QStringLiteral("from byte %1").arg(resumeFrom) : QString());

    QNetworkAccessManager network;
    // A rule's redirects are followed here, one reply per address, so that
    // an address the rule refuses is never asked.
    const auto requestOf = [this, resumeFrom](const QUrl& url) {
        QNetworkRequest request(url);
        request.setTransferTimeout(idleTimeoutMs);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
            m_redirectRule ? QNetworkRequest::ManualRedirectPolicy : QNetworkRequest::NoLessSafeRedirectPolicy);
        // The file exactly as the server stores it, so the announced length
        // is the length written.
        request.setRawHeader("Accept-Encoding", "identity");
        if (resumeFrom > 0)
            request.setRawHeader("Range", "bytes=" + QByteArray::number(resumeFrom) + '-');
        return request;
    };
    QNetworkReply* reply = nullptr;
    // Bytes of the file that were there before this answer: the kept part
    // when the server sends the rest, nothing when it sends the whole file.
    qint64 base = 0;
    bool decided = resumeFrom == 0;
    // A part of the file other than the one asked for.
    QString resumeError;

    // One update per write, as the data lands: Qt's own progress signal is
    // throttled and can stay silent while a slow server trickles data.
    QString writeError;
    // Why the limits stopped the transfer.
    QString limitBreach;
    qint64 written = 0;
    qint64 roomCheckedAt = -roomCheckBytes;
    // Armed until the server begins to answer.
    bool answerTimedOut = false;
    QTimer answerDeadline;
    answerDeadline.setSingleShot(true);
    QObject::connect(&answerDeadline, &QTimer::timeout, [&] {
        answerTimedOut = true;
        reply->abort();
    });
    const auto take = [&] {
        answerDeadline.stop();
        const QByteArray chunk = reply->readAll();
        // The body of an error answer or of a redirect is not the file.
        if (!isSuccessStatus(httpStatus(reply)) || !writeError.isEmpty() || !limitBreach.isEmpty()
            || !resumeError.isEmpty())
            return;
        if (!decided) {
            decided = true;
            if (httpStatus(reply) == 206
                && reply->rawHeader("Content-Range").startsWith(QByteArray("bytes " + QByteArray::number(resumeFrom) + '-'))) {
                base = resumeFrom;
                written = resumeFrom;
                roomCheckedAt = written - roomCheckBytes;
            } else if (httpStatus(reply) == 206) {
                resumeError = QStringLiteral("the server sent another part of the file than the one asked for.");
                reply->abort();
                return;
            } else if (!partial.resize(0) || !partial.seek(0)) {
                // The whole file came again and starts over; the part could
                // not be emptied for it.
                writeError = partial.errorString();
                reply->abort();
                return;
            }
        }
        const qint64 expected = expectedLength(reply) >= 0 ? base + expectedLength(reply) : -1;
        limitBreach = m_limits.sizeBreach(written + chunk.size(), expected);
        if (limitBreach.isEmpty() && written + chunk.size() - roomCheckedAt >= roomCheckBytes) {
            roomCheckedAt = written + chunk.size();
            limitBreach = m_limits.roomBreach(folder, expected > 0 ? expected - written : 0, chunk.size());
        }
        if (!limitBreach.isEmpty()) {
            reply->abort();
            return;
        }
        if (partial.write(chunk) != chunk.size()) {
            writeError = partial.errorString();
            reply->abort();
            return;
        }
        written += chunk.size();
        if (onProgress)
            onProgress(Progress{written, expected});
    };
    QEventLoop loop;
    bool cancelled = false;
    QUrl asked = m_source;
    // Where a redirect the rule refused would have gone.
    QUrl refusedRedirect;
    int redirects = 0;
    for (;;) {
        reply = network.get(requestOf(asked));
        // What arrives is written as it comes and what is not yet written
        // waits in the connection, so the memory stays flat whatever the
        // server sends and the limits above end an endless answer.
        boundReadBuffer(reply);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &answerDeadline, &QTimer::stop);
        QObject::connect(reply, &QNetworkReply::readyRead, take);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        {
            std::lock_guard lock(m_mutex);
            m_reply = reply;
            if (m_cancelRequested)
                abortLater(reply);
        }
        {
            std::stop_callback stopWhenAsked(stop, [this] { cancel(); });
            if (!reply->isFinished()) {
                answerDeadline.start(m_answerTimeout);
                loop.exec();
            }
        }
        answerDeadline.stop();
        {
            std::lock_guard lock(m_mutex);
            m_reply = nullptr;
            cancelled = m_cancelRequested;
        }
        // Nothing may reach the handlers above once this frame unwinds.
        QObject::disconnect(reply, nullptr, nullptr, nullptr);

        const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        const int status = httpStatus(reply);
        if (!m_redirectRule || cancelled || answerTimedOut || status < 300 || status >= 400 || !target.isValid())
            break;
        const QUrl next = asked.resolved(target.toUrl());
        const bool lessSafe = asked.scheme().toLower() == u"https" && next.scheme().toLower() != u"https";
        if (lessSafe || !isHttpAddress(next) || ++redirects > maxRedirects || !m_redirectRule(asked, next)) {
            refusedRedirect = next;
            break;
        }
        qCInfo(lcTransfer).noquote() << "Redirected to" << forLog(next);
        asked = next;
        delete reply;
    }

    const int status = httpStatus(reply);
    // What arrived before a cancellation or a broken connection is worth
    // keeping for the next run of a resumable transfer.
    bool keepPartial = false;
    // After redirects, the host that failed to answer.
    const QString host = reply->url().host().isEmpty() ? m_source.host() : reply->url().host();
    QString error;
    if (cancelled) {
        error = downloadFailure(QStringLiteral("the download was cancelled."));
        keepPartial = true;
    } else if (!resumeError.isEmpty()) {
        error = downloadFailure(resumeError);
    } else if (!limitBreach.isEmpty()) {
        error = downloadFailure(limitBreach);
    } else if (!refusedRedirect.isEmpty()) {
        error = downloadFailure(QStringLiteral("the server sent the download on to “%1”, where it may not be taken from.")
                                    .arg(refusedRedirect.host().isEmpty() ? forLog(refusedRedirect) : refusedRedirect.host()));
    } else if (answerTimedOut) {
        error = downloadFailure(unreachable(
            host, QStringLiteral("no answer after %1 seconds").arg(double(m_answerTimeout.count()) / 1000.0)));
    } else if (!writeError.isEmpty()) {
        error = downloadFailure(QStringLiteral("could not save the downloaded data: %1").arg(writeError));
    } else if (status >= 400) {
        error = downloadFailure(serverAnswer(reply));
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        error = downloadFailure(QStringLiteral("the server stopped responding."));
        keepPartial = true;
    } else if (isConnectionFailure(reply->error())) {
        error = downloadFailure(unreachable(host, reply->errorString()));
        keepPartial = true;
    } else if (reply->error() != QNetworkReply::NoError) {
        error = downloadFailure(reply->errorString());
        keepPartial = reply->error() == QNetworkReply::RemoteHostClosedError;
    } else if (!isSuccessStatus(status)) {
        error = downloadFailure(serverAnswer(reply));
    } else if (const qint64 announced = expectedLength(reply);
               written - base < announced && !reply->hasRawHeader("Content-Encoding")) {
        // A connection closed early does not always end the reply with an
        // error; a cut file must not pass for the whole one.
        error = downloadFailure(QStringLiteral("the server sent %1 of the %2 bytes it announced.")
                                    .arg(written - base)
                                    .arg(announced));
        keepPartial = true;
    } else if (!partial.flush() || ::fdatasync(partial.handle()) != 0) {
        error = downloadFailure(QStringLiteral("could not save the downloaded data: %1").arg(partial.errorString()));
    }
    if (error.isEmpty() && m_check) {
        try {
            m_check(partial.fileName());
        } catch (...) {
            error = downloadFailure(Core::messageOf(std::current_exception()));
        }
    }
    if (!error.isEmpty()) {
        if (m_resumable && keepPartial && partial.flush() && partial.size() > 0)
            partial.close();
        else
            partial.remove();
        if (!cancelled && !limitBreach.isEmpty()) {
            qCWarning(lcTransfer).noquote() << error;
            throw DownloadLimitError(error);
        }
        fail(error);
    }

    if (m_existing == Existing::replace) {
        // rename(2) swaps the new file in atomically: readers see the old
        // file or the new one, never neither.
        if (std::rename(QFile::encodeName(partial.fileName()).constData(), QFile::encodeName(m_target).constData())
            != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            partial.remove();
            fail(moveFailure(reason));
        }
    } else {
        // This rename never replaces an existing file at the target.
        QFile finished(partial.fileName());
        if (!finished.rename(m_target)) {
            const QString reason = QFileInfo::exists(m_target)
                ? QStringLiteral("an item named “%1” already exists in “%2”.").arg(targetInfo.fileName(), folder)
                : finished.errorString();
            partial.remove();
            fail(moveFailure(reason));
        }
    }
    if (auto* temporary = qobject_cast<QTemporaryFile*>(&partial))
        temporary->setAutoRemove(false);
    qCInfo(lcTransfer).noquote() << "Finished download, target:" << m_target;
}

} // namespace Brelin
