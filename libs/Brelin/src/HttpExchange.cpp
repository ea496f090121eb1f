#include "Brelin/HttpExchange.h"
#include "HttpAddress.h"
#include "ReadBuffer.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <optional>

namespace Brelin {

namespace {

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

QString secondsText(std::chrono::milliseconds span)
{
    return QString::number(double(span.count()) / 1000.0);
}

// The time limits of one exchange: which phase it is in, when data last
// moved, and which limit, if any, has passed.
class Watch {
public:
    using Failure = HttpExchange::Failure;

    Watch(const HttpExchange::Request& request, bool hasBody)
        : m_request(request)
        , m_phase(hasBody ? Phase::sending : Phase::waitingForHead)
        , m_hasBody(hasBody)
    {
        m_started.start();
        m_lastMoved.start();
    }

    // Often enough that no limit is overrun by more than a tenth of itself.
    std::chrono::milliseconds checkInterval() const
    {
        std::chrono::milliseconds shortest = std::min(m_request.idleTimeout, m_request.headTimeout);
        if (m_request.deadline.count() > 0)
            shortest = std::min(shortest, m_request.deadline);
        return std::clamp(shortest / 10, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
    }

    void moved() { m_lastMoved.restart(); }
    void sent(qint64 sent, qint64 total)
    {
        m_lastMoved.restart();
        if (m_phase == Phase::sending && total > 0 && sent >= total)
            m_phase = Phase::waitingForHead;
    }
    bool bodySent() const { return m_hasBody && m_phase != Phase::sending; }
    void headArrived()
    {
        m_lastMoved.restart();
        m_phase = Phase::reading;
    }

    std::optional<Failure> expired() const
    {
        using std::chrono::milliseconds;
        if (m_request.deadline.count() > 0 && m_started.elapsed() > m_request.deadline.count()) {
            return Failure(Failure::Kind::pastDeadline,
                QStringLiteral("The exchange did not end within %1 s.").arg(secondsText(m_request.deadline)));
        }
        // A request without a body has nothing for the server to work on
        // before it answers.
        if (m_phase == Phase::waitingForHead && m_hasBody) {
            if (m_lastMoved.elapsed() > m_request.headTimeout.count()) {
                return Failure(Failure::Kind::noHead,
                    QStringLiteral("No answer began within %1 s of the request's end.")
                        .arg(secondsText(m_request.headTimeout)));
            }
            return std::nullopt;
        }
        if (m_lastMoved.elapsed() > m_request.idleTimeout.count()) {
            const bool sending = m_phase == Phase::sending;
            const QString what = sending ? QStringLiteral("the request was sent")
                : m_phase == Phase::reading ? QStringLiteral("the answer was read")
                                            : QStringLiteral("the answer was awaited");
            return Failure(Failure::Kind::timedOut,
                QStringLiteral("Nothing moved for %1 s while %2.").arg(secondsText(m_request.idleTimeout), what),
                sending);
        }
        return std::nullopt;
    }

private:
    enum class Phase { sending, waitingForHead, reading };
    const HttpExchange::Request& m_request;
    Phase m_phase;
    bool m_hasBody;
    QElapsedTimer m_started;
    QElapsedTimer m_lastMoved;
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
    return exchange(request, nullptr, std::move(stop));
}

HttpExchange::Answer HttpExchange::stream(const Request& request, const Receiver& receiver, std::stop_token stop)
{
    return exchange(request, &receiver, std::move(stop));
}

HttpExchange::Answer HttpExchange::exchange(const Request& request, const Receiver* receiver, std::stop_token stopToken)
{
    if (!isHttpAddress(request.url))
        throw Failure(Failure::Kind::notSent, QStringLiteral("Only http and https addresses can be reached."));
    if (stopToken.stop_requested())
        throw Failure(Failure::Kind::cancelled, QStringLiteral("The request was cancelled."));

    // Made first: it gives a worker thread not started by Qt the event
    // dispatcher its timers need.
    QEventLoop loop;
    QNetworkAccessManager network;
    QNetworkRequest outgoing(request.url);
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    outgoing.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    outgoing.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // The body is read from the device as it goes out, never copied whole.
    outgoing.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    for (const Header& header : request.headers)
        outgoing.setRawHeader(header.first, header.second);
    const qint64 bodySize = request.body ? request.body->size() : 0;
    if (request.body)
        outgoing.setHeader(QNetworkRequest::ContentLengthHeader, bodySize);

    // Qt reads the body a custom "HEAD" announces; its own kind of request
    // knows that a head comes alone.
    QNetworkReply* reply = request.method == "HEAD" && !request.body
        ? network.head(outgoing)
        : network.sendCustomRequest(outgoing, request.method, request.body);
    boundReadBuffer(reply);

    Watch watch(request, bodySize > 0);
    QByteArray body;
    std::optional<Failure> failure;
    const auto fail = [&](Failure reason) {
        if (failure)
            return;
        failure = std::move(reason);
        reply->abort();
    };
    const auto tooLarge = [&] {
        fail(Failure(Failure::Kind::answerTooLarge,
            QStringLiteral("The answer is larger than %1 MB.").arg(request.maxAnswerBytes / (1024 * 1024))));
    };
    // What the receiver of a streamed answer has been given.
    qint64 delivered = 0;
    bool headSeen = false;
    // Only a reply that has a status has a head.
    const auto headIn = [&] {
        if (headSeen || !receiver || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        headSeen = true;
        if (receiver->head)
            receiver->head(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeaderPairs());
    };
    const auto take = [&] {
        if (failure)
            return;
        if (receiver)
            headIn();
        const qint64 available = reply->bytesAvailable();
        const qint64 read = receiver ? delivered : body.size();
        if (read + available > request.maxAnswerBytes) {
            tooLarge();
            return;
        }
        if (!receiver) {
            body += reply->read(available);
            return;
        }
        delivered += available;
        if (available > 0 && receiver->data)
            receiver->data(reply->read(available));
    };
    QObject::connect(reply, &QNetworkReply::uploadProgress, [&](qint64 sent, qint64 total) {
        watch.sent(sent, total);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, [&] {
        watch.headArrived();
        if (receiver)
            headIn();
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > request.maxAnswerBytes)
            tooLarge();
    });
    // Counted as the bytes arrive, before anyone reads them.
    QObject::connect(reply, &QNetworkReply::downloadProgress, [&](qint64 received, qint64) {
        watch.moved();
        if (received > request.maxAnswerBytes)
            tooLarge();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, [&] {
        watch.moved();
        take();
    });
    QTimer watchdog;
    watchdog.setInterval(watch.checkInterval());
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (std::optional<Failure> expired = watch.expired())
            fail(std::move(*expired));
    });
    watchdog.start();
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    Abort abort;
    {
        std::lock_guard lock(abort.mutex);
        abort.reply = reply;
    }
    {
        std::stop_callback stopWhenAsked(stopToken, [&abort] { abort.request(); });
        if (!reply->isFinished())
            loop.exec();
    }
    watchdog.stop();
    bool cancelled = false;
    {
        std::lock_guard lock(abort.mutex);
        abort.reply = nullptr;
        cancelled = abort.requested;
    }
    // Nothing may reach the handlers above once this frame unwinds.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    if (!failure && !cancelled && reply->isOpen())
        take();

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
    if (failure)
        throw *failure;
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        throw Failure(Failure::Kind::timedOut, QStringLiteral("The server stopped responding."));
    if (status == 0 || isTransportError(error))
        throw Failure(Failure::Kind::noAnswer, QStringLiteral("No complete answer arrived (%1).").arg(reason), false,
            watch.bodySent());
    return answer;
}

} // namespace Brelin
