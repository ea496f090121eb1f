#pragma once

#include "Core/Error.h"

#include <exception>

namespace Recording {

// What the recording subsystem throws: a sentence for the user and, when a
// lower layer failed, the error that caused it.
class RecordingError : public Core::Error {
public:
    explicit RecordingError(QString message, std::exception_ptr underlying = nullptr)
        : Core::Error(std::move(message))
        , m_underlying(std::move(underlying))
    {
    }

    const QString& message() const noexcept { return userMessage(); }
    const std::exception_ptr& underlying() const noexcept { return m_underlying; }

private:
    std::exception_ptr m_underlying;
};

} // namespace Recording
