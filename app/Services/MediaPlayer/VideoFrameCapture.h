#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

#include <optional>

namespace MediaPlayback::VideoFrameCapture {

// The exact picture of the video in `path` at `seconds` of its own clock,
// upright. Nothing (and `error` set) when it cannot be decoded.
std::optional<QImage> capture(const QString& path, double seconds, QString* error = nullptr);

// "frame_" and the local date and time, as the save panel proposes it.
QString suggestedFileName(const QDateTime& when);

// Writes `image` as a PNG file at `path`, atomically: the old file stays
// whole until the new one is complete. Throws Core::Error with the message
// the user reads.
void writePng(const QImage& image, const QString& path);

} // namespace MediaPlayback::VideoFrameCapture
