#include "Brelin/HttpTransfer.h"
#include "HttpAddress.h"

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
    // transfer's name is fixed, so that the next run finds it.
    std::unique_ptr<QFile> partialFile;
    if (m_resumable) {
        partialFile = std::make_unique<QFile>(partialPath());
        if (!partialFile->open(QIODevice::ReadWrite | QIODevice::Append))
            fail(moveFailure(QStringLiteral("cannot write in “%1”: %2").arg(folder, partialFile->errorString())));
    } else {
        auto temporary = std::make_unique<QTemporaryFile>(folder + u"/." + targetInfo.fileName() + u".XXXXXX.part");
        if (!temporary->open())
            fail(moveFailure(QStringLiteral("cannot write in “%1”: %2").arg(folder, temporary->errorString())));
        partialFile = std::move(temporary);
    }
    QFile& partial = *partialFile;
    // What an earlier run of a resumable transfer left.
    qint64 resumedFrom = m_resumable ? partial.size() : 0;
    const auto discardPartial = [&] {
        partial.close();
        QFile::remove(partial.fileName());
    };

    qCInfo(lcTransfer).noquote() << "Downloading" << forLog(m_source) << "to" << m_target;

    QNetworkAccessManager network;
    QNetworkRequest request(m_source);
    request.setTransferTimeout(idleTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The file exactly as the server stores it, so the announced length is
    // the length written.
    request.setRawHeader("Accept-Encoding", "identity");
    if (resumedFrom > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(resumedFrom) + '-');
    QNetworkReply* reply = network.get(request);
    // Whether the answer continues the partial file: a 206 whose range
    // begins where the file ends. Anything else replaces it.
    bool answerChecked = false;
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
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &answerDeadline, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::readyRead, [&] {
        answerDeadline.stop();
        const QByteArray chunk = reply->readAll();
        // The body of an error answer is not the file.
        if (!isSuccessStatus(httpStatus(reply)) || !writeError.isEmpty() || !limitBreach.isEmpty()
            || !resumeError.isEmpty())
            return;
        if (!answerChecked) {
            answerChecked = true;
            const QByteArray range = "bytes " + QByteArray::number(resumedFrom) + '-';
            const bool continues = httpStatus(reply) == 206 && reply->rawHeader("Content-Range").startsWith(range);
            if (resumedFrom > 0 && !continues) {
                if (httpStatus(reply) == 206) {
                    resumeError = QStringLiteral("the server sent another part of the file than the one asked for.");
                    reply->abort();
                    return;
                }
                // The whole file again: start over.
                resumedFrom = 0;
                partial.resize(0);
            }
        }
        const qint64 announced = expectedLength(reply);
        const qint64 expected = announced < 0 ? -1 : resumedFrom + announced;
        const qint64 have = resumedFrom + written;
        limitBreach = m_limits.sizeBreach(have + chunk.size(), expected);
        if (limitBreach.isEmpty() && written + chunk.size() - roomCheckedAt >= roomCheckBytes) {
            roomCheckedAt = written + chunk.size();
            limitBreach = m_limits.roomBreach(folder, expected > 0 ? expected - have : 0, chunk.size());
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
            onProgress(Progress{resumedFrom + written, expected});
    });
    QEventLoop loop;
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
    bool cancelled = false;
    {
        std::lock_guard lock(m_mutex);
        m_reply = nullptr;
        cancelled = m_cancelRequested;
    }
    // Nothing may reach the handlers above once this frame unwinds.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);

    const int status = httpStatus(reply);
    // After redirects, the host that failed to answer.
    const QString host = reply->url().host().isEmpty() ? m_source.host() : reply->url().host();
    QString error;
    // Failures after which what arrived is still the file's beginning.
    bool keepPartial = false;
    if (cancelled) {
        error = downloadFailure(QStringLiteral("the download was cancelled."));
        keepPartial = true;
    } else if (!resumeError.isEmpty()) {
        error = downloadFailure(resumeError);
    } else if (!limitBreach.isEmpty()) {
        error = downloadFailure(limitBreach);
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
               written < announced && !reply->hasRawHeader("Content-Encoding")) {
        // A connection closed early does not always end the reply with an
        // error; a cut file must not pass for the whole one.
        error = downloadFailure(QStringLiteral("the server sent %1 of the %2 bytes it announced.")
                                    .arg(resumedFrom + written)
                                    .arg(resumedFrom + announced));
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
        if (m_resumable && keepPartial && partial.flush())
            partial.close();
        else
            discardPartial();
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
            discardPartial();
            fail(moveFailure(reason));
        }
    } else {
        // This rename never replaces an existing file at the target.
        QFile finished(partial.fileName());
        if (!finished.rename(m_target)) {
            const QString reason = QFileInfo::exists(m_target)
                ? QStringLiteral("an item named “%1” already exists in “%2”.").arg(targetInfo.fileName(), folder)
                : finished.errorString();
            discardPartial();
            fail(moveFailure(reason));
        }
    }
    if (auto* temporary = dynamic_cast<QTemporaryFile*>(&partial))
        temporary->setAutoRemove(false);
    qCInfo(lcTransfer).noquote() << "Finished download, target:" << m_target;
}

} // namespace Brelin
