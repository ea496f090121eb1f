#pragma once

#include "Karvex/Engine.h"

#include <memory>

namespace Karvex {

// The on-device provider's slot. Its models run on Apple hardware only, so
// here every call fails at once and nothing is sent.
class MLXEngine final : public Engine, public std::enable_shared_from_this<MLXEngine> {
public:
    Provider provider() const override { return Provider::mlx; }
    Result complete(const QString& systemPrompt, const QString& userText, const Options& options, const Model& model,
        const Config& config, std::stop_token stop = {}) override;
    Core::Channel<Event> stream(const QString& systemPrompt, const QString& userText, const Options& options,
        const Model& model, const Config& config) override;
};

} // namespace Karvex
