#pragma once

#include "Karvex/LLMConfigurable.h"
#include "Karvex/Provider.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace Karvex {

// Which model one call goes to.
struct Config {
    Provider provider = Provider::openAI;
    // The model's identifier as the user configured it.
    QString modelId;
    // A local server's address, or an override of a cloud endpoint.
    std::optional<QUrl> baseURL;

    // From a stored model configuration.
    static Config from(const LLMConfigurable auto& configurable)
    {
        return Config{configurable.provider, configurable.modelId, configurable.baseURL};
    }

    friend bool operator==(const Config&, const Config&) = default;
};

} // namespace Karvex
