#pragma once

#include "Core/Error.h"

#include <QString>

#include <optional>

namespace Karvex {

// What a language-model call failed with; the message is what the user reads.
class Error : public Core::Error {
public:
    enum class Case {
        notConfigured,
        auth,
        transport,
        streamUnsupported,
        unreachable,
        modelNotLoaded,
        outOfMemory,
        encoding,
        unknown,
    };

    Error(Case kind, const QString& message, std::optional<int> status = std::nullopt);

    Case kind() const { return m_case; }
    // The HTTP status of a failed exchange, when there was one.
    std::optional<int> status() const { return m_status; }

private:
    Case m_case;
    std::optional<int> m_status;
};

} // namespace Karvex
