#include "Models/TrascribeJob/Transcript/EditHistory.h"

namespace Model {

namespace {

QUuid speakerId(const TagPtr& tag)
{
    return tag ? tag->id() : QUuid();
}

} // namespace

EditHistory::Fields EditHistory::Fields::of(const VisibleSegment& segment)
{
    return Fields{segment.startTimeMillis(), segment.endTimeMillis(), segment.text(), segment.tag(), segment.label()};
}

bool EditHistory::Fields::operator==(const Fields& other) const
{
    return start == other.start && end == other.end && text == other.text
        && speakerId(tag) == speakerId(other.tag) && label == other.label;
}

void EditHistory::push(QList<Change> changes)
{
    changes.removeIf([](const Change& change) { return change.before == change.after; });
    if (changes.isEmpty())
        return;
    m_undo.append(std::move(changes));
    m_redo.clear();
}

bool EditHistory::undo(const Lookup& lookup)
{
    while (!m_undo.isEmpty()) {
        QList<Change> step = m_undo.takeLast();
        if (apply(step, Side::before, lookup)) {
            m_redo.append(std::move(step));
            return true;
        }
    }
    return false;
}

bool EditHistory::redo(const Lookup& lookup)
{
    while (!m_redo.isEmpty()) {
        QList<Change> step = m_redo.takeLast();
        if (apply(step, Side::after, lookup)) {
            m_undo.append(std::move(step));
            return true;
        }
    }
    return false;
}

void EditHistory::clear()
{
    m_undo.clear();
    m_redo.clear();
}

bool EditHistory::apply(const QList<Change>& step, Side side, const Lookup& lookup)
{
    bool applied = false;
    for (const Change& change : step) {
        const VisibleSegmentPtr segment = lookup(change.id);
        if (!segment)
            continue;
        const Fields& fields = side == Side::before ? change.before : change.after;
        const Fields& other = side == Side::before ? change.after : change.before;
        // Only what the edit changed goes back, so a later edit of another
        // field of the segment stays. The store refuses an end before the
        // start: a range moved past its current end takes its new end first.
        const bool startFirst = fields.start < segment->endTimeMillis();
        const auto setStart = [&] {
            if (fields.start != other.start)
                segment->setStartTimeMillis(fields.start);
        };
        const auto setEnd = [&] {
            if (fields.end != other.end)
                segment->setEndTimeMillis(fields.end);
        };
        if (startFirst) {
            setStart();
            setEnd();
        } else {
            setEnd();
            setStart();
        }
        if (fields.text != other.text)
            segment->setText(fields.text);
        if (speakerId(fields.tag) != speakerId(other.tag))
            segment->setTag(fields.tag);
        if (fields.label != other.label)
            segment->setLabel(fields.label);
        applied = true;
    }
    return applied;
}

} // namespace Model
