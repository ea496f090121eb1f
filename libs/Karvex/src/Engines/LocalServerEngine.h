#pragma once

#include "Engines/CycleEngine.h"

namespace Karvex {

// Answers through a chat-completions server the user runs (LM Studio,
// Ollama, LocalAI, Docker Model Runner) at the configuration's base
// address. No key is read or sent, and 401 or 403 is no key problem of
// ours; the server is the user's, so plain http to any host is allowed.
class LocalServerEngine final : public CycleEngine {
public:
    struct Descriptor {
        Provider provider;
        // Below the base address.
        QString path;
        // In messages, such as "LM Studio".
        QString name;
    };

    // The descriptor of a local server; none for other providers.
    static const Descriptor* descriptor(Provider provider);

    LocalServerEngine(const Descriptor& descriptor, Environment environment);

    Provider provider() const override { return m_descriptor.provider; }

private:
    Call prepare(bool streamed, const QString& systemPrompt, const QString& userText, const Options& options,
        const Model& model, const Config& config) const override;
    QString name() const override { return m_descriptor.name; }
    std::unique_ptr<StreamParser> parser() const override;
    Result decodeAnswer(const QByteArray& body) const override;
    EngineCycle::Refusals refusals() const override { return EngineCycle::Refusals::asOtherStatuses; }
    QString reachHint() const override
    {
        return QStringLiteral("Make sure the server is running at the configured URL.");
    }

    Descriptor m_descriptor;
};

} // namespace Karvex
