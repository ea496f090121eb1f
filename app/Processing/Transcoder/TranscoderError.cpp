#include "Processing/Transcoder/TranscoderError.h"

namespace {

QString messageFor(TranscoderError::Code code, const QString& detail)
{
    QString message;
    switch (code) {
    case TranscoderError::Code::probeFail:
        message = QStringLiteral(
            "The media file could not be read. Check that it still exists and is an audio or video file.");
        break;
    case TranscoderError::Code::sessionFail:
        message = QStringLiteral("FFmpeg could not process the media file.");
        break;
    case TranscoderError::Code::transcodeFail:
        message = QStringLiteral("The audio could not be converted for transcription.");
        break;
    }
    if (!detail.isEmpty())
        message += QLatin1Char(' ') + detail;
    return message;
}

} // namespace

TranscoderError::TranscoderError(Code code, const QString& detail)
    : Core::Error(messageFor(code, detail))
    , m_code(code)
{
}
