#include "Models/TrascribeJob/Transcript/DuplicatesDetector.h"

#include <cstdlib>
#include <utility>

namespace Model {

namespace {

// Closer than 10 ms at both ends is the same stretch of speech reported
// twice.
constexpr std::int64_t sameTimeTolerance = 9;

bool sameText(const QString& a, const QString& b)
{
    // Canonically equivalent texts count as equal.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool sameTimes(const Dorvel::Segment& a, const Dorvel::Segment& b)
{
    return std::llabs(a.startTimeMillis() - b.startTimeMillis()) <= sameTimeTolerance
        && std::llabs(a.endTimeMillis() - b.endTimeMillis()) <= sameTimeTolerance;
}

} // namespace

bool DuplicatesDetector::isDuplicate(const Dorvel::Segment& segment)
{
    std::lock_guard lock(m_mutex);
    const QString text = segment.text();
    for (const Dorvel::Segment& remembered : std::as_const(m_recents)) {
        if (sameText(remembered.text(), text) || sameTimes(remembered, segment))
            return true;
    }
    push(segment);
    return false;
}

// A sliding window: the oldest segment makes room for the newest.
void DuplicatesDetector::push(const Dorvel::Segment& segment)
{
    while (m_recents.size() >= maxDepth)
        m_recents.removeFirst();
    m_recents.append(segment);
}

void DuplicatesDetector::clear()
{
    std::lock_guard lock(m_mutex);
    m_recents.clear();
}

QList<Dorvel::Segment> DuplicatesDetector::recents() const
{
    std::lock_guard lock(m_mutex);
    return m_recents;
}

} // namespace Model
