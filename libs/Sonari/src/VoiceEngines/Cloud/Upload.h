#pragma once

#include "VoiceEngines/Cloud/UploadBody.h"

#include <QList>
#include <QString>

namespace Sonari::VoiceEngines::Cloud {

// The audio of one run as it is sent: the name it goes under ("audio.wav"
// for samples, the file's own name for a file) and its bytes.
struct Upload {
    QString fileName;
    QList<UploadBody::Piece> data;
};

} // namespace Sonari::VoiceEngines::Cloud
