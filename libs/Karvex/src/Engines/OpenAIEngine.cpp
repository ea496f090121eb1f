#include "Engines/OpenAIEngine.h"

#include "Engines/EngineCycle.h"
#include "Engines/JsonWriter.h"
#include "Engines/OpenAIStreamParser.h"

namespace Karvex {

namespace {

const QString name = QStringLiteral("OpenAI");

} // namespace

OpenAIEngine::OpenAIEngine(Environment environment)
    : m_environment(std::move(environment))
{
}

OpenAIEngine::Call OpenAIEngine::prepare(bool streamed, const QString& systemPrompt, const QString& userText,
    const Options& options, const Model& model) const
{
    const QString key = EngineCycle::key(m_environment, Provider::openAI, name);
    JsonWriter body;
    body.addString(u"model", model.id).addString(u"instructions", systemPrompt).addString(u"input", userText);
    if (options.maxOutputTokens)
        body.addInteger(u"max_output_tokens", *options.maxOutputTokens);
    if (streamed)
        body.addBool(u"stream", true);

    const QList<HTTPRequest::Header> headers{
        {"Content-Type", "application/json"},
        {"Authorization", "Bearer " + key.toUtf8()},
    };
    return {EngineCycle::request(m_environment,
                *m_environment.endpoints.url(Provider::openAI, QStringLiteral("/v1/responses")), headers, body.toJson()),
        key};
}

Result OpenAIEngine::complete(const QString& systemPrompt, const QString& userText, const Options& options,
    const Model& model, const Config&, std::stop_token stop)
{
    const Call call = prepare(false, systemPrompt, userText, options, model);
    const QByteArray body = EngineCycle::exchange(
        m_environment, call.request, call.key, ProviderFailure::MessagePlaces::nestedOrTopLevel, stop);
    return EngineCycle::decoded(call.key, [&] { return OpenAIStreamParser::decodeAnswer(body); });
}

Core::Channel<Event> OpenAIEngine::stream(const QString& systemPrompt, const QString& userText,
    const Options& options, const Model& model, const Config&)
{
    return EngineCycle::stream(std::weak_ptr<const OpenAIEngine>(weak_from_this()),
        [systemPrompt, userText, options, model](const OpenAIEngine& engine) {
            Call call = engine.prepare(true, systemPrompt, userText, options, model);
            const QString key = call.key;
            // Every failed status, 401 and 403 included, carries the
            // provider's own message.
            return EngineCycle::StreamSetup{engine.m_environment.transport, std::move(call.request), name, key,
                [key](const HTTPResponse&, Core::Channel<QByteArray>& body) {
                    QByteArray text = HTTPClient::collect(body);
                    text.replace('\r', QByteArray()).replace('\n', QByteArray());
                    return Error(Error::Case::transport,
                        EngineCycle::failureMessage(text, key, ProviderFailure::MessagePlaces::nestedOrTopLevel)
                            .value_or(QString()));
                },
                std::make_unique<OpenAIStreamParser>()};
        });
}

} // namespace Karvex
