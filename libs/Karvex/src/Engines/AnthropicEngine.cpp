#include "Engines/AnthropicEngine.h"

#include "Engines/AnthropicStreamParser.h"
#include "Engines/EngineCycle.h"
#include "Engines/JsonWriter.h"

namespace Karvex {

namespace {

const QString name = QStringLiteral("Anthropic");

} // namespace

AnthropicEngine::AnthropicEngine(Environment environment)
    : m_environment(std::move(environment))
{
}

AnthropicEngine::Call AnthropicEngine::prepare(bool streamed, const QString& systemPrompt, const QString& userText,
    const Options& options, const Model& model) const
{
    const QString key = EngineCycle::key(m_environment, Provider::anthropic, name);
    if (!options.maxOutputTokens)
        throw Error(Error::Case::encoding, QStringLiteral("Missing max_tokens for Anthropic request"));

    const JsonWriter message = JsonWriter()
                                   .addString(u"role", u"user")
                                   .addArray(u"content", {JsonWriter().addString(u"type", u"text").addString(u"text", userText)});
    JsonWriter body;
    body.addString(u"model", model.id)
        .addString(u"system", systemPrompt)
        .addArray(u"messages", {message})
        .addInteger(u"max_tokens", *options.maxOutputTokens);
    if (streamed)
        body.addBool(u"stream", true);

    const QList<HTTPRequest::Header> headers{
        {"Content-Type", "application/json"},
        {"Accept", streamed ? "text/event-stream" : "application/json"},
        {"x-api-key", key.toUtf8()},
        {"anthropic-version", "2023-06-01"},
    };
    return {EngineCycle::request(m_environment, *m_environment.endpoints.url(Provider::anthropic, QStringLiteral("/v1/messages")),
                headers, body.toJson()),
        key};
}

Result AnthropicEngine::complete(const QString& systemPrompt, const QString& userText, const Options& options,
    const Model& model, const Config&, std::stop_token stop)
{
    const Call call = prepare(false, systemPrompt, userText, options, model);
    const QByteArray body = EngineCycle::exchange(
        m_environment, call.request, call.key, ProviderFailure::MessagePlaces::nestedOrTopLevel, stop);
    return EngineCycle::decoded(call.key, [&] { return AnthropicStreamParser::decodeAnswer(body); });
}

Core::Channel<Event> AnthropicEngine::stream(const QString& systemPrompt, const QString& userText,
    const Options& options, const Model& model, const Config&)
{
    return EngineCycle::stream(std::weak_ptr<const AnthropicEngine>(weak_from_this()),
        [systemPrompt, userText, options, model](const AnthropicEngine& engine) {
            Call call = engine.prepare(true, systemPrompt, userText, options, model);
            return EngineCycle::StreamSetup{engine.m_environment.transport, std::move(call.request), name,
                std::move(call.key),
                [](const HTTPResponse& response, Core::Channel<QByteArray>&) {
                    if (response.status == 401 || response.status == 403)
                        return Error(Error::Case::auth, QStringLiteral("Unauthorized/Forbidden"));
                    return Error(Error::Case::transport, QStringLiteral("Streaming request failed"));
                },
                std::make_unique<AnthropicStreamParser>()};
        });
}

} // namespace Karvex
