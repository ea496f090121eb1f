#pragma once

#include "Models/TrascribeJob/Transcript/DuplicatesDetector.h"
#include "Models/TrascribeJob/Transcript/EditHistory.h"
#include "Models/TrascribeJob/Transcript/Tag.h"
#include "Models/TrascribeJob/Transcript/Tags.h"
#include "Models/TrascribeJob/Transcript/VisibleSegment.h"

#include "Models/Document/Document.h"
#include "Models/Settings/Transcript.h"
#include "Services/TestProcessing/TextProcessor.h"
#include "Store/Store/JobStore.h"

#include "Dorvel/Segment.h"
#include "Dorvel/TextCell.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Model {

// The open transcript of one job: its displayed segments in time order, the
// whole text as one string and as display cells, its speakers, and the state
// of search and filters. Every change of a segment goes through the job's
// store; the transcript never owns the stored record.
//
// Main thread only. Operations that need the store answer a QFuture that
// completes on the main thread; positions taken before a store call are
// looked up again by id after it, so edits made meanwhile are respected.
class Transcript : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString plain READ plain NOTIFY plainChanged)
    Q_PROPERTY(bool finishedRecognizingSpeakers READ finishedRecognizingSpeakers WRITE setFinishedRecognizingSpeakers
            NOTIFY finishedRecognizingSpeakersChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool matchWholeWords READ matchWholeWords WRITE setMatchWholeWords NOTIFY matchWholeWordsChanged)
    Q_PROPERTY(bool matchCase READ matchCase WRITE setMatchCase NOTIFY matchCaseChanged)

