#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace Karvex {

// The language-model services a model configuration can name. The raw values
// are what stored configurations hold, so they never change.
enum class Provider {
    openAI,
    anthropic,
    google,
    groq,
    mistral,
    openRouter,
    huggingFace,
    mlx,
    lmStudio,
    ollama,
    xAI,
    dockerModelRunner,
    localAI,
};

QString rawValue(Provider provider);
// Exact, case-sensitive: "OpenAI" names no provider.
std::optional<Provider> providerFromRawValue(const QString& raw);
// In declaration order.
QList<Provider> allProviders();

} // namespace Karvex
