#pragma once

#include "Core/Error.h"

#include <QString>

#include <cstdint>

namespace Sonari::VoiceEngines {

// Why an engine could not be made or a run failed. Each error carries its
// case and payload for callers that decide by them, and a message the user
// reads.
class Errors : public Core::Error {
public:
    enum class Case {
        fileSizeTooLarge,
        unsupportedFileFormat,
        apiRequestFailed,
        modelUnavailable,
        internalEngineError,
        unsupportedOS,
        apiKeyMissing,
    };

    // `serviceName`, when given, is named in the text the user reads.
    static Errors fileSizeTooLarge(std::int64_t sizeInBytes, std::int64_t maxAllowed, const QString& serviceName = {});
    static Errors unsupportedFileFormat(const QString& fileExtension, const QString& serviceName = {});
    // `message` "Unknown error" when the service gave none.
    static Errors apiRequestFailed(int statusCode, const QString& message);
    // A request to a named service that failed. `statusCode` is the answer's
    // HTTP status, or 0 when no complete answer arrived; the text the user
    // reads says what to do for that status.
    static Errors apiRequestFailed(const QString& serviceName, int statusCode, const QString& message);
    // `detail`, when given, says which model or file is missing.
    static Errors modelUnavailable(const QString& detail = {});
    // `detail`, when given, says what failed.
    static Errors internalEngineError(const QString& detail = {});
    static Errors unsupportedOS(const QString& engineName = {});
    static Errors apiKeyMissing(const QString& serviceName = {});
    // A key that cannot be sent (it holds a space or a control character):
    // the case is `apiKeyMissing`, since the remedy is the same.
    static Errors apiKeyUnusable(const QString& serviceName);
    // The key store could not be read (a locked or failing keyring);
    // `reason` is the store's own message. The case is `apiKeyMissing`.
    static Errors apiKeyUnreadable(const QString& serviceName, const QString& reason);

    Case kind() const { return m_case; }
    std::int64_t sizeInBytes() const { return m_sizeInBytes; }
    std::int64_t maxAllowed() const { return m_maxAllowed; }
    const QString& fileExtension() const { return m_fileExtension; }
    int statusCode() const { return m_statusCode; }
    // The service's own message of a failed request.
    const QString& message() const { return m_serviceMessage; }

private:
    Errors(Case kind, const QString& userMessage)
        : Core::Error(userMessage)
        , m_case(kind)
    {
    }

    Case m_case;
    std::int64_t m_sizeInBytes = 0;
    std::int64_t m_maxAllowed = 0;
    QString m_fileExtension;
    int m_statusCode = 0;
    QString m_serviceMessage;
};

} // namespace Sonari::VoiceEngines
