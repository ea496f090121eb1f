#pragma once

#include "Utilities/PropertyList/Value.h"

#include <QString>

#include <cstdint>

namespace Store {

// What a job's media are: audio, video or a transcript document package.
// Coded as a dictionary with one key naming the case over an empty
// dictionary.
class JobMediaKind {
public:
    enum Case : std::uint8_t { audio, video, package };

    constexpr JobMediaKind(Case value)
        : m_case(value)
    {
    }

    constexpr Case value() const { return m_case; }
    // The case name: "audio", "video" or "package".
    QString name() const;

    PropertyList::Value encode() const;
    // Fails with "Invalid number of keys found, expected one." unless exactly
    // one key names a case (other keys are ignored); the value under it must
    // be a dictionary.
    static JobMediaKind decode(const PropertyList::Value& value, const QString& codingPath = {});

    friend constexpr bool operator==(JobMediaKind a, JobMediaKind b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

} // namespace Store
