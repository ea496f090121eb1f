#pragma once

#include "Engines/CycleEngine.h"
#include "Engines/LocalChatSupport.h"

#include <optional>

namespace Karvex {

// Answers through a cloud provider's chat-completions interface, with a
// bearer key, as Groq, Mistral, OpenRouter, Hugging Face and xAI serve it.
// What differs between them is the descriptor's.
class ChatCompletionsEngine final : public CycleEngine {
public:
    struct Descriptor {
        Provider provider;
        // Below the provider's host.
        QString path;
        // In messages, such as "Groq".
        QString name;
        // The body's key of the output limit.
        QString limitKey;
        // Sent when the call names no limit.
        std::optional<int> defaultLimit;
        std::optional<double> temperature;
        // Where the temperature goes: before "stream", or last.
        bool temperatureLast = false;
        ChatStreamReducer::UsageSources usage = ChatStreamReducer::UsageSources::usage;
        // The message of a body that cannot be written.
        QString encodingMessage = QStringLiteral("Could not encode request body");
    };

    // The descriptor of a cloud chat-completions provider; none for others.
    static const Descriptor* descriptor(Provider provider);

    ChatCompletionsEngine(const Descriptor& descriptor, Environment environment);

    Provider provider() const override { return m_descriptor.provider; }

private:
    Call prepare(bool streamed, const QString& systemPrompt, const QString& userText, const Options& options,
        const Model& model, const Config& config) const override;
    QString name() const override { return m_descriptor.name; }
    std::unique_ptr<StreamParser> parser() const override;
    Result decodeAnswer(const QByteArray& body) const override;

    Descriptor m_descriptor;
};

} // namespace Karvex
