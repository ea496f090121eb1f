#include "Screens/Transcript/Models/PlayableMedia.h"

#include "Services/MediaPlayer/MediaFile.h"
#include "Store/Model/Link.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcPlayableMedia, "TranscriptView")

namespace TranscriptView {

std::optional<PlayableMedia> choosePlayableMedia(const QList<PlayableSource>& sources, const VideoProbe& hasVideo)
{
    PlayableMedia media;
    const auto add = [&media](const QUrl& file, double offset) {
        media.files.append(file);
        media.offsets.push_back(offset);
    };
    try {
        for (const PlayableSource& source : sources) {
            const double offset = source.offset.value_or(0);
            if (hasVideo && hasVideo(source.binary)) {
                add(source.binary, offset);
                continue;
            }
            const QList<QUrl> tracks = source.tracks ? source.tracks() : QList<QUrl>();
            if (!tracks.isEmpty()) {
                for (const QUrl& track : tracks)
                    add(track, offset);
                continue;
            }
            const std::optional<QUrl> transcoding = source.transcoding ? source.transcoding() : std::nullopt;
            add(transcoding.value_or(source.binary), offset);
        }
    } catch (const std::exception& error) {
        qCWarning(lcPlayableMedia, "The job's media links cannot be read: %s", error.what());
        return std::nullopt;
    } catch (...) {
        qCWarning(lcPlayableMedia, "The job's media links cannot be read");
        return std::nullopt;
    }
    return media;
}

QList<PlayableSource> playableSources(const QList<Store::LinkableArtefact>& originals)
{
    QList<PlayableSource> sources;
    for (const Store::LinkableArtefact& original : originals) {
        sources.append(PlayableSource{original.binary(), original.offset(),
            [original] {
                QList<QUrl> files;
                for (const Store::LinkableArtefact& track : original.link(Store::LabledLink(QStringLiteral("track"))))
                    files.append(track.binary());
                return files;
            },
            [original]() -> std::optional<QUrl> {
                if (const auto converted = original.link(Store::TranscodingLink()))
                    return converted->binary();
                return std::nullopt;
            }});
    }
    return sources;
}

bool fileHasVideo(const QUrl& file)
{
    if (!file.isLocalFile())
        return false;
    const auto facts = MediaPlayback::MediaFile::inspect(file.toLocalFile());
    return facts && facts->hasVideo;
}

} // namespace TranscriptView
