#pragma once

#include "Karvex/Error.h"
#include "Karvex/Result.h"

#include "JsonRecord.h"
#include "Transport/SSEStreamAdapter.h"

#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <optional>

namespace Karvex {

// What one event block of a streamed answer means to the run reading it.
struct StreamOutcome {
    enum class Kind {
        noEvent, // nothing to pass on
        token, // a piece of text
        tokenAndComplete, // a last piece of text, then the end
        completed, // the end, with the whole answer
        error, // the provider reported a failure: the stream ends with it
    };

    Kind kind = Kind::noEvent;
    QString token;
    Result result;
    std::optional<Error> error;

    static StreamOutcome none() { return {}; }
    static StreamOutcome makeToken(QString text) { return {Kind::token, std::move(text), {}, {}}; }
    static StreamOutcome makeTokenAndComplete(QString text, Result result)
    {
        return {Kind::tokenAndComplete, std::move(text), std::move(result), {}};
    }
    static StreamOutcome makeCompleted(Result result) { return {Kind::completed, {}, std::move(result), {}}; }
    static StreamOutcome makeError(Error error) { return {Kind::error, {}, {}, std::move(error)}; }
};

// Reads the event blocks of one streamed answer, keeping what the answer has
// said so far; a run makes a fresh one.
class StreamParser {
public:
    virtual ~StreamParser() = default;

    virtual StreamOutcome handle(const SSEStreamAdapter::Block& block) = 0;
    // The body ended while the stream was still open.
    virtual StreamOutcome finish() = 0;
};

// An event's data as a record; nothing when it is not one.
std::optional<JsonRecord> eventPayload(const QString& data, const QString& subject);

// A count from an answer as a usage holds it (never negative).
std::optional<int> tokenCount(std::optional<qint64> value);

// What the providers' error bodies and their ends of an answer become.
namespace ProviderFailure {

// Where an error body may carry its message.
enum class MessagePlaces {
    nested, // {"error": {"message": …}}
    nestedOrTopLevel, // that, else {"message": …}
};

// The first non-empty message of `body` in those places; nothing when the
// body is not JSON or says nothing there.
std::optional<QString> messageIn(QByteArrayView body, MessagePlaces places = MessagePlaces::nestedOrTopLevel);

// The provider kept the answer back (a safety filter, a refusal).
Error withheld(const QString& name, const QString& reason);
// The provider ended the answer with an error of its own.
Error failed(const QString& name, const QString& reason);
// The body ended without the event that closes an answer.
Error endedEarly(const QString& name);
// The answer grew past the `limit` of what is read of it, or holds a line
// longer than `lineLimit`, or could not be held in memory.
Error tooLarge(const QString& name, qint64 limit);
Error lineTooLong(const QString& name, qint64 lineLimit);
Error outOfMemory(const QString& name);
// The server took the request, then closed or sent no HTTP answer.
Error invalidAnswer(const QString& name);
// Nothing came from the server for `silence` after it took the request.
Error stoppedAnswering(const QString& name, std::chrono::milliseconds silence);
// Bytes kept coming, but no line of the answer was complete within `gap`.
Error noCompleteLine(const QString& name, std::chrono::milliseconds gap);
// The exchange did not end within its `deadline`.
Error tookTooLong(const QString& name, std::chrono::milliseconds deadline);

} // namespace ProviderFailure

} // namespace Karvex
