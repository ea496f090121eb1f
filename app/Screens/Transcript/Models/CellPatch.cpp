#include "Screens/Transcript/Models/CellPatch.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace TranscriptView {

namespace {

struct Placed {
    qsizetype id = 0;
    qsizetype length = 0;
};

// Where the entry at `index` ends in the text the entries make.
qsizetype endOf(const QList<Placed>& placed, qsizetype index)
{
    qsizetype end = 0;
    for (qsizetype i = 0; i <= index; ++i)
        end += placed.at(i).length;
    return end;
}

CellPatch rebuild()
{
    return {CellPatch::Kind::rebuild, {}};
}

} // namespace

QString CellPatch::layout(const QList<Dorvel::TextCell>& cells)
{
    QString text;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            text.append(QLatin1Char('\n'));
        text.append(cells.at(i).value);
    }
    text.append(QStringLiteral("\n\n"));
    return text;
}

QString CellPatch::applied(QString text, const QList<Edit>& edits)
{
    for (const Edit& edit : edits) {
        text.remove(edit.position, edit.removed);
        text.insert(edit.position, edit.inserted);
    }
    return text;
}

CellPatch CellPatch::plan(const QList<Dorvel::TextCell>& shown, const QList<Dorvel::TextCell>& next)
{
    if (shown == next)
        return {};

    QHash<qsizetype, qsizetype> shownAt;
    for (qsizetype i = 0; i < shown.size(); ++i)
        shownAt.insert(shown.at(i).id, i);
    QSet<qsizetype> nextIds;
    for (const Dorvel::TextCell& cell : next)
        nextIds.insert(cell.id);

    qsizetype removed = 0;
    for (const Dorvel::TextCell& cell : shown)
        removed += nextIds.contains(cell.id) ? 0 : 1;
    qsizetype added = 0;
    qsizetype common = 0;
    // Every paragraph kept must read the same and stand in the same order:
    // the in-place edit only adds and drops whole paragraphs.
    qsizetype lastCommonAt = -1;
    for (const Dorvel::TextCell& cell : next) {
        const auto at = shownAt.constFind(cell.id);
        if (at == shownAt.constEnd()) {
            ++added;
            continue;
        }
        ++common;
        if (*at < lastCommonAt || shown.at(*at).value != cell.value)
            return rebuild();
        lastCommonAt = *at;
    }
    if (common == 0 || removed + added > shown.size() / 2)
        return rebuild();

    CellPatch patch{Kind::inPlace, {}};
    QList<Placed> placed;
    placed.reserve(shown.size());
    for (const Dorvel::TextCell& cell : shown)
        placed.append({cell.id, cell.value.size() + 1});

    // Removals from the last paragraph up, so earlier positions hold.
    for (qsizetype i = shown.size() - 1; i >= 0; --i) {
        if (nextIds.contains(shown.at(i).id))
            continue;
        const qsizetype position = i == 0 ? 0 : endOf(placed, i - 1);
        patch.edits.append({position, placed.at(i).length, {}});
        placed.removeAt(i);
    }

    // Insertions top down, each right after its predecessor, which must be
    // a paragraph shown before.
    for (qsizetype i = 0; i < next.size(); ++i) {
        const Dorvel::TextCell& cell = next.at(i);
        if (shownAt.contains(cell.id))
            continue;
        qsizetype after = -1;
        if (i > 0) {
            const qsizetype predecessor = next.at(i - 1).id;
            if (!shownAt.contains(predecessor))
                return rebuild();
            const auto found = std::find_if(
                placed.cbegin(), placed.cend(), [&](const Placed& entry) { return entry.id == predecessor; });
            after = found - placed.cbegin();
        }
        const qsizetype position = after < 0 ? 0 : endOf(placed, after);
        patch.edits.append({position, 0, cell.value + QLatin1Char('\n')});
        placed.insert(after + 1, {cell.id, cell.value.size() + 1});
    }
    return patch;
}

} // namespace TranscriptView
