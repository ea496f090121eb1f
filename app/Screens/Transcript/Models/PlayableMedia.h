#pragma once

#include "Store/Files/LinkableArtefact.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace TranscriptView {

// One source file of a job as the choice of what to play sees it. The two
// link queries read the job's metadata and may throw.
struct PlayableSource {
    QUrl binary;
    std::optional<double> offset;
    // The separate tracks kept for the source (a recording's), in link order.
    std::function<QList<QUrl>()> tracks;
    // The converted audio of the source, when there is one.
    std::function<std::optional<QUrl>()> transcoding;
};

// The files handed to the player, each with the offset of the source it
// came from.
struct PlayableMedia {
    QList<QUrl> files;
    std::vector<double> offsets;

    friend bool operator==(const PlayableMedia&, const PlayableMedia&) = default;
};

using VideoProbe = std::function<bool(const QUrl& file)>;

// What plays for each source, in order: the file itself when it has a video
// track, else its tracks, else its converted audio, else the file itself.
// Every file takes its source's stored offset (0 when none is stored), so a
// recording's tracks stay together. Nothing when a link query throws.
// Reads files: call it off the main thread.
std::optional<PlayableMedia> choosePlayableMedia(const QList<PlayableSource>& sources, const VideoProbe& hasVideo);

// The job's source artefacts with their "track" and "transcodings" links.
QList<PlayableSource> playableSources(const QList<Store::LinkableArtefact>& originals);

// Whether the file holds a video track, by the probe the player itself uses;
// a file that cannot be read counts as audio.
bool fileHasVideo(const QUrl& file);

} // namespace TranscriptView
