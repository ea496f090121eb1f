#include "Processing/Media/MediaInput.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
}

namespace Media {

void InputCloser::operator()(AVFormatContext* context) const
{
    avformat_close_input(&context);
}

Input openInput(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return nullptr;
    const QByteArray location = "file:" + QFile::encodeName(info.absoluteFilePath());
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, location.constData(), nullptr, nullptr) < 0)
        return nullptr;
    Input input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return nullptr;
    return input;
}

} // namespace Media
