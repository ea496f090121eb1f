#include "Karvex/Error.h"

namespace Karvex {

Error::Error(Case kind, const QString& message, std::optional<int> status)
    : Core::Error(message)
    , m_case(kind)
    , m_status(status)
{
}

} // namespace Karvex
