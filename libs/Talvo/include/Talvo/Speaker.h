#pragma once

#include <QString>

#include <cstdint>

namespace Talvo::Speakers {

// One speaker turn. `id` names the speaker (the diarizer's index, from 0),
// so every turn of one speaker carries the same id.
struct Speaker {
    std::int64_t id = 0;
    QString label;
    std::int64_t startMillis = 0;
    std::int64_t endMillis = 0;

    bool operator==(const Speaker&) const = default;
};

} // namespace Talvo::Speakers
