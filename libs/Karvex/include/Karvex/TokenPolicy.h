#pragma once

#include "Karvex/Capabilities.h"
#include "Karvex/Model.h"
#include "Karvex/Options.h"
#include "Karvex/ProviderPrompt.h"

#include <optional>

namespace Karvex {

// How many output tokens a call asks for when the caller did not say.
class TokenPolicy {
public:
    TokenPolicy() = delete;

    // Fewer tokens than this left of the window is no room for an answer.
    static constexpr int minimumOutputTokens = 256;

    // The caller's own limit unchanged; otherwise the provider's cap
    // (Anthropic 50000, or 32000 for the models documented to allow no more;
    // on-device 4000; 10000 where the provider requires a limit; none
    // elsewhere), lowered to what the context window leaves after the prompt.
    // Throws Karvex::Error (`encoding`) when the prompt leaves less than
    // `minimumOutputTokens` of the window, so no request is sent that could
    // only be refused or cut short.
    static std::optional<int> resolvedMaxOutputTokens(
        const Options& options, const Model& model, const ProviderPrompt& prompt, const Capabilities& capabilities);
};

} // namespace Karvex
