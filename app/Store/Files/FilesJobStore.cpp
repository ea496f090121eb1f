#include "Store/Files/FilesJobStore.h"

#include "Utilities/Media/MediaInput.h"
#include "Store/Errors/Errors.h"
#include "Store/Files/RecordFile.h"
#include "Store/Files/RecordRevert.h"
#include "Store/Model/UpdateRequest.h"
#include "Utilities/FileSystem/AtomicFile.h"
#include "Utilities/FileSystem/Files.h"
#include "Utilities/FileSystem/FolderLock.h"
#include "Utilities/FileSystem/SparseCopy.h"
#include "Utilities/FileSystem/UTType.h"
#include "Utilities/PropertyList/Dates.h"
#include "Utilities/URL/URL.h"
#include "Utilities/UUID/UUIDv6.h"

#include "Core/Error.h"
#include "Core/FreeSpace.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <QPromise>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <type_traits>

#include <sys/stat.h>

namespace {
Q_LOGGING_CATEGORY(lcStore, "orvanta.Store.Files")
}

namespace Store {

namespace {

// How many stores have a write under way, process-wide.
struct PendingWrites {
    std::mutex mutex;
    std::condition_variable idle;
    int flushing = 0;

    static PendingWrites& shared()
    {
        // Never destroyed: a write may end while the process exits.
        static auto* writes = new PendingWrites;
        return *writes;
    }
    void begin()
    {
        const std::lock_guard lock(mutex);
        ++flushing;
    }
    void end()
    {
        {
            const std::lock_guard lock(mutex);
            --flushing;
        }
        idle.notify_all();
    }
};

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

using URL::lastPathComponent;

// A file name split at its last dot into base name and extension. A leading
// dot starts the name, not an extension (".profile" has none), and a trailing
// dot leaves the extension empty.
std::pair<QString, QString> splitExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0 || dot == fileName.size() - 1)
        return {fileName, QString()};
    return {fileName.left(dot), fileName.mid(dot + 1)};
}

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// White space and line breaks: the Unicode separators and U+000A to U+000D
// and U+0085.
bool hasWhiteSpace(const QString& text)
{
    for (const char32_t c : text.toUcs4()) {
        if ((c >= 0x0A && c <= 0x0D) || c == 0x85)
            return true;
        const auto category = QChar::category(c);
        if (category == QChar::Separator_Space || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

QString newSegmentId()
{
    return UUID::text(QUuid::createUuid());
}

// Milliseconds given as a number, truncated toward zero (1234.9 is 1234,
// -0.5 is 0). A value that is no finite number or does not fit a signed
// 64-bit integer is refused.
std::int64_t millisFrom(double value)
{
    // 2^63 is exactly representable as a double; the range is [-2^63, 2^63).
    constexpr double limit = 9223372036854775808.0;
    const double truncated = std::trunc(value);
    if (!std::isfinite(truncated) || truncated >= limit || truncated < -limit)
        throw Errors::invalidTime(QStringLiteral("A segment time must be a finite number of milliseconds."));
    return static_cast<std::int64_t>(truncated);
}

void checkTimes(std::int64_t start, std::int64_t end)
{
    if (start < 0 || end < 0) {
        throw Errors::invalidTime(
            QStringLiteral("A segment cannot start or end before the beginning of the media (%1 ms to %2 ms).")
                .arg(start)
                .arg(end));
    }
    if (end < start) {
        throw Errors::invalidTime(
            QStringLiteral("A segment cannot end (%1 ms) before it starts (%2 ms).").arg(end).arg(start));
    }
}

// The order the transcript shows: by start, segments that start together in
// their present order.
void sortByStart(QList<StoredSegment>& segments)
{
    const auto byStart = [](const StoredSegment& a, const StoredSegment& b) { return a.start < b.start; };
    // Records are written in order; a sort of an ordered list would still
    // move every segment through a buffer.
    if (!std::is_sorted(segments.cbegin(), segments.cend(), byStart))
        std::stable_sort(segments.begin(), segments.end(), byStart);
}

// Where a segment starting at `start` goes in a list in start order: after
// every segment that starts no later.
qsizetype insertionPoint(const QList<StoredSegment>& segments, std::int64_t start)
{
    const auto at = std::upper_bound(segments.cbegin(), segments.cend(), start,
        [](std::int64_t value, const StoredSegment& segment) { return value < segment.start; });
    return at - segments.cbegin();
}

// A tag handed in, as a value the store's thread can keep.
GenericTag plainTag(const Tag& tag)
{
    return GenericTag(tag.id(), tag.content(), tag.color(), tag.isEmpty());
}

// The record writer's temporaries (".job.plist." and six characters) that a
// process killed while writing left behind. Only the store of the job writes
// them, and it is just being opened.
void removeStaleTemporaries(const JobFolder& folder)
{
    const QDir directory(folder.path());
    const QString prefix = QStringLiteral(".job.plist.");
    // Matched by hand: a name filter compiles a pattern per folder, which is
    // most of the time this scan takes over a few thousand jobs.
    QStringList leftovers;
    QDirIterator entries(directory.path(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    while (entries.hasNext()) {
        const QString name = entries.nextFileInfo().fileName();
        if (name.size() == prefix.size() + 6 && name.startsWith(prefix))
            leftovers.append(name);
    }
    for (const QString& name : std::as_const(leftovers)) {
        if (!QFile::remove(directory.filePath(name)))
            qCWarning(lcStore) << "Unable to remove the unfinished record write" << directory.filePath(name);
    }
}

// The prefix of the hidden folder a new job is made in; it gets its name only
// when it is whole, so the jobs folder never shows a half-made job.
const QString kStagingPrefix = QStringLiteral(".creating-");

void checkDate(const std::optional<QDateTime>& date)
{
    if (date && !PropertyList::canHoldDate(*date)) {
        throw Core::Error(QStringLiteral("The date %1 cannot be kept in the job record; choose a date within a few "
                                         "thousand years of today.")
                              .arg(date->toString(Qt::ISODate)));
    }
}

} // namespace

// ---- Saver ----

FilesJobStore::Saver::Saver(Writer writer)
    : m_write(writer ? std::move(writer) : Writer(&writeAtomically))
{
}

FilesJobStore::Saver::~Saver() = default;

void FilesJobStore::Saver::save(const StoredJob& record, const QString& path)
{
    const std::lock_guard lock(m_writeMutex);
    m_write(path, record.toData());
}

Core::SerialExecutor& FilesJobStore::Saver::executor()
{
    // Started on the first write: most stores are opened only to be read.
    const std::lock_guard lock(m_executorMutex);
    if (!m_executor)
        m_executor = std::make_unique<Core::SerialExecutor>(QStringLiteral("JobRecordSaver"));
    return *m_executor;
}

void FilesJobStore::Saver::saveLater(StoredJob record, QString path, std::function<void(std::exception_ptr)> done)
{
    executor().post([this, record = std::move(record), path = std::move(path), done = std::move(done)] {
        std::exception_ptr error;
        try {
            save(record, path);
        } catch (...) {
            error = std::current_exception();
        }
        done(error);
    });
}

// ---- opening ----

FilesJobStore::FilesJobStore(
    JobFolder folder, StoredJob stored, std::shared_ptr<ArtefactManager> artefacts, Saver::Writer writer)
    : m_folder(std::move(folder))
    , m_id(stored.id)
    , m_artefacts(std::move(artefacts))
    , m_saver(std::make_unique<Saver>(std::move(writer)))
    , m_stored(std::move(stored))
    , m_executor(std::make_unique<Core::SerialExecutor>(QStringLiteral("JobStore")))
{
    sortByStart(m_stored.segments);
}

FilesJobStore::~FilesJobStore()
{
    // Nothing runs on the store any more: its observers' streams end.
    for (JobSnapshotStream& stream : m_snapshotObservers)
        stream.finish();
}

std::shared_ptr<FilesJobStore> FilesJobStore::open(
    const QString& directory, const VoiceModelCatalogue& catalogue, Saver::Writer writer)
{
    JobFolder folder(directory);
    const QString recordPath = folder.recordPath();
    folder.checkStaysInside(recordPath);
    StoredJob record = StoredJob::fromData(readRecordFile(recordPath), catalogue);
    removeStaleTemporaries(folder);
    auto artefacts = ArtefactManager::make(folder);
    const bool underWay = record.isTranscribing;
    std::shared_ptr<FilesJobStore> store(
        new FilesJobStore(std::move(folder), std::move(record), std::move(artefacts), std::move(writer)));
    // A run this process has begun holds its store open, so a run found
    // under way by a new store ended with the process that ran it. Marked
    // before any other operation of the store runs.
    if (underWay) {
        store->m_executor->post([store] {
            StoredJob next = store->m_stored;
            next.isTranscribing = false;
            next.isInterrupted = true;
            qCInfo(lcStore) << "The transcription of job" << next.id << "was interrupted";
            store->replace(std::move(next));
            store->persist(PersistDurability::returnAtOnce);
        });
    }
    return store;
}

template <typename Fill>
std::shared_ptr<FilesJobStore> FilesJobStore::createJob(JobCategory category, const QString& root,
    const InputVoiceModel& model, const InputLangauge& language, Saver::Writer writer, Fill&& fill)
{
    const QDateTime timestamp = QDateTime::currentDateTimeUtc();
    const QString id = UUID::text(QUuid::createUuid());
    const JobFolder folder(QDir(root).absoluteFilePath(id));
    // Made whole in a hidden folder beside it, then moved into place.
    const JobFolder staging = JobFolder::staging(QDir(root).absoluteFilePath(kStagingPrefix + id), folder.path());

    std::error_code error;
    std::filesystem::create_directories(fsPath(root), error);
    if (!error)
        std::filesystem::create_directory(fsPath(staging.path()), error);
    if (error)
        throw Errors::unableToCreateRootDir(QString::fromStdString(error.message()));
    // Held while the job is made, so that the clean-up at start of another
    // instance leaves this folder alone.
    const std::optional<FolderLock> lock = FolderLock::tryLock(staging.path());
    if (!lock)
        qCWarning(lcStore) << "Unable to lock the new job directory" << staging.path();

    try {
        auto artefacts = ArtefactManager::make(staging);
        StoredJob record;
        record.id = id;
        record.dir = folder.url();
        record.meta = folder.recordUrl();
        record.timestamp = timestamp;
        record.category = category;
        fill(*artefacts, record);
        record.modified = std::max(timestamp, QDateTime::currentDateTimeUtc());
        record.voiceModel = StoredVoiceModel{model.variant, model.lang};
        record.language = StoredLanguage{language.requested, language.detected};

        Saver(writer).save(record, staging.recordPath());
        std::filesystem::rename(fsPath(staging.path()), fsPath(folder.path()));
        return std::shared_ptr<FilesJobStore>(
            new FilesJobStore(folder, std::move(record), ArtefactManager::make(folder), std::move(writer)));
    } catch (...) {
        // A job that could not be made whole leaves nothing behind.
        std::error_code ignored;
        std::filesystem::remove_all(fsPath(staging.path()), ignored);
        qCWarning(lcStore) << "Removed the unfinished job directory" << staging.path();
        throw;
    }
}

void FilesJobStore::removeStaleStagingFolders(const QString& root, const QDateTime& startedAt)
{
    const QFileInfoList entries = QDir(root).entryInfoList(
        {kStagingPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (entry.lastModified() >= startedAt)
            continue;
        // Locked: a creation in another running instance is still at work.
        const std::optional<FolderLock> lock = FolderLock::tryLock(entry.absoluteFilePath());
        if (!lock)
            continue;
        std::error_code error;
        std::filesystem::remove_all(fsPath(entry.absoluteFilePath()), error);
        if (error)
            qCWarning(lcStore) << "Unable to remove the unfinished job directory" << entry.absoluteFilePath()
                               << QString::fromStdString(error.message());
        else
            qCInfo(lcStore) << "Removed the unfinished job directory" << entry.absoluteFilePath();
    }
}

std::shared_ptr<FilesJobStore> FilesJobStore::create(JobCategory category, const QList<QUrl>& inputs,
    const QString& root, const std::optional<QList<double>>& offsets, const InputVoiceModel& model,
    const InputLangauge& language, const std::optional<QString>& name, Saver::Writer writer)
{
    return createJob(
        category, root, model, language, std::move(writer), [&](ArtefactManager& artefacts, StoredJob& record) {
            record.inputs = toInputs(inputs);
            record.originals = toOriginals(artefacts, record.inputs, offsets);
            if (name)
                record.name = name;
            else if (inputs.size() == 1)
                record.name = splitExtension(lastPathComponent(inputs.first())).first;
        });
}

std::shared_ptr<FilesJobStore> FilesJobStore::create(JobCategory category, const QUrl& origin,
    const QList<QUrl>& originals, const QString& rootDir, const std::optional<QList<double>>& offsets,
    const InputVoiceModel& model, const InputLangauge& language, Saver::Writer writer)
{
    return createJob(
        category, rootDir, model, language, std::move(writer), [&](ArtefactManager& artefacts, StoredJob& record) {
            record.inputs = toInputs({origin});
            record.originals = toOriginals(artefacts, toInputs(originals), offsets);
            record.name = splitExtension(lastPathComponent(origin)).first;
        });
}

QList<StoredInput> FilesJobStore::toInputs(const QList<QUrl>& urls)
{
    QList<StoredInput> inputs;
    inputs.reserve(urls.size());
    for (const QUrl& url : urls) {
        const auto [name, ext] = splitExtension(lastPathComponent(url));
        inputs.append(StoredInput{name, ext, url});
    }
    return inputs;
}

qint64 FilesJobStore::freeSpace(const QString& folder)
{
    return Core::freeSpace(folder);
}

QList<StoredArtefact> FilesJobStore::toOriginals(ArtefactManager& artefacts, const QList<StoredInput>& inputs,
    const std::optional<QList<double>>& offsets, const FreeSpace& available)
{
    // Refused before anything is copied: a disk filled half-way helps no one.
    qint64 needed = 0;
    for (const StoredInput& input : inputs) {
        if (input.origin.isLocalFile())
            needed += Files::allocatedSize(Files::nativePath(input.origin));
    }
    const QString folder = artefacts.folder().path();
    const qint64 free = available ? available(folder) : -1;
    if (free >= 0 && needed > free) {
        const QLocale locale;
        throw Errors::inputError(QStringLiteral("there is not enough free space for the media: they need %1, and %2 "
                                                "is free in “%3”. Free some space and try again.")
                                     .arg(locale.formattedDataSize(needed), locale.formattedDataSize(free), folder));
    }

    QList<StoredArtefact> originals;
    int replacementNumber = 1;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const QUrl& origin = inputs.at(i).origin;
        // The path as the file system gave it: a name that is no UTF-8 is
        // found under its own bytes.
        const QByteArray source = Files::nativePath(origin);
        struct stat status { };
        if (!origin.isLocalFile() || ::stat(source.constData(), &status) != 0)
            continue;

        const auto [baseName, ext] = splitExtension(lastPathComponent(origin));
        if (ext.isEmpty())
            throw Errors::inputError(QStringLiteral("unsupported input - no file extension"));
        if (baseName.isEmpty())
            throw Errors::inputError(QStringLiteral("unsupported input - no file name"));

        QString alternate = baseName;
        if (graphemeCount(baseName) > 100 || hasWhiteSpace(baseName))
            alternate = QStringLiteral("Original ") + QString::number(replacementNumber++);

        std::optional<double> offset;
        if (offsets && i < offsets->size())
            offset = offsets->at(i);

        const StoredArtefact record
            = artefacts.newStoredArtefact(OriginalArtefactKind(), baseName, ext, alternate, std::nullopt, offset);

        // A copy, never a link: the user's file is left as it is. A folder
        // (a document package) is copied with its content.
        const QString target = artefacts.folder().resolve(record.binary);
        if (S_ISDIR(status.st_mode)) {
            std::error_code error;
            std::filesystem::copy(std::filesystem::path(source.toStdString()), fsPath(target),
                std::filesystem::copy_options::recursive, error);
            if (error) {
                throw Errors::inputError(
                    QStringLiteral("unable to access input file: ") + QString::fromStdString(error.message()));
            }
        } else {
            try {
                Files::copyKeepingHoles(source, target);
            } catch (const Core::Error& error) {
                throw Errors::inputError(QStringLiteral("unable to access input file: ") + error.userMessage());
            }
        }

        try {
            originals.append(artefacts.calculateDurationAndUpdate(record));
        } catch (const Media::ProbeLimitError& failure) {
            throw Errors::inputError(failure.naming(lastPathComponent(origin)).userMessage());
        } catch (const std::exception& failure) {
            throw Errors::inputError(
                QStringLiteral("unable to access input file: ") + QString::fromUtf8(failure.what()));
        }
    }
    return originals;
}

JobMediaKind FilesJobStore::mediaKind(const StoredJob& record)
{
    for (const StoredInput& input : record.inputs) {
        const QString ext = splitExtension(lastPathComponent(input.origin)).second.toLower();
        if (ext.isEmpty())
            continue;
        // Looked up among all types, so that the document package (a folder,
        // no plain data) is found by its own extension.
        const auto type = UTType::fromFilenameExtension(ext, UTType::item());
        if (!type)
            continue;
        if (type->conforms(UTType::orvantaPackage()))
            return JobMediaKind::package;
        if (type->conforms(UTType::video()) || type->conforms(UTType::movie()))
            return JobMediaKind::video;
        if (type->conforms(UTType::audio()))
            return JobMediaKind::audio;
    }
    return JobMediaKind::audio;
}

JobSnapshot FilesJobStore::makeSnapshot(const StoredJob& record, std::uint64_t revision, const JobFolder& folder)
{
    JobSnapshot snapshot;
    snapshot.id = record.id;
    snapshot.dir = folder.url();
    snapshot.meta = folder.recordUrl();
    snapshot.category = record.category;
    snapshot.name = record.name;
    snapshot.timestamp = record.timestamp;
    snapshot.modified = record.modified;
    snapshot.isTranscoded = record.isTranscoded;
    snapshot.isTranscribed = record.isTranscribed;
    snapshot.isInterrupted = record.isInterrupted;
    snapshot.isPinned = record.isPinned;
    snapshot.downloadedURL = record.downloadedURL;
    snapshot.shareLinkURL = record.shareLinkURL;
    snapshot.shareLinkExpiry = record.shareLinkExpiry;
    snapshot.meetingURL = record.meetingURL;
    snapshot.meetingService = record.meetingService;
    snapshot.hasSegments = !record.segments.isEmpty();
    for (const StoredArtefact& original : record.originals) {
        if (original.duration && (!snapshot.duration || *original.duration > *snapshot.duration))
            snapshot.duration = original.duration;
    }
    snapshot.mediaKind = mediaKind(record);
    snapshot.revision = revision;
    return snapshot;
}

// ---- the actor ----

template <typename R, typename Work> QFuture<R> FilesJobStore::perform(Work work)
{
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    m_executor->post([self = shared_from_this(), promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>)
                work(*self);
            else
                promise->addResult(work(*self));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

QFuture<void> FilesJobStore::changeJob(std::function<void(StoredJob&)> change, bool touchesModified)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    m_executor->post([self = shared_from_this(), promise, change = std::move(change), touchesModified] {
        try {
            StoredJob next = self->m_stored;
            change(next); // may refuse; the record stays as it was then
            if (touchesModified)
                next.modified = now();
            auto done = std::make_shared<const JobChange>(JobChange{self->m_stored, next});
            self->replace(std::move(next));
            self->persist(PersistDurability::waitForWrite, promise, std::move(done));
        } catch (...) {
            promise->setException(std::current_exception());
            promise->finish();
        }
    });
    return future;
}

void FilesJobStore::replace(StoredJob next)
{
    m_stored = std::move(next);
    ++m_revision;
    m_linkable.reset();
}

void FilesJobStore::persist(
    PersistDurability durability, std::shared_ptr<QPromise<void>> waiter, std::shared_ptr<const JobChange> change)
{
    // Only the newest record is ever written: one still waiting is replaced.
    m_pendingSnapshot = m_stored;
    m_pendingRevision = m_revision;
    scheduleFlushIfNeeded();
    if (durability == PersistDurability::returnAtOnce)
        emitSnapshotUpdate();
    else
        waitForPersistence(m_revision, std::move(waiter), true, std::move(change));
}

void FilesJobStore::scheduleFlushIfNeeded()
{
    if (!m_pendingSnapshot || m_isFlushing)
        return;
    m_isFlushing = true;
    PendingWrites::shared().begin();
    writeNextPending();
}

void FilesJobStore::writeNextPending()
{
    StoredJob record = std::move(*m_pendingSnapshot);
    m_pendingSnapshot.reset();
    const std::uint64_t revision = m_pendingRevision;
    // The write holds the store: a store whose last user let go ends only
    // once nothing is left to write.
    m_saver->saveLater(
        std::move(record), m_folder.recordPath(), [self = shared_from_this(), revision](std::exception_ptr error) {
            // `self` stays held until `post` has returned: the store's thread
            // may finish with the store before that.
            self->m_executor->post([self, revision, error] { self->didWrite(revision, error); });
        });
}

void FilesJobStore::didWrite(std::uint64_t revision, std::exception_ptr error)
{
    if (!error) {
        const bool recovered = m_pendingFlushError != nullptr;
        m_pendingFlushError = nullptr;
        const bool published = markPersisted(revision);
        // Observers showing the failure learn that it is over.
        if (recovered && !published)
            emitSnapshotUpdate();
    } else {
        m_pendingFlushError = error;
        qCCritical(lcStore).noquote()
            << QStringLiteral("Failed to persist job snapshot: %1").arg(Core::messageOf(error));
        failWaiters(revision, error);
        // Segment edits stay in memory and are written with the next change;
        // meanwhile observers can show that they are not on disk. Job-level
        // changes the failed write held are taken back (failWaiters).
        emitSnapshotUpdate();
    }
    if (m_pendingSnapshot) {
        writeNextPending();
    } else {
        m_isFlushing = false;
        PendingWrites::shared().end();
    }
}

bool FilesJobStore::waitForPendingWrites(std::chrono::milliseconds timeout)
{
    PendingWrites& writes = PendingWrites::shared();
    std::unique_lock lock(writes.mutex);
    return writes.idle.wait_for(lock, timeout, [&] { return writes.flushing == 0; });
}

void FilesJobStore::waitForPersistence(std::uint64_t revision, std::shared_ptr<QPromise<void>> promise, bool publishes,
    std::shared_ptr<const JobChange> change, bool retriesOnce)
{
    if (m_persistedRevision >= revision) {
        if (publishes)
            emitSnapshotUpdate();
        promise->finish();
        return;
    }
    if (m_pendingFlushError && !m_isFlushing && !m_pendingSnapshot) {
        // The write that covered this revision failed and nothing will
        // write it now.
        promise->setException(m_pendingFlushError);
        promise->finish();
        return;
    }
    m_flushWaiters.push_back(PersistWaiter{revision, std::move(promise), publishes, std::move(change), retriesOnce});
}

bool FilesJobStore::markPersisted(std::uint64_t revision)
{
    m_persistedRevision = std::max(m_persistedRevision, revision);
    std::vector<PersistWaiter> done;
    std::vector<PersistWaiter> waiting;
    for (PersistWaiter& waiter : m_flushWaiters)
        (waiter.revision <= m_persistedRevision ? done : waiting).push_back(std::move(waiter));
    m_flushWaiters = std::move(waiting);

    const bool publishes
        = std::any_of(done.begin(), done.end(), [](const PersistWaiter& waiter) { return waiter.publishes; });
    if (publishes)
        emitSnapshotUpdate();
    for (PersistWaiter& waiter : done)
        waiter.promise->finish();
    return publishes;
}

void FilesJobStore::failWaiters(std::uint64_t revision, std::exception_ptr error)
{
    std::vector<PersistWaiter> failed;
    std::vector<PersistWaiter> waiting;
    bool retries = false;
    for (PersistWaiter& waiter : m_flushWaiters) {
        if (waiter.revision > revision) {
            waiting.push_back(std::move(waiter));
        } else if (waiter.retriesOnce) {
            waiter.retriesOnce = false;
            retries = true;
            waiting.push_back(std::move(waiter));
        } else {
            failed.push_back(std::move(waiter));
        }
    }
    m_flushWaiters = std::move(waiting);

    // The caller of a failed job-level change is told it failed, and the
    // screen shows it undone: the record must say the same, or the next
    // write that succeeds would still carry it. Newest first, so each is
    // taken back from the state it left.
    StoredJob reverted = m_stored;
    bool reverts = false;
    for (auto it = failed.rbegin(); it != failed.rend(); ++it) {
        if (it->change) {
            revertChange(reverted, it->change->before, it->change->after);
            reverts = true;
        }
    }
    if (reverts && reverted != m_stored) {
        sortByStart(reverted.segments);
        replace(std::move(reverted));
        if (m_pendingSnapshot) {
            m_pendingSnapshot = m_stored;
            m_pendingRevision = m_revision;
        }
    }
    if (retries && !m_pendingSnapshot) {
        m_pendingSnapshot = m_stored;
        m_pendingRevision = m_revision;
    }
    for (PersistWaiter& waiter : failed) {
        waiter.promise->setException(error);
        waiter.promise->finish();
    }
}

QFuture<void> FilesJobStore::flush()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    m_executor->post([self = shared_from_this(), promise] {
        const bool unwritten = self->m_persistedRevision < self->m_revision && !self->m_pendingSnapshot;
        const bool writeUnderWay = self->m_isFlushing;
        if (unwritten && !writeUnderWay) {
            // The last write failed: try the record again.
            self->m_pendingSnapshot = self->m_stored;
            self->m_pendingRevision = self->m_revision;
            self->scheduleFlushIfNeeded();
        }
        // With a write under way and none queued, that write began before
        // this flush was asked; its failure alone must not fail the flush,
        // or whether a flush tries again would hang on when its caller came.
        self->waitForPersistence(self->m_revision, promise, false, {}, unwritten && writeUnderWay);
    });
    return future;
}

// ---- snapshots ----

JobSnapshot FilesJobStore::snapshotNow() const
{
    JobSnapshot snapshot = makeSnapshot(m_stored, m_revision, m_folder);
    if (m_pendingFlushError)
        snapshot.writeError = Core::messageOf(m_pendingFlushError);
    return snapshot;
}

void FilesJobStore::emitSnapshotUpdate()
{
    const JobSnapshot snapshot = snapshotNow();
    for (auto it = m_snapshotObservers.begin(); it != m_snapshotObservers.end();) {
        if (it->push(snapshot))
            ++it;
        else
            it = m_snapshotObservers.erase(it);
    }
}

void FilesJobStore::registerSnapshotObserver(const QUuid& id, JobSnapshotStream stream)
{
    if (stream.isEnded())
        return;
    m_snapshotObservers.insert(id, stream);
    std::weak_ptr<FilesJobStore> weak = weak_from_this();
    stream.onTermination([weak, id](Core::Termination) {
        if (auto self = weak.lock()) {
            self->m_executor->post([weak, id] {
                if (auto store = weak.lock())
                    store->m_snapshotObservers.remove(id);
            });
        }
    });
    stream.push(snapshotNow());
}

JobSnapshotStream FilesJobStore::observeJobSnapshots()
{
    JobSnapshotStream stream;
    std::weak_ptr<FilesJobStore> weak = weak_from_this();
    m_executor->post([weak, stream] {
        if (auto self = weak.lock())
            self->registerSnapshotObserver(QUuid::createUuid(), stream);
        else
            JobSnapshotStream(stream).finish();
    });
    return stream;
}

QFuture<JobSnapshot> FilesJobStore::currentJobSnapshot()
{
    return perform<JobSnapshot>([](FilesJobStore& self) { return self.snapshotNow(); });
}

QFuture<LinkableJob> FilesJobStore::job()
{
    return perform<LinkableJob>([](FilesJobStore& self) {
        if (self.m_linkable && self.m_linkable->first == self.m_revision)
            return self.m_linkable->second;
        LinkableJob::Unjoined unjoined;
        LinkableJob view = LinkableJob::build(self.m_artefacts, self.m_stored, &unjoined);
        if (unjoined.count > 0 && !self.m_reportedUnjoinedSegments) {
            self.m_reportedUnjoinedSegments = true;
            qCWarning(lcStore).noquote() << QStringLiteral("%1 segment(s) of job %2 are left out of the job view, "
                                                           "their source cannot be read: %3")
                                                .arg(unjoined.count)
                                                .arg(self.m_id, unjoined.firstError);
        }
        self.m_linkable.emplace(self.m_revision, view);
        return view;
    });
}

// ---- segments ----

qsizetype FilesJobStore::indexOfSegment(const QString& id) const
{
    const auto& segments = m_stored.segments;
    const auto found = std::find_if(
        segments.cbegin(), segments.cend(), [&](const StoredSegment& segment) { return segment.id == id; });
    return found == segments.cend() ? -1 : found - segments.cbegin();
}

LinkableSegment FilesJobStore::linkableSegment(const StoredSegment& segment) const
{
    return LinkableSegment(segment, m_artefacts->artefactAt(segment.source));
}

LinkableSegment FilesJobStore::editSegment(
    const LinkableSegment& given, const std::function<void(StoredSegment&)>& change)
{
    const qsizetype index = indexOfSegment(given.id());
    if (index < 0)
        return given;
    StoredJob next = m_stored;
    StoredSegment& segment = next.segments[index];
    const std::int64_t start = segment.start;
    change(segment); // may refuse; nothing has changed then
    const StoredSegment changed = segment;
    if (changed.start != start)
        sortByStart(next.segments);
    next.modified = now();
    replace(std::move(next));
    persist(PersistDurability::returnAtOnce);
    return linkableSegment(changed);
}

QUrl FilesJobStore::resolveSourceArtefact(const LinkableArtefact& source) const
{
    const LinkableArtefact original = m_artefacts->original(source);
    if (auto transcoding = m_artefacts->link(TranscodingLink(), original))
        return transcoding->meta();
    return original.meta();
}

QFuture<LinkableSegment> FilesJobStore::addSegment(
    std::int64_t start, std::int64_t end, const QString& content, const LinkableArtefact& source)
{
    return perform<LinkableSegment>([start, end, content, source](FilesJobStore& self) {
        checkTimes(start, end);
        const LinkableArtefact artefact = self.m_artefacts->artefactAt(source.meta());
        const StoredSegment segment{
            newSegmentId(), start, end, content, std::nullopt, std::nullopt, std::nullopt, artefact.meta()};
        StoredJob next = self.m_stored;
        next.segments.insert(insertionPoint(next.segments, start), segment);
        next.modified = now();
        self.replace(std::move(next));
        self.persist(PersistDurability::returnAtOnce);
        return LinkableSegment(segment, artefact);
    });
}

QFuture<LinkableSegment> FilesJobStore::updateLabel(const LinkableSegment& segment, const QString& label)
{
    return perform<LinkableSegment>([segment, label](FilesJobStore& self) {
        return self.editSegment(segment, [&](StoredSegment& stored) { stored.label = label; });
    });
}

QFuture<LinkableSegment> FilesJobStore::updateComment(const LinkableSegment& segment, const QString& comment)
{
    return perform<LinkableSegment>([segment, comment](FilesJobStore& self) {
        return self.editSegment(segment, [&](StoredSegment& stored) { stored.comment = comment; });
    });
}

QFuture<LinkableSegment> FilesJobStore::updateText(const LinkableSegment& segment, const QString& text)
{
    return perform<LinkableSegment>([segment, text](FilesJobStore& self) {
        return self.editSegment(segment, [&](StoredSegment& stored) { stored.content = text; });
    });
}

QFuture<LinkableSegment> FilesJobStore::updateStartTime(const LinkableSegment& segment, double start)
{
    return perform<LinkableSegment>([segment, start](FilesJobStore& self) {
        return self.editSegment(segment, [&](StoredSegment& stored) {
            const std::int64_t millis = millisFrom(start);
            checkTimes(millis, stored.end);
            stored.start = millis;
        });
    });
}

QFuture<LinkableSegment> FilesJobStore::updateEndTime(const LinkableSegment& segment, double end)
{
    return perform<LinkableSegment>([segment, end](FilesJobStore& self) {
        return self.editSegment(segment, [&](StoredSegment& stored) {
            const std::int64_t millis = millisFrom(end);
            checkTimes(stored.start, millis);
            stored.end = millis;
        });
    });
}

QFuture<void> FilesJobStore::update(
    const QList<LinkableSegment>& segments, const QList<Operations::SegmentUpdateOp>& updates)
{
    QStringList ids;
    for (const LinkableSegment& segment : segments)
        ids << segment.id();
    return perform<void>([ids, updates](FilesJobStore& self) {
        using Operations::SegmentProperty;
        const Operations::SegmentUpdateRequest request(updates);
        const auto id = request.get<QString>(SegmentProperty::id);
        const auto start = request.get<std::int64_t>(SegmentProperty::start);
        const auto end = request.get<std::int64_t>(SegmentProperty::end);
        const auto content = request.get<QString>(SegmentProperty::content);
        const auto tag = request.get<std::optional<QUuid>>(SegmentProperty::tag);
        const auto label = request.get<std::optional<QString>>(SegmentProperty::label);
        const auto comment = request.get<std::optional<QString>>(SegmentProperty::comment);

        StoredJob next = self.m_stored;
        for (StoredSegment& segment : next.segments) {
            if (!ids.contains(segment.id))
                continue;
            if (id)
                segment.id = *id;
            if (start)
                segment.start = *start;
            if (end)
                segment.end = *end;
            if (content)
                segment.content = *content;
            if (tag)
                segment.tag = *tag;
            if (label)
                segment.label = *label;
            if (comment)
                segment.comment = *comment;
            // Only a batch that moves times answers for them: a tag batch
            // does not stumble over an older record's odd times.
            if (start || end)
                checkTimes(segment.start, segment.end);
        }
        if (start)
            sortByStart(next.segments);
        next.modified = now();
        self.replace(std::move(next));
        self.persist(PersistDurability::returnAtOnce);
    });
}

QFuture<void> FilesJobStore::clearSegments()
{
    return perform<void>([](FilesJobStore& self) {
        StoredJob next = self.m_stored;
        next.segments.clear();
        next.modified = now();
        self.replace(std::move(next));
        self.persist(PersistDurability::returnAtOnce);
    });
}

QFuture<std::optional<JobStore::MergeResult>> FilesJobStore::mergeSegments(const QList<LinkableSegment>& given)
{
    return perform<std::optional<MergeResult>>([given](FilesJobStore& self) -> std::optional<MergeResult> {
        if (given.isEmpty())
            return std::nullopt;
        // The segments as the record holds them now. A request naming one
        // that is gone (deleted, merged or split meanwhile) is stale and
        // changes nothing: merging the caller's copy would bring it back.
        QList<LinkableSegment> segments;
        for (const LinkableSegment& segment : given) {
            const qsizetype index = self.indexOfSegment(segment.id());
            if (index < 0)
                return std::nullopt;
            segments.append(self.linkableSegment(self.m_stored.segments.at(index)));
        }
        // The earliest start and the latest end; on a tie the segment listed
        // first.
        const LinkableSegment* first = &segments.first();
        const LinkableSegment* last = &segments.first();
        QStringList contents;
        QSet<QString> ids;
        for (const LinkableSegment& segment : segments) {
            if (segment.start() < first->start())
                first = &segment;
            if (segment.end() > last->end())
                last = &segment;
            contents << segment.content();
            ids.insert(segment.id());
        }
        checkTimes(first->start(), last->end());
        const QUrl source = self.resolveSourceArtefact(first->source());
        const StoredSegment merged{newSegmentId(), first->start(), last->end(), contents.join(u' '), first->tag(),
            first->label(), first->comment(), source};

        QList<PlacedSegment> replaced;
        for (qsizetype i = 0; i < self.m_stored.segments.size(); ++i) {
            if (ids.contains(self.m_stored.segments.at(i).id))
                replaced.append(PlacedSegment{self.m_stored.segments.at(i), i});
        }
        StoredJob next = self.m_stored;
        next.segments.removeIf([&](const StoredSegment& segment) { return ids.contains(segment.id); });
        const qsizetype insertedAt = insertionPoint(next.segments, merged.start);
        next.segments.insert(insertedAt, merged);
        next.modified = now();
        self.replace(std::move(next));
        self.persist(PersistDurability::returnAtOnce);
        return MergeResult{insertedAt, self.linkableSegment(merged), replaced};
    });
}

QFuture<std::optional<JobStore::SplitResult>> FilesJobStore::splitSegment(
    const LinkableSegment& given, double at, const QString& firstText, const QString& secondText)
{
    return perform<std::optional<SplitResult>>(
        [given, at, firstText, secondText](FilesJobStore& self) -> std::optional<SplitResult> {
            // As for a merge: the segment as stored now, or nothing to do.
            const qsizetype index = self.indexOfSegment(given.id());
            if (index < 0)
                return std::nullopt;
            const LinkableSegment segment = self.linkableSegment(self.m_stored.segments.at(index));
            const std::int64_t point = millisFrom(at * 1000.0);
            if (point < segment.start() || point > segment.end()) {
                throw Errors::invalidTime(QStringLiteral("The split point (%1 ms) lies outside the segment, which "
                                                         "runs from %2 ms to %3 ms.")
                                              .arg(point)
                                              .arg(segment.start())
                                              .arg(segment.end()));
            }
            checkTimes(segment.start(), segment.end());
            const QUrl source = self.resolveSourceArtefact(segment.source());
            const StoredSegment first{newSegmentId(), segment.start(), point, firstText, segment.tag(), segment.label(),
                segment.comment(), source};
            const StoredSegment second{newSegmentId(), point, segment.end(), secondText, segment.tag(), segment.label(),
                segment.comment(), source};

            StoredJob next = self.m_stored;
            next.segments.removeIf([&](const StoredSegment& stored) { return stored.id == segment.id(); });
            const qsizetype insertedAt = insertionPoint(next.segments, first.start);
            next.segments.insert(insertedAt, first);
            // Right after the first piece, ahead of segments that start at the
            // same time, unless another segment starts inside the first piece:
            // the list stays in start order either way.
            const auto firstStartingAt = std::lower_bound(next.segments.cbegin(), next.segments.cend(), second.start,
                [](const StoredSegment& stored, std::int64_t value) { return stored.start < value; });
            const qsizetype secondAt = std::max(firstStartingAt - next.segments.cbegin(), insertedAt + 1);
            next.segments.insert(secondAt, second);
            next.modified = now();
            self.replace(std::move(next));
            self.persist(PersistDurability::returnAtOnce);
            return SplitResult{self.linkableSegment(first), self.linkableSegment(second), insertedAt, secondAt,
                PlacedSegment{segment.stored(), index}};
        });
}

QFuture<void> FilesJobStore::deleteSegments(const QStringList& ids)
{
    return perform<void>([ids](FilesJobStore& self) {
        const QSet<QString> doomed(ids.cbegin(), ids.cend());
        StoredJob next = self.m_stored;
        next.segments.removeIf([&](const StoredSegment& segment) { return doomed.contains(segment.id); });
        next.modified = now();
        self.replace(std::move(next));
        self.persist(PersistDurability::returnAtOnce);
    });
}

QFuture<QList<JobStore::PlacedSegment>> FilesJobStore::exchangeSegments(
    const QStringList& leaving, const QList<PlacedSegment>& returning)
{
    return perform<QList<PlacedSegment>>([leaving, returning](FilesJobStore& self) {
        const QSet<QString> doomed(leaving.cbegin(), leaving.cend());
        StoredJob next = self.m_stored;
        QList<PlacedSegment> left;
        for (qsizetype i = 0; i < next.segments.size(); ++i) {
            if (doomed.contains(next.segments.at(i).id))
                left.append(PlacedSegment{next.segments.at(i), i});
        }
        next.segments.removeIf([&](const StoredSegment& segment) { return doomed.contains(segment.id); });

        QSet<QUuid> speakers;
        for (const StoredTag& tag : std::as_const(next.tags))
            speakers.insert(tag.id);
        QList<PlacedSegment> ordered = returning;
        // Put back lowest place first, so each index means what it meant
        // when the segments stood together.
        std::stable_sort(ordered.begin(), ordered.end(),
            [](const PlacedSegment& a, const PlacedSegment& b) { return a.index < b.index; });
        bool changed = !left.isEmpty();
        for (const PlacedSegment& placed : std::as_const(ordered)) {
            const bool present = std::any_of(next.segments.cbegin(), next.segments.cend(),
                [&](const StoredSegment& segment) { return segment.id == placed.segment.id; });
            if (present)
                continue;
            StoredSegment segment = placed.segment;
            if (segment.tag && !segment.tag->isNull() && !speakers.contains(*segment.tag))
                segment.tag.reset();
            const auto byStart = [](const StoredSegment& stored, std::int64_t value) { return stored.start < value; };
            const qsizetype from
                = std::lower_bound(next.segments.cbegin(), next.segments.cend(), segment.start, byStart)
                - next.segments.cbegin();
            const qsizetype to = insertionPoint(next.segments, segment.start);
            next.segments.insert(std::clamp(placed.index, from, to), segment);
            changed = true;
        }
        if (!changed)
            return left;
        next.modified = now();
        self.replace(std::move(next));
        self.persist(PersistDurability::returnAtOnce);
        return left;
    });
}

// ---- speaker tags ----

qsizetype FilesJobStore::indexOfTag(const Tag& tag, bool byName) const
{
    const auto& tags = m_stored.tags;
    const QUuid id = tag.id();
    auto found = std::find_if(tags.cbegin(), tags.cend(), [&](const StoredTag& stored) { return stored.id == id; });
    if (found == tags.cend() && byName) {
        const QString name = tag.content();
        found
            = std::find_if(tags.cbegin(), tags.cend(), [&](const StoredTag& stored) { return stored.content == name; });
    }
    return found == tags.cend() ? -1 : found - tags.cbegin();
}

LinkableTag FilesJobStore::editTag(const GenericTag& given, const std::function<void(StoredTag&)>& change)
{
    // Matched by id only: a tag renamed or recoloured by its owner must not
    // change another speaker that happens to carry the same name.
    const qsizetype index = indexOfTag(given, false);
    if (index < 0)
        return LinkableTag(StoredTag{given.id(), given.content(), given.color()});
    StoredJob next = m_stored;
    change(next.tags[index]);
    const StoredTag changed = next.tags[index];
    replace(std::move(next));
    persist(PersistDurability::returnAtOnce);
    return LinkableTag(changed);
}

QFuture<LinkableTag> FilesJobStore::updateColor(const Tag& tag, std::uint32_t color)
{
    return perform<LinkableTag>([given = plainTag(tag), color](FilesJobStore& self) {
        return self.editTag(given, [&](StoredTag& stored) { stored.color = color; });
    });
}

QFuture<LinkableTag> FilesJobStore::updateContent(const Tag& tag, const QString& content)
{
    return perform<LinkableTag>([given = plainTag(tag), content](FilesJobStore& self) {
        return self.editTag(given, [&](StoredTag& stored) { stored.content = content; });
    });
}

QFuture<LinkableTag> FilesJobStore::create(const Tag& tag)
{
    return perform<LinkableTag>([given = plainTag(tag)](FilesJobStore& self) {
        const qsizetype index = self.indexOfTag(given, true);
        if (index >= 0) {
            // The record is unchanged; it is queued and published all the same.
            self.persist(PersistDurability::returnAtOnce);
            return LinkableTag(self.m_stored.tags.at(index));
        }
        const StoredTag added{given.id(), given.content(), given.color()};
        StoredJob next = self.m_stored;
        next.tags.append(added);
        next.modified = now();
        self.replace(std::move(next));
        self.persist(PersistDurability::returnAtOnce);
        return LinkableTag(added);
    });
}

QFuture<void> FilesJobStore::clearTags()
{
    return perform<void>([](FilesJobStore& self) {
        StoredJob next = self.m_stored;
        next.tags.clear();
        self.replace(std::move(next));
        self.persist(PersistDurability::returnAtOnce);
    });
}

QFuture<void> FilesJobStore::replaceSpeakers(const QList<GenericTag>& tags, const QHash<QString, QUuid>& segmentTags)
{
    return perform<void>([tags, segmentTags](FilesJobStore& self) {
        StoredJob next = self.m_stored;
        next.tags.clear();
        for (const GenericTag& tag : tags) {
            if (!tag.isEmpty())
                next.tags.append(StoredTag{tag.id(), tag.content(), tag.color()});
        }
        for (StoredSegment& segment : next.segments) {
            const auto found = segmentTags.constFind(segment.id);
            segment.tag = found == segmentTags.cend() || found->isNull() ? std::nullopt : std::optional<QUuid>(*found);
        }
        next.modified = now();
        self.replace(std::move(next));
        self.persist(PersistDurability::returnAtOnce);
    });
}

QFuture<void> FilesJobStore::syncTags()
{
    return perform<void>([](FilesJobStore& self) {
        QSet<QUuid> used;
        for (const StoredSegment& segment : self.m_stored.segments) {
            if (segment.tag)
                used.insert(*segment.tag);
        }
        StoredJob next = self.m_stored;
        next.tags.removeIf([&](const StoredTag& tag) { return !used.contains(tag.id); });
        next.modified = now();
        self.replace(std::move(next));
        self.persist(PersistDurability::returnAtOnce);
    });
}

QFuture<void> FilesJobStore::removeTag(const QUuid& id)
{
    return changeJob(
        [id](StoredJob& job) {
            job.tags.removeIf([&](const StoredTag& tag) { return tag.id == id; });
            for (StoredSegment& segment : job.segments) {
                if (segment.tag == id)
                    segment.tag.reset();
            }
        },
        true);
}

QFuture<LinkableSegment> FilesJobStore::updateTag(const LinkableSegment& segment, const Tag& tag)
{
    return perform<LinkableSegment>([segment, given = plainTag(tag)](FilesJobStore& self) {
        if (given.isEmpty()) {
            const qsizetype index = self.indexOfSegment(segment.id());
            if (index < 0)
                return segment;
            StoredJob next = self.m_stored;
            // The speaker the segment has now, not the one the caller's copy
            // remembers.
            const std::optional<QUuid> old = next.segments[index].tag;
            next.segments[index].tag.reset();
            const StoredSegment changed = next.segments[index];
            if (old) {
                const bool stillUsed = std::any_of(next.segments.cbegin(), next.segments.cend(),
                    [&](const StoredSegment& other) { return other.tag == old; });
                if (!stillUsed)
                    next.tags.removeIf([&](const StoredTag& stored) { return stored.id == *old; });
            }
            next.modified = now();
            self.replace(std::move(next));
            self.persist(PersistDurability::returnAtOnce);
            return self.linkableSegment(changed);
        }

        StoredJob next = self.m_stored;
        const qsizetype tagIndex = self.indexOfTag(given, true);
        const QUuid tagId = tagIndex >= 0 ? next.tags.at(tagIndex).id : given.id();
        const bool added = tagIndex < 0;
        if (added) {
            next.tags.append(StoredTag{given.id(), given.content(), given.color()});
            next.modified = now();
        }
        const qsizetype index = self.indexOfSegment(segment.id());
        if (index < 0) {
            if (added) {
                // The new speaker stays, and is queued like every change.
                self.replace(std::move(next));
                self.persist(PersistDurability::returnAtOnce);
            }
            return segment;
        }
        next.segments[index].tag = tagId;
        const StoredSegment changed = next.segments[index];
        next.modified = now();
        self.replace(std::move(next));
        self.persist(PersistDurability::returnAtOnce);
        return self.linkableSegment(changed);
    });
}

// ---- the job itself ----

QFuture<void> FilesJobStore::update(const InputVoiceModel& model, const InputLangauge& language)
{
    return changeJob(
        [model, language](StoredJob& job) {
            job.voiceModel = StoredVoiceModel{model.variant, model.lang};
            job.language = StoredLanguage{language.requested, language.detected};
        },
        true);
}

QFuture<void> FilesJobStore::finishTranscoding()
{
    return changeJob([](StoredJob& job) { job.isTranscoded = true; }, true);
}

QFuture<void> FilesJobStore::beginTranscribing()
{
    return changeJob(
        [](StoredJob& job) {
            job.isTranscribing = true;
            job.isInterrupted = false;
        },
        false);
}

QFuture<void> FilesJobStore::finishTranscribing()
{
    return changeJob(
        [](StoredJob& job) {
            job.isTranscribed = true;
            job.isTranscribing = false;
        },
        false);
}

QFuture<void> FilesJobStore::failTranscribing()
{
    return changeJob([](StoredJob& job) { job.isTranscribing = false; }, false);
}

QFuture<void> FilesJobStore::rename(const QString& name)
{
    return changeJob([name](StoredJob& job) { job.name = name; }, true);
}

QFuture<void> FilesJobStore::updatePinnedState(bool isPinned)
{
    return changeJob([isPinned](StoredJob& job) { job.isPinned = isPinned; }, false);
}

QFuture<void> FilesJobStore::updateDownloadedURL(const std::optional<QUrl>& url)
{
    return changeJob([url](StoredJob& job) { job.downloadedURL = url; }, false);
}

QFuture<void> FilesJobStore::updateShareLinkURL(const std::optional<QUrl>& url)
{
    return changeJob([url](StoredJob& job) { job.shareLinkURL = url; }, false);
}

QFuture<void> FilesJobStore::updateShareLinkExpiry(const std::optional<QDateTime>& expiry)
{
    return changeJob(
        [expiry](StoredJob& job) {
            checkDate(expiry);
            job.shareLinkExpiry = expiry;
        },
        false);
}

QFuture<void> FilesJobStore::updateMeetingURL(const std::optional<QString>& url)
{
    return changeJob([url](StoredJob& job) { job.meetingURL = url; }, false);
}

QFuture<void> FilesJobStore::updateMeetingService(const std::optional<QString>& service)
{
    return changeJob([service](StoredJob& job) { job.meetingService = service; }, false);
}

} // namespace Store
