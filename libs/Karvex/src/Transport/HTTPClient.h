#pragma once

#include "Core/Channel.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

namespace Karvex {

// One prepared request: the caller sets everything; the transport adds only
// the headers every request of the application carries (Qt's own and the
// User-Agent).
struct HTTPRequest {
    using Header = QPair<QByteArray, QByteArray>;

    QUrl url;
    QByteArray method = "POST";
    // Sent in this order.
    QList<Header> headers;
    // Empty sends no body.
    QByteArray body;
    // The longest time without any data moving, before the head arrives and
    // while the body is read.
    std::chrono::milliseconds transferTimeout = std::chrono::seconds(60);
    // The longest the whole exchange may take, however steadily data moves;
    // zero for no limit.
    std::chrono::milliseconds deadline{0};
    // The most of the body that is read, whole or as it arrives.
    qint64 maxAnswerBytes = 64 * 1024 * 1024;
};

// The head of an answer. Redirects are not followed (a key header would
// follow them): a 3xx comes back like any other status.
struct HTTPResponse {
    int status = 0;
    QList<HTTPRequest::Header> headers;

    // The first header of that name, without regard to case.
    QByteArray header(QByteArrayView name) const;
    // How long the server asked to wait ("Retry-After", in seconds or as a
    // date); nothing when it did not say or said it unreadably.
    std::optional<int> retryAfterSeconds(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
};

// The way engines and model-list fetchers reach the network, so that tests
// can script it. Failures: Karvex::Error (`transport`, no status, "Invalid
// response") for an address that is not http or https, which is never sent;
// Core::CancelledError once `stop` is requested; for a whole answer,
// Karvex::Error (`transport`) when it is too large to read; and
// Brelin::HttpExchange::Failure, unchanged, for every other failure: the
// server could not be reached, stopped answering, took past the deadline,
// or (for an answer read as it arrives) sent more than `maxAnswerBytes`, so
// that the engines can say which. Any status is an answer, not a failure.
class HTTPTransport {
public:
    struct Data {
        HTTPResponse response;
        QByteArray body;
    };
    struct Bytes {
        HTTPResponse response;
        // The body as it arrives. It ends normally at the end of the body,
        // fails as above when the transfer fails, and cancelling it aborts
        // the transfer.
        Core::Channel<QByteArray> body;
    };

    virtual ~HTTPTransport() = default;

    // The whole answer; a body over `maxAnswerBytes` fails. Blocks the
    // calling worker.
    virtual Data data(const HTTPRequest& request, std::stop_token stop = {}) = 0;
    // Returns once the head is in. Blocks the calling worker until then.
    // `stop` aborts the transfer also while the body is read, so an engine
    // passing its run's stop token leaves no transfer behind when the
    // consumer cancels.
    virtual Bytes bytes(const HTTPRequest& request, std::stop_token stop = {}) = 0;
};

// The transport over the application's HTTP core: each exchange runs a
// network access manager on a worker thread with its own event loop.
class HTTPClient final : public HTTPTransport {
public:
    // Error answers are read this far and no further.
    static constexpr qint64 maxErrorBodyBytes = 64 * 1024;
    // The most of a body's text a message shows.
    static constexpr qsizetype maxMessageCharacters = 512;

    Data data(const HTTPRequest& request, std::stop_token stop = {}) override;
    Bytes bytes(const HTTPRequest& request, std::stop_token stop = {}) override;

    static std::shared_ptr<HTTPTransport> shared();

    // The body's bytes cut into lines (see LineReader), read on a worker of
    // its own. It ends when the bytes end, a last unterminated line
    // delivered first; it fails with the bytes' failure (or a line over
    // LineReader's bound), dropping an unterminated line; cancelling it
    // cancels `body`.
    static Core::Channel<QString> lines(Core::Channel<QByteArray> body);

    // At most `limit` bytes of `body` (an error answer's); the rest is not
    // read and the transfer is cancelled. A failure of the transfer ends the
    // reading with what arrived.
    static QByteArray collect(Core::Channel<QByteArray> body, qint64 limit = maxErrorBodyBytes);
};

// Text taken from an answer's body for a message: plain (control characters
// as spaces), `key` and every 8-character piece of it replaced by "[key]",
// cut to 512 characters.
QString redact(QByteArrayView body, const QString& key);

} // namespace Karvex
