#pragma once

#include "Utilities/PropertyList/Value.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace Store {

// What a job was made from. Stored by its raw value; a standard job is
// "project".
class JobCategory {
public:
    enum Case : std::uint8_t { standard, recording, meeting, download };

    constexpr JobCategory(Case value)
        : m_case(value)
    {
    }

    static std::optional<JobCategory> fromRawValue(QStringView rawValue);
    static const QList<JobCategory>& allCases();

    constexpr Case value() const { return m_case; }
    QString rawValue() const;

    PropertyList::Value encode() const;
    // A text that is none of the four raw values is corrupt data.
    static JobCategory decode(const PropertyList::Value& value, const QString& codingPath = {});

    friend constexpr bool operator==(JobCategory a, JobCategory b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

} // namespace Store
