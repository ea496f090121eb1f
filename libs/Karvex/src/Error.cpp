#include "Karvex/Error.h"

namespace Karvex {

Error::Error(Case kind, const QString& message, std::optional<int> status, std::optional<int> retryAfterSeconds)
    : Core::Error(message)
    , m_case(kind)
    , m_status(status)
    , m_retryAfter(retryAfterSeconds)
{
}

QString Error::name(Case kind)
{
    switch (kind) {
    case Case::notConfigured: return QStringLiteral("notConfigured");
    case Case::auth: return QStringLiteral("auth");
    case Case::transport: return QStringLiteral("transport");
    case Case::streamUnsupported: return QStringLiteral("streamUnsupported");
    case Case::unreachable: return QStringLiteral("unreachable");
    case Case::modelNotLoaded: return QStringLiteral("modelNotLoaded");
    case Case::outOfMemory: return QStringLiteral("outOfMemory");
    case Case::encoding: return QStringLiteral("encoding");
    case Case::unknown: return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

} // namespace Karvex
