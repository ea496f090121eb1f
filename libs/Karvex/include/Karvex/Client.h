#pragma once

#include "Karvex/Config.h"
#include "Karvex/Engine.h"
#include "Karvex/Environment.h"
#include "Karvex/Event.h"
#include "Karvex/Provider.h"
#include "Karvex/Request.h"
#include "Karvex/Result.h"

#include "Core/Channel.h"

#include <map>
#include <memory>
#include <stop_token>

namespace Karvex {

class ModelsRegistry;

// The one door through which features ask a language model. The client
// resolves the configured model, prepares the prompt, settles the output
// limit, warns in the log when the prompt may not fit the model's window,
// and hands the call to the engine of the configured provider. Only the
// final text is cleaned: reasoning blocks are taken out when the request
// asks for it, and the text is trimmed; streamed tokens pass unchanged.
class Client {
public:
    // One engine per provider; a provider missing from it is refused.
    using Engines = std::map<Provider, std::shared_ptr<Engine>>;

    virtual ~Client() = default;

    // Returns at once; the answer arrives as `token` events and one
    // `completed` event (only the latter when the request does not stream),
    // and a failure ends the stream with a Karvex::Error. Cancelling the
    // stream, or destroying its receiver, stops the engine's work and ends
    // without an error.
    virtual Core::Channel<Event> perform(const Request& request, const Config& config) = 0;

    // Answers once, without streaming whatever the request says. Blocks the
    // calling worker; throws Karvex::Error, or Core::CancelledError once
    // `stop` is requested (an answer arriving after that is dropped).
    virtual Result performNonStreaming(const Request& request, const Config& config, std::stop_token stop = {}) = 0;

    // One engine for each of the thirteen providers, each reaching the
    // outside through `environment`.
    static Engines engines(const Environment& environment);

    // A client over `engines`, resolving models through `registry`.
    static std::shared_ptr<Client> make(Engines engines, std::shared_ptr<ModelsRegistry> registry);

    // The process's client. Until one is put in place it has no engine, so
    // every call fails with "Provider not registered".
    static std::shared_ptr<Client> shared();
    // Puts `client` in place of the shared one and answers the previous one.
    static std::shared_ptr<Client> replaceShared(std::shared_ptr<Client> client);

protected:
    Client() = default;
};

} // namespace Karvex
