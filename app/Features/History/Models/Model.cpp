#include "Features/History/Models/Model.h"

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

namespace {
Q_LOGGING_CATEGORY(lcHistory, "orvanta.History")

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
{
}

Model::~Model() = default;

void Model::setSourceItems(QList<Item> items)
{
    m_sourceItems = std::move(items);
    Q_EMIT sourceItemsChanged();
}

void Model::setSortMode(SortMode mode)
{
    if (m_sortMode == mode)
        return;
    m_sortMode = mode;
    Q_EMIT sortModeChanged();
}

void Model::setSelectionMode(bool on)
{
    m_selectionMode = on;
}

void Model::setSelection(QSet<QString> ids)
{
    if (m_selection == ids)
        return;
    m_selection = std::move(ids);
    Q_EMIT selectionChanged();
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

void Model::sort(QList<Item>& items) const
{
    const bool byModification = m_sortMode == SortMode::modification;
    std::stable_sort(items.begin(), items.end(), [byModification](const Item& a, const Item& b) {
        const QDateTime& left = byModification ? a.state->modifiedDate() : a.state->createdDate();
        const QDateTime& right = byModification ? b.state->modifiedDate() : b.state->createdDate();
        if (left != right)
            return left > right;
        return a.id > b.id;
    });
}

void Model::pruneSelectionToVisibleItems()
{
    if (!m_selectionMode)
        return;
    QSet<QString> visible;
    for (const Item& item : m_sourceItems)
        visible.insert(item.id);
    setSelection(m_selection & visible);
}

} // namespace History
