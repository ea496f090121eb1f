#pragma once

#include "Core/Error.h"

namespace AppIntents {

// Why the service could not carry out a request; logged, never shown.
enum class Errors { componentsUnavailable, invalidRecordingState, noRecorderOutput };

QString errorDescription(Errors error);

class Error : public Core::Error {
public:
    explicit Error(Errors kind)
        : Core::Error(errorDescription(kind))
        , m_kind(kind)
    {
    }

    Errors kind() const { return m_kind; }

private:
    Errors m_kind;
};

} // namespace AppIntents
