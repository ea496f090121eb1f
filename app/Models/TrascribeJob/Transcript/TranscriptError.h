#pragma once

#include "Core/Error.h"

#include <QString>

namespace Model {

// What splitting a segment of the transcript failed with, besides the store's
// own errors.
class TranscriptError : public Core::Error {
public:
    enum class Code {
        // The segment is no longer in the transcript.
        segmentNotFound = 1,
        // The job record holds no segment with that id.
        storedSegmentNotFound = 2,
        // The store made no pieces.
        splitFailed = 3,
    };

    explicit TranscriptError(Code code);

    static QString domain() { return QStringLiteral("TranscriptError"); }
    Code code() const { return m_code; }

private:
    Code m_code;
};

} // namespace Model
