#include "Quillon/Status.h"

namespace Quillon {

Status::Status()
    : Status(Kind::Unknown)
{
}

Status::Status(Kind kind, std::optional<QString> customDescription)
    : m_kind(kind)
    , m_customDescription(customDescription ? std::move(*customDescription) : defaultDescription(kind))
{
}

Status Status::unknown(std::optional<QString> description)
{
    return Status(Kind::Unknown, std::move(description));
}
Status Status::active(std::optional<QString> description)
{
    return Status(Kind::Active, std::move(description));
}
Status Status::paused(std::optional<QString> description)
{
    return Status(Kind::Paused, std::move(description));
}
Status Status::done(std::optional<QString> description)
{
    return Status(Kind::Done, std::move(description));
}

Status Status::cancelled(std::optional<QString> description)
{
    return Status(Kind::Cancelled, std::move(description));
}

Status Status::failed(std::optional<QString> description)
{
    return Status(Kind::Failed, std::move(description));
}

QString Status::defaultDescription(Kind kind)
{
    switch (kind) {
    case Kind::Unknown:
        return QStringLiteral("Unknown");
    case Kind::Active:
        return QStringLiteral("Active");
    case Kind::Paused:
        return QStringLiteral("Paused");
    case Kind::Done:
        return QStringLiteral("Done");
    case Kind::Cancelled:
        return QStringLiteral("Cancelled");
    case Kind::Failed:
        return QStringLiteral("Failed");
    }
    return QStringLiteral("Unknown");
}

bool Status::isFinal() const
{
    return m_kind == Kind::Done || m_kind == Kind::Cancelled || m_kind == Kind::Failed;
}

bool Status::isFailure() const
{
    return m_kind == Kind::Failed;
}

bool Status::isInitial() const
{
    return m_kind == Kind::Unknown || m_kind == Kind::Active;
}

} // namespace Quillon
