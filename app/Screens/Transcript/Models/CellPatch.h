#pragma once

#include "Dorvel/TextCell.h"

#include <QList>
#include <QString>

namespace TranscriptView {

// How the reading text view goes from the cells it shows to new ones. The
// text of cells is laid out as each value followed by a line break, and one
// more line break after the last; positions are in UTF-16 units, the units
// of the text document. A few paragraphs come and go in place, so that the
// layout work stays small and the reader stays where they were; anything
// else, and any change of a paragraph's text, rebuilds the whole text.
struct CellPatch {
    enum class Kind { unchanged, inPlace, rebuild };

    // Removes `removed` units at `position`, then inserts `inserted` there;
    // each position is in the text as the edits before it left it.
    struct Edit {
        qsizetype position = 0;
        qsizetype removed = 0;
        QString inserted;

        friend bool operator==(const Edit&, const Edit&) = default;
    };

    Kind kind = Kind::unchanged;
    QList<Edit> edits;

    static CellPatch plan(const QList<Dorvel::TextCell>& shown, const QList<Dorvel::TextCell>& next);
    // The whole text of `cells`.
    static QString layout(const QList<Dorvel::TextCell>& cells);
    // `text` with the edits made, as a document would have it.
    static QString applied(QString text, const QList<Edit>& edits);
};

} // namespace TranscriptView
