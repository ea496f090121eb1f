#include "Engines/GeminiEngine.h"

#include "Engines/EngineCycle.h"
#include "Engines/GeminiStreamParser.h"
#include "Engines/JsonWriter.h"

namespace Karvex {

namespace {

const QString name = QStringLiteral("Gemini");

QUrl address(const Endpoints& endpoints, QString model, bool streamed)
{
    static const QString prefix = QStringLiteral("models/");
    if (model.startsWith(prefix))
        model.remove(0, prefix.size());
    QUrl url = *endpoints.host(Provider::google);
    url.setPath(QStringLiteral("/v1/models/%1:%2")
                    .arg(model, streamed ? QStringLiteral("streamGenerateContent") : QStringLiteral("generateContent")));
    if (streamed)
        url.setQuery(QStringLiteral("alt=sse"));
    if (!url.isValid())
        throw Error(Error::Case::encoding, QStringLiteral("Invalid Gemini endpoint URL"));
    return url;
}

} // namespace

GeminiEngine::GeminiEngine(Environment environment)
    : m_environment(std::move(environment))
{
}

GeminiEngine::Call GeminiEngine::prepare(bool streamed, const QString& systemPrompt, const QString& userText,
    const Options& options, const Model& model) const
{
    const QString key = EngineCycle::key(m_environment, Provider::google, name);
    const QUrl url = address(m_environment.endpoints, model.id, streamed);

    const QString text = systemPrompt.isEmpty() ? userText : systemPrompt + QStringLiteral("\n\n") + userText;
    const JsonWriter content
        = JsonWriter().addString(u"role", u"user").addArray(u"parts", {JsonWriter().addString(u"text", text)});
    JsonWriter body;
    body.addArray(u"contents", {content});
    if (options.maxOutputTokens)
        body.addObject(u"generationConfig", JsonWriter().addInteger(u"maxOutputTokens", *options.maxOutputTokens));

    const QList<HTTPRequest::Header> headers{
        {"Content-Type", "application/json"},
        {"Accept", streamed ? "text/event-stream" : "application/json"},
        {"x-goog-api-key", key.toUtf8()},
    };
    return {EngineCycle::request(m_environment, url, headers, body.toJson()), key};
}

Result GeminiEngine::complete(const QString& systemPrompt, const QString& userText, const Options& options,
    const Model& model, const Config&, std::stop_token stop)
{
    const Call call = prepare(false, systemPrompt, userText, options, model);
    const QByteArray body
        = EngineCycle::exchange(m_environment, call.request, call.key, ProviderFailure::MessagePlaces::nested, stop);
    return EngineCycle::decoded(call.key, [&] { return GeminiStreamParser::decodeAnswer(body); });
}

Core::Channel<Event> GeminiEngine::stream(const QString& systemPrompt, const QString& userText,
    const Options& options, const Model& model, const Config&)
{
    return EngineCycle::stream(std::weak_ptr<const GeminiEngine>(weak_from_this()),
        [systemPrompt, userText, options, model](const GeminiEngine& engine) {
            Call call = engine.prepare(true, systemPrompt, userText, options, model);
            const QString key = call.key;
            return EngineCycle::StreamSetup{engine.m_environment.transport, std::move(call.request), name, key,
                [key](const HTTPResponse& response, Core::Channel<QByteArray>& body) {
                    const QString message = EngineCycle::failureMessage(HTTPClient::collect(body), key,
                        ProviderFailure::MessagePlaces::nested)
                                                .value_or(QStringLiteral("Streaming request failed"));
                    const bool refused = response.status == 401 || response.status == 403;
                    return Error(refused ? Error::Case::auth : Error::Case::transport, message);
                },
                std::make_unique<GeminiStreamParser>()};
        });
}

} // namespace Karvex
