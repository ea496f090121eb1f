#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

namespace Sonari::VoiceEngines::Cloud {

// The media type a service is told for a file, by the name's extension
// (compared in lower case): "audio/mpeg" for mp3, mpeg and mpga,
// "audio/mp4" for mp4 and m4a, else "audio/" and the extension; but
// "application/octet-stream" for a name without a dot or with an extension
// `accepted` (the service's own list) lacks, so no service is promised a
// type it does not take.
QByteArray mediaType(const QString& fileName, const QSet<QString>& accepted);

} // namespace Sonari::VoiceEngines::Cloud
