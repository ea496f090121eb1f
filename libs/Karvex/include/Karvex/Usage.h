#pragma once

#include <optional>

namespace Karvex {

// Token counts as the provider reported them.
struct Usage {
    std::optional<int> inputTokens;
    std::optional<int> outputTokens;

    friend bool operator==(const Usage&, const Usage&) = default;
};

} // namespace Karvex
