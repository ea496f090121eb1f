#pragma once

#include "Models/TrascribeJob/Transcript/VisibleSegment.h"

#include "Store/Store/JobStore.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Model {

// The committed edits of a transcript's segments, for Undo and Redo, in the
// order they were made. A step holds what the segments it changed in place
// were before and after, and the segments it took out of the job or brought
// into it (merges, splits, deletions) exactly as the store held them, so
// undoing puts the earlier record back and redoing the later one. Segments
// keep their ids through both, so later steps always find theirs. A new edit
// drops what was undone. Steps whose segments are all gone are passed over.
// Main thread only.
class EditHistory {
public:
    // What an edit may change of a segment in place.
    struct Fields {
        std::int64_t start = 0;
        std::int64_t end = 0;
        QString text;
        TagPtr tag;
        std::optional<VisibleSegment::Label> label;

        static Fields of(const VisibleSegment& segment);
        bool operator==(const Fields& other) const;
    };
    struct Change {
        QString id;
        Fields before;
        Fields after;
    };
    using Placed = Store::JobStore::PlacedSegment;
    struct Step {
        QList<Change> changes;
        // The segments the edit took out, and those it brought in, with
        // their places in the job's segment list then.
        QList<Placed> removed;
        QList<Placed> added;

        bool exchangesSegments() const { return !removed.isEmpty() || !added.isEmpty(); }
        // Keeps the changes that changed something.
        void setChanges(QList<Change> changes);
    };
    using StepPtr = std::shared_ptr<Step>;
    enum class Direction { undo, redo };
    using Lookup = std::function<VisibleSegmentPtr(const QString& id)>;
    using IsShown = std::function<bool(const QString& id)>;

    // Keeps the changes that differ; nothing when none does.
    void push(QList<Change> changes);
    // A step for an edit still under way, kept in its place among the
    // others; the edit fills it in, or `discard`s it when it came to nothing.
    StepPtr begin();
    void discard(const StepPtr& step);
    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    // The latest step that can still be made in that direction, taken off
    // its list (the ones passed over are dropped); none when none is left.
    StepPtr take(Direction direction, const IsShown& isShown);
    // A step made in `direction` can be made back the other way; one that
    // could not be made goes back where it was.
    void made(Direction direction, StepPtr step);
    void putBack(Direction direction, StepPtr step);
    // Writes one side of the changes through the shown segments (which
    // store themselves); false when none of them is shown.
    static bool apply(const QList<Change>& changes, Direction direction, const Lookup& lookup);
    // The segments a step takes out when made in `direction`, and those it
    // brings back.
    static QList<Placed>& leaving(Step& step, Direction direction);
    static const QList<Placed>& leaving(const Step& step, Direction direction);
    static const QList<Placed>& returning(const Step& step, Direction direction);
    void clear();

private:
    static bool canMake(const Step& step, Direction direction, const IsShown& isShown);

    QList<StepPtr> m_undo;
    QList<StepPtr> m_redo;
};

} // namespace Model