public:
    using DuplicatesDetector = Model::DuplicatesDetector;
    using VisibleSegment = Model::VisibleSegment;
    using Tag = Model::Tag;
    using Tags = Model::Tags;
    using Label = VisibleSegment::Label;

    enum class SearchAction { searchNext, searchPrevious };

    // What the transcript is made with.
    struct Environment {
        std::shared_ptr<Store::JobStore> store;
        // Read for `showSpeakers` each time the text is built; none reads as
        // its default (on).
        QPointer<SettingsSections::Transcript> settings;
        std::shared_ptr<const TextProcessing::TextProcessor> textProcessor;
    };

    // The two forms of the text.
    struct Text {
        QList<Dorvel::TextCell> justified;
        QString plain;
    };

    // An empty transcript over a store that was just created.
    static QFuture<std::shared_ptr<Transcript>> makeNew(Environment environment, bool filterOutDuplicates);
    // The transcript of a stored job: its segments sorted by start (equal
    // starts keep their stored order), its speakers, and the text.
    static QFuture<std::shared_ptr<Transcript>> restore(Environment environment, bool filterOutDuplicates);
    // The transcript of a document package, written into the new job store
    // made for it, every segment from the store's first original: speakers,
    // labels and comments come along; a segment whose speaker is missing,
    // all zeros or "Unknown" has none. Without originals nothing is imported.
    // Fails with the first failing store call; what was stored stays.
    static QFuture<std::shared_ptr<Transcript>> importFrom(
        Environment environment, Document::Content::Transcript document);

    ~Transcript() override;

    // ---- what the views read ----

    const QList<Dorvel::TextCell>& justified() const { return m_justified; }
    const QString& plain() const { return m_plain; }
    const QList<VisibleSegmentPtr>& visibleSegments() const { return m_visibleSegments; }
    const std::shared_ptr<Tags>& tags() const { return m_tags; }
    bool finishedRecognizingSpeakers() const { return m_finishedRecognizingSpeakers; }
    void setFinishedRecognizingSpeakers(bool value);
    const QString& searchText() const { return m_searchText; }
    // A new text clears the current match and searches forward from the top.
    void setSearchText(const QString& value);
    bool matchWholeWords() const { return m_matchWholeWords; }
    void setMatchWholeWords(bool value);
    bool matchCase() const { return m_matchCase; }
    void setMatchCase(bool value);
    const std::optional<QString>& currentSearchSegment() const { return m_currentSearchSegment; }
    void setCurrentSearchSegment(const std::optional<QString>& value);
    const QSet<QUuid>& filteredSpeakers() const { return m_filteredSpeakers; }
    void setFilteredSpeakers(const QSet<QUuid>& value);
    const QSet<Label>& filteredLabels() const { return m_filteredLabels; }
    void setFilteredLabels(const QSet<Label>& value);
    // The message of the store's last failed write of the job, until a later
    // write succeeds: edits on screen are then not all on disk yet.
    const std::optional<QString>& writeError() const { return m_writeError; }

    // The displayed segment with that id, and its position.
    VisibleSegmentPtr segment(const QString& id) const;
    std::optional<qsizetype> position(const QString& id) const;

    // ---- clearing ----

    // Empties text, speakers and segments before transcribing again.
    QFuture<void> reset();
    // Removes every segment, in the store first; nothing changes on failure.
    QFuture<void> clearSegments();

    // ---- appending recognised segments ----

    // Cleans the text against the previous segment's, moves the segment onto
    // the job's timeline by the audio's offset, drops duplicates when asked
    // to, stores it with its speaker and shows it in time order.
    QFuture<void> append(const Dorvel::Segment& segment, const Store::LinkableArtefact& audio);

    // ---- the text ----

    // Speaker labels appear when `showSpeakers` is asked for and speakers
    // were recognised.
    void rebuild(bool showSpeakers);
    static Text rebuild(const QList<VisibleSegmentPtr>& segments, bool showSpeakers);

    // ---- speakers ----

    QFuture<void> remove(const TagPtr& tag);
    // Gives every segment the speaker named after its source audio.
    QFuture<void> splitByChannels();
    // Gives `segments` the speaker `tag`; answers the new segment objects that
    // replaced them, by id.
    QFuture<QMap<QString, VisibleSegmentPtr>> updateAll(const QList<VisibleSegmentPtr>& segments, const TagPtr& tag);
    void assignSpeaker(int number, const QSet<QString>& ids);
    // In one store change: `speakers` become the job's speakers, every
    // segment named in `assignments` gets its speaker and every other one
    // none. The shown segments follow once the store has it; on failure
    // nothing changes.
    QFuture<void> replaceSpeakers(const QList<TagPtr>& speakers, const QHash<QString, TagPtr>& assignments);
    // `direction` −1 for the previous speaker, +1 for the next.
    void cycleSpeaker(const QString& id, int direction);

    // ---- editing ----

    void deleteSegments(const QSet<QString>& ids, bool asUnknown);
    void deleteSegment(const QString& id);
    QFuture<void> trimBefore(const QString& id);
    QFuture<void> trimAfter(const QString& id);
    // Deletes every segment whose text equals that segment's exactly.
    void deleteAllOccurrences(const QString& id);
    // The merged segment's id, or an empty text when nothing was merged.
    QFuture<QString> mergeSegments(const QSet<QString>& ids);
    // `at` in seconds. Answers the ids of the two pieces; fails with
    // TranscriptError or the store's error.
    QFuture<QPair<QString, QString>> splitSegment(
        const VisibleSegmentPtr& segment, double at, const QString& firstText, const QString& secondText);
    // Whether the segments stand one right after the other.
    bool areSegmentsAdjacent(const QSet<QString>& ids) const;

    // ---- undo ----

    // Runs `edit`, which changes the segments `ids` in place (times, text,
    // speaker, label), and keeps what it changed for Undo. Merges, splits,
    // deletions, trims and speakers given through `updateAll` keep theirs
    // themselves.
    void recordEdit(const QStringList& ids, const std::function<void()>& edit);
    bool canUndo() const { return m_history.canUndo(); }
    bool canRedo() const { return m_history.canRedo(); }
    // The last kept edit undone, or the last undone one made again, with
    // the text rebuilt; false when there is none. A segment taken out comes
    // back in the store as it was, with its id. Asked while the store still
    // makes an edit, it waits for that edit and then follows in order.
    bool undo();
    bool redo();

    // ---- search and navigation ----

    QList<VisibleSegmentPtr> segments(std::int64_t forTimeMillis) const;
    std::optional<QString> previousSegment(const QString& id) const;
    std::optional<QString> nextSegment(const QString& id) const;
    VisibleSegmentPtr nextSpeakerSegment(const QString& after) const;
    VisibleSegmentPtr previousSpeakerSegment(const QString& before) const;
    void handleSearchAction(SearchAction action);
    bool containsSearchText(const QString& text, const QString& search) const;

