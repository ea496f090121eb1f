#pragma once

#include "Karvex/Engine.h"
#include "Karvex/Environment.h"

#include "Transport/HTTPClient.h"

#include <memory>

namespace Karvex {

// Answers through Anthropic's Messages interface ("/v1/messages" at the
// provider's host). The output limit is required there: a call without one
// fails before anything is sent.
class AnthropicEngine final : public Engine, public std::enable_shared_from_this<AnthropicEngine> {
public:
    explicit AnthropicEngine(Environment environment);

    Provider provider() const override { return Provider::anthropic; }
    Result complete(const QString& systemPrompt, const QString& userText, const Options& options, const Model& model,
        const Config& config, std::stop_token stop = {}) override;
    Core::Channel<Event> stream(const QString& systemPrompt, const QString& userText, const Options& options,
        const Model& model, const Config& config) override;

private:
    struct Call {
        HTTPRequest request;
        QString key;
    };
    Call prepare(bool streamed, const QString& systemPrompt, const QString& userText, const Options& options,
        const Model& model) const;

    Environment m_environment;
};

} // namespace Karvex
