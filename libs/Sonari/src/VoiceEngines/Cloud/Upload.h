#pragma once

#include "VoiceEngines/Cloud/UploadBody.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace Sonari::VoiceEngines::Cloud {

// The audio of one run as it is sent: the name it goes under ("audio.wav"
// for samples, the file's own name for a file) and its bytes.
struct Upload {
    QString fileName;
    QList<UploadBody::Piece> data;
    // The audio's length in seconds: counted for samples, read from a file's
    // container only when asked; nothing when the file does not say.
    std::function<std::optional<double>()> duration;
};

} // namespace Sonari::VoiceEngines::Cloud
