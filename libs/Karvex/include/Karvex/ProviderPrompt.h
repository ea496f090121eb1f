#pragma once

#include <QString>

namespace Karvex {

// The prompt as an engine receives it.
struct ProviderPrompt {
    // Empty when the request has no system prompt.
    QString system;
    // Already trimmed of white space and line breaks at both ends.
    QString user;

    friend bool operator==(const ProviderPrompt&, const ProviderPrompt&) = default;
};

} // namespace Karvex
