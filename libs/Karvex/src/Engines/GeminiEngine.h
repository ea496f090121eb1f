#pragma once

#include "Karvex/Engine.h"
#include "Karvex/Environment.h"

#include "Transport/HTTPClient.h"

#include <memory>

namespace Karvex {

// Answers through Gemini's generateContent and streamGenerateContent
// actions ("/v1/models/<model>:<action>" at the provider's host). The
// system prompt goes before the user text in the one part sent.
class GeminiEngine final : public Engine, public std::enable_shared_from_this<GeminiEngine> {
public:
    explicit GeminiEngine(Environment environment);

    Provider provider() const override { return Provider::google; }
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
