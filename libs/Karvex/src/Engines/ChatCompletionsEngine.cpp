#include "Engines/ChatCompletionsEngine.h"

#include "Engines/EngineCycle.h"

namespace Karvex {

namespace {

using Sources = ChatStreamReducer::UsageSources;

const QList<ChatCompletionsEngine::Descriptor>& chatServiceTable()
{
    static const QList<ChatCompletionsEngine::Descriptor> table{
        {Provider::groq, QStringLiteral("/openai/v1/chat/completions"), QStringLiteral("Groq"),
            QStringLiteral("max_completion_tokens"), {}, {}, false, Sources::usageThenGroq},
        {Provider::mistral, QStringLiteral("/v1/chat/completions"), QStringLiteral("Mistral"),
            QStringLiteral("max_tokens")},
        {Provider::openRouter, QStringLiteral("/api/v1/chat/completions"), QStringLiteral("OpenRouter"),
            QStringLiteral("max_tokens")},
        {Provider::huggingFace, QStringLiteral("/v1/chat/completions"), QStringLiteral("Hugging Face"),
            QStringLiteral("max_tokens"), 4096, 0.0, false, Sources::usage, QStringLiteral("Failed to encode request")},
        {Provider::xAI, QStringLiteral("/v1/chat/completions"), QStringLiteral("xAI"), QStringLiteral("max_tokens"), {},
            0.0, true},
    };
    return table;
}

} // namespace

const ChatCompletionsEngine::Descriptor* ChatCompletionsEngine::descriptor(Provider provider)
{
    return descriptorIn(chatServiceTable(), provider);
}

ChatCompletionsEngine::ChatCompletionsEngine(const Descriptor& descriptor, Environment environment)
    : CycleEngine(std::move(environment))
    , m_descriptor(descriptor)
{
}

std::unique_ptr<StreamParser> ChatCompletionsEngine::parser() const
{
    return std::make_unique<ChatStreamReducer>(m_descriptor.name, m_descriptor.usage);
}

Result ChatCompletionsEngine::decodeAnswer(const QByteArray& body) const
{
    return LocalChatSupport::decodeResponse(body, m_descriptor.name);
}

CycleEngine::Call ChatCompletionsEngine::prepare(bool streamed, const QString& systemPrompt, const QString& userText,
    const Options& options, const Model& model, const Config&) const
{
    const Descriptor& d = m_descriptor;
    const QString key = EngineCycle::key(environment(), d.provider, d.name);
    QByteArray body;
    try {
        JsonWriter writer;
        writer.addString(u"model", model.id).addArray(u"messages", LocalChatSupport::messages(systemPrompt, userText));
        if (const std::optional<int> limit = options.maxOutputTokens ? options.maxOutputTokens : d.defaultLimit)
            writer.addInteger(d.limitKey, *limit);
        if (d.temperature && !d.temperatureLast)
            writer.addNumber(u"temperature", *d.temperature);
        if (streamed)
            writer.addBool(u"stream", true);
        if (d.temperature && d.temperatureLast)
            writer.addNumber(u"temperature", *d.temperature);
        body = writer.toJson();
    } catch (const Error&) {
        throw Error(Error::Case::encoding, d.encodingMessage);
    }
    const QUrl url = *environment().endpoints.url(d.provider, d.path);
    return {EngineCycle::request(
                environment(), url, headers(streamed, {{"Authorization", "Bearer " + key.toUtf8()}}), body),
        key};
}

} // namespace Karvex
