#include "Engines/LocalChatSupport.h"

#include "JsonRecord.h"

namespace Karvex {

namespace {

struct Choice {
    std::optional<QString> content;
    std::optional<QString> finishReason;
};

Choice answerChoice(const JsonRecord& r)
{
    const JsonRecord message = r.object(QStringLiteral("message"));
    return {message.optionalString(QStringLiteral("content")), r.optionalString(QStringLiteral("finish_reason"))};
}

Choice streamedChoice(const JsonRecord& r)
{
    const std::optional<JsonRecord> delta = r.optionalObject(QStringLiteral("delta"));
    return {delta ? delta->optionalString(QStringLiteral("content")) : std::nullopt,
        r.optionalString(QStringLiteral("finish_reason"))};
}

Usage usageOf(const JsonRecord& usage)
{
    return Usage{tokenCount(usage.optionalInteger(QStringLiteral("prompt_tokens"))),
        tokenCount(usage.optionalInteger(QStringLiteral("completion_tokens")))};
}

// How an answer that ended with `finishReason` is handed on: "length" cut
// it at the limit, a filter or an error kept it back.
Result ended(QString text, std::optional<Usage> usage, const std::optional<QString>& finishReason, const QString& name)
{
    if (finishReason == QLatin1String("content_filter"))
        throw ProviderFailure::withheld(name, *finishReason);
    if (finishReason == QLatin1String("error"))
        throw ProviderFailure::failed(name, *finishReason);
    return Result{std::move(text), std::move(usage), finishReason, finishReason == QLatin1String("length")};
}

QString subjectOf(const QString& name)
{
    return QStringLiteral("The answer from %1").arg(name);
}

} // namespace

QList<JsonWriter> LocalChatSupport::messages(const QString& systemPrompt, const QString& userText)
{
    QList<JsonWriter> list;
    if (!systemPrompt.isEmpty())
        list.append(JsonWriter().addString(u"role", u"system").addString(u"content", systemPrompt));
    list.append(JsonWriter().addString(u"role", u"user").addString(u"content", userText));
    return list;
}

Result LocalChatSupport::decodeResponse(const QByteArray& body, const QString& name)
{
    const JsonRecord answer = JsonRecord::document(body, subjectOf(name));
    const QList<Choice> choices = answer.array(QStringLiteral("choices"), &answerChoice);
    if (choices.isEmpty())
        throw Error(Error::Case::transport, QStringLiteral("No choices in %1 response").arg(name));
    std::optional<Usage> usage;
    if (const std::optional<JsonRecord> counts = answer.optionalObject(QStringLiteral("usage")))
        usage = usageOf(*counts);
    return ended(choices.first().content.value_or(QString()), std::move(usage), choices.first().finishReason, name);
}

ChatStreamReducer::ChatStreamReducer(QString name, UsageSources sources)
    : m_name(std::move(name))
    , m_sources(sources)
{
}

StreamOutcome ChatStreamReducer::completed() const
{
    try {
        return StreamOutcome::makeCompleted(
            ended(m_tokens.join(QString()), Usage{m_inputTokens, m_outputTokens}, m_finishReason, m_name));
    } catch (const Error& error) {
        return StreamOutcome::makeError(error);
    }
}

StreamOutcome ChatStreamReducer::handle(const SSEStreamAdapter::Block& block)
{
    if (block.data.isEmpty())
        return StreamOutcome::none();
    if (block.data.trimmed() == QLatin1String("[DONE]"))
        return completed();

    // Malformed chunks pass unnoticed.
    const std::optional<JsonRecord> chunk = eventPayload(block.data, subjectOf(m_name));
    if (!chunk)
        return StreamOutcome::none();
    try {
        const QJsonValue error = chunk->object().value(u"error");
        if (!error.isUndefined() && !error.isNull()) {
            const QString message = error.isString() ? error.toString()
                                                     : ProviderFailure::messageIn(block.data.toUtf8(),
                                                         ProviderFailure::MessagePlaces::nested)
                                                           .value_or(block.data);
            return StreamOutcome::makeError(Error(Error::Case::transport, message));
        }

        std::optional<JsonRecord> usage = chunk->optionalObject(QStringLiteral("usage"));
        if (!usage && m_sources == UsageSources::usageThenGroq) {
            if (const std::optional<JsonRecord> groq = chunk->optionalObject(QStringLiteral("x_groq")))
                usage = groq->optionalObject(QStringLiteral("usage"));
        }
        const std::optional<QList<Choice>> choices = chunk->optionalArray(QStringLiteral("choices"), &streamedChoice);
        if (usage) {
            const Usage counts = usageOf(*usage);
            m_inputTokens = counts.inputTokens;
            m_outputTokens = counts.outputTokens;
        }
        // The first choice with text or an end decides.
        for (const Choice& choice : choices.value_or(QList<Choice>())) {
            const bool hasText = choice.content && !choice.content->isEmpty();
            const bool ends = choice.finishReason && !choice.finishReason->isEmpty();
            if (!hasText && !ends)
                continue;
            if (ends)
                m_finishReason = choice.finishReason;
            if (!hasText)
                return StreamOutcome::none();
            m_tokens.append(*choice.content);
            return StreamOutcome::makeToken(*choice.content);
        }
    } catch (const DecodingError&) {
    }
    return StreamOutcome::none();
}

StreamOutcome ChatStreamReducer::finish()
{
    if (m_finishReason)
        return completed();
    return StreamOutcome::makeError(ProviderFailure::endedEarly(m_name));
}

} // namespace Karvex
