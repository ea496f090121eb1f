/*
 * Turns a mono audio file into float samples in two passes over the same path. The first opens the
 * container only to learn the channel count of its best audio stream; the second hands the path to
 * Sonari's reader, which decodes it. The count has to pass before decoding starts, and
 * cancellation is checked ahead of each pass.
 */
#include "Models/Transcriber/Chunker/AVFileSampler.h"

#include "Models/Transcriber/Chunker/Chunk.h"

#include "Utilities/Media/MediaInput.h"

#include "Sonari/AVFileSampler.h"

#include <QLoggingCategory>

extern "C" {
#include <libavformat/avformat.h>
}

Q_LOGGING_CATEGORY(lcSampler, "Transcriber.Sampler")

bool AVFileSampler::validate(int channels)
{
    if (channels == 1)
        return true;
    qCCritical(lcSampler, "format error: unexpected amount of channels expected=%ld actual=%ld", 1L, long(channels));
    return false;
}

std::vector<float> AVFileSampler::readSamples(std::stop_token stop) const
{
    Core::checkCancellation(stop);
    // Stays -1 when the file does not open or has no audio stream, so both end in fileRead rather
    // than in the mono check.
    int channels = -1;
    {
        const Media::Input file = Media::openInput(input);
        if (file) {
            const int stream = av_find_best_stream(file.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
            if (stream >= 0)
                channels = file->streams[stream]->codecpar->ch_layout.nb_channels;
        }
    }
    if (channels < 0) {
        qCCritical(lcSampler).noquote() << "Unable to read file:" << input;
        throw Transcriber::ChunkErrors::fileRead();
    }
    Core::checkCancellation(stop);
    if (!validate(channels))
        throw Transcriber::ChunkErrors::invalidFileFormat();
    qCDebug(lcSampler, "reading samples");
    try {
        return Sonari::AVFileSampler(input).readSamples(stop);
    } catch (const Sonari::AVFileSampler::Error& error) {
        qCCritical(lcSampler).noquote() << "Unable to read audio file into buffer:" << error.userMessage();
        throw Transcriber::Errors::fileRead();
    }
}
