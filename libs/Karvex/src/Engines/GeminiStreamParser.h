#pragma once

#include "Engines/StreamOutcome.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Karvex {

// Reads Gemini's generateContent answers. A streamed event holds one chunk,
// an array of chunks, or chunks on several lines; "[DONE]" and an "end"
// event close the answer, and so does the end of the body (the provider
// sends no closing event). Some servers repeat the whole text so far in each
// chunk, most send only the new piece: which form a stream uses is decided
// once, at its second text chunk, so repeated words are never mistaken for
// repeated chunks.
class GeminiStreamParser final : public StreamParser {
public:
    StreamOutcome handle(const SSEStreamAdapter::Block& block) override;
    StreamOutcome finish() override;

    // The text of every candidate's parts, the usage and how the answer
    // ended. Throws DecodingError for an answer that is not the documented
    // record, and Karvex::Error when the provider withheld it.
    static Result decodeAnswer(const QByteArray& body);

    const QString& accumulatedText() const { return m_accumulatedText; }

    // One decoded chunk of a stream.
    struct Chunk;

private:
    enum class Form {
        undecided,
        incremental, // each chunk carries only its new piece
        cumulative, // each chunk repeats the text so far
    };

    StreamOutcome merge(const QList<Chunk>& chunks);
    QString newPiece(const QString& text);
    Result finalResult() const;

    QString m_accumulatedText;
    int m_textChunks = 0;
    Form m_form = Form::undecided;
    std::optional<int> m_inputTokens;
    std::optional<int> m_outputTokens;
    std::optional<QString> m_finishReason;
};

} // namespace Karvex
