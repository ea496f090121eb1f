#pragma once

#include "Core/Error.h"

#include <QString>

#include <chrono>
#include <memory>

struct AVFormatContext;

namespace Media {

struct InputCloser {
    void operator()(AVFormatContext* context) const;
};

// A media file opened for demuxing; closed when it goes.
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// How long opening a medium may take and how much of it may be read before
// it is given up. A file that is no media of the kind its name says (a
// large stretch of zeros named ".mp3") keeps libavformat searching it for
// as long as it is large, and holding what it read in memory.
struct ProbeLimits {
    static constexpr std::chrono::milliseconds defaultDeadline{10'000};
    // Far above what finding the streams of any real medium reads, its
    // sample tables included.
    static constexpr qint64 defaultMaxReadBytes = qint64(128) << 20;

    std::chrono::milliseconds deadline = defaultDeadline;
    qint64 maxReadBytes = defaultMaxReadBytes;
};

// Opening a medium was given up at its limits. The message names the file
// and says why, for the user.
class ProbeLimitError : public Core::Error {
public:
    ProbeLimitError(const QString& fileName, QString why);

    // Why, as a clause ("reading it took longer than 10 seconds").
    const QString& why() const { return m_why; }
    // The same failure told of `fileName`: a copy's name means nothing to
    // the user who chose the file.
    ProbeLimitError naming(const QString& fileName) const { return {fileName, m_why}; }

private:
    QString m_why;
};

// Opens `path` with its stream information read, within `limits`. Only
// regular files (a pipe or a device could block the reader forever), and
// always named through the file protocol, so that no part of a name is
// taken for another protocol or its options. Nothing when the file is no
// media libavformat can read; throws `ProbeLimitError` when it gave up.
// The limits hold only while the file is opened: reading its packets
// afterwards is not bounded. Callable from any thread.
Input openInputWithin(const QString& path, const ProbeLimits& limits);

// As `openInputWithin` with the default limits; a medium given up at them
// is nothing too (and logged).
Input openInput(const QString& path);

} // namespace Media
