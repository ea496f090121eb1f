#include "Services/MediaPlayer/VideoFrameCapture.h"

#include "Services/MediaPlayer/VideoDecoder.h"

#include <Core/Error.h>

#include <QImageWriter>
#include <QSaveFile>

namespace MediaPlayback::VideoFrameCapture {

std::optional<QImage> capture(const QString& path, double seconds, QString* error)
{
    const auto decoder = VideoDecoder::open(path, error);
    if (!decoder)
        return std::nullopt;
    auto image = decoder->frameAt(std::max(seconds, 0.0));
    if (!image && error)
        *error = QStringLiteral("No picture could be decoded at that time.");
    return image;
}

QString suggestedFileName(const QDateTime& when)
{
    return QStringLiteral("frame_") + when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".png");
}

void writePng(const QImage& image, const QString& path)
{
    const Core::Error failure(QStringLiteral("Could not save the video frame."));
    if (image.isNull())
        throw failure;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw failure;
    QImageWriter writer(&file, "png");
    if (!writer.write(image) || !file.commit())
        throw failure;
}

} // namespace MediaPlayback::VideoFrameCapture
