#include "Engines/OpenAIEngine.h"

#include "Engines/JsonWriter.h"
#include "Engines/OpenAIStreamParser.h"

namespace Karvex {

OpenAIEngine::OpenAIEngine(Environment environment)
    : CycleEngine(std::move(environment))
{
}

QString OpenAIEngine::name() const
{
    return QStringLiteral("OpenAI");
}

std::unique_ptr<StreamParser> OpenAIEngine::parser() const
{
    return std::make_unique<OpenAIStreamParser>();
}

Result OpenAIEngine::decodeAnswer(const QByteArray& body) const
{
    return OpenAIStreamParser::decodeAnswer(body);
}

Error OpenAIEngine::failedStatus(const HTTPResponse& response, Core::Channel<QByteArray>& body, const QString& key) const
{
    QByteArray text = HTTPClient::collect(body);
    text.replace('\r', QByteArray()).replace('\n', QByteArray());
    return EngineCycle::statusFailure(
        name(), response.status, text, key, messagePlaces(), EngineCycle::Refusals::asOtherStatuses);
}

CycleEngine::Call OpenAIEngine::prepare(bool streamed, const QString& systemPrompt, const QString& userText,
    const Options& options, const Model& model, const Config&) const
{
    const QString key = EngineCycle::key(environment(), Provider::openAI, name());
    JsonWriter body;
    body.addString(u"model", model.id).addString(u"instructions", systemPrompt).addString(u"input", userText);
    if (options.maxOutputTokens)
        body.addInteger(u"max_output_tokens", *options.maxOutputTokens);
    if (streamed)
        body.addBool(u"stream", true);

    // This interface is asked for no particular answer type.
    const QList<HTTPRequest::Header> headers{
        {"Content-Type", "application/json"},
        {"Authorization", "Bearer " + key.toUtf8()},
    };
    const QUrl url = *environment().endpoints.url(Provider::openAI, QStringLiteral("/v1/responses"));
    return {EngineCycle::request(environment(), url, headers, body.toJson()), key};
}

} // namespace Karvex
