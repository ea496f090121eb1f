#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace VideoDownloadApi {

// One of the forms in which the media at an address can be fetched.
struct VideoFormat {
    // Handed back to the plug-in as the format selector.
    QString identifier;
    // Free text and the track's language tag, searched for a language.
    QString note;
    std::optional<QString> language;
    // Absent when the format carries no sound.
    std::optional<QString> audioCodec;
    // Higher is better sound.
    std::optional<double> audioScore;
};

// The answer to a formats request, in the plug-in's order.
struct FormatList {
    bool failed = false;
    QList<VideoFormat> formats;
};

} // namespace VideoDownloadApi
