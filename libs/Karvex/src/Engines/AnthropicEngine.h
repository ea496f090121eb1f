#pragma once

#include "Engines/CycleEngine.h"

namespace Karvex {

// Answers through Anthropic's Messages interface ("/v1/messages" at the
// provider's host). The output limit is required there: a call without one
// fails before anything is sent.
class AnthropicEngine final : public CycleEngine {
public:
    explicit AnthropicEngine(Environment environment);

    Provider provider() const override { return Provider::anthropic; }

private:
    Call prepare(bool streamed, const QString& systemPrompt, const QString& userText, const Options& options,
        const Model& model, const Config& config) const override;
    QString name() const override;
    std::unique_ptr<StreamParser> parser() const override;
    Result decodeAnswer(const QByteArray& body) const override;
    ProviderFailure::MessagePlaces messagePlaces() const override
    {
        return ProviderFailure::MessagePlaces::nestedOrTopLevel;
    }
};

} // namespace Karvex
