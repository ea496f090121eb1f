#include "Features/History/Models/Model.h"

#include "Features/History/Models/DateSearch.h"
#include "Features/Summarization/Services/Storage.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Store/Files/LinkableJob.h"
#include "Store/Files/RecordFile.h"
#include "Store/Model/StoredJob.h"

#include "Models/JobState/JobState.h"
#include "Models/JobState/JobStateRegistry.h"
#include "Store/Store/JobStoreRegistry.h"
#include "Utilities/FileSystem/Directories.h"
#include "Utilities/UUID/UUIDv6.h"

#include "Core/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {
Q_LOGGING_CATEGORY(lcHistory, "orvanta.History")

const QString sortModeKey = QStringLiteral("history.sortMode");

template <typename T> QFuture<T> ready(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

// The job folders in the jobs folder, by name; hidden ones (jobs still
// being made) are no jobs yet.
QStringList jobFolderNames()
{
    return QDir(Directories::jobs()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

namespace History {

namespace {

using Loaded = QHash<QString, std::optional<Item>>;

// Reads the job folders of these names at once; what each gave, by name.
QFuture<Loaded> loadFolders(Model& model, const QStringList& names)
{
    const QDir jobs(Directories::jobs());
    QList<QFuture<std::optional<Item>>> loads;
    for (const QString& name : names)
        loads.append(model.load(QUrl::fromLocalFile(jobs.filePath(name))));
    return QtFuture::whenAll(loads.begin(), loads.end())
        .then(&model, [names](const QList<QFuture<std::optional<Item>>>& done) {
            Loaded loaded;
            for (qsizetype i = 0; i < done.size() && i < names.size(); ++i) {
                std::optional<Item> item;
                if (done[i].isValid() && done[i].resultCount() > 0)
                    item = done[i].result();
                loaded.insert(names[i], std::move(item));
            }
            return loaded;
        });
}

} // namespace

Model::Model(QObject* parent)
    : QObject(parent)
    , m_settings(&SettingsStore::shared())
{
}

Model::Model(Calendar calendar, SettingsStore& settings, QObject* parent)
    : QObject(parent)
    , m_calendar(std::move(calendar))
    , m_settings(&settings)
{
}

Model::~Model() = default;

void Model::setSourceItems(QList<Item> items)
{
    m_sourceItems = std::move(items);
    Q_EMIT sourceItemsChanged();
}

void Model::setSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    pruneSelectionToVisibleItems();
}

void Model::setFilterMode(FilterMode mode)
{
    if (m_filterMode == mode)
        return;
    m_filterMode = mode;
    Q_EMIT filterModeChanged();
    pruneSelectionToVisibleItems();
}

SortMode Model::sortMode() const
{
    return sortModeFromRawValue(m_settings->stringValue(sortModeKey));
}

void Model::setSortMode(SortMode mode)
{
    const bool changed = mode != sortMode();
    m_settings->setString(sortModeKey, rawValue(mode));
    if (changed)
        Q_EMIT sortModeChanged();
    pruneSelectionToVisibleItems();
}

void Model::setIsSelecting(bool on)
{
    if (m_isSelecting == on)
        return;
    m_isSelecting = on;
    Q_EMIT isSelectingChanged();
}

void Model::setSelectedItems(QSet<QString> ids)
{
    if (m_selectedItems == ids)
        return;
    m_selectedItems = std::move(ids);
    Q_EMIT selectedItemsChanged();
}

QFuture<std::optional<Item>> Model::load(const QUrl& folder)
{
    const QString path = folder.isLocalFile() ? folder.toLocalFile() : QString();
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return ready<std::optional<Item>>(std::nullopt);

    const auto skipped = [path](const QString& reason) {
        qCWarning(lcHistory, "Unable to load history item from %s: %s", qUtf8Printable(QFileInfo(path).fileName()),
            qUtf8Printable(reason));
        return std::optional<Item>();
    };

    // Opening a store reads its files: a worker's job. Its failure comes back
    // as text, since a worker's exception does not keep its type.
    struct Restored {
        std::shared_ptr<Store::JobStore> store;
        QString error;
    };
    QFuture<Restored> restored = QtConcurrent::run([path]() -> Restored {
        try {
            return {Store::JobStoreRegistry::shared().restore(path), {}};
        } catch (const Core::Error& error) {
            return {nullptr, error.userMessage()};
        } catch (const std::exception& error) {
            return {nullptr, QString::fromUtf8(error.what())};
        }
    });
    return restored
        .then(QCoreApplication::instance(),
            [skipped](const Restored& result) -> QFuture<std::optional<Item>> {
                if (!result.store)
                    return ready(skipped(result.error));
                const auto store = result.store;
                return JobStateRegistry::shared()
                    .state(store)
                    .then(QCoreApplication::instance(),
                        [store](std::shared_ptr<JobState> state) -> std::optional<Item> {
                            return Item{state->id(), store, std::move(state)};
                        })
                    .onFailed(QCoreApplication::instance(),
                        [skipped](const Core::Error& error) { return skipped(error.userMessage()); })
                    .onFailed(QCoreApplication::instance(),
                        [skipped](const std::exception& error) { return skipped(QString::fromUtf8(error.what())); })
                    .onFailed(
                        QCoreApplication::instance(), [skipped] { return skipped(QStringLiteral("unknown error")); });
            })
        .unwrap();
}

QFuture<std::optional<Item>> Model::load(const QString& id)
{
    const auto folder = jobFolder(id);
    if (!folder) {
        QPromise<std::optional<Item>> promise;
        promise.start();
        promise.setException(std::make_exception_ptr(Core::Error(QStringLiteral("The link names no transcription."))));
        promise.finish();
        return promise.future();
    }
    return load(QUrl::fromLocalFile(*folder));
}

std::optional<QString> Model::jobFolder(const QString& id)
{
    const QUuid uuid = QUuid::fromString(id);
    if (uuid.isNull() || UUID::text(uuid) != id)
        return std::nullopt;
    const QString jobs = QDir(Directories::jobs()).canonicalPath();
    const QString folder = QDir(jobs).filePath(id);
    const QFileInfo info(folder);
    if (!info.exists())
        return folder; // no such job: the caller says so
    const QString real = info.canonicalFilePath();
    if (jobs.isEmpty() || !real.startsWith(jobs + u'/'))
        return std::nullopt;
    return folder;
}

QFuture<void> Model::load()
{
    watchJobsFolder();
    QPointer<Model> self(this);
    return loadFolders(*this, jobFolderNames()).then(this, [self](const Loaded& loaded) {
        if (self)
            self->takeLoaded(loaded, true);
    });
}

QFuture<void> Model::refresh()
{
    if (m_refreshing) {
        m_refreshAgain = true;
        return QtFuture::makeReadyFuture();
    }
    const QStringList names = jobFolderNames();
    const QSet<QString> present(names.cbegin(), names.cend());
    QSet<QString> gone;
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        if (!it.value().isEmpty())
            gone.insert(it.value());
        it = m_folders.erase(it);
    }
    if (!gone.isEmpty()) {
        QList<Item> items = m_sourceItems;
        items.removeIf([&](const Item& item) { return gone.contains(item.id); });
        setSourceItems(std::move(items));
        pruneSelectionToVisibleItems();
    }

    QStringList fresh;
    for (const QString& name : names) {
        if (!m_folders.contains(name))
            fresh.append(name);
    }
    if (fresh.isEmpty())
        return QtFuture::makeReadyFuture();
    m_refreshing = true;
    QPointer<Model> self(this);
    return loadFolders(*this, fresh).then(this, [self](const Loaded& loaded) {
        if (!self)
            return;
        self->takeLoaded(loaded, false);
        self->refreshDone();
    });
}

void Model::refreshDone()
{
    m_refreshing = false;
    if (m_refreshAgain) {
        m_refreshAgain = false;
        refresh();
    }
}

void Model::takeLoaded(const Loaded& loaded, bool replacesAll)
{
    QList<Item> items = replacesAll ? QList<Item>() : m_sourceItems;
    if (replacesAll)
        m_folders.clear();
    QSet<QString> listed;
    for (const Item& item : std::as_const(items))
        listed.insert(item.id);
    for (auto it = loaded.cbegin(); it != loaded.cend(); ++it) {
        const std::optional<Item>& item = it.value();
        m_folders.insert(it.key(), item ? item->id : QString());
        // A job a refresh finds that a load already listed is not listed twice.
        if (!item || (!replacesAll && listed.contains(item->id)))
            continue;
        listed.insert(item->id);
        items.append(*item);
    }
    sort(items);
    setSourceItems(std::move(items));
    pruneSelectionToVisibleItems();
}

void Model::watchJobsFolder()
{
    if (m_watcher)
        return;
    // Made now, so that the first job of a first start is seen as well.
    const QString folder = Directories::jobs();
    QDir().mkpath(folder);
    m_watcher = new QFileSystemWatcher(this);
    if (!m_watcher->addPath(folder))
        qCWarning(lcHistory, "Unable to follow the jobs folder %s; the history shows it as it was at start",
            qUtf8Printable(folder));
    // A job appears in a burst of changes (its folder made, filled, renamed
    // into place): one refresh for the burst.
    m_refreshSoon = new QTimer(this);
    m_refreshSoon->setSingleShot(true);
    m_refreshSoon->setInterval(100);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_refreshSoon, qOverload<>(&QTimer::start));
    connect(m_refreshSoon, &QTimer::timeout, this, [this] { refresh(); });
}

namespace {

// Newest first by the mode's date; a stable sort, so equal dates keep the
// order they came in (or, asked for, go by id).
void orderNewestFirst(QList<Item>& items, SortMode mode, bool tieById)
{
    // The instants are read once, not at every comparison.
    const bool byModification = mode == SortMode::modified;
    std::vector<std::pair<qint64, qsizetype>> keys;
    keys.reserve(std::size_t(items.size()));
    for (qsizetype at = 0; at < items.size(); ++at) {
        const JobState& state = *items[at].state;
        keys.emplace_back((byModification ? state.modifiedDate() : state.createdDate()).toMSecsSinceEpoch(), at);
    }
    std::stable_sort(keys.begin(), keys.end(), [&items, tieById](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return tieById && items[a.second].id > items[b.second].id;
    });
    QList<Item> sorted;
    sorted.reserve(items.size());
    for (const auto& key : keys)
        sorted.append(std::move(items[key.second]));
    items = std::move(sorted);
}

QString titleOf(const Item& item)
{
    const ::Model::JobName* name = item.state->name();
    return name ? name->title() : QString();
}

QDateTime nameDateOf(const Item& item)
{
    const ::Model::JobName* name = item.state->name();
    return name ? name->timestamp() : item.state->modifiedDate();
}

} // namespace

void Model::sort(QList<Item>& items) const
{
    orderNewestFirst(items, sortMode(), true);
}

QList<Item> Model::filteredAndSortedItems() const
{
    QList<Item> visible;
    visible.reserve(m_sourceItems.size());
    const QString term = m_searchText.toLower();
    std::optional<DateSearch> dates;
    for (const Item& item : m_sourceItems) {
        if (!item.state || !passes(m_filterMode, *item.state))
            continue;
        if (!term.isEmpty() && !titleOf(item).toLower().contains(term)) {
            if (!dates)
                dates.emplace(m_calendar);
            if (!dates->matches(nameDateOf(item), term))
                continue;
        }
        visible.append(item);
    }
    orderNewestFirst(visible, sortMode(), false);
    return visible;
}

Model::Sections Model::sections() const
{
    Sections sections;
    const bool byModification = sortMode() == SortMode::modified;
    const TimeGroup::Grouper grouper(m_calendar);
    for (const Item& item : filteredAndSortedItems()) {
        if (item.state->isPinned()) {
            sections.pinned.append(item);
            continue;
        }
        const QDateTime& date = byModification ? item.state->modifiedDate() : item.state->createdDate();
        const TimeGroup group = grouper.groupFor(date);
        if (sections.groups.isEmpty() || !(sections.groups.last().first == group))
            sections.groups.append({group, {}});
        sections.groups.last().second.append(item);
    }
    return sections;
}

QList<TimeGroupItems> Model::groupedRegularItems() const
{
    return sections().groups;
}

bool Model::isFilteredEmpty() const
{
    return filteredAndSortedItems().isEmpty();
}

bool Model::matchesDateSearch(const QDateTime& date, const QString& term) const
{
    return DateSearch(m_calendar).matches(date, term);
}

void Model::toggleSelection(const Item& item)
{
    QSet<QString> ids = m_selectedItems;
    if (!ids.remove(item.id))
        ids.insert(item.id);
    setSelectedItems(std::move(ids));
}

void Model::selectAll()
{
    QSet<QString> ids;
    for (const Item& item : filteredAndSortedItems())
        ids.insert(item.id);
    setSelectedItems(std::move(ids));
}

void Model::clearSelection()
{
    setSelectedItems({});
    setIsSelecting(false);
}

void Model::pruneSelectionToVisibleItems()
{
    if (!m_isSelecting)
        return;
    QSet<QString> visible;
    for (const Item& item : filteredAndSortedItems())
        visible.insert(item.id);
    setSelectedItems(m_selectedItems & visible);
    if (m_selectedItems.isEmpty())
        setIsSelecting(false);
}

void Model::insert(const Item& item)
{
    if (find(item.id))
        return;
    m_sourceItems.prepend(item);
    Q_EMIT sourceItemsChanged();
    pruneSelectionToVisibleItems();
}

std::optional<Item> Model::find(const QString& id) const
{
    for (const Item& item : m_sourceItems) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

void Model::restore(const Item& item, qsizetype index)
{
    if (find(item.id))
        return;
    m_sourceItems.insert(std::min(index, m_sourceItems.size()), item);
    Q_EMIT sourceItemsChanged();
    pruneSelectionToVisibleItems();
}

QStringList Model::recordingsFolders() const
{
    QStringList folders{Directories::recordings()};
    if (m_recordingsFolders)
        folders += m_recordingsFolders();
    return folders;
}

QFuture<void> Model::remove(const Item& item)
{
    const qsizetype index = m_sourceItems.indexOf(item);
    if (index < 0 || !item.store)
        return QtFuture::makeReadyFuture();
    m_sourceItems.removeAll(item);
    Q_EMIT sourceItemsChanged();
    pruneSelectionToVisibleItems();

    if (m_jobsInUse && m_jobsInUse->worksElsewhere(item.id)) {
        qCCritical(lcHistory, "Can't delete history item: %s",
            qUtf8Printable(QStringLiteral("the job is being transcribed elsewhere; try again when it is done")));
        restore(item, index);
        return QtFuture::makeReadyFuture();
    }

    QPointer<Model> self(this);
    QFuture<void> released = m_jobsInUse ? m_jobsInUse->release(item.id) : QtFuture::makeReadyFuture();
    return released
        .then(this,
            [item](QFuture<void> done) {
                // Whatever the release reported, the last changes of the job's
                // store are written now, before its folder goes: nothing of it
                // is left to write afterwards.
                Q_UNUSED(done);
                return item.store->flush();
            })
        .unwrap()
        .then(this, [](QFuture<void>) {})
        .then(this,
            [self, item, index]() -> QFuture<void> {
                if (!self)
                    return QtFuture::makeReadyFuture();
                return self->deleteFiles(item, index);
            })
        .unwrap();
}

QFuture<void> Model::deleteFiles(const Item& item, qsizetype index)
{
    QPointer<Model> self(this);
    const QString jobsFolder = Directories::jobs();
    const QStringList recordings = recordingsFolders();
    const auto failed = [self, item, index](const QString& message) {
        qCCritical(lcHistory).noquote() << message;
        if (self)
            self->restore(item, index);
    };
    return item.store->job()
        .then(QtFuture::Launch::Async,
            [id = item.id, jobsFolder, recordings](const Store::LinkableJob& job) {
                QList<QUrl> origins;
                for (const Store::StoredInput& input : job.inputs())
                    origins.append(input.origin);
                return deleteJobFiles(id, job.dir().toLocalFile(), job.category(), origins, jobsFolder, recordings);
            })
        .then(this,
            [failed](const std::optional<QString>& failure) {
                if (failure)
                    failed(*failure);
            })
        .onFailed(this, [failed](const std::exception& error) {
            failed(QStringLiteral("Can't delete history item: %1").arg(QString::fromUtf8(error.what())));
        });
}

std::optional<QString> Model::deleteJobFiles(const QString& id, const QString& dir, Store::JobCategory category,
    const QList<QUrl>& origins, const QString& jobsFolder, const QStringList& recordingsFolders)
{
    namespace fs = std::filesystem;
    const bool isRecording = category == Store::JobCategory::recording;
    const auto failure = [isRecording](const QString& reason) {
        return (isRecording ? QStringLiteral("Can't delete history item with original recording files: %1")
                            : QStringLiteral("Can't delete history item: %1"))
            .arg(reason);
    };

    // The folder must be this job's own: a real folder right in the jobs
    // folder holding this job's record, whatever the record says elsewhere.
    const QString path = QDir::cleanPath(dir);
    const QFileInfo folder(path);
    const QString jobs = QDir(jobsFolder).canonicalPath();
    if (path.isEmpty() || jobs.isEmpty() || folder.isSymLink() || !folder.isDir()
        || QDir(folder.absolutePath()).canonicalPath() != jobs || folder.fileName().startsWith(u'.'))
        return failure(QStringLiteral("\"%1\" is no job folder in the jobs folder").arg(path));
    const QString record = QDir(path).filePath(QStringLiteral("job.plist"));
    try {
        if (QFileInfo(record).isSymLink() || Store::StoredJob::fromData(Store::readRecordFile(record)).id != id)
            return failure(QStringLiteral("\"%1\" holds no record of the job %2").arg(path, id));
    } catch (const std::exception& error) {
        return failure(QString::fromUtf8(error.what()));
    }

    if (isRecording) {
        for (const QString& file : recordingFiles(origins, recordingsFolders)) {
            std::error_code error;
            fs::remove(fs::path(QFile::encodeName(file).toStdString()), error);
            if (error)
                return failure(QString::fromStdString(error.message()));
        }
    }

    // The folder leaves the jobs first, in one step: a store still open on
    // it then finds nothing there and cannot write half a job back.
    const fs::path home(QFile::encodeName(folder.absoluteFilePath()).toStdString());
    const fs::path aside(
        QFile::encodeName(QDir(jobs).filePath(QStringLiteral(".deleting-") + folder.fileName())).toStdString());
    std::error_code error;
    fs::rename(home, aside, error);
    if (error)
        return failure(QString::fromStdString(error.message()));
    fs::remove_all(aside, error);
    if (error) {
        // What is left stays the user's to see, where it was.
        std::error_code ignored;
        fs::rename(aside, home, ignored);
        return failure(QString::fromStdString(error.message()));
    }
    // The job's summary lives in the summary store, not in its folder; the
    // store is the main thread's, whichever thread deleted the folder.
    Summarization::Storage& summaries = Summarization::Storage::shared();
    QMetaObject::invokeMethod(&summaries, [&summaries, id] { summaries.purge(id); }, Qt::QueuedConnection);
    return std::nullopt;
}

QStringList Model::recordingFiles(const QList<QUrl>& origins, const QStringList& recordingsFolders)
{
    QStringList roots;
    for (const QString& root : recordingsFolders) {
        const QString canonical = QDir(root).canonicalPath();
        if (!canonical.isEmpty())
            roots.append(canonical);
    }
    QStringList files;
    for (const QUrl& origin : origins) {
        if (!origin.isLocalFile())
            continue;
        const QFileInfo file(origin.toLocalFile());
        if (!file.exists() && !file.isSymLink())
            continue;
        // The file's own folder decides; a link in it goes, its target
        // stays.
        const QString parent = QDir(file.absolutePath()).canonicalPath();
        const bool inRecordings = std::any_of(roots.cbegin(), roots.cend(), [&](const QString& root) {
            return parent == root || parent.startsWith(root + u'/');
        });
        if (inRecordings && !file.isDir())
            files.append(file.absoluteFilePath());
    }
    return files;
}

Model::Deletion Model::deletion(const Item& item) const
{
    namespace fs = std::filesystem;
    Deletion deletion;
    deletion.hasSummary = Summarization::Storage::shared().loadSummary(item.id).has_value();
    QString folder;
    for (auto known = m_folders.cbegin(); known != m_folders.cend(); ++known) {
        if (known.value() == item.id)
            folder = QDir(Directories::jobs()).filePath(known.key());
    }
    if (folder.isEmpty())
        folder = jobFolder(item.id).value_or(QString());
    if (folder.isEmpty() || QFileInfo(folder).isSymLink() || !QFileInfo(folder).isDir())
        return deletion;
    // Links are removed, never followed, so they free nothing.
    std::error_code error;
    for (fs::recursive_directory_iterator entry(QFile::encodeName(folder).toStdString(), error), end;
         !error && entry != end; entry.increment(error)) {
        if (entry->is_regular_file(error) && !entry->is_symlink(error))
            deletion.bytes += qint64(entry->file_size(error));
    }
    try {
        const Store::StoredJob record
            = Store::StoredJob::fromData(Store::readRecordFile(QDir(folder).filePath(QStringLiteral("job.plist"))));
        deletion.hasMedia = !record.originals.isEmpty();
        if (record.category == Store::JobCategory::recording) {
            QList<QUrl> origins;
            for (const Store::StoredInput& input : record.inputs)
                origins.append(input.origin);
            for (const QString& file : recordingFiles(origins, recordingsFolders())) {
                deletion.hasRecordingFiles = true;
                if (!QFileInfo(file).isSymLink())
                    deletion.bytes += QFileInfo(file).size();
            }
        }
    } catch (const std::exception& failure) {
        qCWarning(lcHistory, "Can't read the job record of %s: %s", qUtf8Printable(item.id), failure.what());
    }
    return deletion;
}

QFuture<void> Model::removeSelected(std::function<void(const Item&)> onRemove)
{
    QList<Item> chosen;
    for (const Item& item : std::as_const(m_sourceItems)) {
        if (m_selectedItems.contains(item.id))
            chosen.append(item);
    }
    return removeEach(std::move(chosen), std::move(onRemove));
}

QFuture<void> Model::removeEach(QList<Item> items, std::function<void(const Item&)> onRemove)
{
    if (items.isEmpty()) {
        clearSelection();
        return QtFuture::makeReadyFuture();
    }
    const Item next = items.takeFirst();
    if (onRemove)
        onRemove(next);
    QPointer<Model> self(this);
    return remove(next)
        .then(this,
            [self, items = std::move(items), onRemove = std::move(onRemove)](QFuture<void>) mutable {
                if (!self)
                    return QtFuture::makeReadyFuture();
                return self->removeEach(std::move(items), std::move(onRemove));
            })
        .unwrap();
}

QFuture<void> Model::togglePinState(const Item& item)
{
    if (!item.store || !item.state)
        return QtFuture::makeReadyFuture();
    return item.store->updatePinnedState(!item.state->isPinned())
        .onFailed(this, [](const std::exception& error) {
            qCCritical(lcHistory, "Failed to update pinned state: %s", error.what());
        });
}

} // namespace History
