/*
 * Builds an item from a file's stream inventory; it starts out incompatible and turns compatible
 * only once probing yields an inventory.
 */
#include "Utilities/Audio/AudioItem.h"

#include "Utilities/Media/MediaStreams.h"

#include <QFileInfo>

#include <optional>

namespace Audio {

AudioItem AudioItem::probe(const QString& name, const QString& ext, const QString& binary)
{
    AudioItem item{name, ext, binary.isEmpty() ? binary : QFileInfo(binary).absoluteFilePath(), false, {}};
    const std::optional<Media::StreamInventory> inventory = Media::probeStreams(item.binary);
    if (!inventory)
        return item;
    // A readable file without audio streams is therefore compatible, with an empty track list.
    item.isCompatible = true;
    for (const Media::AudioStream& stream : inventory->audio)
        item.tracks.append(TrackItem{stream.trackId, stream.name, TracksHelper{item.binary}, stream.audioIndex});
    return item;
}

} // namespace Audio
