#pragma once

#include <QString>

#include <memory>

struct AVFormatContext;

namespace Media {

struct InputCloser {
    void operator()(AVFormatContext* context) const;
};

// A media file opened for demuxing; closed when it goes.
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// Opens `path` with its stream information read. Only regular files (a pipe
// or a device could block the reader forever), and always named through the
// file protocol, so that no part of a name is taken for another protocol or
// its options. Nothing when the file is no media libavformat can read.
// Callable from any thread.
Input openInput(const QString& path);

} // namespace Media
