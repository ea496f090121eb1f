/*
 * Decides how many output tokens a request asks for. The caller's own setting wins; otherwise a
 * cap chosen by provider and model is lowered to what the estimated prompt leaves of the context
 * window.
 */
#include "Karvex/TokenPolicy.h"

#include "Karvex/Error.h"
#include "Karvex/TokenMeter.h"

#include <algorithm>

namespace Karvex {

namespace {

// Models whose documented output limit lies below the provider's cap; the
// provider refuses a request that asks for more.
int anthropicCap(const QString& modelId)
{
    // Ids are matched whole, so any other spelling gets the general cap.
    if (modelId == u"claude-opus-4-20250514" || modelId == u"claude-opus-4-1-20250805")
        return 32000;
    return 50000;
}

std::optional<int> cap(const Model& model, const Capabilities& capabilities)
{
    switch (model.provider) {
    case Provider::anthropic:
        return anthropicCap(model.id);
    case Provider::mlx:
        return 4000;
    default:
        if (capabilities.requiresMaxTokens)
            return 10000;
        return std::nullopt;
    }
}

} // namespace

std::optional<int> TokenPolicy::resolvedMaxOutputTokens(
    const Options& options, const Model& model, const ProviderPrompt& prompt, const Capabilities& capabilities)
{
    // Returned as given, with neither the cap nor the window applied.
    if (options.maxOutputTokens)
        return options.maxOutputTokens;
    const std::optional<int> limit = cap(model, capabilities);
    // Without a cap no limit is set; without a known window the cap stands unreduced.
    if (!limit || !capabilities.contextWindow)
        return limit;
    const qint64 window = *capabilities.contextWindow;
    const qint64 estimate = TokenMeter::estimatePromptTokens(prompt.system, prompt.user, capabilities);
    const qint64 available = window - estimate;
    // The remainder can be negative, which this test catches too.
    if (available < minimumOutputTokens) {
        throw Error(Error::Case::encoding,
            QStringLiteral("The text is too long for %1: about %2 tokens for a window of %3.")
                .arg(model.displayName.value_or(model.id))
                .arg(estimate)
                .arg(window));
    }
    // A window of 8192, an estimate of 5000 and a cap of 4000 give 3192. The result never exceeds
    // the cap, so it fits an int.
    return int(std::min<qint64>(available, *limit));
}

} // namespace Karvex
