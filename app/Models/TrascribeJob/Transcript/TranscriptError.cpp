/*
 * Gives each failure code a fixed message, passed to the base class when the error is built.
 */
#include "Models/TrascribeJob/Transcript/TranscriptError.h"

namespace Model {

namespace {

QString messageFor(TranscriptError::Code code)
{
    switch (code) {
    case TranscriptError::Code::segmentNotFound:
        return QStringLiteral("Segment not found");
    case TranscriptError::Code::storedSegmentNotFound:
        return QStringLiteral("Stored segment not found");
    case TranscriptError::Code::splitFailed:
        return QStringLiteral("Failed to split segment in store");
    }
    // Only a value outside the enum gets here, and its message is empty.
    return {};
}

} // namespace

TranscriptError::TranscriptError(Code code)
    : Core::Error(messageFor(code))
    , m_code(code)
{
}

} // namespace Model
