#pragma once

#include "Fennick/TimeConverter.h"

#include <QString>

#include <cstdint>

namespace Dorvel {

// One piece of recognised text and where it lies in the audio handed to the
// engine. Tokens carry their own spacing (a leading space, usually), so a
// segment's text is its tokens' values put end to end.
struct Token {
    QString value;
    double startTime = 0; // seconds
    double endTime = 0; // seconds

    std::int64_t startTimeMillis() const { return Fennick::TimeConverter::toMillis(startTime); }
    std::int64_t endTimeMillis() const { return Fennick::TimeConverter::toMillis(endTime); }
};

} // namespace Dorvel
