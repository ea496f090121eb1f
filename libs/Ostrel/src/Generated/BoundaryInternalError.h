#pragma once

#include <stdexcept>
#include <string>

namespace Ostrel::Generated {

// A failure of the call boundary itself (as opposed to an operation's
// declared error). Nothing here stops the process: every broken contract,
// failed buffer or handle call and compatibility mismatch is thrown.
class BoundaryInternalError : public std::runtime_error {
public:
    enum class Case {
        bufferOverflow,
        incompleteData,
        unexpectedOptionalTag,
        unexpectedEnumCase,
        unexpectedNullPointer,
        unexpectedCallStatusCode,
        unexpectedCallError,
        unexpectedStaleHandle,
        libraryPanic,
        contractVersionMismatch,
        checksumMismatch,
    };

    BoundaryInternalError(Case kind, std::string message)
        : std::runtime_error(std::move(message))
        , m_case(kind)
    {
    }

    static BoundaryInternalError of(Case kind);
    static BoundaryInternalError panic(std::string message)
    {
        return BoundaryInternalError(Case::libraryPanic, std::move(message));
    }

    Case kind() const { return m_case; }

private:
    Case m_case;
};

} // namespace Ostrel::Generated
