#pragma once

#include "Engines/StreamOutcome.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

namespace Karvex {

// Reads the Messages interface's answers: the events of a streamed one
// (message_start with the input count, content_block_delta with text,
// message_delta with the stop reason and output count, message_stop, error;
// ping and events it does not know pass), and a whole one-shot answer.
class AnthropicStreamParser final : public StreamParser {
public:
    StreamOutcome handle(const SSEStreamAdapter::Block& block) override;
    // Without message_stop the answer is incomplete: an error, after the
    // tokens already passed on.
    StreamOutcome finish() override;

    // The text of the "text" content items, the usage with the cache
    // counts added to the input, and the stop reason. Throws DecodingError
    // for an answer that is not the documented record, and Karvex::Error
    // when the provider withheld it.
    static Result decodeAnswer(const QByteArray& body);

private:
    QStringList m_accumulated;
    std::optional<int> m_inputTokens;
    std::optional<int> m_outputTokens;
    std::optional<QString> m_stopReason;
};

} // namespace Karvex