Q_SIGNALS:
    void plainChanged();
    void justifiedChanged();
    void visibleSegmentsChanged();
    void finishedRecognizingSpeakersChanged();
    void searchTextChanged();
    void matchWholeWordsChanged();
    void matchCaseChanged();
    void currentSearchSegmentChanged();
    void filteredSpeakersChanged();
    void filteredLabelsChanged();
    void writeErrorChanged();
    // A change on screen that the store did not take (a deletion); the
    // message says what failed.
    void editFailed(const QString& message);

private:
    struct IndexEntry {
        qsizetype idx = 0;
        VisibleSegmentPtr segment;
    };

    Transcript(Environment environment, std::shared_ptr<Tags> tags, bool filterOutDuplicates);

    bool showSpeakersSetting() const;
    bool labelsWanted() const { return showSpeakersSetting() && m_finishedRecognizingSpeakers; }
    bool hasNamedSpeakers() const;
    void setText(Text text, bool labels);
    void rebuildText();
    void observeSnapshots();

    // Index entries of every segment from position `from` on.
    void reindexFrom(qsizetype from);
    void reindex();
    // Removes the segments with these ids that are still shown.
    void removeShown(const QSet<QString>& ids);
    void deleteInStore(const QStringList& ids);

    using Placed = EditHistory::Placed;
    // Hands the exchange to the store behind the segment writes queued
    // before it; answers on the main thread.
    QFuture<QList<Placed>> exchangeInStore(const QStringList& leaving, const QList<Placed>& returning);
    // Takes `ids` out as one undoable step, then records `usage`.
    QFuture<void> trim(const QStringList& ids, const QString& usage);
    bool step(EditHistory::Direction direction);
    void exchange(const EditHistory::StepPtr& step, EditHistory::Direction direction);
    // The shown segments after the store exchanged these: those that left
    // go, those that came back are shown where the store put them.
    void showExchanged(const Store::LinkableJob& job, const QSet<QString>& left, const QSet<QString>& returned);
    // An edit the store makes meanwhile; Undo and Redo wait for it.
    void beginStoreEdit() { ++m_storeEdits; }
    void endStoreEdit();
    void setVisibleSegments(QList<VisibleSegmentPtr> segments);

    VisibleSegmentPtr adopt(const Store::LinkableSegment& stored) const;
    QFuture<void> appendWithTag(std::int64_t start, std::int64_t end, const QString& text, const TagPtr& tag,
        const Store::LinkableArtefact& audio);
    void place(const VisibleSegmentPtr& segment);
    QFuture<void> importSegments(std::shared_ptr<const QList<Document::Content::Segment>> segments, qsizetype from,
        const Store::LinkableArtefact& audio);
    QFuture<void> importSegment(
        const Document::Content::Segment& segment, const TagPtr& tag, const Store::LinkableArtefact& audio);
    QList<TagPtr> namedSpeakers() const;

    void findNext(const QString& search);
    void findPrevious(const QString& search);
    std::optional<QString> firstSameSpeakerSegment(const QString& id) const;

    const std::shared_ptr<Store::JobStore> m_store;
    const std::unique_ptr<DuplicatesDetector> m_dupes;
    std::shared_ptr<const TextProcessing::TextProcessor> m_textProcessor;
    const QPointer<SettingsSections::Transcript> m_settings;
    QHash<QString, IndexEntry> m_index;

    QList<Dorvel::TextCell> m_justified;
    QString m_plain;
    // Whether `m_plain` was built with speaker labels.
    bool m_plainHasLabels = false;
    QList<VisibleSegmentPtr> m_visibleSegments;
    std::shared_ptr<Tags> m_tags;
    bool m_finishedRecognizingSpeakers = false;
    QString m_searchText;
    bool m_matchWholeWords = false;
    bool m_matchCase = false;
    std::optional<QString> m_currentSearchSegment;
    QSet<QUuid> m_filteredSpeakers;
    QSet<Label> m_filteredLabels;
    std::optional<QString> m_writeError;
    EditHistory m_history;
    int m_storeEdits = 0;
    // Undo and Redo asked while store edits were under way.
    QList<EditHistory::Direction> m_waitingSteps;
};

using TranscriptPtr = std::shared_ptr<Transcript>;

} // namespace Model
