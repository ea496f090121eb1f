#include "Engines/AnthropicStreamParser.h"

namespace Karvex {

namespace {

const QString anthropicName = QStringLiteral("Anthropic");
const QString anthropicAnswer = QStringLiteral("The answer from Anthropic");

// The answer as it ends: "max_tokens" cut it short, a refusal keeps it back.
Result finished(QString text, std::optional<Usage> usage, std::optional<QString> stopReason)
{
    if (stopReason == QLatin1String("refusal"))
        throw ProviderFailure::withheld(anthropicName, *stopReason);
    Result result{std::move(text), std::move(usage), stopReason, false};
    result.truncated = stopReason == QLatin1String("max_tokens");
    return result;
}

struct ContentBlock {
    QString type;
    std::optional<QString> text;
};

ContentBlock contentBlock(const JsonRecord& r)
{
    return {r.string(QStringLiteral("type")), r.optionalString(QStringLiteral("text"))};
}

} // namespace

StreamOutcome AnthropicStreamParser::handle(const SSEStreamAdapter::Block& block)
{
    const QString event = block.event.value_or(QString());
    if (event.isEmpty() && block.data.isEmpty())
        return StreamOutcome::none();

    // An event whose data is not the documented record passes unnoticed.
    try {
        if (event == QLatin1String("content_block_delta")) {
            const std::optional<JsonRecord> data = eventPayload(block.data, anthropicAnswer);
            const std::optional<JsonRecord> delta = data ? data->optionalObject(QStringLiteral("delta")) : std::nullopt;
            const std::optional<QString> text = delta ? delta->optionalString(QStringLiteral("text")) : std::nullopt;
            if (!text || text->isEmpty())
                return StreamOutcome::none();
            m_accumulated.append(*text);
            return StreamOutcome::makeToken(*text);
        }
        if (event == QLatin1String("message_start")) {
            const std::optional<JsonRecord> data = eventPayload(block.data, anthropicAnswer);
            const std::optional<JsonRecord> message
                = data ? data->optionalObject(QStringLiteral("message")) : std::nullopt;
            const std::optional<JsonRecord> usage
                = message ? message->optionalObject(QStringLiteral("usage")) : std::nullopt;
            if (usage) {
                if (std::optional<int> input = tokenCount(usage->optionalInteger(QStringLiteral("input_tokens"))))
                    m_inputTokens = input;
            }
            return StreamOutcome::none();
        }
        if (event == QLatin1String("message_delta")) {
            const std::optional<JsonRecord> data = eventPayload(block.data, anthropicAnswer);
            if (!data)
                return StreamOutcome::none();
            const std::optional<JsonRecord> usage = data->optionalObject(QStringLiteral("usage"));
            const std::optional<JsonRecord> delta = data->optionalObject(QStringLiteral("delta"));
            const std::optional<QString> stopReason
                = delta ? delta->optionalString(QStringLiteral("stop_reason")) : std::nullopt;
            if (usage) {
                if (std::optional<int> output = tokenCount(usage->optionalInteger(QStringLiteral("output_tokens"))))
                    m_outputTokens = output;
            }
            if (stopReason)
                m_stopReason = stopReason;
            return StreamOutcome::none();
        }
    } catch (const DecodingError&) {
        return StreamOutcome::none();
    }
    if (event == QLatin1String("message_stop")) {
        try {
            return StreamOutcome::makeCompleted(
                finished(m_accumulated.join(QString()), Usage{m_inputTokens, m_outputTokens}, m_stopReason));
        } catch (const Error& error) {
            return StreamOutcome::makeError(error);
        }
    }
    if (event == QLatin1String("error")) {
        const QString message = ProviderFailure::messageIn(block.data.toUtf8()).value_or(block.data);
        return StreamOutcome::makeError(Error(Error::Case::transport, message));
    }
    return StreamOutcome::none();
}

StreamOutcome AnthropicStreamParser::finish()
{
    return StreamOutcome::makeError(ProviderFailure::endedEarly(anthropicName));
}

Result AnthropicStreamParser::decodeAnswer(const QByteArray& body)
{
    const JsonRecord answer = JsonRecord::document(body, anthropicAnswer);
    QString text;
    for (const ContentBlock& item : answer.array(QStringLiteral("content"), &contentBlock)) {
        if (item.type == QLatin1String("text") && item.text)
            text += *item.text;
    }
    std::optional<Usage> usage;
    if (const std::optional<JsonRecord> counts = answer.optionalObject(QStringLiteral("usage"))) {
        // Input read from or written to the prompt cache is input all the
        // same.
        qint64 input = 0;
        for (const char* key : {"input_tokens", "cache_creation_input_tokens", "cache_read_input_tokens"})
            input += counts->optionalInteger(QLatin1String(key)).value_or(0);
        usage = Usage{tokenCount(input), tokenCount(counts->optionalInteger(QStringLiteral("output_tokens")))};
    }
    return finished(std::move(text), std::move(usage), answer.optionalString(QStringLiteral("stop_reason")));
}

} // namespace Karvex
