#pragma once

#include "Karvex/Usage.h"

#include <QString>

#include <optional>

namespace Karvex {

// A finished answer.
struct Result {
    QString text;
    // None when the provider reported no usage.
    std::optional<Usage> usage;

    friend bool operator==(const Result&, const Result&) = default;
};

} // namespace Karvex
