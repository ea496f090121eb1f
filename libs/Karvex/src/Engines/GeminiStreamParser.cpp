/*
 * Turns Gemini's JSON into text, token counts and a final result, for the event blocks of a stream
 * and for a whole one-shot body. In a stream `handle` decodes a block into chunks and `merge`
 * folds them into the text, counts and finish reason kept in the parser, so a parser serves one
 * stream and needs its blocks in order. `finish` builds the result from that same state.
 * `decodeAnswer` keeps no state, but shares the readers and `ended`, so both paths judge a
 * withheld or cut-off answer alike.
 */
#include "Engines/GeminiStreamParser.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace Karvex {

namespace {

const QString geminiName = QStringLiteral("Gemini");
const QString geminiAnswer = QStringLiteral("The answer from Gemini");

// A streamed part may lack text; `textOf` then counts it as empty.
struct Part {
    std::optional<QString> text;
};

// `parts` is unset when the candidate has no content, and in a stream also when the content has no
// parts.
struct Candidate {
    std::optional<QList<Part>> parts;
    std::optional<QString> finishReason;
};

struct UsageMetadata {
    std::optional<qint64> promptTokenCount;
    std::optional<qint64> candidatesTokenCount;
    std::optional<qint64> totalTokenCount;
};

Part streamedPart(const JsonRecord& r)
{
    return {r.optionalString(QStringLiteral("text"))};
}

// In a one-shot answer a part must carry its text.
Part answerPart(const JsonRecord& r)
{
    return {r.string(QStringLiteral("text"))};
}

// `partsRequired` sets how strict the reading is: a one-shot answer whose content lacks `parts`
// fails to decode, while a streamed chunk may leave it out. Content missing altogether is accepted
// in both.
template <Part (*readPart)(const JsonRecord&), bool partsRequired> Candidate candidate(const JsonRecord& r)
{
    Candidate candidate;
    if (const std::optional<JsonRecord> content = r.optionalObject(QStringLiteral("content"))) {
        candidate.parts = partsRequired ? content->array(QStringLiteral("parts"), readPart)
                                        : content->optionalArray(QStringLiteral("parts"), readPart);
    }
    candidate.finishReason = r.optionalString(QStringLiteral("finishReason"));
    return candidate;
}

UsageMetadata usageMetadata(const JsonRecord& r)
{
    return {r.optionalInteger(QStringLiteral("promptTokenCount")),
        r.optionalInteger(QStringLiteral("candidatesTokenCount")), r.optionalInteger(QStringLiteral("totalTokenCount"))};
}

std::optional<QString> blockReason(const JsonRecord& r)
{
    const std::optional<JsonRecord> feedback = r.optionalObject(QStringLiteral("promptFeedback"));
    return feedback ? feedback->optionalString(QStringLiteral("blockReason")) : std::nullopt;
}

QString textOf(const Candidate& candidate)
{
    QString text;
    for (const Part& part : candidate.parts.value_or(QList<Part>()))
        text += part.text.value_or(QString());
    return text;
}

// The match is exact, and a reason outside this list, such as "STOP", counts as an ordinary
// ending.
bool withholds(const QString& finishReason)
{
    static const QStringList reasons{QStringLiteral("SAFETY"), QStringLiteral("RECITATION"),
        QStringLiteral("PROHIBITED_CONTENT"), QStringLiteral("BLOCKLIST"), QStringLiteral("SPII")};
    return reasons.contains(finishReason);
}

// The output count is what the total adds to the prompt when both are
// known, which also counts the model's thinking.
void takeUsage(const UsageMetadata& usage, std::optional<int>& input, std::optional<int>& output)
{
    // New counts replace earlier ones and are not added to them, while a count missing here leaves
    // the earlier value. With prompt 10, candidates 20 and total 45 the output is 35; without the
    // total it is 20.
    if (usage.promptTokenCount) {
        input = tokenCount(usage.promptTokenCount);
        if (usage.totalTokenCount)
            output = tokenCount(*usage.totalTokenCount - *usage.promptTokenCount);
        else if (usage.candidatesTokenCount)
            output = tokenCount(usage.candidatesTokenCount);
    } else if (usage.candidatesTokenCount) {
        // Without the prompt count the total cannot be split, so it is ignored and the input count
        // stays as it was.
        output = tokenCount(usage.candidatesTokenCount);
    }
}

// How an answer that ended with `finishReason` is handed on.
Result ended(QString text, Usage usage, const std::optional<QString>& finishReason)
{
    // Checked before the result is built, so text already collected is not returned as an answer
    // when the reason withholds it.
    if (finishReason && withholds(*finishReason))
        throw ProviderFailure::withheld(geminiName, *finishReason);
    // A missing finish reason compares unequal to "MAX_TOKENS", so the last field is then false.
    return Result{std::move(text), usage, finishReason, finishReason == QLatin1String("MAX_TOKENS")};
}

} // namespace

