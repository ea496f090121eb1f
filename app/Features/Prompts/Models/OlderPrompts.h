#pragma once

#include "Features/Prompts/Models/Prompt.h"

#include <QList>

#include <optional>

namespace Prompts {

// Where the summarization prompts of earlier versions are read from for
// their one-time import into the library. They live in the summaries' own
// store, which the library does not know: the store answers this, and the
// shell hands it to the shared registry at start.
class OlderPrompts {
public:
    virtual ~OlderPrompts() = default;

    // Whether a store that may hold them stands on disk; nothing is opened.
    virtual bool storeExists() const = 0;
    // The older prompts in their display order; empty when there is no
    // store, none when it cannot be read.
    virtual std::optional<QList<Prompt>> fetchPrompts() const = 0;
};

} // namespace Prompts
