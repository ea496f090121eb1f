/*
 * Presents the transcript's segments that pass the speaker and label filters as list rows. A
 * change of the segments or filters runs refresh(), which turns the present rows into the wanted
 * ones by small removals, insertions and moves, so views can keep their state for the rest. A
 * change inside one segment, a tag or the search only announces new data for existing rows. Each
 * shown segment is watched while it has a row, and m_shownIds holds exactly the ids of the rows,
 * so both must follow every change of m_rows.
 */
#include "Screens/Transcript/Models/SegmentListModel.h"

#include <QTimer>

namespace TranscriptView {

using Model::VisibleSegment;
using Model::VisibleSegmentPtr;

SegmentListModel::SegmentListModel(Model::TranscriptPtr transcript, QObject* parent)
    : QAbstractListModel(parent)
    , m_transcript(std::move(transcript))
{
    Model::Transcript* source = m_transcript.get();
    connect(source, &Model::Transcript::visibleSegmentsChanged, this, &SegmentListModel::refresh);
    connect(source, &Model::Transcript::filteredSpeakersChanged, this, &SegmentListModel::refresh);
    connect(source, &Model::Transcript::filteredLabelsChanged, this, &SegmentListModel::refresh);
    // The highlight of every row follows the search.
    connect(source, &Model::Transcript::searchTextChanged, this, &SegmentListModel::changedAll);
    connect(source, &Model::Transcript::matchCaseChanged, this, &SegmentListModel::changedAll);
    connect(source, &Model::Transcript::matchWholeWordsChanged, this, &SegmentListModel::changedAll);
    // A newly added speaker must be watched too, or its later rename or recolouring would not
    // reach the rows.
    connect(m_transcript->tags().get(), &Model::Tags::allChanged, this, [this] {
        watchTags();
        changedAll();
    });
    watchTags();
    refresh();
}

SegmentListModel::~SegmentListModel() = default;

int SegmentListModel::rowCount(const QModelIndex& parent) const
{
    // A list has rows only under the invalid root index; a row itself has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SegmentListModel::data(const QModelIndex& index, int role) const
{
    const VisibleSegmentPtr segment = segmentAt(index.row());
    if (!segment || index.parent().isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return segment->text();
    case Qt::AccessibleDescriptionRole:
        return QString(QStringLiteral("Segment_") + segment->id());
    case IdRole:
        return segment->id();
    case StartRole:
        return qint64(segment->startTimeMillis());
    case EndRole:
        return qint64(segment->endTimeMillis());
    case PlayingRole:
        return segment->currentlyPlaying();
    case LabelRole:
        // A segment without a label answers with an invalid QVariant rather than some label's
        // value.
        return segment->label() ? QVariant(VisibleSegment::rawValue(*segment->label())) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags SegmentListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> SegmentListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(StartRole, "startTimeMillis");
    names.insert(EndRole, "endTimeMillis");
    names.insert(PlayingRole, "currentlyPlaying");
    names.insert(LabelRole, "label");
    return names;
}

VisibleSegmentPtr SegmentListModel::segmentAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

std::optional<int> SegmentListModel::rowOf(const QString& id) const
{
    // The map from id to row is built on the first lookup after rows were added, removed or moved,
    // so a burst of such changes costs one rebuild. Any code that shifts rows must set the stale
    // flag.
    if (m_rowOfStale) {
        m_rowOf.clear();
        m_rowOf.reserve(m_rows.size());
        for (int row = 0; row < m_rows.size(); ++row)
            m_rowOf.insert(m_rows.at(row)->id(), row);
        m_rowOfStale = false;
    }
    const auto found = m_rowOf.constFind(id);
    return found == m_rowOf.cend() ? std::nullopt : std::optional<int>(*found);
}

VisibleSegmentPtr SegmentListModel::previous(int row) const
{
    // The first row is its own predecessor, while next() gives null after the last row.
    return row > 0 ? segmentAt(row - 1) : segmentAt(row);
}

VisibleSegmentPtr SegmentListModel::next(int row) const
{
    return segmentAt(row + 1);
}

bool SegmentListModel::isFirstInSpeakerBlock(int row) const
{
    // Asked for every row at each layout of the list: no copies of pointers.
    if (row <= 0 || row >= m_rows.size())
        return true;
    // Speakers are compared by id, so two with the same name still form separate blocks. Speakers
    // A, A, B give true, false, true here and false, true, true in isLastInSpeakerBlock().
    return m_rows.at(row - 1)->tag()->id() != m_rows.at(row)->tag()->id();
}

bool SegmentListModel::isLastInSpeakerBlock(int row) const
{
    if (row < 0 || row + 1 >= m_rows.size())
        return true;
    return m_rows.at(row + 1)->tag()->id() != m_rows.at(row)->tag()->id();
}

bool SegmentListModel::passes(const VisibleSegment& segment) const
{
    // An empty filter lets everything pass, and a segment must pass both. With a label filter set,
    // a segment without a label is left out.
    const QSet<QUuid>& speakers = m_transcript->filteredSpeakers();
    if (!speakers.isEmpty() && !speakers.contains(segment.tag()->id()))
        return false;
    const QSet<VisibleSegment::Label>& labels = m_transcript->filteredLabels();
    return labels.isEmpty() || (segment.label() && labels.contains(*segment.label()));
}

QList<VisibleSegmentPtr> SegmentListModel::wanted() const
{
    QList<VisibleSegmentPtr> result;
    const QList<VisibleSegmentPtr>& all = m_transcript->visibleSegments();
    result.reserve(all.size());
    for (const VisibleSegmentPtr& segment : all) {
        if (passes(*segment))
            result.append(segment);
    }
    return result;
}

void SegmentListModel::refresh()
{
    // Cleared first, so a refresh still waiting in the event loop finds its work done and skips
    // it.
    m_refreshQueued = false;
    const QList<VisibleSegmentPtr> target = wanted();
    QSet<QString> targetIds;
    targetIds.reserve(target.size());
    for (const VisibleSegmentPtr& segment : target)
        targetIds.insert(segment->id());

    // Walks both lists once: a row whose segment is no longer wanted goes,
    // a run of new segments comes in at once, a known segment further down
    // moves up. Most changes (an append, a deletion, an edit) touch one row.
    int row = 0;
    // Rows above `row` already match the target. For example, A B C D with the target A C X D
    // keeps A, removes B, keeps C, inserts X and keeps D. Each change sits between its begin and
    // end calls, as Qt's views require.
    while (row < target.size()) {
        const VisibleSegmentPtr& want = target.at(row);
        if (row < m_rows.size() && m_rows.at(row)->id() == want->id()) {
            if (m_rows.at(row) != want) {
                // The transcript replaced the segment object (a new speaker).
                unwatch(m_rows.at(row));
                m_rows[row] = want;
                watch(want);
                // The neighbours are announced as well, since their speaker block ends depend on
                // this row's tag.
                const int first = qMax(0, row - 1);
                const int last = int(qMin<qsizetype>(m_rows.size() - 1, row + 1));
                Q_EMIT dataChanged(index(first), index(last));
                Q_EMIT rowsNeedLayout(first, last);
            }
            ++row;
            continue;
        }
        if (row < m_rows.size() && !targetIds.contains(m_rows.at(row)->id())) {
            int end = row;
            while (end < m_rows.size() && !targetIds.contains(m_rows.at(end)->id()))
                ++end;
            beginRemoveRows({}, row, end - 1);
            for (int i = row; i < end; ++i) {
                unwatch(m_rows.at(i));
                m_shownIds.remove(m_rows.at(i)->id());
            }
            m_rows.remove(row, end - row);
            // Set before endRemoveRows(), because its signal can lead a listener straight into
            // rowOf().
            m_rowOfStale = true;
            endRemoveRows();
            continue;
        }
        if (!m_shownIds.contains(want->id())) {
            // The run ends at the first segment that already has a row, which a later pass keeps
            // or moves.
            int end = row;
            while (end < target.size() && !m_shownIds.contains(target.at(end)->id()))
                ++end;
            beginInsertRows({}, row, end - 1);
            for (int i = row; i < end; ++i) {
                m_rows.insert(i, target.at(i));
                m_shownIds.insert(target.at(i)->id());
                watch(target.at(i));
            }
            m_rowOfStale = true;
            endInsertRows();
            row = end;
            continue;
        }
        // Shown further down: move it here.
        int from = row + 1;
        // The search needs no end test as long as ids are unique: m_shownIds says the segment has
        // a row, and the rows above hold other targets. From A B C to the target C A B, it finds C
        // at 2 and moves it to 0, after which A and B match.
        while (m_rows.at(from)->id() != want->id())
            ++from;
        beginMoveRows({}, from, from, {}, row);
        m_rows.move(from, row);
        m_rowOfStale = true;
        endMoveRows();
        if (m_rows.at(row) != want) {
            unwatch(m_rows.at(row));
            m_rows[row] = want;
            watch(want);
            Q_EMIT dataChanged(index(row), index(row));
        }
        ++row;
    }
    // The loop ends with the target, so unwanted rows at the tail are left for here. With an empty
    // target the loop never runs and this removes every row.
    if (m_rows.size() > target.size()) {
        beginRemoveRows({}, int(target.size()), int(m_rows.size() - 1));
        for (qsizetype i = target.size(); i < m_rows.size(); ++i) {
            unwatch(m_rows.at(i));
            m_shownIds.remove(m_rows.at(i)->id());
        }
        m_rows.resize(target.size());
        m_rowOfStale = true;
        endRemoveRows();
    }
}

void SegmentListModel::watch(const VisibleSegmentPtr& segment)
{
    // One connection per segment: a long transcript has thousands, and each
    // costs at the model's start and end.
    VisibleSegment* raw = segment.get();
    // The raw pointer is deliberate: a shared one stored in the segment's own connection would
    // keep the segment alive for as long as it is watched.
    connect(raw, &VisibleSegment::changed, this, [this, raw](VisibleSegment::Change what) { segmentChanged(raw, what); });
}

void SegmentListModel::segmentChanged(const VisibleSegment* segment, VisibleSegment::Change what)
{
    using Change = VisibleSegment::Change;
    switch (what) {
    case Change::text:
        changed(segment, {Qt::DisplayRole}, false, true);
        break;
    case Change::startTime:
        changed(segment, {StartRole}, false, false);
        break;
    case Change::endTime:
        changed(segment, {EndRole}, false, false);
        break;
    case Change::playing:
        changed(segment, {PlayingRole}, false, false);
        break;
    case Change::tag:
        // The new speaker can hide the row only when a speaker filter is set; otherwise announcing
        // the row is enough.
        if (!m_transcript->filteredSpeakers().isEmpty())
            scheduleRefresh();
        // The speaker decides the chip above this row and the block ends of
        // the rows beside it.
        changed(segment, {}, true, true);
        break;
    case Change::label:
        if (!m_transcript->filteredLabels().isEmpty())
            scheduleRefresh();
        changed(segment, {LabelRole}, false, false);
        break;
    case Change::comment:
        break;
    }
}

void SegmentListModel::unwatch(const VisibleSegmentPtr& segment)
{
    disconnect(segment.get(), nullptr, this, nullptr);
}

void SegmentListModel::watchTags()
{
    for (const Model::TagPtr& tag : m_transcript->tags()->all()) {
        // Dropped before connecting, since this runs again on each change of the tag list and a
        // tag connected twice would announce every row twice.
        disconnect(tag.get(), nullptr, this, nullptr);
        connect(tag.get(), &Model::Tag::contentChanged, this, &SegmentListModel::changedAll);
        connect(tag.get(), &Model::Tag::colorChanged, this, &SegmentListModel::changedAll);
    }
}

void SegmentListModel::changed(const VisibleSegment* segment, const QList<int>& roles, bool neighbours, bool layout)
{
    const std::optional<int> row = rowOf(segment->id());
    // The segment may have no row, or its row may hold a replacement object with the same id;
    // neither is announced.
    if (!row || m_rows.at(*row).get() != segment)
        return;
    // Clamped to the list: for row 0 of three, the range with neighbours is 0 to 1.
    const int first = neighbours ? qMax(0, *row - 1) : *row;
    const int last = neighbours ? int(qMin<qsizetype>(m_rows.size() - 1, *row + 1)) : *row;
    Q_EMIT dataChanged(index(first), index(last), roles);
    if (layout)
        Q_EMIT rowsNeedLayout(first, last);
}

void SegmentListModel::changedAll()
{
    if (m_rows.isEmpty())
        return;
    // Without a list of roles, dataChanged means that all of them may have changed.
    Q_EMIT dataChanged(index(0), index(int(m_rows.size() - 1)));
    Q_EMIT rowsNeedLayout(0, int(m_rows.size() - 1));
}

void SegmentListModel::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    // Runs once control is back in the event loop, so rows don't change while a segment is still
    // sending its signal, and several changes in a row share one refresh. With `this` as context,
    // the call is dropped if the model is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (m_refreshQueued)
            refresh();
    });
}

} // namespace TranscriptView