struct GeminiStreamParser::Chunk {
    QList<Candidate> candidates;
    std::optional<UsageMetadata> usage;
    std::optional<QString> blockReason;
};

namespace {

GeminiStreamParser::Chunk chunkOf(const JsonRecord& r);

} // namespace

StreamOutcome GeminiStreamParser::handle(const SSEStreamAdapter::Block& block)
{
    // A block with an event name but no data goes on, as it may be the "end" event.
    if (!block.event && block.data.isEmpty())
        return StreamOutcome::none();
    // Tested before any decoding, since "[DONE]" is not JSON and would be reported as an
    // unrecognized segment.
    if (block.data == QLatin1String("[DONE]") || block.event == QLatin1String("end")) {
        try {
            return StreamOutcome::makeCompleted(finalResult());
        } catch (const Error& error) {
            return StreamOutcome::makeError(error);
        }
    }
    const QByteArray payload = block.data.toUtf8();
    // This has to come before the chunks are read: every field of a chunk is optional, so an error
    // object would pass as an empty chunk and its message would be lost.
    if (const std::optional<QString> message
        = ProviderFailure::messageIn(payload, ProviderFailure::MessagePlaces::nested))
        return StreamOutcome::makeError(Error(Error::Case::transport, *message));

    // One chunk, an array of chunks, or chunks and arrays on lines of
    // their own.
    const auto decode = [](const QByteArray& json, QList<Chunk>& chunks) {
        const QJsonDocument document = QJsonDocument::fromJson(json);
        try {
            if (document.isObject()) {
                chunks.append(chunkOf(JsonRecord(document.object(), QStringLiteral("the chunk"), geminiAnswer)));
                return true;
            }
            if (document.isArray()) {
                const QJsonArray items = document.array();
                // Gathered aside, so an array with one bad item adds none of its chunks to the
                // caller's list.
                QList<Chunk> decoded;
                for (const QJsonValue& item : items) {
                    if (!item.isObject())
                        return false;
                    decoded.append(chunkOf(JsonRecord(item.toObject(), QStringLiteral("the chunk"), geminiAnswer)));
                }
                chunks.append(decoded);
                return true;
            }
        } catch (const DecodingError&) {
        }
        return false;
    };

    QList<Chunk> chunks;
    // The whole payload is tried first, because a single chunk may itself be spread over several
    // lines, and cutting it there would break it.
    if (decode(payload, chunks))
        return merge(chunks);
    bool anySegment = false;
    qsizetype start = 0;
    const QString& data = block.data;
    // The loop runs one step past the last character so that a final line without a break is cut
    // too: "[]\n[]" has size 5 and gives segments at `i` 2 and 5. The size test comes first to
    // keep `data[i]` in range.
    for (qsizetype i = 0; i <= data.size(); ++i) {
        if (i < data.size() && !SSEStreamAdapter::isLineBreak(data[i]))
            continue;
        const QStringView segment = QStringView(data).sliced(start, i - start);
        start = i + 1;
        if (segment.trimmed().isEmpty())
            continue;
        anySegment = true;
        // One bad line fails the block, and the chunks decoded before it are not merged.
        if (!decode(segment.toUtf8(), chunks)) {
            return StreamOutcome::makeError(Error(Error::Case::transport,
                QStringLiteral("Failed to decode Gemini streaming response: Unrecognized Gemini payload segment")));
        }
    }
    if (!anySegment || chunks.isEmpty())
        return StreamOutcome::none();
    return merge(chunks);
}

