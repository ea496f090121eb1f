#pragma once

#include "Engines/StreamOutcome.h"

#include <QByteArray>
#include <QStringList>

namespace Karvex {

// Reads the Responses interface's answers. A stream passes the text deltas
// on and ends at "response.completed" (with the usage), at
// "response.incomplete" (cut at the output limit, or withheld by the content
// filter) or at "response.failed" and "error" (the provider's message); an
// event without an "event:" line is named by its data's "type".
class OpenAIStreamParser final : public StreamParser {
public:
    StreamOutcome handle(const SSEStreamAdapter::Block& block) override;
    // Without its final event the answer is incomplete: an error, after the
    // tokens already passed on.
    StreamOutcome finish() override;

    // The text of the "output_text" items (inside "message" items, or at
    // the top of "output"), the usage and how the answer ended. Throws
    // DecodingError for an answer that is not the documented record, and
    // Karvex::Error when the provider withheld it.
    static Result decodeAnswer(const QByteArray& body);

private:
    QStringList m_accumulated;
};

} // namespace Karvex
