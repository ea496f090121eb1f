#include "Transport/HTTPClient.h"

#include "Transport/LineReader.h"

#include "Karvex/Error.h"

#include "Brelin/HttpExchange.h"
#include "Core/Redact.h"

#include <QBuffer>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#ifndef ORVANTA_VERSION
#define ORVANTA_VERSION "0"
#endif

namespace Karvex {

namespace {

using Brelin::HttpExchange;

Error invalidResponse()
{
    return Error(Error::Case::transport, QStringLiteral("Invalid response"));
}

// The request as the HTTP core takes it; `body` must live as long as the
// exchange, on its thread.
HttpExchange::Request exchangeRequest(const HTTPRequest& request, QBuffer& body)
{
    HttpExchange::Request exchange;
    exchange.url = request.url;
    exchange.method = request.method;
    exchange.headers = request.headers;
    exchange.headers.append({QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Orvanta/" ORVANTA_VERSION)});
    exchange.idleTimeout = request.transferTimeout;
    exchange.headTimeout = request.transferTimeout;
    exchange.deadline = request.deadline;
    exchange.maxAnswerBytes = request.maxAnswerBytes;
    if (!request.body.isEmpty()) {
        body.setData(request.body);
        body.open(QIODevice::ReadOnly);
        exchange.body = &body;
    }
    return exchange;
}

// How an answer's failure reaches the caller.
enum class Reading {
    whole, // read into memory, for callers that pass its failures on
    streamed, // read as it arrives by an engine, which says what went wrong
};

// What a failure of the HTTP core becomes for the library's callers.
std::exception_ptr translated(std::exception_ptr error, Reading reading)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpExchange::Failure& failure) {
        switch (failure.kind()) {
        case HttpExchange::Failure::Kind::notSent:
            return std::make_exception_ptr(invalidResponse());
        case HttpExchange::Failure::Kind::cancelled:
            return std::make_exception_ptr(Core::CancelledError());
        case HttpExchange::Failure::Kind::answerTooLarge:
            if (reading == Reading::whole)
                return std::make_exception_ptr(Error(Error::Case::transport, failure.userMessage()));
            return error;
        default:
            return error;
        }
    } catch (...) {
        return error;
    }
}

} // namespace

QByteArray HTTPResponse::header(QByteArrayView name) const
{
    for (const HTTPRequest::Header& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

std::optional<int> HTTPResponse::retryAfterSeconds(const QDateTime& now) const
{
    const QByteArray value = header("Retry-After").trimmed();
    if (value.isEmpty())
        return std::nullopt;
    bool number = false;
    const qlonglong seconds = value.toLongLong(&number);
    if (number)
        return seconds >= 0 ? std::optional(int(std::min<qlonglong>(seconds, std::numeric_limits<int>::max())))
                            : std::nullopt;
    // An HTTP date, such as "Wed, 21 Oct 2026 07:28:00 GMT".
    QDateTime at
        = QLocale::c().toDateTime(QString::fromLatin1(value), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    at.setTimeZone(QTimeZone::utc());
    if (!at.isValid())
        return std::nullopt;
    return int(std::clamp<qint64>(now.secsTo(at), 0, std::numeric_limits<int>::max()));
}

std::shared_ptr<HTTPTransport> HTTPClient::shared()
{
    static const std::shared_ptr<HTTPTransport> client = std::make_shared<HTTPClient>();
    return client;
}

HTTPTransport::Data HTTPClient::data(const HTTPRequest& request, std::stop_token stop)
{
    // The HTTP core sends nothing but http and https. The exchange runs its
    // own event loop on a worker, so callers need none.
    Data result;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            QBuffer body;
            HttpExchange::Answer answer = HttpExchange::run(exchangeRequest(request, body), stop);
            result.response = HTTPResponse{answer.status, std::move(answer.headers)};
            result.body = std::move(answer.body);
        } catch (...) {
            failure = translated(std::current_exception(), Reading::whole);
        }
    });
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

HTTPTransport::Bytes HTTPClient::bytes(const HTTPRequest& request, std::stop_token stop)
{
    // What the worker tells the caller until the head is in.
    struct Head {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<HTTPResponse> response;
        std::exception_ptr failure;
    };
    auto head = std::make_shared<Head>();
    Core::Channel<QByteArray> body;
    std::thread([request, body, head, stop]() mutable {
        // The caller's stop aborts the exchange, before the head and while
        // the body is read alike.
        const std::stop_callback stopWhenAsked(stop, [body]() mutable { body.cancel(); });
        HttpExchange::Receiver receiver;
        receiver.head = [&](int status, const QList<HttpExchange::Header>& headers) {
            const std::lock_guard lock(head->mutex);
            head->response = HTTPResponse{status, headers};
            head->arrived.notify_all();
        };
        receiver.data = [&](QByteArray piece) { body.push(std::move(piece)); };
        try {
            QBuffer upload;
            HttpExchange::Answer answer
                = HttpExchange::stream(exchangeRequest(request, upload), receiver, body.stopToken());
            {
                // An answer whose head never came through on its own still
                // releases the caller.
                const std::lock_guard lock(head->mutex);
                if (!head->response) {
                    head->response = HTTPResponse{answer.status, std::move(answer.headers)};
                    head->arrived.notify_all();
                }
            }
            body.finish();
        } catch (...) {
            const std::exception_ptr failure = translated(std::current_exception(), Reading::streamed);
            {
                const std::lock_guard lock(head->mutex);
                if (!head->response) {
                    head->failure = failure;
                    head->arrived.notify_all();
                }
            }
            if (body.isCancelled())
                body.finish();
            else
                body.fail(failure);
        }
    }).detach();

    std::unique_lock lock(head->mutex);
    head->arrived.wait(lock, [&] { return head->response || head->failure; });
    if (!head->response)
        std::rethrow_exception(head->failure);
    return Bytes{*head->response, body};
}

Core::Channel<QString> HTTPClient::lines(Core::Channel<QByteArray> body)
{
    Core::Channel<QString> lines;
    std::thread([body, lines]() mutable {
        // The consumer's cancel reaches the transfer.
        const std::stop_callback stopReading(lines.stopToken(), [body]() mutable { body.cancel(); });
        LineReader reader;
        try {
            while (std::optional<QByteArray> piece = body.next()) {
                for (QString& line : reader.feed(*piece)) {
                    if (!lines.push(std::move(line)))
                        return;
                }
            }
            if (std::optional<QString> last = reader.finish())
                lines.push(std::move(*last));
            lines.finish();
        } catch (...) {
            body.cancel();
            if (lines.isCancelled())
                lines.finish();
            else
                lines.fail(std::current_exception());
        }
    }).detach();
    return lines;
}

QByteArray HTTPClient::collect(Core::Channel<QByteArray> body, qint64 limit)
{
    QByteArray collected;
    try {
        while (collected.size() < limit) {
            std::optional<QByteArray> piece = body.next();
            if (!piece)
                break;
            collected.append(piece->left(limit - collected.size()));
        }
    } catch (...) {
        // What arrived before the failure is all there is to show.
    }
    body.cancel();
    return collected;
}

QString redact(QByteArrayView body, const QString& key)
{
    QString text = QString::fromUtf8(body);
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control && c != u'\n')
            c = u' ';
    }
    text = Core::redactKey(text, key);
    if (text.size() > HTTPClient::maxMessageCharacters) {
        qsizetype end = HTTPClient::maxMessageCharacters;
        // Never half a surrogate pair.
        if (text[end - 1].isHighSurrogate())
            --end;
        text.truncate(end);
    }
    return text;
}

} // namespace Karvex
