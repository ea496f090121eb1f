#pragma once

#include "Karvex/StreamStyle.h"

#include <optional>

namespace Karvex {

// What a provider or one of its models needs of a request.
struct Capabilities {
    // The system prompt goes in a top-level field rather than as a message.
    bool needsTopLevelSystem = false;
    // The system prompt goes in an "instructions" field.
    bool supportsInstructionsField = false;
    // Requests without an output-token limit are refused.
    bool requiresMaxTokens = false;
    StreamStyle streamStyle = StreamStyle::sse;
    // In tokens; none when not known.
    std::optional<int> contextWindow;

    friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

} // namespace Karvex
