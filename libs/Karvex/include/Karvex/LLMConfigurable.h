#pragma once

#include "Karvex/Provider.h"

#include <QString>
#include <QUrl>

#include <concepts>
#include <optional>

namespace Karvex {

// What the application's stored model configurations offer the library:
// the provider, the model's identifier and the optional server address.
template <typename T>
concept LLMConfigurable = requires(const T& configuration) {
    { configuration.provider } -> std::convertible_to<Provider>;
    { configuration.modelId } -> std::convertible_to<QString>;
    { configuration.baseURL } -> std::convertible_to<std::optional<QUrl>>;
};

} // namespace Karvex
