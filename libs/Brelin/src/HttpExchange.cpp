#include "Brelin/HttpExchange.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <mutex>

namespace Brelin {

namespace {

bool isHttpAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

// Connection and proxy failures; every other error Qt reports after a
// status arrived stands for that status, which the caller judges.
bool isTransportError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return code >= 1 && code <= 199;
}

// Runs on the reply's thread; the stop callback runs on whichever thread
// asks to stop.
struct Abort {
    std::mutex mutex;
    QNetworkReply* reply = nullptr;
    bool requested = false;

    void request()
    {
        std::lock_guard lock(mutex);
        requested = true;
        if (reply) {
            QNetworkReply* target = reply;
            QMetaObject::invokeMethod(
                target,
                [target] {
                    if (!target->isFinished())
                        target->abort();
                },
                Qt::QueuedConnection);
        }
    }
};

} // namespace

QByteArray HttpExchange::Answer::header(QByteArrayView name) const
{
    for (const Header& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

HttpExchange::Answer HttpExchange::run(const Request& request, std::stop_token stop)
{
    if (!isHttpAddress(request.url))
        throw Failure(Failure::Kind::notSent, QStringLiteral("Only http and https addresses can be reached."));
    if (stop.stop_requested())
        throw Failure(Failure::Kind::cancelled, QStringLiteral("The request was cancelled."));

    QNetworkAccessManager network;
    QNetworkRequest outgoing(request.url);
    outgoing.setTransferTimeout(int(request.idleTimeout.count()));
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    outgoing.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    outgoing.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // The body is read from the device as it goes out, never copied whole.
    outgoing.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    for (const Header& header : request.headers)
        outgoing.setRawHeader(header.first, header.second);
    if (request.body)
        outgoing.setHeader(QNetworkRequest::ContentLengthHeader, request.body->size());

    QNetworkReply* reply = network.sendCustomRequest(outgoing, request.method, request.body);

    QByteArray body;
    bool tooLarge = false;
    const auto refuseLargeAnswer = [&] {
        tooLarge = true;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, [&] {
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > request.maxAnswerBytes)
            refuseLargeAnswer();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, [&] {
        if (tooLarge)
            return;
        const qint64 available = reply->bytesAvailable();
        if (body.size() + available > request.maxAnswerBytes) {
            refuseLargeAnswer();
            return;
        }
        body += reply->read(available);
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    Abort abort;
    {
        std::lock_guard lock(abort.mutex);
        abort.reply = reply;
    }
    {
        std::stop_callback stopWhenAsked(stop, [&abort] { abort.request(); });
        if (!reply->isFinished())
            loop.exec();
    }
    bool cancelled = false;
    {
        std::lock_guard lock(abort.mutex);
        abort.reply = nullptr;
        cancelled = abort.requested;
    }
    // Nothing may reach the handlers above once this frame unwinds.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    if (!tooLarge && !cancelled && reply->isOpen())
        body += reply->readAll();

    const QNetworkReply::NetworkError error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    Answer answer;
    answer.status = status;
    answer.headers = reply->rawHeaderPairs();
    answer.body = std::move(body);
    const QString reason = reply->errorString();
    delete reply;

    if (cancelled)
        throw Failure(Failure::Kind::cancelled, QStringLiteral("The request was cancelled."));
    if (tooLarge) {
        throw Failure(Failure::Kind::answerTooLarge,
            QStringLiteral("The answer is larger than %1 MB.").arg(request.maxAnswerBytes / (1024 * 1024)));
    }
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw Failure(Failure::Kind::timedOut, QStringLiteral("The server stopped responding."));
    if (status == 0 || isTransportError(error))
        throw Failure(Failure::Kind::noAnswer, QStringLiteral("No complete answer arrived (%1).").arg(reason));
    return answer;
}

} // namespace Brelin
