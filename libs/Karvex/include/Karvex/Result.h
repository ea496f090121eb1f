#pragma once

#include <QString>

#include <optional>

namespace Karvex {

// Token counts as the provider reported them.
struct Usage {
    std::optional<int> inputTokens;
    std::optional<int> outputTokens;

    friend bool operator==(const Usage&, const Usage&) = default;
};

// A finished answer.
struct Result {
    QString text;
    // None when the provider reported no usage.
    std::optional<Usage> usage;

    friend bool operator==(const Result&, const Result&) = default;
};

} // namespace Karvex
