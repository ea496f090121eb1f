#pragma once

#include "Core/Error.h"

namespace Dictation {

// The language-model clean-up of a dictation failed; the message is the
// client's own, shown as it is.
class EnhancementError : public Core::Error {
public:
    static EnhancementError failedWithMessage(const QString& message) { return EnhancementError(message); }

private:
    explicit EnhancementError(const QString& message)
        : Core::Error(message)
    {
    }
};

} // namespace Dictation
