#pragma once

#include "Karvex/Engine.h"
#include "Karvex/Environment.h"

#include "Transport/HTTPClient.h"

#include <memory>

namespace Karvex {

// Answers through the Responses interface ("/v1/responses" at the provider's
// host).
class OpenAIEngine final : public Engine, public std::enable_shared_from_this<OpenAIEngine> {
public:
    explicit OpenAIEngine(Environment environment);

    Provider provider() const override { return Provider::openAI; }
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
