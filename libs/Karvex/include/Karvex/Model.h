#pragma once

#include "Karvex/Provider.h"

#include <QString>

#include <optional>

namespace Karvex {

// One model a provider offers.
struct Model {
    // What is sent to the provider, such as "gpt-4.1".
    QString id;
    Provider provider = Provider::openAI;
    // None when the source named it no other way.
    std::optional<QString> displayName;
    // In tokens; none when not known.
    std::optional<int> contextWindow;

    friend bool operator==(const Model&, const Model&) = default;
};

} // namespace Karvex
