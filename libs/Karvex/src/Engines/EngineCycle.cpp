#include "Engines/EngineCycle.h"

#include "Transport/LineReader.h"
#include "Transport/SSEStreamAdapter.h"

#include "Brelin/HttpExchange.h"

#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

namespace Karvex {

namespace {

Q_LOGGING_CATEGORY(lcClient, "Karvex.Client")

// Ends the reading of a body however the run leaves, so no transfer goes on
// behind a stream that ended.
class CancelOnExit {
public:
    explicit CancelOnExit(Core::Channel<QByteArray> body)
        : m_body(std::move(body))
    {
    }
    ~CancelOnExit() { m_body.cancel(); }
    CancelOnExit(const CancelOnExit&) = delete;
    CancelOnExit& operator=(const CancelOnExit&) = delete;

private:
    Core::Channel<QByteArray> m_body;
};

bool succeeded(int status)
{
    // A redirect is not followed (the key would go with it), so it is no
    // answer either.
    return status >= 200 && status <= 299;
}

bool redirects(int status)
{
    return status >= 300 && status <= 399;
}

// A redirect, named by the host it points to ("Location" read against the
// request's `address`), so the user can tell a moved server from a wrong
// address.
Error redirected(const QString& name, const HTTPResponse& response, const QUrl& address)
{
    const QByteArray location = response.header("Location").trimmed();
    const QUrl target = location.isEmpty() ? QUrl() : address.resolved(QUrl::fromEncoded(location));
    QString host = target.isValid() ? target.host() : QString();
    if (!host.isEmpty() && target.port() != -1)
        host += QStringLiteral(":%1").arg(target.port());
    return Error(Error::Case::transport,
        QStringLiteral("%1 redirected the request to %2; redirects are not followed.")
            .arg(name, host.isEmpty() ? QStringLiteral("another address") : host),
        response.status, response.retryAfterSeconds());
}

// A cancelled transfer, or any failure after the consumer left.
bool endsQuietly(const std::exception_ptr& failure, const std::stop_token& stop)
{
    if (stop.stop_requested())
        return true;
    try {
        std::rethrow_exception(failure);
    } catch (const Core::CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool holdsControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

Error EngineCycle::transportFailure(const std::exception_ptr& failure, const QString& name, const HTTPRequest& request,
    const QString& reachHint, bool answering)
{
    using Kind = Brelin::HttpExchange::Failure::Kind;
    try {
        std::rethrow_exception(failure);
    } catch (const Brelin::HttpExchange::Failure& transport) {
        switch (transport.kind()) {
        case Kind::answerTooLarge:
            return ProviderFailure::tooLarge(name, request.maxAnswerBytes);
        case Kind::pastDeadline:
            return ProviderFailure::tookTooLong(name, request.deadline);
        case Kind::noHead:
            return ProviderFailure::stoppedAnswering(name, request.transferTimeout);
        case Kind::timedOut:
            // Stuck while the request went out, no connection came about:
            // that server is unreachable.
            if (!transport.stalledWhileSending())
                return ProviderFailure::stoppedAnswering(name, request.transferTimeout);
            break;
        case Kind::noAnswer:
            if (answering)
                return ProviderFailure::endedEarly(name);
            if (transport.bodySent())
                return ProviderFailure::invalidAnswer(name);
            break;
        case Kind::notSent:
        case Kind::cancelled:
            break;
        }
    } catch (const std::bad_alloc&) {
        return ProviderFailure::outOfMemory(name);
    } catch (...) {
    }
    return Error(Error::Case::unreachable, QStringLiteral("Cannot reach %1. %2").arg(name, reachHint));
}

Core::Channel<Event> EngineCycle::start(Work work, Launch launch)
{
    Core::Channel<Event> events;
    std::function<void()> task = [events, work = std::move(work)]() mutable {
        try {
            work(events, events.stopToken());
            events.finish();
        } catch (...) {
            // A cancelled consumer hears nothing more; a finish after its
            // cancel changes nothing either.
            if (events.isCancelled())
                events.finish();
            else
                events.fail(std::current_exception());
        }
    };
    if (launch)
        launch(std::move(task));
    else
        std::thread(std::move(task)).detach();
    return events;
}

QString EngineCycle::key(const Environment& environment, Provider provider, const QString& name)
{
    const std::optional<QString> key = environment.key(provider);
    if (!key || key->isEmpty())
        throw Error(Error::Case::notConfigured, QStringLiteral("%1 API key missing").arg(name));
    // A line break in a header would end it and start another.
    if (holdsControlCharacter(*key))
        throw Error(Error::Case::notConfigured, QStringLiteral("%1 API key is not valid").arg(name));
    return *key;
}

HTTPRequest EngineCycle::request(
    const Environment& environment, const QUrl& url, QList<HTTPRequest::Header> headers, QByteArray body)
{
    HTTPRequest request;
    request.url = url;
    request.method = "POST";
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.transferTimeout = environment.cloudTimeout;
    request.deadline = environment.answerLimits.deadline;
    request.maxAnswerBytes = environment.answerLimits.answerBytes;
    return request;
}

std::optional<QString> EngineCycle::failureMessage(
    QByteArrayView body, const QString& key, ProviderFailure::MessagePlaces places)
{
    body = body.first(std::min<qsizetype>(body.size(), HTTPClient::maxErrorBodyBytes));
    if (const std::optional<QString> message = ProviderFailure::messageIn(body, places))
        return redact(message->toUtf8(), key);
    if (body.isEmpty())
        return std::nullopt;
    return redact(body, key);
}

QByteArray EngineCycle::exchange(const Environment& environment, const HTTPRequest& request, const QString& name,
    const QString& key, ProviderFailure::MessagePlaces places, std::stop_token stop, Refusals refusals)
{
    HTTPTransport::Data answer = environment.transport->data(request, stop);
    const int status = answer.response.status;
    if (succeeded(status))
        return std::move(answer.body);
    if (redirects(status))
        throw redacted(redirected(name, answer.response, request.url), key);
    const std::optional<int> retryAfter = answer.response.retryAfterSeconds(environment.now());
    if ((status == 401 || status == 403) && refusals == Refusals::auth)
        throw Error(Error::Case::auth, QStringLiteral("Unauthorized/Forbidden"), status, retryAfter);
    throw Error(Error::Case::transport, failureMessage(answer.body, key, places).value_or(QString()), status, retryAfter);
}

Error EngineCycle::statusFailure(const QString& name, int status, QByteArrayView body, const QString& key,
    ProviderFailure::MessagePlaces places, Refusals refusals)
{
    if ((status == 401 || status == 403) && refusals == Refusals::auth)
        return Error(Error::Case::auth, QStringLiteral("Unauthorized/Forbidden"), status);
    const std::optional<QString> said = failureMessage(body, key, places);
    if (!said || said->trimmed().isEmpty())
        return Error(Error::Case::transport, QStringLiteral("%1 answered HTTP %2 without saying why").arg(name).arg(status), status);
    return Error(Error::Case::transport, *said, status);
}

Error EngineCycle::statusFailure(const QString& name, const HTTPResponse& response, Core::Channel<QByteArray>& body,
    const QString& key, ProviderFailure::MessagePlaces places, Refusals refusals)
{
    return statusFailure(name, response.status, HTTPClient::collect(body), key, places, refusals);
}

Error EngineCycle::redacted(const Error& error, const QString& key)
{
    return Error(error.kind(), redact(error.message().toUtf8(), key), error.status(), error.retryAfterSeconds());
}

void EngineCycle::run(Core::Channel<Event>& events, StreamSetup setup, std::stop_token stop)
{
    try {
        read(events, setup, stop);
    } catch (const std::bad_alloc&) {
        if (stop.stop_requested())
            return;
        throw reported(ProviderFailure::outOfMemory(setup.name), setup);
    }
}

Error EngineCycle::reported(const Error& error, const StreamSetup& setup)
{
    const Error shown = redacted(error, setup.key);
    qCWarning(lcClient).noquote() << QStringLiteral("The answer from %1 failed: %2").arg(setup.name, shown.message());
    return shown;
}

void EngineCycle::read(Core::Channel<Event>& events, const StreamSetup& setup, std::stop_token stop)
{
    const auto failWith = [&](const Error& error) { return reported(error, setup); };

    HTTPTransport::Bytes answer;
    try {
        answer = setup.transport->bytes(setup.request, stop);
    } catch (...) {
        if (endsQuietly(std::current_exception(), stop))
            return;
        throw failWith(transportFailure(std::current_exception(), setup.name, setup.request, setup.reachHint, false));
    }

    const HTTPResponse& response = answer.response;
    if (redirects(response.status)) {
        answer.body.cancel();
        throw failWith(redirected(setup.name, response, setup.request.url));
    }
    if (!succeeded(response.status)) {
        const Error error = setup.failedStatus(response, answer.body);
        answer.body.cancel();
        throw failWith(Error(error.kind(), error.message(), response.status, response.retryAfterSeconds()));
    }

    Core::Channel<QByteArray> body = answer.body;
    const CancelOnExit stopTransfer(body);
    const std::stop_callback stopReading(stop, [body]() mutable { body.cancel(); });

    // True once the stream has had its end.
    const auto act = [&](StreamOutcome outcome) {
        switch (outcome.kind) {
        case StreamOutcome::Kind::noEvent:
            return false;
        case StreamOutcome::Kind::token:
            events.push(Event::makeToken(std::move(outcome.token)));
            return false;
        case StreamOutcome::Kind::tokenAndComplete:
            events.push(Event::makeToken(std::move(outcome.token)));
            events.push(Event::makeCompleted(std::move(outcome.result)));
            return true;
        case StreamOutcome::Kind::completed:
            events.push(Event::makeCompleted(std::move(outcome.result)));
            return true;
        case StreamOutcome::Kind::error:
            throw failWith(*outcome.error);
        }
        return false;
    };

    // The lines are cut here, on the run's own worker, as the pieces come.
    SSEStreamAdapter adapter;
    LineReader reader(setup.limits.lineBytes);
    // True once the stream has had its end.
    const auto take = [&](const QString& line) {
        if (!line.isEmpty()) {
            adapter.append(line);
            return false;
        }
        const std::optional<SSEStreamAdapter::Block> block = adapter.consumeCompletedBlock();
        return block && act(setup.parser->handle(*block));
    };
    // A server that sends a byte now and then keeps the transfer alive but
    // the answer still: the next line is due within the gap.
    using Clock = std::chrono::steady_clock;
    Clock::time_point lineDue = Clock::now() + setup.limits.lineGap;
    for (;;) {
        if (!body.waitUntilReady(lineDue)) {
            if (stop.stop_requested())
                return;
            throw failWith(ProviderFailure::noCompleteLine(setup.name, setup.limits.lineGap));
        }
        std::optional<QByteArray> piece;
        try {
            piece = body.next();
        } catch (...) {
            if (endsQuietly(std::current_exception(), stop))
                return;
            throw failWith(transportFailure(std::current_exception(), setup.name, setup.request, setup.reachHint, true));
        }
        if (!piece)
            break;
        QStringList lines;
        try {
            lines = reader.feed(*piece);
        } catch (const Error&) {
            throw failWith(ProviderFailure::lineTooLong(setup.name, reader.maxLineBytes()));
        }
        if (!lines.isEmpty())
            lineDue = Clock::now() + setup.limits.lineGap;
        for (const QString& line : lines) {
            if (stop.stop_requested())
                return;
            if (take(line))
                return;
        }
    }
    if (stop.stop_requested())
        return;
    if (const std::optional<QString> last = reader.finish(); last && take(*last))
        return;
    // A last event without the blank line after it still counts.
    if (std::optional<SSEStreamAdapter::Block> block = adapter.consumeCompletedBlock()) {
        if (act(setup.parser->handle(*block)))
            return;
    }
    act(setup.parser->finish());
}

} // namespace Karvex
