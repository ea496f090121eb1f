#pragma once

#include "Models/TrascribeJob/Transcript/Tag.h"

#include "Store/Store/JobStore.h"

#include <QHashFunctions>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace Model {

// One segment of a job's transcript as the editor shows and edits it. Every
// assignment of an editable property is written to the job's store in the
// background (one store call per assignment, queued on the main thread); the
// caller does nothing more. Main thread only; the transcript and the views
// share it through std::shared_ptr.
//
// A write the store refuses (a negative time, an end before its start) puts
// the displayed value back to the last one the store took, so the screen
// never shows an edit that was not kept. Failed writes of the record itself
// show through the store's snapshots.
class VisibleSegment : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(qint64 startTimeMillis READ startTimeMillis WRITE setStartTimeMillis NOTIFY startTimeMillisChanged)
    Q_PROPERTY(qint64 endTimeMillis READ endTimeMillis WRITE setEndTimeMillis NOTIFY endTimeMillisChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool currentlyPlaying READ currentlyPlaying WRITE setCurrentlyPlaying NOTIFY currentlyPlayingChanged)

public:
    // A mark for the reader. The raw values are the stored and shown forms.
    enum class Label { decision, actionItem, question, highlight, positive, negative };
    Q_ENUM(Label)

    // What one change of a segment touched.
    enum class Change { startTime, endTime, text, tag, label, comment, playing };
    Q_ENUM(Change)

    static QString rawValue(Label label);
    // Only an exact raw value ("Decision", not "decision") names a label.
    static std::optional<Label> labelFrom(const QString& raw);
    static QList<Label> allLabels();

    // Writes nothing. Without a store or a stored record, edits stay in memory.
    VisibleSegment(QString id, std::int64_t startTimeMillis, std::int64_t endTimeMillis, QString text, TagPtr tag,
        std::optional<Label> label, std::optional<QString> comment, std::shared_ptr<Store::JobStore> store,
        std::optional<Store::LinkableSegment> stored, QObject* parent = nullptr);

    // For a segment just added to the store: its id, times and text, the
    // given speaker, no label and no comment.
    static std::shared_ptr<VisibleSegment> fromStored(
        std::shared_ptr<Store::JobStore> store, const Store::LinkableSegment& stored, TagPtr tag);

    const QString& id() const { return m_id; }
    std::int64_t originalStartTimeMillis() const { return m_originalStartTimeMillis; }
    std::int64_t originalEndTimeMillis() const { return m_originalEndTimeMillis; }
    const std::optional<Store::LinkableSegment>& stored() const { return m_stored; }
    const std::shared_ptr<Store::JobStore>& store() const { return m_store; }

    std::int64_t startTimeMillis() const { return m_startTimeMillis; }
    void setStartTimeMillis(std::int64_t value);
    std::int64_t endTimeMillis() const { return m_endTimeMillis; }
    void setEndTimeMillis(std::int64_t value);
    const QString& text() const { return m_text; }
    void setText(const QString& value);
    const TagPtr& tag() const { return m_tag; }
    void setTag(const TagPtr& value);
    const std::optional<Label>& label() const { return m_label; }
    void setLabel(const std::optional<Label>& value);
    const std::optional<QString>& comment() const { return m_comment; }
    void setComment(const std::optional<QString>& value);
    // The editor's mark for the segment under the playback position; never
    // stored.
    bool currentlyPlaying() const { return m_currentlyPlaying; }
    void setCurrentlyPlaying(bool value);

Q_SIGNALS:
    void startTimeMillisChanged();
    void endTimeMillisChanged();
    void textChanged();
    void tagChanged();
    void labelChanged();
    void commentChanged();
    void currentlyPlayingChanged();
    // Sent with each of the signals above, for one who watches thousands of
    // segments: one connection per segment instead of seven.
    void changed(Model::VisibleSegment::Change what);

private:
    enum class TimeEnd { start, end };

    bool writesBack() const { return m_store && m_stored; }
    void writeTime(TimeEnd which, std::int64_t assigned);
    // Puts a refused time back to the last one the store took, unless a
    // later assignment replaced it meanwhile.
    void revertTime(TimeEnd which, std::int64_t refused);

    const std::shared_ptr<Store::JobStore> m_store;
    const std::optional<Store::LinkableSegment> m_stored;
    const std::int64_t m_originalStartTimeMillis;
    const std::int64_t m_originalEndTimeMillis;
    const QString m_id;
    std::int64_t m_startTimeMillis;
    std::int64_t m_endTimeMillis;
    QString m_text;
    TagPtr m_tag;
    std::optional<Label> m_label;
    std::optional<QString> m_comment;
    bool m_currentlyPlaying = false;
    // The times the store holds as far as this segment knows.
    std::int64_t m_acceptedStart;
    std::int64_t m_acceptedEnd;
};

using VisibleSegmentPtr = std::shared_ptr<VisibleSegment>;

inline size_t qHash(VisibleSegment::Label label, size_t seed = 0) noexcept
{
    return ::qHash(int(label), seed);
}

} // namespace Model
