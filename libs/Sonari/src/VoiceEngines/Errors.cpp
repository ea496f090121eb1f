/*
 * Builds the errors of the speech engines, each with a case for the program and a text that tells
 * the user what to do next. Where numbers or the service's own words matter, they are also kept in
 * fields beside the text. Most builders put a general phrase in place of an empty service or
 * engine name.
 */
#include "Sonari/VoiceEngines/Errors.h"

#include <QLocale>

namespace Sonari::VoiceEngines {

namespace {

// The unit follows the size and counts in steps of 1024, with one decimal: 26,214,400 bytes give
// “25.0 MB”. The C locale keeps the number format independent of the user's settings.
QString megabytes(std::int64_t bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

Errors Errors::fileSizeTooLarge(std::int64_t sizeInBytes, std::int64_t maxAllowed, const QString& serviceName)
{
    QString size = megabytes(sizeInBytes);
    QString limit = megabytes(maxAllowed);
    // Sizes just over the limit round alike; then the bytes tell them apart.
    if (size == limit) {
        // With a limit of 26,214,400 bytes, a file one byte larger also shows as “25.0 MB”; the
        // text then reads “26214401 bytes” against “26214400 bytes”.
        size = QStringLiteral("%1 bytes").arg(sizeInBytes);
        limit = QStringLiteral("%1 bytes").arg(maxAllowed);
    }
    const QString what = serviceName.isEmpty() ? QStringLiteral("this service") : serviceName;
    Errors error(Case::fileSizeTooLarge,
        QStringLiteral("The audio file is too large for %1 (%2; it takes at most %3). "
                       "Choose a local model or a service that takes larger files.")
            .arg(what, size, limit));
    error.m_sizeInBytes = sizeInBytes;
    error.m_maxAllowed = maxAllowed;
    return error;
}

Errors Errors::unsupportedFileFormat(const QString& fileExtension, const QString& serviceName)
{
    // Capitalised because the name opens the sentence here, unlike in the size error.
    const QString what = serviceName.isEmpty() ? QStringLiteral("This service") : serviceName;
    Errors error(Case::unsupportedFileFormat,
        QStringLiteral("%1 does not take audio files of the type “%2”. Convert the file to WAV or MP3, or choose "
                       "another model.")
            .arg(what, fileExtension));
    error.m_fileExtension = fileExtension;
    return error;
}

Errors Errors::apiRequestFailed(int statusCode, const QString& message)
{
    const QString said = message.isEmpty() ? QStringLiteral("Unknown error") : message;
    // The service's message is inserted last, so a “%1” inside it stays text and is not taken for
    // a placeholder.
    Errors error(Case::apiRequestFailed,
        QStringLiteral("The transcription service answered with an error (%1): %2").arg(statusCode).arg(said));
    error.m_statusCode = statusCode;
    error.m_serviceMessage = said;
    return error;
}

// Chooses the advice by status: 503 reads as a fault of the service, 401 as a refused key, and 400
// falls through to the general text that quotes the service. The message is stored in every case,
// even where the text leaves it out.
Errors Errors::apiRequestFailed(const QString& serviceName, int statusCode, const QString& message)
{
    const QString said = message.isEmpty() ? QStringLiteral("Unknown error") : message;
    QString text;
    // Status 0 stands for a request that got no HTTP answer, so the advice concerns the network.
    if (statusCode == 0) {
        // Both values go in with one `arg` call, which does not search the inserted text for
        // further placeholders.
        text = QStringLiteral("%1 did not answer: %2 Check the network connection and try again later.")
                   .arg(serviceName, said);
    } else if (statusCode == 401 || statusCode == 403) {
        text = QStringLiteral("%1 refused the API key (%2). Check the key in the speech-model settings.")
                   .arg(serviceName)
                   .arg(statusCode);
    } else if (statusCode == 413) {
        text = QStringLiteral("%1 refused the audio file as too large (413). Choose a shorter recording, a local "
                              "model or a service that takes larger files.")
                   .arg(serviceName);
    } else if (statusCode == 429) {
        text = QStringLiteral("%1 is busy or the account has reached its limit (429). Try again later.")
                   .arg(serviceName);
    } else if (statusCode >= 500 && statusCode <= 599) {
        text = QStringLiteral("%1 had a fault (%2). Try again later.").arg(serviceName).arg(statusCode);
    } else {
        text = QStringLiteral("%1 answered with an error (%2): %3").arg(serviceName).arg(statusCode).arg(said);
    }
    Errors error(Case::apiRequestFailed, text);
    error.m_statusCode = statusCode;
    error.m_serviceMessage = said;
    return error;
}

// The detail goes between the general statement and the advice, so it should be a complete
// sentence. When it is empty, the two join with a single space.
Errors Errors::modelUnavailable(const QString& detail)
{
    QString text = QStringLiteral("The speech model is not available on this computer.");
    if (!detail.isEmpty())
        text += u' ' + detail;
    text += QStringLiteral(" Download it in the speech-model settings or choose another model.");
    return Errors(Case::modelUnavailable, text);
}

// Used for failures without a case of their own. The detail is shown to the user as it is, so
// callers must redact keys beforehand.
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

// Shares its case with a missing key, as does `apiKeyUnreadable`: code that looks at the case
// treats all three alike, and only the text tells them apart.
Errors Errors::apiKeyUnusable(const QString& serviceName)
{
    return Errors(Case::apiKeyMissing,
        QStringLiteral("The API key for %1 holds a space or a control character, so it cannot be sent. Enter the key "
                       "again in the speech-model settings.")
            .arg(serviceName));
}

Errors Errors::apiKeyUnreadable(const QString& serviceName, const QString& reason)
{
    const QString what = serviceName.isEmpty() ? QStringLiteral("this service") : serviceName;
    // Name and reason are filled in together, so percent signs in the keyring's reason stay as
    // they are.
    return Errors(Case::apiKeyMissing,
        QStringLiteral("The API key for %1 could not be read from the keyring: %2").arg(what, reason));
}

} // namespace Sonari::VoiceEngines
