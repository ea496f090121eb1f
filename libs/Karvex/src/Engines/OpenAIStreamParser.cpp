#include "Engines/OpenAIStreamParser.h"

namespace Karvex {

namespace {

const QString openAIName = QStringLiteral("OpenAI");
const QString openAIAnswer = QStringLiteral("The answer from OpenAI");

// The interface's own names, and the older chat names some servers still
// send.
Usage responsesUsageOf(const JsonRecord& usage)
{
    const auto either = [&](const char* current, const char* older) {
        std::optional<qint64> value = usage.optionalInteger(QLatin1String(current));
        return tokenCount(value ? value : usage.optionalInteger(QLatin1String(older)));
    };
    return Usage{either("input_tokens", "prompt_tokens"), either("output_tokens", "completion_tokens")};
}

// The usage of a final event: inside its "response", or at the top level.
std::optional<Usage> eventUsage(const JsonRecord& data, const std::optional<JsonRecord>& response)
{
    if (response) {
        if (std::optional<JsonRecord> usage = response->optionalObject(QStringLiteral("usage")))
            return responsesUsageOf(*usage);
    }
    if (std::optional<JsonRecord> usage = data.optionalObject(QStringLiteral("usage")))
        return responsesUsageOf(*usage);
    return std::nullopt;
}

// An incomplete answer: cut at the output limit, or kept back by the
// content filter.
Result incomplete(QString text, std::optional<Usage> usage, const std::optional<JsonRecord>& response)
{
    const std::optional<JsonRecord> details
        = response ? response->optionalObject(QStringLiteral("incomplete_details")) : std::nullopt;
    const std::optional<QString> reason = details ? details->optionalString(QStringLiteral("reason")) : std::nullopt;
    if (reason == QLatin1String("content_filter"))
        throw ProviderFailure::withheld(openAIName, *reason);
    return Result{std::move(text), std::move(usage), reason, true};
}

struct OutputPart {
    QString type;
    std::optional<QString> text;
};

OutputPart outputPart(const JsonRecord& r)
{
    return {r.string(QStringLiteral("type")), r.optionalString(QStringLiteral("text"))};
}

struct Output {
    QString type;
    std::optional<QString> text;
    std::optional<QList<OutputPart>> content;
};

Output output(const JsonRecord& r)
{
    return {r.string(QStringLiteral("type")), r.optionalString(QStringLiteral("text")),
        r.optionalArray(QStringLiteral("content"), &outputPart)};
}

bool isOutputText(const QString& type)
{
    return type == QLatin1String("output_text");
}

} // namespace

StreamOutcome OpenAIStreamParser::handle(const SSEStreamAdapter::Block& block)
{
    if (!block.event && block.data.isEmpty())
        return StreamOutcome::none();
    const std::optional<JsonRecord> data = eventPayload(block.data, openAIAnswer);
    QString event = block.event.value_or(QString());
    if (!block.event && data) {
        try {
            event = data->optionalString(QStringLiteral("type")).value_or(QString());
        } catch (const DecodingError&) {
            return StreamOutcome::none();
        }
    }

    if (event == QLatin1String("error") || event == QLatin1String("response.error")) {
        const QString message = ProviderFailure::messageIn(block.data.toUtf8()).value_or(block.data);
        return StreamOutcome::makeError(Error(Error::Case::transport, message));
    }
    // Undecodable events pass unnoticed.
    if (!data)
        return StreamOutcome::none();
    try {
        if (event == QLatin1String("response.output_text.delta")) {
            // An empty delta is still a piece of the answer.
            const std::optional<QString> delta = data->optionalString(QStringLiteral("delta"));
            if (!delta)
                return StreamOutcome::none();
            m_accumulated.append(*delta);
            return StreamOutcome::makeToken(*delta);
        }
        const std::optional<JsonRecord> response = data->optionalObject(QStringLiteral("response"));
        if (event == QLatin1String("response.completed"))
            return StreamOutcome::makeCompleted(Result{m_accumulated.join(QString()), eventUsage(*data, response)});
        if (event == QLatin1String("response.incomplete"))
            return StreamOutcome::makeCompleted(incomplete(m_accumulated.join(QString()), eventUsage(*data, response), response));
        if (event == QLatin1String("response.failed")) {
            std::optional<QString> message;
            if (const std::optional<JsonRecord> error
                = response ? response->optionalObject(QStringLiteral("error")) : std::nullopt)
                message = error->optionalString(QStringLiteral("message"));
            if (!message || message->isEmpty())
                message = ProviderFailure::messageIn(block.data.toUtf8()).value_or(block.data);
            return StreamOutcome::makeError(Error(Error::Case::transport, *message));
        }
    } catch (const DecodingError&) {
        return StreamOutcome::none();
    } catch (const Error& error) {
        return StreamOutcome::makeError(error);
    }
    return StreamOutcome::none();
}

StreamOutcome OpenAIStreamParser::finish()
{
    return StreamOutcome::makeError(ProviderFailure::endedEarly(openAIName));
}

Result OpenAIStreamParser::decodeAnswer(const QByteArray& body)
{
    const JsonRecord answer = JsonRecord::document(body, openAIAnswer);
    QString text;
    for (const Output& item : answer.optionalArray(QStringLiteral("output"), &output).value_or(QList<Output>())) {
        if (isOutputText(item.type) && item.text)
            text += *item.text;
        if (item.type != QLatin1String("message") || !item.content)
            continue;
        for (const OutputPart& part : *item.content) {
            if (isOutputText(part.type) && part.text)
                text += *part.text;
        }
    }
    std::optional<Usage> usage;
    if (const std::optional<JsonRecord> counts = answer.optionalObject(QStringLiteral("usage")))
        usage = responsesUsageOf(*counts);
    if (answer.optionalString(QStringLiteral("status")) == QLatin1String("incomplete"))
        return incomplete(std::move(text), std::move(usage), answer);
    return Result{std::move(text), std::move(usage)};
}

} // namespace Karvex
