/*
 * Maps a file name's extension to the media type announced to a service.
 */
#include "VoiceEngines/Cloud/MediaType.h"

namespace Sonari::VoiceEngines::Cloud {

QByteArray mediaType(const QString& fileName, const QSet<QString>& accepted)
{
    const QString extension = fileName.section(u'.', -1).toLower();
    // Without a dot, section() gives the whole name, so a file called just mp3 is caught here.
    if (!fileName.contains(u'.') || !accepted.contains(extension))
        return "application/octet-stream";
    if (extension == u"mp3" || extension == u"mpeg" || extension == u"mpga")
        return "audio/mpeg";
    if (extension == u"mp4" || extension == u"m4a")
        return "audio/mp4";
    return "audio/" + extension.toLatin1();
}

} // namespace Sonari::VoiceEngines::Cloud
