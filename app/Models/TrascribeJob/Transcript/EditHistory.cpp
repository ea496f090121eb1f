/*
 * Keeps undo and redo as two stacks of shared steps and moves steps between them. An edit enters
 * through push once it is complete, or through begin while it is still under way, and recording it
 * empties the redo stack. To undo or redo, a caller takes a step, writes its in-place changes with
 * apply, exchanges the segments named by leaving and returning, and then hands the step over to
 * made or putBack; a step taken and not handed over is in neither stack.
 */
#include "Models/TrascribeJob/Transcript/EditHistory.h"

#include <algorithm>

namespace Model {

namespace {

// No tag gives the null id, which is also the id Tags::defaultTag uses, so a segment without a
// speaker and one with the default tag count as the same.
QUuid speakerId(const TagPtr& tag)
{
    return tag ? tag->id() : QUuid();
}

} // namespace

EditHistory::Fields EditHistory::Fields::of(const VisibleSegment& segment)
{
    return Fields{segment.startTimeMillis(), segment.endTimeMillis(), segment.text(), segment.tag(), segment.label()};
}

// Speakers compare by id, so renaming or recolouring one does not make two snapshots differ.
bool EditHistory::Fields::operator==(const Fields& other) const
{
    return start == other.start && end == other.end && text == other.text
        && speakerId(tag) == speakerId(other.tag) && label == other.label;
}

void EditHistory::Step::setChanges(QList<Change> changed)
{
    changed.removeIf([](const Change& change) { return change.before == change.after; });
    changes = std::move(changed);
}

void EditHistory::push(QList<Change> changes)
{
    auto step = std::make_shared<Step>();
    step->setChanges(std::move(changes));
    // An edit without effect must return before the redo list is cleared, or it would cost the
    // user the steps just undone.
    if (step->changes.isEmpty())
        return;
    m_undo.append(std::move(step));
    m_redo.clear();
}

EditHistory::StepPtr EditHistory::begin()
{
    auto step = std::make_shared<Step>();
    m_undo.append(step);
    m_redo.clear();
    return step;
}

void EditHistory::discard(const StepPtr& step)
{
    // The step may have moved to the redo list since begin, so both are searched. Shared pointers
    // compare by address, so another step with equal contents stays.
    m_undo.removeAll(step);
    m_redo.removeAll(step);
}

QList<EditHistory::Placed>& EditHistory::leaving(Step& step, Direction direction)
{
    return direction == Direction::undo ? step.added : step.removed;
}

const QList<EditHistory::Placed>& EditHistory::leaving(const Step& step, Direction direction)
{
    return direction == Direction::undo ? step.added : step.removed;
}

const QList<EditHistory::Placed>& EditHistory::returning(const Step& step, Direction direction)
{
    return direction == Direction::undo ? step.removed : step.added;
}

// For a merge that removed A and B and added C, undoing needs C shown and redoing needs A or B
// shown. Undoing a plain deletion takes nothing out, so it needs at least one of the deleted
// segments to be missing.
bool EditHistory::canMake(const Step& step, Direction direction, const IsShown& isShown)
{
    const auto shown = [&](const Placed& placed) { return isShown(placed.segment.id); };
    if (step.exchangesSegments()) {
        // Taking segments out needs one of them still there; bringing back
        // alone needs one of them still gone.
        const QList<Placed>& out = leaving(step, direction);
        if (!out.isEmpty())
            return std::any_of(out.cbegin(), out.cend(), shown);
        const QList<Placed>& in = returning(step, direction);
        return !std::all_of(in.cbegin(), in.cend(), shown);
    }
    return std::any_of(step.changes.cbegin(), step.changes.cend(),
        [&](const Change& change) { return isShown(change.id); });
}

EditHistory::StepPtr EditHistory::take(Direction direction, const IsShown& isShown)
{
    QList<StepPtr>& steps = direction == Direction::undo ? m_undo : m_redo;
    while (!steps.isEmpty()) {
        StepPtr step = steps.takeLast();
        if (canMake(*step, direction, isShown))
            return step;
    }
    return nullptr;
}

void EditHistory::made(Direction direction, StepPtr step)
{
    (direction == Direction::undo ? m_redo : m_undo).append(std::move(step));
}

void EditHistory::putBack(Direction direction, StepPtr step)
{
    (direction == Direction::undo ? m_undo : m_redo).append(std::move(step));
}

void EditHistory::clear()
{
    m_undo.clear();
    m_redo.clear();
}

bool EditHistory::apply(const QList<Change>& changes, Direction direction, const Lookup& lookup)
{
    const bool back = direction == Direction::undo;
    bool applied = false;
    for (const Change& change : changes) {
        const VisibleSegmentPtr segment = lookup(change.id);
        if (!segment)
            continue;
        const Fields& fields = back ? change.before : change.after;
        const Fields& other = back ? change.after : change.before;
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
