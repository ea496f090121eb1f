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
    // Why the provider stopped, in its own words ("end_turn", "STOP", …);
    // none when it did not say.
    std::optional<QString> stopReason;
    // The provider cut the answer short at the output limit: the text is
    // all there is, but not all the model would have said.
    bool truncated = false;

    friend bool operator==(const Result&, const Result&) = default;
};

} // namespace Karvex
