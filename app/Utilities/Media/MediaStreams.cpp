#include "Utilities/Media/MediaStreams.h"

#include "Utilities/Media/MediaInput.h"

#include <QSet>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
}

namespace Media {

namespace {

// The handler names muxers write when nobody named the track: they tell the
// user nothing, so the track counts as unnamed.
bool isPlaceholderHandler(const QString& name)
{
    return name == QLatin1String("SoundHandler") || name == QLatin1String("Core Media Audio");
}

// A layout without a known order of speakers (as some WAV files state
// theirs) goes by the usual layout of its channel count.
QString layoutName(const AVChannelLayout& stated)
{
    AVChannelLayout layout{};
    if (stated.order == AV_CHANNEL_ORDER_NATIVE)
        av_channel_layout_copy(&layout, &stated);
    else
        av_channel_layout_default(&layout, stated.nb_channels);
    char name[64] = {};
    const bool described = av_channel_layout_describe(&layout, name, sizeof name) > 0;
    av_channel_layout_uninit(&layout);
    return described ? QString::fromLatin1(name) : QString();
}

QList<std::pair<QString, QString>> tagsOf(const AVDictionary* metadata)
{
    QList<std::pair<QString, QString>> tags;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
        tags.append({QString::fromUtf8(entry->key), QString::fromUtf8(entry->value)});
    return tags;
}

QString tag(const QList<std::pair<QString, QString>>& tags, QLatin1String key)
{
    for (const auto& [name, value] : tags) {
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value.trimmed();
    }
    return {};
}

std::optional<double> durationOf(const AVFormatContext* context)
{
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        return static_cast<double>(context->duration) / AV_TIME_BASE;
    std::optional<double> longest;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
            continue;
        const double seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        if (!longest || seconds > *longest)
            longest = seconds;
    }
    return longest;
}

StreamInventory inventoryOf(const Input& context)
{
    StreamInventory inventory;
    inventory.durationSeconds = durationOf(context.get());
    QSet<int> ids;
    bool idsUsable = true;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        AudioStream audio;
        audio.index = int(i);
        audio.audioIndex = int(inventory.audio.size());
        audio.trackId = qint32(stream->id);
        audio.tags = tagsOf(stream->metadata);
        audio.channels = stream->codecpar->ch_layout.nb_channels;
        if (audio.channels > 0)
            audio.channelLayout = layoutName(stream->codecpar->ch_layout);
        audio.name = tag(audio.tags, QLatin1String("title"));
        if (audio.name.isEmpty()) {
            const QString handler = tag(audio.tags, QLatin1String("handler_name"));
            if (!isPlaceholderHandler(handler))
                audio.name = handler;
        }
        if (stream->id == 0 || ids.contains(stream->id))
            idsUsable = false;
        ids.insert(stream->id);
        inventory.audio.append(audio);
    }
    // Identifiers that cannot tell the streams apart would send a per-track
    // choice to the wrong stream.
    if (!idsUsable) {
        for (AudioStream& audio : inventory.audio)
            audio.trackId = audio.index + 1;
    }
    return inventory;
}

} // namespace

std::optional<StreamInventory> probeStreams(const QString& path)
{
    const Input context = openInput(path);
    if (!context)
        return std::nullopt;
    return inventoryOf(context);
}

std::optional<StreamInventory> probeStreamsWithin(const QString& path, const ProbeLimits& limits)
{
    const Input context = openInputWithin(path, limits);
    if (!context)
        return std::nullopt;
    return inventoryOf(context);
}

} // namespace Media
