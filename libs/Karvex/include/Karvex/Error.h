#pragma once

#include "Core/Error.h"

#include <QString>

#include <optional>

namespace Karvex {

// What a language-model call failed with. The message is what the user
// reads; it never holds a key.
class Error : public Core::Error {
public:
    enum class Case {
        notConfigured, // a key or server address is missing
        auth, // the provider refused the credentials
        transport, // the exchange failed or its answer was unusable
        streamUnsupported,
        unreachable, // the server could not be reached
        modelNotLoaded,
        outOfMemory,
        encoding, // the request could not be built
        unknown,
    };

    Error(Case kind, const QString& message, std::optional<int> status = std::nullopt,
        std::optional<int> retryAfterSeconds = std::nullopt);

    Case kind() const { return m_case; }
    // The kind's name ("auth", "transport", …): a report's word for the
    // failure that carries nothing a server said.
    static QString name(Case kind);
    const QString& message() const { return userMessage(); }
    // The HTTP status of a failed exchange, when there was one.
    std::optional<int> status() const { return m_status; }
    // How long the provider asked to wait before trying again.
    std::optional<int> retryAfterSeconds() const { return m_retryAfter; }

private:
    Case m_case;
    std::optional<int> m_status;
    std::optional<int> m_retryAfter;
};

} // namespace Karvex
