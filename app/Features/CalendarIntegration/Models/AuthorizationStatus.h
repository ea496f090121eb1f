#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace CalendarIntegration {

// Whether calendars can be read. On this desktop no system permission
// stands in between: access is full when some calendar answers, denied when
// the calendars the user added cannot be read, and not determined before any
// exists. `restricted` and `writeOnly` never occur here but keep their place.
class AuthorizationStatus {
public:
    enum Case {
        notDetermined,
        restricted,
        denied,
        fullAccess,
        writeOnly,
    };

    constexpr AuthorizationStatus(Case value = notDetermined)
        : m_case(value)
    {
    }
    constexpr operator Case() const { return m_case; }

    // The case's own name.
    QString rawValue() const;
    // The case whose raw value is exactly `rawValue`; nothing for any other text.
    static std::optional<AuthorizationStatus> fromRawValue(const QString& rawValue);

private:
    Case m_case;
};

} // namespace CalendarIntegration

Q_DECLARE_METATYPE(CalendarIntegration::AuthorizationStatus)
