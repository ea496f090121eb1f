#include "Engines/AnthropicEngine.h"

#include "Engines/AnthropicStreamParser.h"
#include "Engines/JsonWriter.h"

namespace Karvex {

AnthropicEngine::AnthropicEngine(Environment environment)
    : CycleEngine(std::move(environment))
{
}

QString AnthropicEngine::name() const
{
    return QStringLiteral("Anthropic");
}

std::unique_ptr<StreamParser> AnthropicEngine::parser() const
{
    return std::make_unique<AnthropicStreamParser>();
}

Result AnthropicEngine::decodeAnswer(const QByteArray& body) const
{
    return AnthropicStreamParser::decodeAnswer(body);
}

CycleEngine::Call AnthropicEngine::prepare(bool streamed, const QString& systemPrompt, const QString& userText,
    const Options& options, const Model& model, const Config&) const
{
    const QString key = EngineCycle::key(environment(), Provider::anthropic, name());
    if (!options.maxOutputTokens)
        throw Error(Error::Case::encoding, QStringLiteral("Missing max_tokens for Anthropic request"));

    const JsonWriter content = JsonWriter().addString(u"type", u"text").addString(u"text", userText);
    const JsonWriter message = JsonWriter().addString(u"role", u"user").addArray(u"content", {content});
    JsonWriter body;
    body.addString(u"model", model.id)
        .addString(u"system", systemPrompt)
        .addArray(u"messages", {message})
        .addInteger(u"max_tokens", *options.maxOutputTokens);
    if (streamed)
        body.addBool(u"stream", true);

    const QUrl url = *environment().endpoints.url(Provider::anthropic, QStringLiteral("/v1/messages"));
    return {EngineCycle::request(environment(), url,
                headers(streamed, {{"x-api-key", key.toUtf8()}, {"anthropic-version", "2023-06-01"}}), body.toJson()),
        key};
}

} // namespace Karvex
