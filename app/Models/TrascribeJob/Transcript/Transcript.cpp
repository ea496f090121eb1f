/*
 * Keeps the shown list of a job's segments, an index from id to position, and the plain and
 * justified text derived from that list. New segments are written to the store first and then
 * placed on screen in time order. Edits either change shown segments in place or go through an
 * asynchronous store call whose answer replaces part of the list, and both kinds can leave a step
 * for undo. While such a store edit runs, undo and redo requests wait in a queue that its end
 * works off. The index has to follow each change of the list, and the text is rebuilt after it.
 */
#include "Models/TrascribeJob/Transcript/Transcript.h"

#include "Models/TrascribeJob/Transcript/SearchMatcher.h"
#include "Models/TrascribeJob/Transcript/TranscriptError.h"

#include "Utilities/Analytics/Analytics.h"

#include "Store/Model/SegmentUpdateOp.h"

#include "Dorvel/TextUtils.h"

#include "Core/Error.h"
#include "Core/MainThread.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcTranscript, "orvanta.Transcript")

namespace Model {

namespace {

QUuid speakerOf(const VisibleSegment& segment)
{
    // Falls back to the all-zero id, which the default "Unknown" speaker carries too. Two
    // neighbouring segments without a speaker therefore compare as the same speaker and share one
    // paragraph.
    return segment.tag() ? segment.tag()->id() : QUuid();
}

// The piece of text one segment adds after `previous` (none for the first).
QString pieceOf(const VisibleSegment* previous, const VisibleSegment& segment, bool labels)
{
    // With labels, Ann's "Hi" and "there" followed by Bob's "Yes" give "\nAnn:\n\nHi
    // there\n\n\nBob:\n\nYes"; without labels they give "Hi there\n\nYes". The result depends on
    // the segment and the one before it alone, which is what lets place() extend the text without
    // a full rebuild.
    const QString name = segment.tag() ? segment.tag()->content() : Tag::unknownName();
    if (!previous)
        return labels ? QStringLiteral("\n") + name + QStringLiteral(":\n\n") + segment.text() : segment.text();
    // Compared by id, not by name: two speakers who share a name still get separate paragraphs.
    if (speakerOf(*previous) == speakerOf(segment))
        return QStringLiteral(" ") + segment.text();
    if (labels)
        return QStringLiteral("\n\n\n") + name + QStringLiteral(":\n\n") + segment.text();
    return QStringLiteral("\n\n") + segment.text();
}

QList<Dorvel::TextCell> cellsOf(const QString& plain)
{
    return Dorvel::TextUtils::split(plain, Dorvel::TextUtils::BreakApproach::Text, Dorvel::TextUtils::Cells{});
}

// The first letter of every blank-separated word upper case, the rest lower.
QString capitalized(const QString& text)
{
    // "LEFT  mic" becomes "Left  Mic": blanks are copied as they are, and only a blank starts a
    // new word, so "left-MIC" becomes "Left-mic".
    QString result;
    result.reserve(text.size());
    bool startOfWord = true;
    for (const QChar c : text) {
        if (c.isSpace()) {
            startOfWord = true;
            result.append(c);
            continue;
        }
        result.append(startOfWord ? c.toUpper() : c.toLower());
        startOfWord = false;
    }
    return result;
}

void track(const QString& name, const Sink::Parameters& parameters = {})
{
    Analytics::instance().track(name, parameters);
}

// The audio's place on the job's timeline in milliseconds, truncated toward
// zero like every conversion from seconds.
std::int64_t offsetMillis(const Store::LinkableArtefact& audio)
{
    const double seconds = audio.offset().value_or(0.0);
    // A NaN or infinite offset counts as no offset, because converting such a value to an integer
    // is undefined.
    if (!std::isfinite(seconds))
        return 0;
    // 1.2345 s becomes 1234 ms and -1.2345 s becomes -1234 ms. The limit below is 2147483647000 ms
    // either way, which keeps the cast within 64 bits and leaves ample room for adding a segment's
    // own time.
    const double millis = std::trunc(seconds * 1000.0);
    constexpr double limit = double(std::numeric_limits<std::int32_t>::max()) * 1000.0;
    return std::int64_t(std::clamp(millis, -limit, limit));
}

} // namespace

// The duplicates detector exists only when filtering is asked for, so a null m_dupes means that
// append() lets repeats through. The text processor and the settings may be null as well; append()
// and showSpeakersSetting() check for that before use.
Transcript::Transcript(Environment environment, std::shared_ptr<Tags> tags, bool filterOutDuplicates)
    : m_store(std::move(environment.store))
    , m_dupes(filterOutDuplicates ? std::make_unique<DuplicatesDetector>() : nullptr)
    , m_textProcessor(std::move(environment.textProcessor))
    , m_settings(environment.settings)
    , m_tags(std::move(tags))
{
    observeSnapshots();
}

Transcript::~Transcript() = default;

QFuture<TranscriptPtr> Transcript::makeNew(Environment environment, bool filterOutDuplicates)
{
    // The speakers are loaded first because the constructor takes them ready made. The
    // continuation runs on the application object, as there is no transcript yet to serve as its
    // context. Segments already in the store are not read here; restore() does that.
    const auto store = environment.store;
    return Tags::load(store).then(QCoreApplication::instance(), [environment, filterOutDuplicates](std::shared_ptr<Tags> tags) {
        return TranscriptPtr(new Transcript(environment, std::move(tags), filterOutDuplicates));
    });
}

QFuture<TranscriptPtr> Transcript::restore(Environment environment, bool filterOutDuplicates)
{
    const auto store = environment.store;
    return store->job().then(QCoreApplication::instance(), [environment, filterOutDuplicates](const Store::LinkableJob& job) {
        // Speakers and segments come from the same job record, so the ids on the segments match
        // the speaker list. The speakers must be in place before the loop below, since adopt()
        // looks each one up.
        TranscriptPtr transcript(
            new Transcript(environment, Tags::fromJob(environment.store, job), filterOutDuplicates));
        QList<VisibleSegmentPtr> segments;
        for (const Store::LinkableSegment& stored : job.segments())
            segments.append(transcript->adopt(stored));
        // The sort is stable, so segments with the same start keep the order the store gave them.
        // The later insertions by start time rely on the list being sorted.
        std::stable_sort(segments.begin(), segments.end(), [](const VisibleSegmentPtr& a, const VisibleSegmentPtr& b) {
            return a->startTimeMillis() < b->startTimeMillis();
        });
        transcript->m_visibleSegments = segments;
        transcript->reindex();
        // A tag named "Unknown" stands for no speaker: jobs transcribed
        // without speakers get no "Unknown:" header when reopened.
        transcript->m_finishedRecognizingSpeakers = transcript->hasNamedSpeakers();
        const bool labels = transcript->labelsWanted();
        transcript->setText(rebuild(segments, labels), labels);
        return transcript;
    });
}

QFuture<TranscriptPtr> Transcript::importFrom(Environment environment, Document::Content::Transcript document)
{
    const auto store = environment.store;
    // Shared and constant, so the chain of continuations that imports one segment after another
    // passes a pointer along instead of copying the list at each step.
    auto segments = std::make_shared<const QList<Document::Content::Segment>>(std::move(document.segments));
    return Tags::load(store)
        .then(QCoreApplication::instance(),
            [environment, store, segments](std::shared_ptr<Tags> tags) {
                TranscriptPtr transcript(new Transcript(environment, std::move(tags), false));
                // Reading the originals touches files, so it runs off the
                // main thread.
                return QtConcurrent::run([store] { return store->artefacts()->originals(); })
                    .then(QCoreApplication::instance(),
                        [transcript, segments](const QList<Store::LinkableArtefact>& originals) {
                            // Without an original recording there is nothing to link segments to,
                            // so none are imported and the transcript comes back empty. Otherwise
                            // they are all linked to the first original, wherever they came from.
                            QFuture<void> imported = originals.isEmpty()
                                ? QtFuture::makeReadyFuture()
                                : transcript->importSegments(segments, 0, originals.constFirst());
                            // Holding the shared pointer here keeps the transcript alive until the
                            // import ends; importSegments() itself works with a bare this.
                            return imported.then(QCoreApplication::instance(), [transcript] {
                                transcript->reindex();
                                // The text that grew during the import was written before this
                                // flag was set. It is set once all speakers are listed, and the
                                // rebuild that follows writes the whole text anew with it.
                                transcript->m_finishedRecognizingSpeakers = transcript->hasNamedSpeakers();
                                transcript->rebuildText();
                                return transcript;
                            });
                        })
                    .unwrap();
            })
        .unwrap();
}

QFuture<void> Transcript::importSegments(std::shared_ptr<const QList<Document::Content::Segment>> segments,
    qsizetype from, const Store::LinkableArtefact& audio)
{
    // Ends the recursion. Each call imports one segment and starts the next when that one has been
    // stored and placed, so the store receives them in document order. If one fails, the following
    // ones are not started and the error reaches the caller.
    if (from >= segments->size())
        return QtFuture::makeReadyFuture();
    const Document::Content::Segment& segment = segments->at(from);
    // A speaker recorded as all zeros or "Unknown" stands for none: the
    // reopened text shows no "Unknown:" header and it counts as no speaker.
    TagPtr tag;
    // Name, id and colour must all be present. A segment that has a name and an id but no colour
    // is imported without a speaker.
    if (segment.tag && segment.tagId && segment.tagColor && !segment.tagId->isNull()
        && *segment.tag != Tag::unknownName())
        tag = m_tags->importTag(Tags::Record{*segment.tagId, *segment.tag, *segment.tagColor});
    else
        tag = Tags::defaultTag();
    return importSegment(segment, tag, audio)
        .then(this, [this, segments, from, audio] { return importSegments(segments, from + 1, audio); })
        .unwrap();
}

QFuture<void> Transcript::importSegment(
    const Document::Content::Segment& segment, const TagPtr& tag, const Store::LinkableArtefact& audio)
{
    const auto store = m_store;
    // Label and comment are copied out here because the continuations below run after this method
    // has returned, when the segment reference must no longer be relied on. A label that
    // labelFrom() does not recognise is imported as none.
    const std::optional<Label> label = segment.label ? VisibleSegment::labelFrom(*segment.label) : std::nullopt;
    const std::optional<QString> comment = segment.comment;
    // The writes run one after another, and each answer is the stored segment handed to the next
    // write. The segment is placed last, so the shown object is built on the record that already
    // has its speaker, label and comment. When a write fails, the remaining ones are skipped and
    // the segment is not shown.
    return store->addSegment(segment.start, segment.end, segment.content, audio)
        .then(this,
            [store, tag](const Store::LinkableSegment& stored) {
                if (tag->isUnknown())
                    return QtFuture::makeReadyFuture(stored);
                return store->updateTag(stored, tag->storedValue());
            })
        .unwrap()
        .then(this,
            [store, label](const Store::LinkableSegment& stored) {
                if (!label)
                    return QtFuture::makeReadyFuture(stored);
                return store->updateLabel(stored, VisibleSegment::rawValue(*label));
            })
        .unwrap()
        .then(this,
            [store, comment](const Store::LinkableSegment& stored) {
                if (!comment)
                    return QtFuture::makeReadyFuture(stored);
                return store->updateComment(stored, *comment);
            })
        .unwrap()
        .then(this, [this, tag, label, comment](const Store::LinkableSegment& stored) {
            place(std::make_shared<VisibleSegment>(
                stored.id(), stored.start(), stored.end(), stored.content(), tag, label, comment, m_store, stored));
        });
}

void Transcript::observeSnapshots()
{
    Store::JobSnapshotStream stream = m_store->observeJobSnapshots();
    stream.onReceive(this, [this](const Store::JobSnapshot& snapshot) {
        // Snapshots also arrive when the error has not changed. Listeners hear only of a real
        // change, including the one back to no error.
        if (snapshot.writeError == m_writeError)
            return;
        m_writeError = snapshot.writeError;
        Q_EMIT writeErrorChanged();
    });
}

// ---- state ----

void Transcript::setFinishedRecognizingSpeakers(bool value)
{
    m_finishedRecognizingSpeakers = value;
    Q_EMIT finishedRecognizingSpeakersChanged();
}

void Transcript::setSearchText(const QString& value)
{
    // Setting the same text again leaves the current hit where it is.
    if (value == m_searchText)
        return;
    m_searchText = value;
    Q_EMIT searchTextChanged();
    // Must come before the search: findNext() starts behind the current hit, so clearing it makes
    // a new search text begin at the first segment.
    setCurrentSearchSegment(std::nullopt);
    findNext(value);
}

void Transcript::setMatchWholeWords(bool value)
{
    // The current hit stays as it is, and no new search starts. This rule and the one for case
    // below take effect when findNext() or findPrevious() runs next.
    m_matchWholeWords = value;
    Q_EMIT matchWholeWordsChanged();
}

void Transcript::setMatchCase(bool value)
{
    m_matchCase = value;
    Q_EMIT matchCaseChanged();
}

void Transcript::setCurrentSearchSegment(const std::optional<QString>& value)
{
    m_currentSearchSegment = value;
    Q_EMIT currentSearchSegmentChanged();
}

void Transcript::setFilteredSpeakers(const QSet<QUuid>& value)
{
    m_filteredSpeakers = value;
    Q_EMIT filteredSpeakersChanged();
}

void Transcript::setFilteredLabels(const QSet<Label>& value)
{
    m_filteredLabels = value;
    Q_EMIT filteredLabelsChanged();
}

VisibleSegmentPtr Transcript::segment(const QString& id) const
{
    // Goes through the index instead of scanning the list, so it is right only while the index
    // matches the list. Code that changes m_visibleSegments has to update m_index before anything
    // calls this or position().
    const auto it = m_index.constFind(id);
    return it == m_index.cend() ? nullptr : it->segment;
}

std::optional<qsizetype> Transcript::position(const QString& id) const
{
    const auto it = m_index.constFind(id);
    if (it == m_index.cend())
        return std::nullopt;
    return it->idx;
}

bool Transcript::showSpeakersSetting() const
{
    // Without a settings object the headers count as wanted.
    return m_settings ? m_settings->showSpeakers() : true;
}

bool Transcript::hasNamedSpeakers() const
{
    // Looks at the listed speakers, not at the segments: a named speaker that no segment uses yet
    // is enough to make this true.
    const QList<TagPtr>& all = m_tags->all();
    return std::any_of(all.cbegin(), all.cend(), [](const TagPtr& tag) { return !tag->isUnknown(); });
}

QList<TagPtr> Transcript::namedSpeakers() const
{
    // Keeps the order of the speaker list. That order gives the numbers assignSpeaker() takes and
    // the ring cycleSpeaker() walks.
    QList<TagPtr> named;
    for (const TagPtr& tag : m_tags->all()) {
        if (!tag->isUnknown())
            named.append(tag);
    }
    return named;
}

// ---- index ----

void Transcript::reindexFrom(qsizetype from)
{
    // Adds and overwrites entries but drops none, which suits an insertion: one at position 3
    // shifts the segments behind it and leaves 0 to 2 alone. After a removal the old ids would
    // linger, so that case needs reindex().
    for (qsizetype i = std::max<qsizetype>(from, 0); i < m_visibleSegments.size(); ++i)
        m_index.insert(m_visibleSegments.at(i)->id(), IndexEntry{i, m_visibleSegments.at(i)});
}

void Transcript::reindex()
{
    m_index.clear();
    reindexFrom(0);
}

void Transcript::setVisibleSegments(QList<VisibleSegmentPtr> segments)
{
    m_visibleSegments = std::move(segments);
    // The index is rebuilt before the signal so that listeners can already look up segments and
    // positions in the new list. The text is not touched here; callers rebuild it afterwards when
    // it has to change.
    reindex();
    Q_EMIT visibleSegmentsChanged();
}

void Transcript::removeShown(const QSet<QString>& ids)
{
    QList<VisibleSegmentPtr> kept;
    kept.reserve(m_visibleSegments.size());
    for (const VisibleSegmentPtr& shown : std::as_const(m_visibleSegments)) {
        if (!ids.contains(shown->id()))
            kept.append(shown);
    }
    setVisibleSegments(std::move(kept));
}

VisibleSegmentPtr Transcript::adopt(const Store::LinkableSegment& stored) const
{
    // The segment made here gets the default speaker when the store has no id for it, when the id
    // is all zeros, when it is not in m_tags, or when it belongs to a speaker named "Unknown".
    // Callers that change the speaker list must therefore do so before adopting segments.
    TagPtr tag;
    if (stored.tag() && !stored.tag()->isNull()) {
        tag = m_tags->find(*stored.tag());
        if (tag && tag->isUnknown())
            tag = nullptr;
    }
    if (!tag)
        tag = Tags::defaultTag();
    const std::optional<Label> label = stored.label() ? VisibleSegment::labelFrom(*stored.label()) : std::nullopt;
    return std::make_shared<VisibleSegment>(
        stored.id(), stored.start(), stored.end(), stored.content(), tag, label, stored.comment(), m_store, stored);
}

// ---- text ----

Transcript::Text Transcript::rebuild(const QList<VisibleSegmentPtr>& segments, bool showSpeakers)
{
    QString plain;
    const VisibleSegment* previous = nullptr;
    for (const VisibleSegmentPtr& segment : segments) {
        plain += pieceOf(previous, *segment, showSpeakers);
        previous = segment.get();
    }
    return Text{cellsOf(plain), plain};
}

void Transcript::rebuild(bool showSpeakers)
{
    // Headers need both the caller's wish and finished speaker recognition. Until recognition is
    // finished the text stays without them, whatever the setting says.
    const bool labels = showSpeakers && m_finishedRecognizingSpeakers;
    setText(rebuild(m_visibleSegments, labels), labels);
}

void Transcript::rebuildText()
{
    rebuild(showSpeakersSetting());
}

void Transcript::setText(Text text, bool labels)
{
    // Records whether the text was written with headers, so that place() can tell whether a new
    // piece would match what is already there. Both texts are replaced before either signal goes
    // out, so a listener to one finds the other up to date.
    m_plainHasLabels = labels;
    m_plain = std::move(text.plain);
    m_justified = std::move(text.justified);
    Q_EMIT plainChanged();
    Q_EMIT justifiedChanged();
}

// ---- clearing ----

QFuture<void> Transcript::reset()
{
    // The text and the speaker list are emptied at once, while the shown segments stay until the
    // store has cleared its own. The store drops its speakers first and its segments after that;
    // if the first fails, the segments are left alone.
    m_plain.clear();
    m_justified.clear();
    Q_EMIT plainChanged();
    Q_EMIT justifiedChanged();
    m_tags->setAll({});
    return m_store->clearTags().then(this, [this] { return clearSegments(); }).unwrap();
}

QFuture<void> Transcript::clearSegments()
{
    // A new transcript follows: no edit of the old one may come back.
    m_history.clear();
    // Undo and redo requests still waiting for a store edit belong to the old transcript as well.
    m_waitingSteps.clear();
    return m_store->clearSegments().then(this, [this] {
        // Reached when the store has cleared its segments; on failure the shown list stays. The
        // duplicates detector is emptied together with the list, so that new segments are not
        // measured against the old transcript.
        setVisibleSegments({});
        if (m_dupes)
            m_dupes->clear();
    });
}

// ---- appending ----

QFuture<void> Transcript::append(const Dorvel::Segment& segment, const Store::LinkableArtefact& audio)
{
    // The last segment in time order, which need not be the one that arrived last. The text
    // processor sees its text as context and may answer with a changed version of it; without a
    // processor the new text is taken as it is.
    const VisibleSegmentPtr previous = m_visibleSegments.isEmpty() ? nullptr : m_visibleSegments.constLast();
    TextProcessing::TextProcessor::Result processed{std::nullopt, segment.text()};
    if (m_textProcessor)
        processed = m_textProcessor->process(
            segment.text(), previous ? std::optional<QString>(previous->text()) : std::nullopt);

    // Done before the new text is looked at, so a correction to the previous segment takes effect
    // even when the new one turns out empty or a duplicate.
    if (previous && processed.previous && *processed.previous != previous->text()) {
        if (const VisibleSegmentPtr shown = this->segment(previous->id())) {
            shown->setText(*processed.previous);
            rebuildText();
        }
    }
    if (processed.current.isEmpty())
        return QtFuture::makeReadyFuture();

    // The times are carried as milliseconds: a segment made from them keeps
    // them as seconds, and reading those back can come out a millisecond
    // short (1.001 s reads as 1000 ms).
    const std::int64_t offset = offsetMillis(audio);
    // Recognised times are relative to the audio; adding its offset puts them on the job's
    // timeline. A start of 1200 ms in audio placed at 5.5 s becomes 6700 ms.
    const std::int64_t start = segment.startTimeMillis() + offset;
    const std::int64_t end = segment.endTimeMillis() + offset;
    // Compared with timeline times and processed text, the same values that would be stored. The
    // test comes before the speaker lookup because m_tags->tag() lists a new speaker for an
    // unfamiliar name, and a dropped duplicate should leave none behind.
    if (m_dupes && m_dupes->isDuplicate(Dorvel::Segment(start, end, processed.current, segment.tag())))
        return QtFuture::makeReadyFuture();

    const TagPtr tag = segment.tag() ? m_tags->tag(*segment.tag()) : Tags::defaultTag();
    return appendWithTag(start, end, processed.current, tag, audio);
}

QFuture<void> Transcript::appendWithTag(
    std::int64_t start, std::int64_t end, const QString& text, const TagPtr& tag, const Store::LinkableArtefact& audio)
{
    const auto store = m_store;
    return store->addSegment(start, end, text, audio)
        .then(this,
            [store, tag](const Store::LinkableSegment& stored) {
                // A segment without a speaker keeps the store's empty tag;
                // no tag named "Unknown" is ever stored.
                if (tag->isUnknown())
                    return QtFuture::makeReadyFuture(stored);
                // The segment read before the speaker was written is passed on; the shown segment
                // takes its speaker from tag instead.
                return store->updateTag(stored, tag->storedValue()).then([stored](const Store::LinkableSegment&) {
                    return stored;
                });
            })
        .unwrap()
        .then(this, [this, tag](const Store::LinkableSegment& stored) {
            place(VisibleSegment::fromStored(m_store, stored, tag));
        });
}

void Transcript::place(const VisibleSegmentPtr& segment)
{
    // Searches from the end because segments mostly arrive in time order, so the loop usually
    // stops at once. Equal starts stay in order of arrival: with starts 0, 1000 and 3000, a new
    // segment at 1000 goes to position 2, behind the one already there.
    qsizetype at = m_visibleSegments.size();
    while (at > 0 && m_visibleSegments.at(at - 1)->startTimeMillis() > segment->startTimeMillis())
        --at;
    const bool atEnd = at == m_visibleSegments.size();
    m_visibleSegments.insert(at, segment);
    reindexFrom(at);
    Q_EMIT visibleSegmentsChanged();

    const bool labels = labelsWanted();
    // Extending the text is right only if the segment is last, the text was written with the same
    // choice of headers, and the text belongs to the segments before it. The final condition
    // covers a first segment: any text still present then would be left over, so it is rebuilt.
    if (atEnd && labels == m_plainHasLabels && (at > 0 || m_plain.isEmpty())) {
        // In order: the text grows by the new piece alone, exactly as a
        // rebuild would write it.
        const VisibleSegment* previous = at > 0 ? m_visibleSegments.at(at - 1).get() : nullptr;
        const QString plain = m_plain + pieceOf(previous, *segment, labels);
        setText(Text{cellsOf(plain), plain}, labels);
    } else {
        rebuildText();
    }
}

// ---- speakers ----

QFuture<void> Transcript::remove(const TagPtr& tag)
{
    const QUuid id = tag->id();
    // Collected before the store call, while the segments still show this speaker. The tag's id is
    // what counts, not the object.
    QList<VisibleSegmentPtr> affected;
    for (const VisibleSegmentPtr& shown : std::as_const(m_visibleSegments)) {
        if (speakerOf(*shown) == id)
            affected.append(shown);
    }
    // Only this speaker leaves the store: a speaker added by hand and not yet
    // given to any segment stays.
    return m_store->removeTag(id).then(this, [this, tag, id, affected] {
        // Reached only after the store has dropped the speaker. If it fails, the list and the
        // segments keep the speaker and the error goes to the caller.
        m_tags->remove(tag);
        for (const VisibleSegmentPtr& shown : affected) {
            // Checked again because a segment may have been given another speaker while the store
            // was working, and that choice must survive.
            if (speakerOf(*shown) == id)
                shown->setTag(Tags::defaultTag());
        }
        rebuildText();
    });
}

QFuture<void> Transcript::splitByChannels()
{
    return m_store->job().then(this, [this](const Store::LinkableJob& job) {
        for (const Store::LinkableSegment& stored : job.segments()) {
            // A source named "SYSTEM audio" gives the speaker "System Audio". tag() returns the
            // listed speaker for a name it has seen, so segments from one source share one
            // speaker. The assignment records no step for undo.
            const TagPtr speaker = m_tags->tag(capitalized(stored.source().name()));
            const VisibleSegmentPtr shown = segment(stored.id());
            if (shown && speakerOf(*shown) != speaker->id())
                shown->setTag(speaker);
        }
        rebuildText();
    });
}

QFuture<QMap<QString, VisibleSegmentPtr>> Transcript::updateAll(
    const QList<VisibleSegmentPtr>& segments, const TagPtr& tag)
{
    QSet<QString> ids;
    QList<EditHistory::Change> changes;
    for (const VisibleSegmentPtr& given : segments) {
        ids.insert(given->id());
        const EditHistory::Fields before = EditHistory::Fields::of(*given);
        // The state before the edit stands in for the state after it until the store has answered;
        // a segment no longer shown by then keeps equal values, meaning no change.
        changes.append({given->id(), before, before});
    }
    // The step is opened now and either filled or discarded once the store has answered. From
    // beginStoreEdit() on, undo and redo are held back, so each way out of the chain has to call
    // endStoreEdit() exactly once; otherwise they would wait for good.
    const EditHistory::StepPtr step = m_history.begin();
    beginStoreEdit();
    const auto store = m_store;
    // "Unknown" is no speaker: the segments lose theirs and no tag of that
    // name is created in the store.
    const std::optional<QUuid> storedTag = tag->isUnknown() ? std::nullopt : std::optional<QUuid>(tag->id());
    // The speaker is created in the store before any segment is pointed at it. With no speaker to
    // create, a ready future keeps the chain the same for both cases.
    QFuture<void> created = storedTag ? store->create(tag->storedValue()).then([](const Store::LinkableTag&) {})
                                      : QtFuture::makeReadyFuture();
    return created.then(this, [store] { return store->job(); })
        .unwrap()
        .then(this,
            [store, ids, storedTag](const Store::LinkableJob& job) {
                QList<Store::LinkableSegment> selected;
                for (const Store::LinkableSegment& stored : job.segments()) {
                    if (ids.contains(stored.id()))
                        selected.append(stored);
                }
                return store->update(
                    selected, {Store::Operations::SegmentUpdateOp{Store::Operations::SegmentProperty::tag, storedTag}});
            })
        .unwrap()
        .then(this, [store] { return store->job(); })
        .unwrap()
        .then(this, [this, ids, step, changes](QFuture<Store::LinkableJob> answered) mutable {
            // Receives the future itself rather than its value, so this part also runs when an
            // earlier link failed. It can then drop the step and end the store edit before passing
            // the error on.
            std::optional<Store::LinkableJob> job;
            try {
                job = answered.result();
            } catch (...) {
                m_history.discard(step);
                endStoreEdit();
                throw;
            }
            QHash<QString, Store::LinkableSegment> storedById;
            for (const Store::LinkableSegment& stored : job->segments())
                storedById.insert(stored.id(), stored);
            QMap<QString, VisibleSegmentPtr> replaced;
            for (qsizetype i = 0; i < m_visibleSegments.size(); ++i) {
                const QString id = m_visibleSegments.at(i)->id();
                const auto stored = storedById.constFind(id);
                if (!ids.contains(id) || stored == storedById.cend())
                    continue;
                // adopt() finds the speaker through m_tags, so a tag that is not listed there
                // would show as no speaker. The result is a new object, and callers holding the
                // old one must switch to the returned one. Positions do not move, so replacing the
                // index entry is enough.
                const VisibleSegmentPtr adopted = adopt(*stored);
                m_visibleSegments[i] = adopted;
                m_index.insert(id, IndexEntry{i, adopted});
                replaced.insert(id, adopted);
            }
            for (EditHistory::Change& change : changes) {
                if (const VisibleSegmentPtr shown = segment(change.id))
                    change.after = EditHistory::Fields::of(*shown);
            }
            step->setChanges(std::move(changes));
            // A step without changes is dropped, so that undo does not spend a press on nothing.
            if (step->changes.isEmpty())
                m_history.discard(step);
            Q_EMIT visibleSegmentsChanged();
            rebuildText();
            // Comes last because it may at once run undo steps that were waiting, and those have
            // to find the list, the text and the history finished.
            endStoreEdit();
            return replaced;
        });
}

QFuture<void> Transcript::replaceSpeakers(const QList<TagPtr>& speakers, const QHash<QString, TagPtr>& assignments)
{
    // "Unknown" speakers are not sent to the store, and assignments to one, or to no speaker, are
    // left out of the map below.
    QList<Store::GenericTag> stored;
    for (const TagPtr& speaker : speakers) {
        if (!speaker->isUnknown())
            stored.append(speaker->storedValue());
    }
    QHash<QString, QUuid> byId;
    for (auto it = assignments.cbegin(); it != assignments.cend(); ++it) {
        if (it.value() && !it.value()->isUnknown())
            byId.insert(it.key(), it.value()->id());
    }
    const auto store = m_store;
    return store->replaceSpeakers(stored, byId)
        .then(this, [store] { return store->job(); })
        .unwrap()
        .then(this, [this, speakers](const Store::LinkableJob& job) {
            // The new speakers must be listed before the loop, since adopt() resolves each stored
            // id against this list. With the old list still in place, segments of new speakers
            // would show as "Unknown".
            m_tags->setAll(speakers);
            QHash<QString, Store::LinkableSegment> storedById;
            for (const Store::LinkableSegment& segment : job.segments())
                storedById.insert(segment.id(), segment);
            for (qsizetype i = 0; i < m_visibleSegments.size(); ++i) {
                const QString id = m_visibleSegments.at(i)->id();
                const auto found = storedById.constFind(id);
                // A shown segment that the store's answer does not contain stays on screen as it
                // was.
                if (found == storedById.cend())
                    continue;
                const VisibleSegmentPtr adopted = adopt(*found);
                m_visibleSegments[i] = adopted;
                m_index.insert(id, IndexEntry{i, adopted});
            }
            Q_EMIT visibleSegmentsChanged();
            rebuildText();
        });
}

void Transcript::assignSpeaker(int number, const QSet<QString>& ids)
{
    // The number counts from 1 in the order of the named speakers: 2 picks named.at(1). Zero,
    // negative numbers and numbers past the end do nothing, and no step is recorded.
    const QList<TagPtr> named = namedSpeakers();
    if (ids.isEmpty() || number < 1 || number > named.size())
        return;
    const TagPtr& speaker = named.at(number - 1);
    recordEdit(QStringList(ids.cbegin(), ids.cend()), [&] {
        for (const QString& id : ids) {
            if (const VisibleSegmentPtr shown = segment(id))
                shown->setTag(speaker);
        }
    });
    rebuildText();
}

void Transcript::cycleSpeaker(const QString& id, int direction)
{
    const VisibleSegmentPtr shown = segment(id);
    const QList<TagPtr> named = namedSpeakers();
    if (!shown || named.isEmpty())
        return;
    const qsizetype count = named.size();
    // Stays at -1 when the segment has no named speaker or its speaker is not listed. A step
    // forward then picks the first speaker and a step back the last.
    qsizetype current = -1;
    if (!shown->tag() || !shown->tag()->isUnknown()) {
        for (qsizetype i = 0; i < count; ++i) {
            if (named.at(i)->id() == speakerOf(*shown)) {
                current = i;
                break;
            }
        }
    }
    // Adding count before the second remainder keeps the index from going negative, because %
    // keeps the sign of its left side. With three speakers, going back from 0 gives (-1 % 3 + 3) %
    // 3 = 2, and going forward from 2 gives 0.
    TagPtr next;
    if (current < 0)
        next = direction < 1 ? named.constLast() : named.constFirst();
    else
        next = named.at(((current + direction) % count + count) % count);
    recordEdit({id}, [&] { shown->setTag(next); });
    rebuildText();
}

// ---- editing ----

QFuture<QList<Transcript::Placed>> Transcript::exchangeInStore(
    const QStringList& leaving, const QList<Placed>& returning)
{
    // The promise gives callers a future now for work that is posted and done later. The posted
    // code holds the store rather than this, so the exchange still takes place if the transcript
    // is gone by then.
    auto promise = std::make_shared<QPromise<QList<Placed>>>();
    promise->start();
    QFuture<QList<Placed>> answer = promise->future();
    Core::postToMain([store = m_store, leaving, returning, promise] {
        store->exchangeSegments(leaving, returning).then(QCoreApplication::instance(), [promise](QFuture<QList<Placed>> done) {
            try {
                promise->addResult(done.result());
            } catch (...) {
                // An error is handed on through the promise. finish() has to follow in both cases,
                // or the callers' continuations would not run and their store edit would stay
                // open.
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    });
    return answer;
}

void Transcript::deleteInStore(const QStringList& ids)
{
    const EditHistory::StepPtr step = m_history.begin();
    beginStoreEdit();
    // The store deletes even when the transcript is closed meanwhile.
    QPointer<Transcript> self(this);
    exchangeInStore(ids, {}).then(QCoreApplication::instance(), [self, step](QFuture<QList<Placed>> done) {
        // The continuation hangs on the application object, not on the transcript, so it may run
        // after the transcript is destroyed. There is then no history or counter left to update.
        if (!self)
            return;
        try {
            step->removed = done.result();
        } catch (...) {
            const QString message = Core::messageOf(std::current_exception());
            qCWarning(lcTranscript) << "Unable to delete segments from the store:" << message;
            // After a failure step->removed is still empty, so the step is discarded below like
            // one that deleted nothing: there are no segments an undo could put back.
            Q_EMIT self->editFailed(
                QStringLiteral("The deleted segments could not be removed from the job: %1").arg(message));
        }
        if (step->removed.isEmpty())
            self->m_history.discard(step);
        self->endStoreEdit();
    });
}

void Transcript::deleteSegments(const QSet<QString>& ids, bool asUnknown)
{
    // Here the segments stay and only lose their speaker. That is an ordinary recorded edit, with
    // no exchange of segments in the store.
    if (asUnknown) {
        recordEdit(QStringList(ids.cbegin(), ids.cend()), [&] {
            for (const QString& id : ids) {
                if (const VisibleSegmentPtr shown = segment(id))
                    shown->setTag(Tags::defaultTag());
            }
        });
        rebuildText();
        return;
    }
    // Collected from the list, so the ids are in screen order and those not shown fall out. The
    // segments leave the screen at once, and the store follows in the background.
    QStringList present;
    for (const VisibleSegmentPtr& shown : std::as_const(m_visibleSegments)) {
        if (ids.contains(shown->id()))
            present.append(shown->id());
    }
    if (present.isEmpty())
        return;
    removeShown(QSet<QString>(present.cbegin(), present.cend()));
    rebuildText();
    deleteInStore(present);
}

void Transcript::recordEdit(const QStringList& ids, const std::function<void()>& edit)
{
    // Takes the state of the shown segments, runs the edit and takes it again. The edit must
    // finish its work before it returns, since anything it did later would be missing from the
    // step. Ids that are not shown are skipped.
    QList<EditHistory::Change> changes;
    for (const QString& id : ids) {
        if (const VisibleSegmentPtr shown = segment(id)) {
            const EditHistory::Fields before = EditHistory::Fields::of(*shown);
            changes.append({id, before, before});
        }
    }
    edit();
    for (EditHistory::Change& change : changes) {
        if (const VisibleSegmentPtr shown = segment(change.id))
            change.after = EditHistory::Fields::of(*shown);
    }
    m_history.push(std::move(changes));
}

bool Transcript::undo()
{
    return step(EditHistory::Direction::undo);
}

bool Transcript::redo()
{
    return step(EditHistory::Direction::redo);
}

bool Transcript::step(EditHistory::Direction direction)
{
    // While a store edit runs, the request is queued and counted as accepted. Two undo requests
    // made during a merge are both kept and run in that order once it is done.
    if (m_storeEdits > 0) {
        m_waitingSteps.append(direction);
        return true;
    }
    const EditHistory::StepPtr step
        = m_history.take(direction, [this](const QString& id) { return position(id).has_value(); });
    if (!step)
        return false;
    // A step that takes segments out or puts them back goes through the store and finishes later,
    // so true means started, not completed. Other steps are applied to the shown segments right
    // here.
    if (step->exchangesSegments()) {
        exchange(step, direction);
        return true;
    }
    EditHistory::apply(step->changes, direction, [this](const QString& id) { return segment(id); });
    m_history.made(direction, step);
    rebuildText();
    return true;
}

void Transcript::exchange(const EditHistory::StepPtr& step, EditHistory::Direction direction)
{
    // Which side leaves depends on the direction: undoing a merge takes the merged segment out and
    // brings back those it replaced, and redoing it does the reverse.
    QSet<QString> leaving;
    for (const Placed& placed : EditHistory::leaving(*step, direction))
        leaving.insert(placed.segment.id);
    QSet<QString> returning;
    for (const Placed& placed : EditHistory::returning(*step, direction))
        returning.insert(placed.segment.id);
    beginStoreEdit();
    const auto store = m_store;
    // Shared by the two continuations below, so that the second can tell whether an error came
    // before or after the store made the exchange.
    auto exchanged = std::make_shared<bool>(false);
    exchangeInStore(QStringList(leaving.cbegin(), leaving.cend()), EditHistory::returning(*step, direction))
        .then(this,
            [this, store, step, direction, exchanged](const QList<Placed>& left) {
                // The way back brings them as they were when they left, with
                // whatever happened to them since the edit.
                EditHistory::leaving(*step, direction) = left;
                m_history.made(direction, step);
                *exchanged = true;
                return store->job();
            })
        .unwrap()
        .then(this, [this, step, direction, leaving, returning, exchanged](QFuture<Store::LinkableJob> answered) {
            try {
                showExchanged(answered.result(), leaving, returning);
                rebuildText();
            } catch (...) {
                const QString message = Core::messageOf(std::current_exception());
                qCWarning(lcTranscript) << "Unable to undo or redo a change of the segments:" << message;
                // The step returns to the history only if the store did not make the exchange, so
                // the user can try again. If just reading the job afterwards failed, made() has
                // already filed the step, and putting it back would enter it twice.
                if (!*exchanged)
                    m_history.putBack(direction, step);
                Q_EMIT editFailed(QStringLiteral("The change could not be undone or made again: %1").arg(message));
            }
            endStoreEdit();
        });
}

void Transcript::showExchanged(
    const Store::LinkableJob& job, const QSet<QString>& left, const QSet<QString>& returned)
{
    QList<VisibleSegmentPtr> segments;
    QSet<QString> placed;
    for (const Store::LinkableSegment& stored : job.segments()) {
        // The new list follows the job's order: departing segments are skipped, returning ones are
        // built from their records, and those already shown keep their objects. A stored segment
        // that is neither shown nor returning is not brought on screen.
        if (left.contains(stored.id()))
            continue;
        if (returned.contains(stored.id()) && !position(stored.id()))
            segments.append(adopt(stored));
        else if (const VisibleSegmentPtr shown = segment(stored.id()))
            segments.append(shown);
        else
            continue;
        placed.insert(stored.id());
    }
    // A shown segment the job view leaves out stays where its start puts it.
    for (const VisibleSegmentPtr& shown : std::as_const(m_visibleSegments)) {
        if (placed.contains(shown->id()) || left.contains(shown->id()))
            continue;
        // Searched from the end as in place(), so that among equal starts the segment lands behind
        // those already there.
        qsizetype at = segments.size();
        while (at > 0 && segments.at(at - 1)->startTimeMillis() > shown->startTimeMillis())
            --at;
        segments.insert(at, shown);
    }
    setVisibleSegments(std::move(segments));
}

void Transcript::endStoreEdit()
{
    if (m_storeEdits > 0)
        --m_storeEdits;
    // The counter is tested before each step because a step may itself start a store exchange and
    // raise it. The remaining requests then wait until that exchange ends and calls this again.
    while (m_storeEdits == 0 && !m_waitingSteps.isEmpty())
        step(m_waitingSteps.takeFirst());
}

void Transcript::deleteSegment(const QString& id)
{
    deleteSegments({id}, false);
}

QFuture<void> Transcript::trimBefore(const QString& id)
{
    // The given segment itself stays: for one at position 3, those at 0 to 2 are removed. The
    // first segment or an id not shown gives an empty list, for which trim() only records the use.
    QStringList ids;
    if (const std::optional<qsizetype> at = position(id)) {
        for (qsizetype i = 0; i < *at; ++i)
            ids.append(m_visibleSegments.at(i)->id());
    }
    return trim(ids, QStringLiteral("App_Transcript_Trim_Before_clicked"));
}

QFuture<void> Transcript::trimAfter(const QString& id)
{
    // The mirror of trimBefore(): the ids start one behind the given segment, which itself stays.
    QStringList ids;
    if (const std::optional<qsizetype> at = position(id)) {
        for (qsizetype i = *at + 1; i < m_visibleSegments.size(); ++i)
            ids.append(m_visibleSegments.at(i)->id());
    }
    return trim(ids, QStringLiteral("App_Transcript_Trim_After_clicked"));
}

QFuture<void> Transcript::trim(const QStringList& ids, const QString& usage)
{
    if (ids.isEmpty()) {
        track(usage);
        return QtFuture::makeReadyFuture();
    }
    // Unlike deleteSegments(), this waits for the store before changing the screen. If the store
    // fails, the shown segments stay, the step is dropped and the caller receives the error.
    const EditHistory::StepPtr step = m_history.begin();
    beginStoreEdit();
    return exchangeInStore(ids, {}).then(this, [this, ids, usage, step](QFuture<QList<Placed>> done) {
        try {
            step->removed = done.result();
        } catch (...) {
            m_history.discard(step);
            endStoreEdit();
            throw;
        }
        if (step->removed.isEmpty())
            m_history.discard(step);
        // Uses the ids gathered before the store call, so segments added while it was running stay
        // on screen.
        removeShown(QSet<QString>(ids.cbegin(), ids.cend()));
        rebuildText();
        track(usage);
        endStoreEdit();
    });
}

void Transcript::deleteAllOccurrences(const QString& id)
{
    const VisibleSegmentPtr given = segment(id);
    if (!given)
        return;
    // Compares the whole text exactly, including case and blanks. The given segment matches
    // itself, so at least one is deleted.
    const QString text = given->text();
    QStringList matches;
    for (const VisibleSegmentPtr& shown : std::as_const(m_visibleSegments)) {
        if (shown->text() == text)
            matches.append(shown->id());
    }
    removeShown(QSet<QString>(matches.cbegin(), matches.cend()));
    deleteInStore(matches);
    rebuildText();
    // The segment's words stay on this machine: the signal says how long the
    // text was, never what it said.
    track(QStringLiteral("App_Transcript_DeleteAllOccurences_clicked"),
        {{QStringLiteral("charCount"), QString::number(text.size())}});
}

QFuture<QString> Transcript::mergeSegments(const QSet<QString>& ids)
{
    QList<VisibleSegmentPtr> selected;
    for (const VisibleSegmentPtr& shown : std::as_const(m_visibleSegments)) {
        if (ids.contains(shown->id()))
            selected.append(shown);
    }
    if (selected.isEmpty())
        return QtFuture::makeReadyFuture(QString());
    // The first selected segment in screen order lends the merged one its speaker and label. An
    // empty id is returned when none of the ids is shown.
    const VisibleSegmentPtr donor = selected.constFirst();
    const qsizetype count = selected.size();
    const EditHistory::StepPtr step = m_history.begin();
    beginStoreEdit();
    const auto store = m_store;
    return store->job()
        .then(this,
            [store, ids](const Store::LinkableJob& job) {
                // Chosen from the job record, so the store receives the segments in its own order
                // and not in the arbitrary order of the id set.
                QList<Store::LinkableSegment> chosen;
                for (const Store::LinkableSegment& stored : job.segments()) {
                    if (ids.contains(stored.id()))
                        chosen.append(stored);
                }
                return store->mergeSegments(chosen);
            })
        .unwrap()
        .then(this, [this, ids, donor, count, step](QFuture<std::optional<Store::JobStore::MergeResult>> answered) {
            std::optional<Store::JobStore::MergeResult> result;
            try {
                result = answered.result();
            } catch (...) {
                m_history.discard(step);
                endStoreEdit();
                throw;
            }
            // The store answered but merged nothing. Screen and history stay as they were, and the
            // empty id tells the caller so.
            if (!result || result->insertedAt < 0) {
                m_history.discard(step);
                endStoreEdit();
                return QString();
            }
            const Store::LinkableSegment& merged = result->segment;
            // Undo needs both sides: the originals with their places to bring back, and the merged
            // segment with its place to take out.
            step->removed = result->replaced;
            step->added = {Placed{merged.stored(), result->insertedAt}};
            // The store keeps the first segment's comment with the merged one;
            // showing it keeps screen and store alike.
            auto shown = std::make_shared<VisibleSegment>(merged.id(), merged.start(), merged.end(), merged.content(),
                donor->tag(), donor->label(), merged.comment(), m_store, merged);
            QList<VisibleSegmentPtr> segments;
            for (const VisibleSegmentPtr& other : std::as_const(m_visibleSegments)) {
                if (!ids.contains(other->id()))
                    segments.append(other);
            }
            // The position comes from the store, whose list may be longer than what is shown. With
            // three segments left on screen, a position of 5 is clamped to 3, the end.
            segments.insert(std::clamp<qsizetype>(result->insertedAt, 0, segments.size()), shown);
            setVisibleSegments(std::move(segments));
            rebuildText();
            track(QStringLiteral("App_Transcript_Merge_clicked"),
                {{QStringLiteral("segmentsCount"), QString::number(count)}});
            endStoreEdit();
            return shown->id();
        });
}

QFuture<QPair<QString, QString>> Transcript::splitSegment(
    const VisibleSegmentPtr& segment, double at, const QString& firstText, const QString& secondText)
{
    using Result = QPair<QString, QString>;
    // Reported through the future instead of thrown, so callers handle this case in the same place
    // as errors from the store.
    if (!segment || !position(segment->id()))
        return QtFuture::makeExceptionalFuture<Result>(
            std::make_exception_ptr(TranscriptError(TranscriptError::Code::segmentNotFound)));
    const auto store = m_store;
    const QString id = segment->id();
    // Filled in when the stored segment is found and read by the last continuation, which no
    // longer has that record.
    auto charCount = std::make_shared<qsizetype>(0);
    const EditHistory::StepPtr step = m_history.begin();
    beginStoreEdit();
    return store->job()
        .then(this,
            [store, id, at, firstText, secondText, charCount](const Store::LinkableJob& job) {
                const QList<Store::LinkableSegment>& stored = job.segments();
                const auto found = std::find_if(stored.cbegin(), stored.cend(),
                    [&](const Store::LinkableSegment& candidate) { return candidate.id() == id; });
                // Thrown inside a continuation, this becomes the future's error. The next part
                // catches it, drops the step and ends the store edit.
                if (found == stored.cend())
                    throw TranscriptError(TranscriptError::Code::storedSegmentNotFound);
                *charCount = found->content().size();
                return store->splitSegment(*found, at, firstText, secondText);
            })
        .unwrap()
        .then(this, [this, segment, charCount, step](QFuture<std::optional<Store::JobStore::SplitResult>> answered) {
            std::optional<Store::JobStore::SplitResult> result;
            try {
                result = answered.result();
            } catch (...) {
                m_history.discard(step);
                endStoreEdit();
                throw;
            }
            if (!result) {
                m_history.discard(step);
                endStoreEdit();
                throw TranscriptError(TranscriptError::Code::splitFailed);
            }
            if (result->replaced)
                step->removed = {*result->replaced};
            step->added = {Placed{result->firstSegment.stored(), result->insertedAt},
                Placed{result->secondSegment.stored(), result->secondInsertedAt}};
            // Both pieces take speaker, label and comment from the shown segment as it stands now,
            // and text and times from the store.
            auto pieceOf = [&](const Store::LinkableSegment& piece) {
                return std::make_shared<VisibleSegment>(piece.id(), piece.start(), piece.end(), piece.content(),
                    segment->tag(), segment->label(), segment->comment(), m_store, piece);
            };
            const VisibleSegmentPtr first = pieceOf(result->firstSegment);
            const VisibleSegmentPtr second = pieceOf(result->secondSegment);
            QList<VisibleSegmentPtr> segments = m_visibleSegments;
            // Looked up again, since the list may have changed while the store was working.
            // Splitting B in A, B, C removes position 1 and inserts at 1 and 2, which gives A, B1,
            // B2, C.
            if (const std::optional<qsizetype> p = position(segment->id())) {
                segments.removeAt(*p);
                segments.insert(*p, first);
                segments.insert(*p + 1, second);
            } else {
                // Taken off the screen while the store split it: the pieces
                // still stand in the store, so they are shown in time order.
                for (const VisibleSegmentPtr& piece : {first, second}) {
                    qsizetype i = segments.size();
                    while (i > 0 && segments.at(i - 1)->startTimeMillis() > piece->startTimeMillis())
                        --i;
                    segments.insert(i, piece);
                }
            }
            setVisibleSegments(std::move(segments));
            rebuildText();
            track(QStringLiteral("App_Transcript_Split_clicked"),
                {{QStringLiteral("charCount"), QString::number(*charCount)}});
            endStoreEdit();
            return Result(first->id(), second->id());
        });
}

bool Transcript::areSegmentsAdjacent(const QSet<QString>& ids) const
{
    // Positions 4, 2 and 3 are sorted to 2, 3, 4 and count as adjacent; 2 and 4 do not. Ids that
    // are not shown are ignored, and fewer than two shown segments give false.
    QList<qsizetype> positions;
    for (const QString& id : ids) {
        if (const std::optional<qsizetype> p = position(id))
            positions.append(*p);
    }
    if (positions.size() < 2)
        return false;
    std::sort(positions.begin(), positions.end());
    for (qsizetype i = 1; i < positions.size(); ++i) {
        if (positions.at(i) != positions.at(i - 1) + 1)
            return false;
    }
    return true;
}

// ---- search and navigation ----

QList<VisibleSegmentPtr> Transcript::segments(std::int64_t forTimeMillis) const
{
    QList<VisibleSegmentPtr> covering;
    for (const VisibleSegmentPtr& shown : m_visibleSegments) {
        // The start belongs to the segment and the end does not: one from 1000 to 2000 covers 1000
        // but not 2000. Where two segments meet, the later one alone is found, while overlapping
        // ones are all returned.
        if (shown->startTimeMillis() <= forTimeMillis && forTimeMillis < shown->endTimeMillis())
            covering.append(shown);
    }
    return covering;
}

std::optional<QString> Transcript::previousSegment(const QString& id) const
{
    const std::optional<qsizetype> p = position(id);
    // A first segment and an id that is not shown give the same answer, none.
    if (!p || *p == 0)
        return std::nullopt;
    return m_visibleSegments.at(*p - 1)->id();
}

std::optional<QString> Transcript::nextSegment(const QString& id) const
{
    const std::optional<qsizetype> p = position(id);
    if (!p || *p + 1 >= m_visibleSegments.size())
        return std::nullopt;
    return m_visibleSegments.at(*p + 1)->id();
}

VisibleSegmentPtr Transcript::nextSpeakerSegment(const QString& after) const
{
    std::optional<qsizetype> p = position(after);
    while (p && *p + 1 < m_visibleSegments.size()) {
        const VisibleSegmentPtr& candidate = m_visibleSegments.at(*p + 1);
        // The segments walked so far share one speaker, so the first that differs from its
        // neighbour opens the next turn. In the last turn, or for an id that is not shown, the
        // result is null.
        if (speakerOf(*candidate) != speakerOf(*m_visibleSegments.at(*p)))
            return candidate;
        p = *p + 1;
    }
    return nullptr;
}

std::optional<QString> Transcript::firstSameSpeakerSegment(const QString& id) const
{
    const std::optional<qsizetype> start = position(id);
    // An id that is not shown is returned unchanged rather than as none.
    if (!start)
        return id;
    qsizetype p = *start;
    while (p > 0 && speakerOf(*m_visibleSegments.at(p - 1)) == speakerOf(*m_visibleSegments.at(p)))
        --p;
    return m_visibleSegments.at(p)->id();
}

VisibleSegmentPtr Transcript::previousSpeakerSegment(const QString& before) const
{
    // Steps back to the start of this turn, one segment further, then to the start of that turn.
    // With speakers A, A, B, B and the last segment given, the positions are 2, then 1, then 0, so
    // the first A is returned.
    const std::optional<QString> first = firstSameSpeakerSegment(before);
    const std::optional<QString> previous = first ? previousSegment(*first) : std::nullopt;
    if (!previous)
        return nullptr;
    const std::optional<QString> turnStart = firstSameSpeakerSegment(*previous);
    return turnStart ? segment(*turnStart) : nullptr;
}

bool Transcript::containsSearchText(const QString& text, const QString& search) const
{
    return containsSearchMatch(text, search, m_matchCase, m_matchWholeWords);
}

void Transcript::findNext(const QString& search)
{
    const qsizetype count = m_visibleSegments.size();
    // Starts behind the current hit and wraps round, testing the hit itself last. With five
    // segments and the hit at 3 the order is 4, 0, 1, 2, 3, so a sole match stays current. Without
    // a hit, or with it on the last segment, the search starts at 0.
    qsizetype start = 0;
    if (m_currentSearchSegment) {
        if (const std::optional<QString> next = nextSegment(*m_currentSearchSegment))
            start = *position(*next);
    }
    for (qsizetype step = 0; step < count; ++step) {
        const VisibleSegmentPtr& candidate = m_visibleSegments.at((start + step) % count);
        if (containsSearchText(candidate->text(), search)) {
            setCurrentSearchSegment(candidate->id());
            return;
        }
    }
    setCurrentSearchSegment(std::nullopt);
}

void Transcript::findPrevious(const QString& search)
{
    const qsizetype count = m_visibleSegments.size();
    // The list must not be empty for constLast() and the remainder below.
    if (count == 0)
        return;
    const QString reference = m_currentSearchSegment.value_or(m_visibleSegments.constLast()->id());
    // From the segment before the reference down to the first, then from the
    // last down: the reference itself is tested last. A reference that is
    // first (or gone) wraps to the last segment at once.
    const std::optional<qsizetype> at = position(reference);
    const qsizetype from = at ? *at - 1 : count - 1;
    for (qsizetype step = 0; step < count; ++step) {
        // Adding count keeps the index in range once from - step drops below zero. With five
        // segments and the reference at 1 the order is 0, 4, 3, 2, 1; with the reference at 0,
        // from is -1 and the first index is (-1 % 5 + 5) % 5 = 4.
        const VisibleSegmentPtr& candidate = m_visibleSegments.at(((from - step) % count + count) % count);
        if (containsSearchText(candidate->text(), search)) {
            setCurrentSearchSegment(candidate->id());
            return;
        }
    }
    setCurrentSearchSegment(std::nullopt);
}

void Transcript::handleSearchAction(SearchAction action)
{
    switch (action) {
    case SearchAction::searchNext:
        findNext(m_searchText);
        break;
    case SearchAction::searchPrevious:
        findPrevious(m_searchText);
        break;
    }
}

} // namespace Model
