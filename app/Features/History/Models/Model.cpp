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
#include <QLoggingCategory>
#include <QPointer>
#include <QPromise>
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

} // namespace

namespace History {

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
    const QDir jobs(Directories::jobs());
    const QFileInfoList entries = jobs.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    QList<QFuture<std::optional<Item>>> loads;
    for (const QFileInfo& entry : entries)
        loads.append(load(QUrl::fromLocalFile(entry.absoluteFilePath())));

    QPointer<Model> self(this);
    return QtFuture::whenAll(loads.begin(), loads.end())
        .then(this, [self](const QList<QFuture<std::optional<Item>>>& done) {
            if (!self)
                return;
            QList<Item> items;
            for (const auto& one : done) {
                if (one.isValid() && one.resultCount() > 0) {
                    if (const std::optional<Item>& item = one.result())
                        items.append(*item);
                }
            }
            self->sort(items);
            self->setSourceItems(std::move(items));
            self->pruneSelectionToVisibleItems();
        });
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
