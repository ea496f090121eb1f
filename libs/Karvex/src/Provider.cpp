#include "Karvex/Provider.h"

namespace Karvex {

QString rawValue(Provider provider)
{
    switch (provider) {
    case Provider::openAI:
        return QStringLiteral("openAI");
    case Provider::anthropic:
        return QStringLiteral("anthropic");
    case Provider::google:
        return QStringLiteral("google");
    case Provider::groq:
        return QStringLiteral("groq");
    case Provider::mistral:
        return QStringLiteral("mistral");
    case Provider::openRouter:
        return QStringLiteral("openRouter");
    case Provider::huggingFace:
        return QStringLiteral("huggingFace");
    case Provider::mlx:
        return QStringLiteral("mlx");
    case Provider::lmStudio:
        return QStringLiteral("lmStudio");
    case Provider::ollama:
        return QStringLiteral("ollama");
    case Provider::xAI:
        return QStringLiteral("xAI");
    case Provider::dockerModelRunner:
        return QStringLiteral("dockerModelRunner");
    case Provider::localAI:
        return QStringLiteral("localAI");
    }
    return {};
}

QList<Provider> allProviders()
{
    return {Provider::openAI, Provider::anthropic, Provider::google, Provider::groq, Provider::mistral,
        Provider::openRouter, Provider::huggingFace, Provider::mlx, Provider::lmStudio, Provider::ollama, Provider::xAI,
        Provider::dockerModelRunner, Provider::localAI};
}

std::optional<Provider> providerFromRawValue(const QString& raw)
{
    for (const Provider provider : allProviders()) {
        if (rawValue(provider) == raw)
            return provider;
    }
    return std::nullopt;
}

} // namespace Karvex
