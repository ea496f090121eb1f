#pragma once

#include <optional>

namespace Karvex {

// What the client hands an engine for one call.
struct Options {
    // None sends no limit.
    std::optional<int> maxOutputTokens;
    // True for `stream`, false for `complete`.
    bool streamingEnabled = false;

    friend bool operator==(const Options&, const Options&) = default;
};

} // namespace Karvex
