#pragma once

#include "Engines/StreamOutcome.h"

#include "Karvex/AnswerLimits.h"
#include "Karvex/Environment.h"
#include "Karvex/Error.h"
#include "Karvex/Event.h"
#include "Karvex/Provider.h"

#include "Transport/HTTPClient.h"

#include "Core/Channel.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Karvex {

// The round every engine makes. `stream` hands back the channel at once;
// one task on a worker holds the engine weakly, lets it read the key and
// build the request, sends it, checks the status, cuts the body into lines
// and the lines into event blocks, and turns each block into events through
// the engine's parser, ending the channel exactly once: after the answer, on
// the first failure, or quietly when the consumer cancelled. The answer
// limits bound the run: the body's size and its lines' length, the wait for
// each line and the whole exchange; each ends it with a message saying
// which. The one-shot helpers serve `complete`, which blocks its caller
// instead.
class EngineCycle {
public:
    // What an engine sets up for one streamed call, on the worker.
    struct StreamSetup {
        std::shared_ptr<HTTPTransport> transport;
        HTTPRequest request;
        // The provider's name in messages, such as "Anthropic".
        QString name;
        // Kept out of every message and log line.
        QString key;
        // The error for a status outside 200 to 299, from the head and the
        // body (read only as far as the engine needs).
        std::function<Error(const HTTPResponse& response, Core::Channel<QByteArray>& body)> failedStatus;
        std::unique_ptr<StreamParser> parser;
        // What to check when the server cannot be reached.
        QString reachHint = QStringLiteral("Check your internet connection or firewall.");
        // The bounds of the stream's lines and of the waits between them;
        // the request carries those of the whole exchange.
        AnswerLimits limits;
    };

    // How a call reads 401 and 403.
    enum class Refusals {
        auth, // `auth`: the provider refused the key
        asOtherStatuses, // `transport`, as any other status
    };

    // A failed status as the user reads it: with `Refusals::auth` 401 and
    // 403 are `auth` "Unauthorized/Forbidden"; any other is `transport` with
    // what the provider said (its message in `places`, else the body's text,
    // without `key`), or, when it said nothing, which provider answered
    // which status.
    static Error statusFailure(const QString& name, int status, QByteArrayView body, const QString& key,
        ProviderFailure::MessagePlaces places, Refusals refusals);
    // The same for a streamed answer, whose body is read up to 64 KiB.
    static Error statusFailure(const QString& name, const HTTPResponse& response, Core::Channel<QByteArray>& body,
        const QString& key, ProviderFailure::MessagePlaces places, Refusals refusals);

    // What a failure of the transport tells the user: that the server at
    // `request`'s address could not be reached (with `reachHint`), or, once
    // it took the request, what went wrong after. `answering` is true once
    // the answer's head was in.
    static Error transportFailure(const std::exception_ptr& failure, const QString& name, const HTTPRequest& request,
        const QString& reachHint, bool answering);

    // Starts one task; production runs it on a thread of its own.
    using Launch = std::function<void(std::function<void()> task)>;
    using Work = std::function<void(Core::Channel<Event>& events, std::stop_token stop)>;

    // `prepare(engine)` runs on the worker, and throws Karvex::Error for a
    // call that cannot be sent; the engine is held until the run ends. An
    // engine gone before the task starts gives an empty stream.
    template <typename E, typename Prepare>
    static Core::Channel<Event> stream(std::weak_ptr<const E> engine, Prepare prepare, Launch launch = {})
    {
        return start(
            [engine = std::move(engine), prepare = std::move(prepare)](
                Core::Channel<Event>& events, std::stop_token stop) {
                // Held for the run, as the run reads the engine's rules.
                const std::shared_ptr<const E> held = engine.lock();
                if (!held)
                    return;
                run(events, prepare(*held), stop);
            },
            std::move(launch));
    }

    // Runs `work` as one task watching the channel's stop token and ends the
    // channel once: normally when it returns, with what it threw otherwise,
    // and without an error when the consumer cancelled.
    static Core::Channel<Event> start(Work work, Launch launch = {});

    // The stored key of `provider`; throws `notConfigured` when there is
    // none, it is empty, or it holds a character no header can carry.
    static QString key(const Environment& environment, Provider provider, const QString& name);

    // A POST of `body` to `url` with `headers`, timed out as cloud calls are
    // and bounded by the environment's answer limits.
    static HTTPRequest request(const Environment& environment, const QUrl& url, QList<HTTPRequest::Header> headers,
        QByteArray body);

    // One answer whole, for `complete`: the transport's failures pass
    // unchanged; a redirect throws `transport` naming `name` and where it
    // pointed; 401 and 403 throw `auth` "Unauthorized/Forbidden" and any
    // other status outside 200 to 299 `transport` with the status, the
    // provider's message in `places` or else the body's text, and the wait
    // the provider asked for.
    static QByteArray exchange(const Environment& environment, const HTTPRequest& request, const QString& name,
        const QString& key, ProviderFailure::MessagePlaces places, std::stop_token stop,
        Refusals refusals = Refusals::auth);

    // What `decode` reads from a one-shot answer; an answer that is not the
    // provider's record fails with `transport` and what is wrong with it.
    template <typename Decode> static Result decoded(const QString& key, Decode decode)
    {
        try {
            return decode();
        } catch (const DecodingError& error) {
            throw redacted(Error(Error::Case::transport, error.userMessage()), key);
        }
    }

    // `error` with `key` and every piece of it taken out of its message.
    static Error redacted(const Error& error, const QString& key);

    // A failed status's message from its body, read up to 64 KiB: the
    // provider's message in `places`, else the text with `key` taken out,
    // or nothing for an empty body.
    static std::optional<QString> failureMessage(
        QByteArrayView body, const QString& key, ProviderFailure::MessagePlaces places);

private:
    // Memory running out anywhere in the run ends it with an error of the
    // library, as every other failure does.
    static void run(Core::Channel<Event>& events, StreamSetup setup, std::stop_token stop);
    static void read(Core::Channel<Event>& events, const StreamSetup& setup, std::stop_token stop);
    // `error` as the consumer gets it, without the key, and logged.
    static Error reported(const Error& error, const StreamSetup& setup);
};

} // namespace Karvex
