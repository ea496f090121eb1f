/*
 * Makes transcription jobs and carries their live state. A job comes from a document, from new
 * media or from an existing store, each through a chain of futures whose continuations run on the
 * application object's thread: settle the store, get a transcript, then let assemble read the
 * record and its JobState and construct the object. A newly made store is deleted again if a later
 * step fails. Afterwards the setters publish fields by signal, changes of the JobState are copied
 * into those fields, and a new model or language is written back to the store.
 */
#include "Models/TrascribeJob/TranscribeJob.h"

#include "Models/VoiceConfig/Settings.h"
#include "Models/Document/Document.h"
#include "Models/JobState/JobStateRegistry.h"
#include "Models/Settings/Settings.h"
#include "Models/TrascribeJob/Transcript/ClockText.h"
#include "Services/TestProcessing/DefaultTextProcessor.h"
#include "Store/Files/FilesJobStore.h"
#include "Store/Store/JobStoreRegistry.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/AsyncUtils/AsyncUtils.h"
#include "Utilities/FileSystem/Directories.h"

#include "Core/Error.h"
#include "Core/MainThread.h"

#include "Dorvel/TextUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

Q_LOGGING_CATEGORY(lcTranscribeJob, "orvanta.TranscribeJob")

namespace Model {

namespace {

// The media files the job's audio map reads, as their artefacts name them.
QList<Audio::AudioMap::Source> audioSourcesOf(const QList<Store::LinkableArtefact>& originals)
{
    QList<Audio::AudioMap::Source> sources;
    sources.reserve(originals.size());
    for (const Store::LinkableArtefact& original : originals)
        sources.append({original.name(), original.ext(), original.binary().toLocalFile()});
    return sources;
}

// Settings may go away while a constructor waits for the store.
::Settings& settingsOrFail(const QPointer<::Settings>& settings)
{
    // Called inside continuations, where the throw becomes a failed future; for a new job that
    // also sets off the removal of its folder.
    if (!settings)
        throw Core::Error(QStringLiteral("The job could not be opened because the application is closing."));
    return *settings;
}

std::shared_ptr<const TextProcessing::TextProcessor> textProcessor(const ::Settings& settings)
{
    return std::make_shared<TextProcessing::DefaultTextProcessor>(*settings.ignoreList(), *settings.findAndReplace());
}

Transcript::Environment environment(const std::shared_ptr<Store::JobStore>& store, const ::Settings& settings)
{
    return Transcript::Environment{store, settings.transcript(), textProcessor(settings)};
}

QList<QUrl> inputsOf(const Store::LinkableJob& job)
{
    QList<QUrl> inputs;
    for (const Store::StoredInput& input : job.inputs())
        inputs.append(input.origin);
    return inputs;
}

// Removes the folder of a job whose construction failed after its store was
// made, once the store's pending writes are done, so no half-made job stays
// among the jobs.
void discardNewJob(const std::shared_ptr<Store::FilesJobStore>& store)
{
    const QString directory = store->directory();
    // A write that landed after the removal could put files back into the folder, hence the wait.
    // waitForFinished rethrows a failed flush.
    try {
        store->flush().waitForFinished();
    } catch (const std::exception&) {
        // The folder goes anyway.
    }
    if (!QDir(directory).removeRecursively())
        qCWarning(lcTranscribeJob).noquote() << "Unable to remove the folder of a job that could not be made:"
                                             << directory;
}

template <typename T> QFuture<T> discardingOnFailure(QFuture<T> future, std::shared_ptr<Store::FilesJobStore> store)
{
    // Runs for any kind of exception and throws the same one again after the cleanup, so the
    // caller learns why the job failed. A successful result passes through untouched.
    return future.onFailed(QCoreApplication::instance(), [store]() -> T {
        const std::exception_ptr error = std::current_exception();
        discardNewJob(store);
        std::rethrow_exception(error);
    });
}

// What of a meeting's details a new job could not store, and why.
struct UnstoredDetails {
    // Filled in the order of the attempts, while `why` keeps only the latest reason: if both
    // writes fail, it tells of the service.
    QStringList parts;
    QString why;
};

// Stores the link and service of the meeting a new job was recorded in. A
// detail that cannot be written does not fail the job, which holds the
// recording: the store takes the change back, and it is logged and named in
// `unstored`.
QFuture<void> storeMeetingDetails(const std::shared_ptr<Store::FilesJobStore>& store,
    const std::optional<QString>& url, const std::optional<QString>& service,
    const std::shared_ptr<UnstoredDetails>& unstored)
{
    // The handler returns normally, so the future it gives back counts as succeeded and the chain
    // in create goes on with the job.
    const auto attempt = [unstored](QFuture<void> write, const QString& part) {
        return write.onFailed(QCoreApplication::instance(), [unstored, part] {
            unstored->parts.append(part);
            unstored->why = AsyncUtils::failureText(std::current_exception());
            qCWarning(lcTranscribeJob, "The new job is kept without its meeting's %s: %s", qUtf8Printable(part),
                qUtf8Printable(unstored->why));
        });
    };
    QFuture<void> writes = QtFuture::makeReadyFuture();
    if (url)
        writes = attempt(store->updateMeetingURL(url), QStringLiteral("link"));
    if (service) {
        // Waits for the link's attempt to end, failed or not, so the two writes do not overlap and
        // the parts are listed link first.
        writes = writes.then(QCoreApplication::instance(), [store, service, attempt] {
                           return attempt(store->updateMeetingService(service), QStringLiteral("service"));
                       }).unwrap();
    }
    return writes;
}

// The application's own folders for media it fetched: its cache, where
// downloads land, and the system's temporary folder.
QStringList ownDownloadFolders()
{
    return {Directories::cache(), QDir::tempPath()};
}

// Expects `path` in canonical form, as only the folder is resolved here. The added slash keeps
// siblings out: with the folder /data/cache, /data/cache/a.mp4 lies in it and
// /data/cache-old/a.mp4 does not. A folder that does not exist has an empty canonical path, which
// would leave just the slash and match any absolute Unix path, so it is refused first.
bool liesIn(const QString& path, const QString& folder)
{
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    return !canonicalFolder.isEmpty() && path.startsWith(canonicalFolder + u'/');
}

// The downloaded input has been copied into the job; it is deleted only
// where the application put it itself and while the job's copy is there, so
// a user's own file is never removed.
void deleteDownloadedInput(const QUrl& input, const TranscribeJob& job)
{
    if (!input.isLocalFile())
        return;
    // The canonical path follows links, so a link in the cache that leads to a user's file
    // elsewhere is judged, and kept, by where that file really lies. It is empty when the file is
    // already gone.
    const QString path = QFileInfo(input.toLocalFile()).canonicalFilePath();
    if (path.isEmpty())
        return;
    const QStringList folders = ownDownloadFolders();
    if (std::none_of(folders.cbegin(), folders.cend(), [&path](const QString& f) { return liesIn(path, f); })) {
        qCInfo(lcTranscribeJob).noquote() << "The downloaded input lies outside the application's folders and is kept:"
                                          << path;
        return;
    }
    // One original present as a regular file is enough. The disk is checked and not just the
    // record, which may name a file that is not there.
    const bool copied = std::any_of(job.originals().cbegin(), job.originals().cend(),
        [](const Store::LinkableArtefact& original) { return QFileInfo(original.binaryPath()).isFile(); });
    if (!copied) {
        qCWarning(lcTranscribeJob).noquote() << "The job holds no copy of the downloaded input, which is kept:" << path;
        return;
    }
    if (!QFile::remove(path))
        qCWarning(lcTranscribeJob).noquote() << "Unable to delete the downloaded input" << path;
}

} // namespace

// ---- choosing the model ----

VoiceConfig::ModelSettingsPtr TranscribeJob::chooseModel(const VoiceConfig::Settings& catalogue, const QString& id)
{
    // The first entry that has the id and can be used now wins, whether downloaded or in the
    // cloud. An id whose model is no longer downloaded matches nothing usable and gets the
    // catalogue's default.
    for (const VoiceConfig::ModelSettingsPtr& entry : catalogue.allModels()) {
        const Sonari::AnyVoiceModel& model = entry->model();
        if ((model.isDownloaded() || model.isCloudModel()) && model.id() == id)
            return entry;
    }
    return catalogue.defaultModel();
}

// ---- constructors ----

QFuture<TranscribeJobPtr> TranscribeJob::fromDocument(const Document& document, ::Settings& settings)
{
    // Everything needed is read from the document before the first asynchronous step, because the
    // continuations may run after this call has returned, when `document` may no longer exist.
    const VoiceConfig::ModelSettingsPtr model = chooseModel(*settings.voiceConfig(), document.model());
    const Sonari::VoiceLanguage requested
        = document.lang() ? document.lang()->requested() : Sonari::VoiceLanguage::auto_;
    const Sonari::VoiceLanguage detected = document.lang() ? document.lang()->detected() : Sonari::VoiceLanguage::auto_;
    const QUrl origin = document.location().value_or(QUrl());
    const QList<QUrl> sources = document.sources();
    const std::optional<QList<double>> offsets = document.offsets();
    const Document::Content::Transcript content = document.content().transcript;
    const std::optional<QUrl> downloadedURL = document.downloadedURL();
    const std::optional<QUrl> shareLinkURL = document.shareLinkURL();
    const std::optional<QDateTime> shareLinkExpiry = document.shareLinkExpiry();
    const QString root = Directories::jobs();
    const QPointer<::Settings> guard(&settings);

    // chooseModel may have fallen back to the default, so the record names the model the job will
    // really use rather than the document's.
    const Store::InputVoiceModel storedModel{model->id(), Sonari::VoiceLanguage::auto_};
    const Store::InputLangauge storedLanguage{requested, detected};
    return QtConcurrent::run([origin, sources, root, offsets, storedModel, storedLanguage] {
        return Store::FilesJobStore::create(
            Store::JobCategory::standard, origin, sources, root, offsets, storedModel, storedLanguage);
    }).then(QCoreApplication::instance(), [=](std::shared_ptr<Store::FilesJobStore> created) {
          const auto store = Store::JobStoreRegistry::shared().registerStore(created);
          // The ready future moves even the first step into a continuation. settingsOrFail or the
          // import may throw, and only inside this chain does the error reach discardingOnFailure
          // below; thrown straight from here it would leave the new folder behind.
          auto built = QFuture<void>(QtFuture::makeReadyFuture())
                           .then(QCoreApplication::instance(),
                               [=] {
                                   ::Settings& s = settingsOrFail(guard);
                                   return Transcript::importFrom(environment(store, s), content);
                               })
                           .unwrap()
                           .then(QCoreApplication::instance(),
                               [=](TranscriptPtr transcript) {
                                   return store->job()
                                       .then(QCoreApplication::instance(),
                                           [=](const Store::LinkableJob& job) {
                                               return assemble(
                                                   Parts{store, inputsOf(job), model, requested, detected, transcript});
                                           })
                                       .unwrap();
                               })
                           .unwrap()
                           .then(QCoreApplication::instance(),
                               [=](TranscribeJobPtr job) {
                                   job->m_status->progress(Stage::done);
                                   job->setSaved(true);
                                   job->publish(job->m_isTranscribed, true, &TranscribeJob::isTranscribedChanged);
                                   // The record says so too, so that the job opens as done
                                   // again from the history.
                                   QFuture<void> writes = store->finishTranscribing();
                                   // The document's optional details are written one after
                                   // another, each only when present, and the job is handed out
                                   // after the last. Unlike a meeting's details in create, a
                                   // failed write here fails the whole job, and its folder is
                                   // removed.
                                   if (downloadedURL)
                                       writes = writes.then(QCoreApplication::instance(), [store, downloadedURL] {
                                                          return store->updateDownloadedURL(downloadedURL);
                                                      }).unwrap();
                                   if (shareLinkURL)
                                       writes = writes.then(QCoreApplication::instance(), [store, shareLinkURL] {
                                                          return store->updateShareLinkURL(shareLinkURL);
                                                      }).unwrap();
                                   if (shareLinkExpiry)
                                       writes = writes.then(QCoreApplication::instance(), [store, shareLinkExpiry] {
                                                          return store->updateShareLinkExpiry(shareLinkExpiry);
                                                      }).unwrap();
                                   return writes.then(QCoreApplication::instance(), [job] { return job; });
                               })
                           .unwrap();
          return discardingOnFailure(built, store);
      }).unwrap();
}

QFuture<TranscribeJobPtr> TranscribeJob::create(Store::JobCategory category, const QList<QUrl>& inputs,
    const std::optional<QString>& name, const std::optional<QList<double>>& offsets, ::Settings& settings,
    const std::optional<QString>& meetingURL, const std::optional<QString>& meetingService,
    std::function<void(const QString& path, const QByteArray& bytes)> writer)
{
    // Model and language are taken at the moment of the call, so a settings change while the store
    // is being made cannot leave the record and the job with different values.
    const VoiceConfig::ModelSettingsPtr model = settings.voiceConfig()->active();
    const Sonari::VoiceLanguage language = settings.general()->inputLanguage();
    // Nothing was detected yet: a detected language copied from the request
    // would be shown and reported as the engine's finding.
    const Sonari::VoiceLanguage detected = Sonari::VoiceLanguage::auto_;
    const QString root = Directories::jobs();
    const QPointer<::Settings> guard(&settings);
    const Store::InputVoiceModel storedModel{model->id(), Sonari::VoiceLanguage::auto_};
    const Store::InputLangauge storedLanguage{language, detected};

    return QtConcurrent::run([category, inputs, root, offsets, storedModel, storedLanguage, name, writer] {
        return Store::FilesJobStore::create(
            category, inputs, root, offsets, storedModel, storedLanguage, name, writer);
    }).then(QCoreApplication::instance(), [=](std::shared_ptr<Store::FilesJobStore> created) {
          const auto store = Store::JobStoreRegistry::shared().registerStore(created);
          const auto unstored = std::make_shared<UnstoredDetails>();
          QFuture<void> writes = storeMeetingDetails(store, meetingURL, meetingService, unstored);
          auto built = writes.then(QCoreApplication::instance(), [store] { return store->job(); })
                           .unwrap()
                           .then(QCoreApplication::instance(),
                               [=](const Store::LinkableJob& job) {
                                   ::Settings& s = settingsOrFail(guard);
                                   return Transcript::makeNew(environment(store, s), s.general()->filterOutDuplicates())
                                       .then(QCoreApplication::instance(), [=](TranscriptPtr transcript) {
                                           return assemble(
                                               Parts{store, inputsOf(job), model, language, detected, transcript});
                                       })
                                       .unwrap();
                               })
                           .unwrap()
                           .then(QCoreApplication::instance(), [category, inputs, unstored](TranscribeJobPtr job) {
                               if (!unstored->parts.isEmpty()) {
                                   // With both lost, the text reads "The meeting's link and
                                   // service could not be saved: " and the reason. Both values go
                                   // into one arg call, so a %1 within the error text is not
                                   // replaced.
                                   job->m_unstoredDetails = QStringLiteral("The meeting's %1 could not be saved: %2")
                                                                .arg(unstored->parts.join(QStringLiteral(" and ")),
                                                                    unstored->why);
                               }
                               // Waits until the job is assembled, because the check for the job's
                               // own copy reads its originals. Only the first input is considered,
                               // and other categories keep theirs.
                               if (category == Store::JobCategory::download && !inputs.isEmpty())
                                   deleteDownloadedInput(inputs.constFirst(), *job);
                               return job;
                           });
          return discardingOnFailure(built, store);
      }).unwrap();
}

QFuture<TranscribeJobPtr> TranscribeJob::open(std::shared_ptr<Store::JobStore> store, ::Settings& settings)
{
    // Nothing is discarded on failure here: the stored job existed before this call, so its folder
    // is left alone.
    const QPointer<::Settings> guard(&settings);
    return store->job()
        .then(QCoreApplication::instance(),
            [store, guard](const Store::LinkableJob& job) {
                ::Settings& s = settingsOrFail(guard);
                // If the stored model cannot be used, the job gets the default in memory, while
                // the record keeps the old id until writeModelAndLanguage next runs.
                const VoiceConfig::ModelSettingsPtr model = chooseModel(*s.voiceConfig(), job.voiceModel().variant);
                const Store::StoredLanguage language = job.language();
                const QList<QUrl> inputs = inputsOf(job);
                return Transcript::restore(environment(store, s), s.general()->filterOutDuplicates())
                    .then(QCoreApplication::instance(),
                        [=](TranscriptPtr transcript) {
                            return assemble(
                                Parts{store, inputs, model, language.requested, language.detected, transcript});
                        })
                    .unwrap();
            })
        .unwrap()
        .then(QCoreApplication::instance(), [](TranscribeJobPtr job) {
            // A run that ended with its process is shown as such, and waits
            // for the user rather than starting again behind their back.
            if (job->m_jobState->isInterrupted())
                job->m_status->progress(Stage::failed, interruptedDescription());
            else if (job->m_jobState->isTranscribed())
                job->m_status->progress(Stage::done);
            // Interruption is tested first, so a job that is both interrupted and transcribed
            // shows as failed. One that is neither keeps the stage its status was built with.
            return job;
        });
}

// All three makers end here. The record is read again, so the job is built from what the store
// holds now and not from what the caller saw earlier; the JobState then comes from the registry,
// looked up by store.
QFuture<TranscribeJobPtr> TranscribeJob::assemble(Parts parts)
{
    return parts.store->job()
        .then(QCoreApplication::instance(),
            [parts](const Store::LinkableJob& job) {
                return JobStateRegistry::shared().state(parts.store).then(
                    QCoreApplication::instance(), [parts, job](std::shared_ptr<JobState> state) {
                        // Put into a shared pointer at once, which shared_from_this in execute
                        // depends on.
                        return TranscribeJobPtr(new TranscribeJob(parts, job, std::move(state)));
                    });
            })
        .unwrap();
}

// `state` is moved into m_jobState, so the fields after it read the member and not the emptied
// argument. Members are initialised in the order the class declares them, so m_jobState has to be
// declared before those that read it. Speakers can be recognised from the start when the record
// already has segments.
TranscribeJob::TranscribeJob(const Parts& parts, const Store::LinkableJob& job, std::shared_ptr<JobState> state)
    : m_store(parts.store)
    , m_jobState(std::move(state))
    , m_id(m_jobState->id())
    , m_held(m_id)
    , m_inputs(parts.inputs)
    , m_originals(job.originals())
    , m_meta(job.meta())
    , m_isTranscribed(m_jobState->isTranscribed())
    , m_isTranscoded(m_jobState->isTranscoded())
    , m_model(parts.model)
    , m_language(std::make_shared<Language>(parts.store, parts.requested, parts.detected))
    , m_downloadedURL(m_jobState->downloadedURL())
    , m_shareLinkURL(m_jobState->shareLinkURL())
    , m_shareLinkExpiry(m_jobState->shareLinkExpiry())
    , m_transcript(parts.transcript)
    , m_status(new TranscribeStatus(Clock(), this))
    , m_audio(new Audio::AudioMap(audioSourcesOf(m_originals), this))
    , m_speakerModelsDownload(new Quillon::Activity(this))
    , m_isReadyToRecognizeSpeakers(!job.stored().segments.isEmpty())
{
    trackJobState();
}

TranscribeJob::~TranscribeJob() = default;

// Blocks until the job is made and gives either the job or a text saying why there is none. It has
// to run off the application object's thread: the chains of create, fromDocument and open need
// that thread for their continuations, so waiting there would never end.
std::variant<TranscribeJobPtr, QString> TranscribeJob::awaitMade(QFuture<TranscribeJobPtr> made)
{
    try {
        // Rethrows the exception of a failed chain, which the catch below turns into its message.
        made.waitForFinished();
        if (made.isCanceled() || made.resultCount() == 0 || !made.result())
            return QStringLiteral("The job could not be made.");
        return made.result();
    } catch (...) {
        return Core::messageOf(std::current_exception());
    }
}

QString TranscribeJob::interruptedDescription()
{
    return JobName::interruptedText() + QStringLiteral(". Click Refresh to transcribe again.");
}

// Both are needed: the failed stage alone can come from another error, and the interruption mark
// alone does not say that this job still shows it.
bool TranscribeJob::waitsForRestart() const
{
    return m_status->stage() == Stage::failed && m_jobState->isInterrupted();
}

// ---- published properties ----

template <typename T> void TranscribeJob::publish(T& field, const T& value, void (TranscribeJob::*changed)())
{
    // Set before the signal, so slots read the new value. Equal values are announced too, so a
    // directly connected slot that sets the same property again would recurse without end.
    field = value;
    Q_EMIT(this->*changed)();
}

// A null model is ignored, which keeps m_model usable for writeModelAndLanguage, where it is
// dereferenced without a check.
void TranscribeJob::setModel(VoiceConfig::ModelSettingsPtr model)
{
    if (!model)
        return;
    m_model = std::move(model);
    Q_EMIT modelChanged();
    writeModelAndLanguage();
}

// Swaps the whole pair object; later changes made within it are written by Language itself. Null
// is ignored for the same reason as in setModel.
void TranscribeJob::setLanguage(std::shared_ptr<Language> language)
{
    if (!language)
        return;
    m_language = std::move(language);
    Q_EMIT languageChanged();
    writeModelAndLanguage();
}

void TranscribeJob::writeModelAndLanguage()
{
    // Runs after the current event: it writes the pair current then, so a
    // burst of changes ends with the latest pair stored.
    Core::postTo(this, [this] {
        // Setting model A and then B within one event posts two calls, and both write B. The
        // language inside the model entry is stored as automatic; the user's choice goes into the
        // second value.
        const Store::InputVoiceModel model{m_model->id(), Sonari::VoiceLanguage::auto_};
        const Store::InputLangauge language{m_language->requested(), m_language->detected()};
        // The store finishes the write on its own thread; the job may be
        // destroyed on the main thread by then, so the failure comes back
        // through the application object and a guard checked here (as
        // Language::write explains).
        m_store->update(model, language)
            .onFailed(QCoreApplication::instance(), [self = QPointer<TranscribeJob>(this)](const std::exception& error) {
                const auto* own = dynamic_cast<const Core::Error*>(&error);
                const QString message = own ? own->userMessage() : QString::fromUtf8(error.what());
                qCWarning(lcTranscribeJob,
                    "Unable to store the job's model and language, they are written again with the next change: %s",
                    qUtf8Printable(message));
                if (self)
                    Q_EMIT self->writeFailed(message);
            });
    });
}

// From here to setIsSummarizing the setters change the field in memory and announce it; none of
// them writes to the store.
void TranscribeJob::setIsTranscoded(bool value)
{
    publish(m_isTranscoded, value, &TranscribeJob::isTranscodedChanged);
}

void TranscribeJob::setIsTranscribed(bool value)
{
    publish(m_isTranscribed, value, &TranscribeJob::isTranscribedChanged);
}

void TranscribeJob::setJustify(bool value)
{
    publish(m_justify, value, &TranscribeJob::justifyChanged);
}

void TranscribeJob::setSaved(bool value)
{
    publish(m_saved, value, &TranscribeJob::savedChanged);
}

void TranscribeJob::setPresentation(Presentation value)
{
    publish(m_presentation, value, &TranscribeJob::presentationChanged);
}

void TranscribeJob::setManageSpeakers(bool value)
{
    publish(m_manageSpeakers, value, &TranscribeJob::manageSpeakersChanged);
}

void TranscribeJob::setShowTranscriptProperties(bool value)
{
    publish(m_showTranscriptProperties, value, &TranscribeJob::showTranscriptPropertiesChanged);
}

void TranscribeJob::setShowSummaryProperties(bool value)
{
    publish(m_showSummaryProperties, value, &TranscribeJob::showSummaryPropertiesChanged);
}

void TranscribeJob::setMaxSpeakers(std::uint32_t value)
{
    publish(m_maxSpeakers, value, &TranscribeJob::maxSpeakersChanged);
}

// Like the two transcription flags and the share link, this value is copied from the JobState
// again whenever one of the followed signals fires, so a value set only here may be overwritten.
void TranscribeJob::setDownloadedURL(const std::optional<QUrl>& value)
{
    publish(m_downloadedURL, value, &TranscribeJob::downloadedURLChanged);
}

void TranscribeJob::setShareLinkURL(const std::optional<QUrl>& value)
{
    publish(m_shareLinkURL, value, &TranscribeJob::shareLinkURLChanged);
}

void TranscribeJob::setShareLinkExpiry(const std::optional<QDateTime>& value)
{
    publish(m_shareLinkExpiry, value, &TranscribeJob::shareLinkExpiryChanged);
}

void TranscribeJob::setIsReadyToRecognizeSpeakers(bool value)
{
    publish(m_isReadyToRecognizeSpeakers, value, &TranscribeJob::isReadyToRecognizeSpeakersChanged);
}

void TranscribeJob::setShowSaveInProgressAlert(bool value)
{
    publish(m_showSaveInProgressAlert, value, &TranscribeJob::showSaveInProgressAlertChanged);
}

void TranscribeJob::setIsSummarizing(bool value)
{
    publish(m_isSummarizing, value, &TranscribeJob::isSummarizingChanged);
}

// ---- operations ----

void TranscribeJob::trackJobState()
{
    // All five values are copied whichever signal came, so their changed signals go out together,
    // even for values that stayed the same.
    const auto copy = [this] {
        publish(m_isTranscoded, m_jobState->isTranscoded(), &TranscribeJob::isTranscodedChanged);
        publish(m_isTranscribed, m_jobState->isTranscribed(), &TranscribeJob::isTranscribedChanged);
        setDownloadedURL(m_jobState->downloadedURL());
        setShareLinkURL(m_jobState->shareLinkURL());
        setShareLinkExpiry(m_jobState->shareLinkExpiry());
    };
    JobState* state = m_jobState.get();
    // One list can hold these signals only because they share a type; one with different arguments
    // would need its own connect. With `this` as the context, the connections end with the job
    // even if the JobState lives on.
    for (const auto signal : {&JobState::isTranscodedChanged, &JobState::isTranscribedChanged,
             &JobState::downloadedURLChanged, &JobState::shareLinkURLChanged, &JobState::shareLinkExpiryChanged})
        connect(state, signal, this, copy);
}

QFuture<void> TranscribeJob::reset()
{
    // The stage falls back at once, while the transcript follows asynchronously. The speaker flag
    // is cleared only after a successful reset; a failure reaches the caller through the returned
    // future.
    m_status->progress(Stage::none);
    return m_transcript->reset().then(this, [this] { m_transcript->setFinishedRecognizingSpeakers(false); });
}

QFuture<void> TranscribeJob::rename(const QString& name)
{
    // Copied beforehand, so the continuation reads nothing from the job. The event is tracked only
    // when the rename succeeded, and no field of this job is set here.
    const QString category = m_jobState->category().rawValue();
    return m_store->rename(name).then(this, [category] {
        Analytics::instance().track(QStringLiteral("App_Transcript_renamed"), {{QStringLiteral("category"), category}});
    });
}

// Gives the text in the form chosen by the presentation and the justify flag. The label and
// speaker filters apply to the segment form only, where a block reads "[start - end] Anna: " with
// the segment's text on the next line, and an empty line parts the blocks.
QString TranscribeJob::prepareForClipboard(const ::Settings& settings) const
{
    QString text;
    if (m_presentation == Presentation::segments) {
        const bool showEndTime = settings.transcript()->showEndTime();
        const auto& labels = m_transcript->filteredLabels();
        const auto& speakers = m_transcript->filteredSpeakers();
        QStringList blocks;
        for (const VisibleSegmentPtr& segment : m_transcript->visibleSegments()) {
            // An empty filter lets everything through. With labels chosen, a segment without a
            // label is left out.
            if (!labels.isEmpty() && (!segment->label() || !labels.contains(*segment->label())))
                continue;
            // A segment without a speaker is looked up under the null id, so it is copied only if
            // the filter contains that id.
            if (!speakers.isEmpty() && !speakers.contains(segment->tag() ? segment->tag()->id() : QUuid()))
                continue;
            QString block = u'[' + clockText(segment->startTimeMillis());
            if (showEndTime)
                block += QStringLiteral(" - ") + clockText(segment->endTimeMillis());
            block += QStringLiteral("] ");
            // The name Unknown is not printed, so a segment without a speaker has just its time
            // above the text.
            const QString speaker = segment->tag() ? segment->tag()->content() : QStringLiteral("Unknown");
            if (speaker != u"Unknown")
                block += speaker + QStringLiteral(": ");
            block += u'\n' + segment->text();
            blocks.append(block);
        }
        text = blocks.join(QStringLiteral("\n\n"));
    } else if (m_justify) {
        text = Dorvel::TextUtils::Cells::unify(m_transcript->justified(), Dorvel::TextUtils::DEFAULT_DELIMETER);
    } else {
        text = m_transcript->plain();
    }
    // The size is that of the plain transcript, whichever form was copied.
    Analytics::instance().track(QStringLiteral("App_Transcript_Toolbar_copyToClipboard_clicked"),
        {{QStringLiteral("size"), QString::number(m_transcript->plain().size())},
            {QStringLiteral("isJustified"), m_justify ? QStringLiteral("true") : QStringLiteral("false")}});
    return text;
}

void TranscribeJob::nextStage()
{
    m_status->progress(TranscribeStatus::next(m_status->stage()));
}

} // namespace Model
