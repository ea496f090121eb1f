#pragma once

#include "Utilities/PropertyList/Value.h"

#include <QString>

#include <cstdint>

namespace Store {

// The stretch of its source an artefact holds, in milliseconds. Coded as a
// dictionary with the integers "start" and "end", both required.
struct ArtefactLocation {
    std::int64_t start = 0;
    std::int64_t end = 0;

    PropertyList::Value encode() const;
    static ArtefactLocation decode(const PropertyList::Value& value, const QString& codingPath = {});

    friend bool operator==(const ArtefactLocation&, const ArtefactLocation&) = default;
};

} // namespace Store
