#pragma once

#include "Karvex/Config.h"
#include "Karvex/Event.h"
#include "Karvex/Model.h"
#include "Karvex/Options.h"
#include "Karvex/Provider.h"
#include "Karvex/Result.h"

#include "Core/Channel.h"

#include <QString>

#include <functional>
#include <stop_token>

namespace Karvex {

// One provider's way of answering a prepared prompt. The client hands every
// engine the system prompt (empty when there is none), the trimmed user text,
// the resolved model, the settled options and the caller's configuration;
// the thinking filter and the final trim are the client's, not the engine's.
class Engine {
public:
    virtual ~Engine() = default;

    virtual Provider provider() const = 0;

    // Runs the request without streaming and answers once. Blocks the calling
    // worker; throws Karvex::Error, or Core::CancelledError once `stop` is
    // requested.
    virtual Result complete(const QString& systemPrompt, const QString& userText, const Options& options,
        const Model& model, const Config& config, std::stop_token stop = {})
        = 0;

    // Returns at once. Text arrives as `token` events and the end as one
    // `completed` event, after which the stream finishes; a failure ends the
    // stream with a Karvex::Error and is never an event. Cancelling the
    // channel stops the work and its transfer, and ends without an error.
    virtual Core::Channel<Event> stream(const QString& systemPrompt, const QString& userText, const Options& options,
        const Model& model, const Config& config)
        = 0;

    using StreamWork = std::function<void(Core::Channel<Event>& events, std::stop_token stop)>;

protected:
    Engine() = default;

    // Runs `work` as one sequential piece on a worker of its own, watching
    // the channel's stop token, and ends the channel exactly once: normally
    // when `work` returns, with what it threw otherwise, and without an error
    // when the consumer cancelled. `work` holds whatever it needs.
    static Core::Channel<Event> startStream(StreamWork work);
};

} // namespace Karvex
