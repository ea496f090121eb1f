/*
 * Supplies what a Gemini call needs beyond the shared engine cycle: the address, the key header,
 * the JSON body, the parser and the reading of a failed status. `prepare` serves both kinds of
 * call, and its `streamed` flag picks the action and the headers. It reads the stored key first,
 * so a call without a usable key throws before a request is built.
 */
#include "Engines/GeminiEngine.h"

#include "Engines/GeminiStreamParser.h"
#include "Engines/JsonWriter.h"

namespace Karvex {

namespace {

// A model id may come with or without its prefix: "models/abc" and "abc" both end in
// "/v1beta/models/abc:generateContent". Both places are filled by one `arg` call, so a "%2" inside
// a model id stays as it is.
QUrl address(const Endpoints& endpoints, QString model, bool streamed)
{
    static const QString prefix = QStringLiteral("models/");
    if (model.startsWith(prefix))
        model.remove(0, prefix.size());
    QUrl url = *endpoints.host(Provider::google);
    url.setPath(QStringLiteral("/v1beta/models/%1:%2")
                    .arg(model, streamed ? QStringLiteral("streamGenerateContent") : QStringLiteral("generateContent")));
    // Without this query Gemini streams one long JSON array instead of server-sent events.
    if (streamed)
        url.setQuery(QStringLiteral("alt=sse"));
    if (!url.isValid())
        throw Error(Error::Case::encoding, QStringLiteral("Invalid Gemini endpoint URL"));
    return url;
}

} // namespace

GeminiEngine::GeminiEngine(Environment environment)
    : CycleEngine(std::move(environment))
{
}

QString GeminiEngine::name() const
{
    return QStringLiteral("Gemini");
}

std::unique_ptr<StreamParser> GeminiEngine::parser() const
{
    return std::make_unique<GeminiStreamParser>();
}

Result GeminiEngine::decodeAnswer(const QByteArray& body) const
{
    return GeminiStreamParser::decodeAnswer(body);
}

Error GeminiEngine::failedStatus(const HTTPResponse& response, Core::Channel<QByteArray>& body, const QString& key) const
{
    // `asOtherStatuses` keeps Gemini's own words for 401 and 403 too, and the case is then chosen
    // here: 403 gives `auth`, 500 gives `transport`.
    const Error failure = EngineCycle::statusFailure(
        name(), response, body, key, messagePlaces(), EngineCycle::Refusals::asOtherStatuses);
    // Gemini says why it refused a key; that stays the message.
    const bool refused = response.status == 401 || response.status == 403;
    return Error(refused ? Error::Case::auth : Error::Case::transport, failure.message());
}

CycleEngine::Call GeminiEngine::prepare(bool streamed, const QString& systemPrompt, const QString& userText,
    const Options& options, const Model& model, const Config&) const
{
    const QString key = EngineCycle::key(environment(), Provider::google, name());
    const QUrl url = address(environment().endpoints, model.id, streamed);

    // An empty system prompt adds no blank lines before the user text.
    const QString text = systemPrompt.isEmpty() ? userText : systemPrompt + QStringLiteral("\n\n") + userText;
    const JsonWriter content
        = JsonWriter().addString(u"role", u"user").addArray(u"parts", {JsonWriter().addString(u"text", text)});
    JsonWriter body;
    body.addArray(u"contents", {content});
    if (options.maxOutputTokens)
        body.addObject(u"generationConfig", JsonWriter().addInteger(u"maxOutputTokens", *options.maxOutputTokens));

    // The key travels in a header and not in the URL, so a message that names the address does not
    // show it.
    return {EngineCycle::request(
                environment(), url, headers(streamed, {{"x-goog-api-key", key.toUtf8()}}), body.toJson()),
        key};
}

} // namespace Karvex
