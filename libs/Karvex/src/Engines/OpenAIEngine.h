#pragma once

#include "Engines/CycleEngine.h"

namespace Karvex {

// Answers through the Responses interface ("/v1/responses" at the provider's
// host). A failed streamed call carries the provider's own message, 401 and
// 403 included.
class OpenAIEngine final : public CycleEngine {
public:
    explicit OpenAIEngine(Environment environment);

    Provider provider() const override { return Provider::openAI; }

private:
    Call prepare(bool streamed, const QString& systemPrompt, const QString& userText, const Options& options,
        const Model& model, const Config& config) const override;
    QString name() const override;
    std::unique_ptr<StreamParser> parser() const override;
    Result decodeAnswer(const QByteArray& body) const override;
    Error failedStatus(
        const HTTPResponse& response, Core::Channel<QByteArray>& body, const QString& key) const override;
    ProviderFailure::MessagePlaces messagePlaces() const override
    {
        return ProviderFailure::MessagePlaces::nestedOrTopLevel;
    }
};

} // namespace Karvex
