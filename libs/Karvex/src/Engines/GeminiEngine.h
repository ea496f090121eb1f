#pragma once

#include "Engines/CycleEngine.h"

namespace Karvex {

// Answers through Gemini's generateContent and streamGenerateContent
// actions ("/v1beta/models/<model>:<action>" at the provider's host: the
// version its model list comes from, so a model picked from that list is
// one this version serves). The system prompt goes before the user text in
// the one part sent.
class GeminiEngine final : public CycleEngine {
public:
    explicit GeminiEngine(Environment environment);

    Provider provider() const override { return Provider::google; }

private:
    Call prepare(bool streamed, const QString& systemPrompt, const QString& userText, const Options& options,
        const Model& model, const Config& config) const override;
    QString name() const override;
    std::unique_ptr<StreamParser> parser() const override;
    Result decodeAnswer(const QByteArray& body) const override;
    Error failedStatus(
        const HTTPResponse& response, Core::Channel<QByteArray>& body, const QString& key) const override;
};

} // namespace Karvex
