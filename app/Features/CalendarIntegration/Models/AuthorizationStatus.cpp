#include "Features/CalendarIntegration/Models/AuthorizationStatus.h"

#include <array>

namespace CalendarIntegration {

namespace {

constexpr std::array<const char*, 5> kRawValues = {"notDetermined", "restricted", "denied", "fullAccess", "writeOnly"};

} // namespace

QString AuthorizationStatus::rawValue() const
{
    return QString::fromLatin1(kRawValues[m_case]);
}

std::optional<AuthorizationStatus> AuthorizationStatus::fromRawValue(const QString& rawValue)
{
    for (std::size_t index = 0; index < kRawValues.size(); ++index) {
        if (rawValue == QLatin1String(kRawValues[index]))
            return AuthorizationStatus(static_cast<Case>(index));
    }
    return std::nullopt;
}

} // namespace CalendarIntegration
