#pragma once

#include "Karvex/Config.h"
#include "Karvex/Request.h"
#include "Karvex/Result.h"

#include <memory>
#include <stop_token>

namespace Karvex {

// The one door through which features ask a language model. Calls block the
// calling thread until the answer is in, so they are made off the main thread.
class Client {
public:
    virtual ~Client() = default;

    // Sends `request` to the model of `config` with streaming off and answers
    // once. Throws Karvex::Error, or Core::CancelledError once `stop` is
    // requested. When the request asks for it, reasoning blocks are taken out
    // of the answer's text and the text is trimmed.
    virtual Result performNonStreaming(const Request& request, const Config& config, std::stop_token stop = {}) = 0;

    // The process's client. Until one is installed, every call fails with
    // "Provider not registered".
    static std::shared_ptr<Client> shared();
    // Puts `client` in place of the shared one and answers the previous one.
    static std::shared_ptr<Client> replaceShared(std::shared_ptr<Client> client);

protected:
    Client() = default;
};

} // namespace Karvex
