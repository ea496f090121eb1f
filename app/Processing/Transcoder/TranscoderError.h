#pragma once

#include "Core/Error.h"

// The errors of the transcoder. Two errors are the same error when their
// codes are equal; the detail (ffmpeg's own reason) only adds to the text
// the user reads.
class TranscoderError : public Core::Error {
public:
    enum class Code {
        // A file's duration cannot be read.
        probeFail,
        // A one-command operation (cutting, combining, mixing) failed.
        sessionFail,
        // A conversion failed: ffmpeg stopped with an error, or wrote no file.
        transcodeFail,
    };

    explicit TranscoderError(Code code, const QString& detail = {});

    Code code() const noexcept { return m_code; }

    friend bool operator==(const TranscoderError& a, const TranscoderError& b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};
