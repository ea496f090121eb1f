#pragma once

#include "Engines/JsonWriter.h"
#include "Engines/StreamOutcome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace Karvex {

// The chat-completions dialect the cloud chat engines and the servers on
// the user's machine share: the request's messages, the one-shot answer and
// the reading of a streamed one.
namespace LocalChatSupport {

// A "system" message when there is a system prompt, then the "user" one.
QList<JsonWriter> messages(const QString& systemPrompt, const QString& userText);

// The first choice's text and the usage; throws DecodingError for an
// answer that is not the documented record, Karvex::Error (`transport`)
// "No choices in <name> response" for one without choices, and for one the
// provider withheld.
Result decodeResponse(const QByteArray& body, const QString& name);

} // namespace LocalChatSupport

// Reads a streamed chat-completions answer. Text deltas pass on as tokens;
// a choice's finish_reason is recorded with its chunk's text kept; usage
// chunks replace both counts; a chunk with an "error" object ends the
// stream with its message. The answer completes at "[DONE]", or at the end
// of the body once a finish_reason came, so a usage chunk sent after the
// finish_reason is still read; a body ending with neither is incomplete.
class ChatStreamReducer final : public StreamParser {
public:
    enum class UsageSources {
        usage, // "usage" only
        usageThenGroq, // "usage", else "x_groq"."usage"
    };

    explicit ChatStreamReducer(QString name, UsageSources sources = UsageSources::usage);

    StreamOutcome handle(const SSEStreamAdapter::Block& block) override;
    StreamOutcome finish() override;

private:
    StreamOutcome completed() const;

    QString m_name;
    UsageSources m_sources;
    QStringList m_tokens;
    std::optional<int> m_inputTokens;
    std::optional<int> m_outputTokens;
    std::optional<QString> m_finishReason;
};

} // namespace Karvex
