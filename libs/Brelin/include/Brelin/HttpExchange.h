#pragma once

#include "Core/Error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <functional>
#include <stop_token>

class QIODevice;

namespace Brelin {

// One HTTP request whose answer is read into memory: a service call, as
// opposed to a download into a file. The request runs on the calling thread
// (it spins a local event loop there, so call it from a worker) with an
// access manager of its own. Redirects are not followed: a 3xx answer comes
// back like any other status.
class HttpExchange {
public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Request {
        QUrl url;
        QByteArray method = "POST";
        // Sent in this order, after the ones Qt adds itself.
        QList<Header> headers;
        // The body, read as the upload goes. It must be open, random-access
        // and of a known size, so nothing is buffered whole; it must live on
        // the calling thread until `run` returns. Null sends no body.
        QIODevice* body = nullptr;
        // The longest time without any data moving while the body goes out
        // and while the answer comes in (and, for a request without a body,
        // until its answer begins).
        std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
        // The longest wait for the answer's head once a body has gone out
        // whole: a service may work on a long upload before it says anything.
        std::chrono::milliseconds headTimeout = std::chrono::minutes(10);
        // The longest the whole exchange may take, however steadily data
        // moves; zero for no limit.
        std::chrono::milliseconds deadline{0};
        // Answers longer than this fail rather than fill the memory, whether
        // or not they announce their length.
        qint64 maxAnswerBytes = 64 * 1024 * 1024;
    };

    struct Answer {
        int status = 0;
        QList<Header> headers;
        QByteArray body;

        // The first header of that name, compared without regard to case.
        QByteArray header(QByteArrayView name) const;
    };

    // Why no complete answer arrived.
    class Failure : public Core::Error {
    public:
        enum class Kind {
            notSent, // the address is not http or https
            noAnswer, // the connection failed or closed before the whole answer was read
            timedOut, // nothing moved for the idle time-out (see `stalledWhileSending`)
            noHead, // the answer did not begin within the head time-out after the body went out
            pastDeadline, // the exchange took longer than the deadline
            answerTooLarge, // the answer exceeds `maxAnswerBytes`
            cancelled, // stopped through the stop token
        };
        Failure(Kind kind, const QString& message, bool stalledWhileSending = false, bool bodySent = false)
            : Core::Error(message)
            , m_kind(kind)
            , m_stalledWhileSending(stalledWhileSending)
            , m_bodySent(bodySent)
        {
        }
        Kind kind() const { return m_kind; }
        // For `timedOut`: whether the body was still going out.
        bool stalledWhileSending() const { return m_stalledWhileSending; }
        // For `noAnswer`: whether the request's body had gone out whole, so
        // the server was reached and took the request, and then closed or
        // sent something that is no HTTP answer.
        bool bodySent() const { return m_bodySent; }

    private:
        Kind m_kind;
        bool m_stalledWhileSending;
        bool m_bodySent;
    };

    // Where a streamed answer goes as it arrives. Both are called on the
    // thread running the exchange.
    struct Receiver {
        // Once, as soon as the answer's head is in.
        std::function<void(int status, const QList<Header>& headers)> head;
        // Every piece of the body, in order, as it arrives.
        std::function<void(QByteArray piece)> data;
    };

    // Sends the request and returns the complete answer, whatever its status.
    // Throws `Failure`. A stop request aborts the reply at once, closing the
    // connection even in the middle of the upload.
    static Answer run(const Request& request, std::stop_token stop = {});

    // As `run`, but the head and the body go to `receiver` as they arrive and
    // the body is never gathered; `maxAnswerBytes` bounds what the receiver
    // is given, so an answer without end cannot fill the memory of one that
    // queues the pieces. Returns, with an empty body, once the whole answer
    // is in. A failure after the head throws as in `run`: the receiver has
    // then seen a body that did not end.
    static Answer stream(const Request& request, const Receiver& receiver, std::stop_token stop = {});

private:
    static Answer exchange(const Request& request, const Receiver* receiver, std::stop_token stop);
};

} // namespace Brelin
