#include "Karvex/Error.h"

namespace Karvex {

Error::Error(Case kind, const QString& message, std::optional<int> status, std::optional<int> retryAfterSeconds)
    : Core::Error(message)
    , m_case(kind)
    , m_status(status)
    , m_retryAfter(retryAfterSeconds)
{
}

} // namespace Karvex