// Returns only the part of `text` not seen yet, and must run before that part joins
// `m_accumulatedText`. The second non-empty text settles the form for the rest of the stream:
// after "Hel", "Hello" means cumulative and yields "lo", while "lo" means incremental and is
// returned whole.
QString GeminiStreamParser::newPiece(const QString& text)
{
    ++m_textChunks;
    if (m_textChunks == 2) {
        m_form = text.size() > m_accumulatedText.size() && text.startsWith(m_accumulatedText) ? Form::cumulative
                                                                                              : Form::incremental;
    }
    // Even in the cumulative form, a text that does not begin with what was gathered is taken
    // whole as new.
    if (m_form == Form::cumulative && text.startsWith(m_accumulatedText))
        return text.mid(m_accumulatedText.size());
    return text;
}

StreamOutcome GeminiStreamParser::merge(const QList<Chunk>& chunks)
{
    QString fresh;
    bool finished = false;
    for (const Chunk& chunk : chunks) {
        // Taken before the candidates, so a chunk carrying only usage still counts and the final
        // result has the latest numbers.
        if (chunk.usage)
            takeUsage(*chunk.usage, m_inputTokens, m_outputTokens);
        if (chunk.candidates.isEmpty() && chunk.blockReason)
            return StreamOutcome::makeError(ProviderFailure::withheld(geminiName, *chunk.blockReason));
        for (const Candidate& candidate : chunk.candidates) {
            // The loop goes on after a finish reason, so text and usage later in the same block
            // still reach the result. An empty reason does not end the answer.
            if (candidate.finishReason && !candidate.finishReason->isEmpty()) {
                finished = true;
                m_finishReason = candidate.finishReason;
            }
            const QString text = textOf(candidate);
            if (text.isEmpty())
                continue;
            const QString piece = newPiece(text);
            m_accumulatedText += piece;
            fresh += piece;
        }
    }
    if (!finished)
        return fresh.isEmpty() ? StreamOutcome::none() : StreamOutcome::makeToken(fresh);
    try {
        // Throws when the finish reason withholds the answer; the block's fresh text is then
        // dropped and only the error is returned.
        Result result = finalResult();
        return fresh.isEmpty() ? StreamOutcome::makeCompleted(std::move(result))
                               : StreamOutcome::makeTokenAndComplete(fresh, std::move(result));
    } catch (const Error& error) {
        return StreamOutcome::makeError(error);
    }
}

Result GeminiStreamParser::finalResult() const
{
    return ended(m_accumulatedText, Usage{m_inputTokens, m_outputTokens}, m_finishReason);
}

// With no finish reason seen, the text gathered so far, even if empty, becomes a completed result.
StreamOutcome GeminiStreamParser::finish()
{
    try {
        return StreamOutcome::makeCompleted(finalResult());
    } catch (const Error& error) {
        return StreamOutcome::makeError(error);
    }
}

Result GeminiStreamParser::decodeAnswer(const QByteArray& body)
{
    const JsonRecord answer = JsonRecord::document(body, geminiAnswer);
    const std::optional<QList<Candidate>> candidates
        = answer.optionalArray(QStringLiteral("candidates"), &candidate<answerPart, true>);
    const std::optional<QString> blocked = blockReason(answer);
    // A block reason counts only when there are no candidates, the same rule `merge` applies to a
    // chunk.
    if ((!candidates || candidates->isEmpty()) && blocked)
        throw ProviderFailure::withheld(geminiName, *blocked);
    QString text;
    std::optional<QString> finishReason;
    for (const Candidate& candidate : candidates.value_or(QList<Candidate>())) {
        text += textOf(candidate);
        // The last non-empty reason wins, as it does in a stream.
        if (candidate.finishReason && !candidate.finishReason->isEmpty())
            finishReason = candidate.finishReason;
    }
    Usage usage;
    if (const std::optional<UsageMetadata> metadata
        = answer.optionalRecord(QStringLiteral("usageMetadata"), &usageMetadata))
        takeUsage(*metadata, usage.inputTokens, usage.outputTokens);
    return ended(std::move(text), usage, finishReason);
}

namespace {

// Missing candidates become an empty list, which lets `merge` treat an absent and an empty array
// alike.
GeminiStreamParser::Chunk chunkOf(const JsonRecord& r)
{
    return {r.optionalArray(QStringLiteral("candidates"), &candidate<streamedPart, false>)
                .value_or(QList<Candidate>()),
        r.optionalRecord(QStringLiteral("usageMetadata"), &usageMetadata), blockReason(r)};
}

} // namespace

} // namespace Karvex
