#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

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

// The name users read.
QString displayName(Provider provider);
// Served on this machine; such providers need no key.
bool isLocal(Provider provider);
// Where a local server listens unless the user says otherwise: scheme, host
// and port only.
std::optional<QUrl> defaultBaseURL(Provider provider);
// The page of the provider's console where users create a key.
std::optional<QUrl> apiKeyURL(Provider provider);

// Stored as the bare raw string.
QJsonValue toJson(Provider provider);
// Nothing for anything but one of the raw strings: there is no fallback.
std::optional<Provider> providerFromJson(const QJsonValue& value);

} // namespace Karvex
