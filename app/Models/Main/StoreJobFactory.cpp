/*
 * Creates job directories on a worker thread and hands the result back on the main thread as a
 * stored job. Both `make` overloads gather what they need from the settings or the document first,
 * run FilesJobStore::create in the background, and finish through the same `onMain` step. A failed
 * creation travels through the returned future.
 */
#include "Models/Main/StoreJobFactory.h"

#include "Models/Document/Document.h"
#include "Models/Settings/Settings.h"
#include "Store/Files/FilesJobStore.h"
#include "Store/Store/JobStoreRegistry.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

namespace Model {

namespace {

// The speech model a fresh installation transcribes with.
const QString defaultModel = QStringLiteral("apple-transcription-multilingual");

QFuture<ShownJobPtr> onMain(QFuture<std::shared_ptr<Store::FilesJobStore>> stored)
{
    return stored.then(QCoreApplication::instance(), [](std::shared_ptr<Store::FilesJobStore> store) -> ShownJobPtr {
        // The job holds the store that the registry returns, not necessarily the one just created.
        return std::make_shared<StoredJob>(Store::JobStoreRegistry::shared().registerStore(store));
    });
}

} // namespace

StoreJobFactory::StoreJobFactory(QString jobsRoot)
    : m_jobsRoot(std::move(jobsRoot))
{
}

QFuture<ShownJobPtr> StoreJobFactory::make(const Request& request, Settings& settings)
{
    // Settings are read before the worker starts; it captures copies and never touches the
    // settings object.
    const Store::InputVoiceModel model{defaultModel, settings.general()->inputLanguage()};
    const Store::InputLangauge language{settings.general()->inputLanguage(), Sonari::VoiceLanguage::auto_};
    return onMain(QtConcurrent::run([request, root = m_jobsRoot, model, language] {
        return Store::FilesJobStore::create(
            request.category, request.inputs, root, request.offsets, model, language, request.name);
    }));
}

QFuture<ShownJobPtr> StoreJobFactory::make(std::shared_ptr<Document> document, Settings& settings)
{
    const Store::InputVoiceModel model{defaultModel, settings.general()->inputLanguage()};
    const Store::InputLangauge language{settings.general()->inputLanguage(), Sonari::VoiceLanguage::auto_};
    // The document, too, is read on the calling thread. One without a location passes an empty URL
    // as its origin.
    const QUrl origin = document->location().value_or(QUrl());
    const QList<QUrl> originals = document->sources();
    const auto offsets = document->offsets();
    return onMain(QtConcurrent::run([origin, originals, offsets, root = m_jobsRoot, model, language] {
        return Store::FilesJobStore::create(
            Store::JobCategory::standard, origin, originals, root, offsets, model, language);
    }));
}

StoredJob::StoredJob(std::shared_ptr<Store::FilesJobStore> store)
    : m_store(std::move(store))
{
}

StoredJob::~StoredJob() = default;

QString StoredJob::id() const
{
    return m_store->id();
}

} // namespace Model
