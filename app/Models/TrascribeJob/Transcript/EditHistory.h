#pragma once

#include "Models/TrascribeJob/Transcript/VisibleSegment.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace Model {

// The committed edits of a transcript's segments, for Undo and Redo: each
// step holds what the edited segments were before and after, so undoing
// writes the earlier values back through the segments (which store
// themselves) and redoing writes the later ones. A new edit drops what was
// undone. Steps whose segments are all gone (deleted, merged) are passed
// over. Main thread only.
class EditHistory {
public:
    // What an edit may change of a segment.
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
    using Lookup = std::function<VisibleSegmentPtr(const QString& id)>;

    // Keeps the changes that differ; nothing when none does.
    void push(QList<Change> changes);
    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    // False when there was nothing left to undo or redo.
    bool undo(const Lookup& lookup);
    bool redo(const Lookup& lookup);
    void clear();

private:
    enum class Side { before, after };
    static bool apply(const QList<Change>& step, Side side, const Lookup& lookup);

    QList<QList<Change>> m_undo;
    QList<QList<Change>> m_redo;
};

} // namespace Model
