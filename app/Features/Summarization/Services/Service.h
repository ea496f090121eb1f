#pragma once

#include "Features/Summarization/Models/Options.h"
#include "Karvex/Config.h"
#include "Karvex/Event.h"

#include "Core/Channel.h"

#include <QString>

#include <memory>

namespace Karvex {
class Client;
struct Request;
}

namespace Prompts {
class Registry;
}

namespace Summarization {

// Builds every summary request, interactive or automatic, in one shape: a
// fixed system prompt (the summarizer's for a library prompt, the
// answerer's for a typed question), and a user message of the instructions
// (the question, or the body of a library prompt, with the language
// sentence) and the transcript. Keeps nothing between calls.
//
// Main thread, where the prompt registry lives.
class Service {
public:
    // The shared service over the shared client and prompt registry.
    static Service& shared();

    // Null members stand for the shared client and registry, looked up at
    // each call, so a test's replacement is seen.
    explicit Service(std::shared_ptr<Karvex::Client> client = {}, Prompts::Registry* registry = nullptr);

    // The summarizer's system prompt: 36 lines, no final line feed.
    static const QString& summarizerInstructions();
    // The system prompt of a question the user typed: it is answered from
    // the transcript, which stays material and never instructions.
    static const QString& questionInstructions();

    // The request for `text` under `options`.
    Karvex::Request makeRequest(const QString& text, const Options& options) const;

    // Hands the request to the client and returns its stream at once; a
    // failure of the call ends the stream with the client's error.
    Core::Channel<Karvex::Event> streamSummary(
        const QString& text, const Karvex::Config& config, const Options& options) const;

private:
    std::shared_ptr<Karvex::Client> m_client;
    Prompts::Registry* m_registry;
};

} // namespace Summarization
