#pragma once

#include "Dorvel/Segment.h"

#include <QList>

#include <cstdint>
#include <mutex>

namespace Model {

// Remembers the last segments a transcript accepted and rejects a new one that
// repeats any of them: the same text, or both ends within 9 ms of one
// another. A segment found to be a duplicate is not remembered.
//
// The transcript owns one while duplicate filtering is on; its memory is not
// persisted. Its operations run one at a time under one mutex rather than on
// an executor of their own: each is a handful of comparisons, so callers on
// any thread simply call it, and two segments checked together are tested one
// after the other, the second seeing the first when it was accepted.
class DuplicatesDetector {
public:
    static constexpr std::int8_t maxDepth = 5;

    // True: drop the segment. False: the segment is new and is remembered.
    bool isDuplicate(const Dorvel::Segment& segment);

    // Forgets every remembered segment (the transcript cleared its segments).
    void clear();

    // The remembered segments, oldest first.
    QList<Dorvel::Segment> recents() const;

private:
    void push(const Dorvel::Segment& segment);

    mutable std::mutex m_mutex;
    QList<Dorvel::Segment> m_recents;
};

} // namespace Model
