#pragma once

#include "Core/Error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <chrono>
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
        // The longest time without any data moving either way.
        std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
        // Answers longer than this fail rather than fill the memory.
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
            timedOut, // nothing moved for the idle time-out
            answerTooLarge, // the answer exceeds `maxAnswerBytes`
            cancelled, // stopped through the stop token
        };
        Failure(Kind kind, const QString& message)
            : Core::Error(message)
            , m_kind(kind)
        {
        }
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    // Sends the request and returns the complete answer, whatever its status.
    // Throws `Failure`. A stop request aborts the reply at once, closing the
    // connection even in the middle of the upload.
    static Answer run(const Request& request, std::stop_token stop = {});
};

} // namespace Brelin
