#include "Sonari/VoiceEngines/Errors.h"

#include <QLocale>

namespace Sonari::VoiceEngines {

namespace {

QString megabytes(std::int64_t bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

Errors Errors::fileSizeTooLarge(std::int64_t sizeInBytes, std::int64_t maxAllowed)
{
    Errors error(Case::fileSizeTooLarge,
        QStringLiteral("The audio file is too large for this service (%1; it takes at most %2). "
                       "Choose a local model or a service that takes larger files.")
            .arg(megabytes(sizeInBytes), megabytes(maxAllowed)));
    error.m_sizeInBytes = sizeInBytes;
    error.m_maxAllowed = maxAllowed;
    return error;
}

Errors Errors::unsupportedFileFormat(const QString& fileExtension)
{
    Errors error(Case::unsupportedFileFormat,
        QStringLiteral("This service does not take audio files of the type “%1”.").arg(fileExtension));
    error.m_fileExtension = fileExtension;
    return error;
}

Errors Errors::apiRequestFailed(int statusCode, const QString& message)
{
    const QString said = message.isEmpty() ? QStringLiteral("Unknown error") : message;
    Errors error(Case::apiRequestFailed,
        QStringLiteral("The transcription service answered with an error (%1): %2").arg(statusCode).arg(said));
    error.m_statusCode = statusCode;
    error.m_serviceMessage = said;
    return error;
}

Errors Errors::modelUnavailable(const QString& detail)
{
    QString text = QStringLiteral("The speech model is not available on this computer.");
    if (!detail.isEmpty())
        text += u' ' + detail;
    text += QStringLiteral(" Download it in the speech-model settings or choose another model.");
    return Errors(Case::modelUnavailable, text);
}

Errors Errors::internalEngineError(const QString& detail)
{
    QString text = QStringLiteral("The speech engine failed.");
    if (!detail.isEmpty())
        text += u' ' + detail;
    return Errors(Case::internalEngineError, text);
}

Errors Errors::unsupportedOS(const QString& engineName)
{
    const QString what = engineName.isEmpty() ? QStringLiteral("This speech engine") : engineName;
    return Errors(
        Case::unsupportedOS, QStringLiteral("%1 is not available on Linux. Choose another speech model.").arg(what));
}

Errors Errors::apiKeyMissing(const QString& serviceName)
{
    const QString what = serviceName.isEmpty() ? QStringLiteral("this service") : serviceName;
    return Errors(Case::apiKeyMissing,
        QStringLiteral("No API key is set for %1. Enter your key in the speech-model settings.").arg(what));
}

} // namespace Sonari::VoiceEngines
