#pragma once

#include "Models/TrascribeJob/Transcript/Transcript.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace TranscriptView {

// The rows of the segment list: the transcript's segments that pass its
// speaker and label filters, in transcript order. A change of the transcript
// arrives as row inserts, removes, moves or one row's data change, never as
// a reset, so scroll position, selection and an open editor survive a live
// transcription. A row's neighbours are the rows beside it. Main thread.
class SegmentListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        StartRole,
        EndRole,
        PlayingRole,
        LabelRole,
    };

    explicit SegmentListModel(Model::TranscriptPtr transcript, QObject* parent = nullptr);
    ~SegmentListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Rows are edited in place, part by part.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const Model::TranscriptPtr& transcript() const { return m_transcript; }
    const QList<Model::VisibleSegmentPtr>& shown() const { return m_rows; }
    Model::VisibleSegmentPtr segmentAt(int row) const;
    // The row of a shown segment, or none.
    std::optional<int> rowOf(const QString& id) const;
    bool isShown(const QString& id) const { return m_shownIds.contains(id); }

    // The row before (the row's own segment for the first row) and after.
    Model::VisibleSegmentPtr previous(int row) const;
    Model::VisibleSegmentPtr next(int row) const;
    // A speaker block is a run of rows whose speakers have the same id.
    bool isFirstInSpeakerBlock(int row) const;
    bool isLastInSpeakerBlock(int row) const;

    // Brings the rows in line with the transcript and its filters.
    void refresh();

Q_SIGNALS:
    // A segment's text, times or speaker changed, or the speakers' names:
    // rows may need a new height.
    void rowsNeedLayout(int first, int last);

private:
    QList<Model::VisibleSegmentPtr> wanted() const;
    bool passes(const Model::VisibleSegment& segment) const;
    void watch(const Model::VisibleSegmentPtr& segment);
    void unwatch(const Model::VisibleSegmentPtr& segment);
    void segmentChanged(const Model::VisibleSegment* segment, Model::VisibleSegment::Change what);
    void watchTags();
    void changed(const Model::VisibleSegment* segment, const QList<int>& roles, bool neighbours, bool layout);
    void changedAll();
    void scheduleRefresh();

    const Model::TranscriptPtr m_transcript;
    QList<Model::VisibleSegmentPtr> m_rows;
    QSet<QString> m_shownIds;
    mutable QHash<QString, int> m_rowOf;
    mutable bool m_rowOfStale = true;
    bool m_refreshQueued = false;
};

} // namespace TranscriptView
