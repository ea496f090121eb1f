/*
 * Turns a matched route into the future of a response. answer() picks the route's function, which
 * takes a snapshot from the context's keeper and either returns a response prepared there or finds
 * a job id in it. A job record is then loaded on a small thread pool, while a summary is looked up
 * on the main thread. share() comes before all of this: it puts the keeper into the context, and
 * without one the routes see an empty snapshot.
 */
#include "Features/DeveloperAPI/Services/Handlers.h"

#include "Features/DeveloperAPI/Services/Snapshot.h"
#include "Features/DeveloperAPI/Services/SnapshotKeeper.h"
#include "Features/DeveloperAPI/Utilities/ApiJson.h"
#include "Models/TrascribeJob/JobName.h"
#include "Store/Store/JobStoreRegistry.h"

#include "Core/Error.h"
#include "Core/MainThread.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

#include <cmath>

Q_LOGGING_CATEGORY(lcHandlers, "DeveloperAPI.Handlers")

namespace DeveloperAPI {

std::shared_ptr<const HandlerContext> share(HandlerContext context)
{
    // Made before the move below, while `context` still holds its pointers; afterwards the context
    // is const and can be shared between requests without a lock.
    context.snapshots = SnapshotKeeper::make(context.settings.data(), context.history.data());
    return std::make_shared<const HandlerContext>(std::move(context));
}

namespace Handlers {

namespace {

using Context = std::shared_ptr<const HandlerContext>;

// Job records are loaded here, apart from the application's shared pool, so a busy client cannot hold up
// the application's own background work.
QThreadPool& loadPool()
{
    // The pool is never deleted: QThreadPool's destructor waits for running tasks, so destroying
    // it at exit could block on a slow load. Four loads run at once and further ones queue.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(4);
        return made;
    }();
    return *pool;
}

// Runs `f` on the main thread; its result arrives through the future.
template <typename F>
auto onMain(F f) -> QFuture<decltype(f())>
{
    using T = decltype(f());
    // QPromise cannot be copied, so the closure shares it through a pointer. If the closure is
    // destroyed without having run, the promise's destructor cancels the future instead of leaving
    // it pending. `f` has to return a value, since addResult() takes one.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    Core::postToMain([promise, f = std::move(f)]() mutable {
        promise->addResult(f());
        promise->finish();
    });
    return future;
}

QFuture<Response> ready(Response response)
{
    return QtFuture::makeReadyFuture(std::move(response));
}

using SnapshotPtr = std::shared_ptr<const Snapshot>;

QFuture<SnapshotPtr> snapshotOf(const Context& context)
{
    if (context->snapshots)
        return context->snapshots->snapshot();
    // Built once, on first use, and shared by all contexts without a keeper.
    static const SnapshotPtr none
        = std::make_shared<const Snapshot>(Snapshot::takeModels(nullptr), Snapshot::takeJobs(nullptr));
    return QtFuture::makeReadyFuture(none);
}

// `answer(snapshot)` on the caller's thread when the snapshot is up to date; else once the main thread has
// taken the next one, off the main thread.
template <typename F>
QFuture<Response> fromSnapshot(const Context& context, F answer)
{
    // The reference handed to `answer` is only sure to be valid during the call, so work that
    // `answer` starts for later must copy what it needs from the snapshot, as the job routes do
    // with the id.
    QFuture<SnapshotPtr> snapshot = snapshotOf(context);
    if (snapshot.isFinished())
        return answer(*snapshot.result());
    // `answer` returns a future itself, so then() gives a future of a future; unwrap() reduces it
    // to the inner response.
    return snapshot.then(&loadPool(), [answer = std::move(answer)](const SnapshotPtr& taken) { return answer(*taken); })
        .unwrap();
}

// One of the five answers over the settings.
QFuture<Response> modelAnswer(const Context& context, const Response Snapshot::Models::*answer)
{
    // `answer` points to a member of Snapshot::Models, so the five routes share this one path and
    // differ only in the prepared response they name.
    return fromSnapshot(context, [answer](const Snapshot& snapshot) { return ready((*snapshot.models()).*answer); });
}

// Loads the visible job `id` off the main thread; `failure` is what an unreadable job answers.
QFuture<Response> loadVisible(const QString& folderOrEmpty, const QString& id, const char* logLine, Response failure)
{
    // The task outlives this call and therefore copies its arguments. `logLine` is copied as a
    // bare pointer: pass a string literal with two %s, the id first and the error second.
    return QtConcurrent::run(&loadPool(), [folderOrEmpty, id, logLine, failure]() {
        try {
            // Callers pass an empty folder when jobFolder() found none. Throwing inside the try
            // sends that case down the same path as an unreadable job: logged, then answered with
            // `failure`.
            if (folderOrEmpty.isEmpty())
                throw Core::Error(QStringLiteral("The job folder is missing or is not a folder."));
            return Response::jsonBytes(200, loadJob(folderOrEmpty));
        } catch (const std::exception& error) {
            qCCritical(lcHandlers, logLine, qUtf8Printable(id), error.what());
            return failure;
        }
    });
}

} // namespace

std::optional<qint64> milliseconds(const std::optional<double>& seconds)
{
    if (!seconds || !std::isfinite(*seconds))
        return std::nullopt;
    // Truncates toward zero, so 1.2345 s gives 1234 ms. A finite input can still overflow here, as
    // 1e306 does, hence the second isfinite() below. The range is tested before the cast because
    // casting a double that does not fit is undefined; -2^63 itself fits and is let through.
    const double ms = std::trunc(*seconds * 1000.0);
    // 2^63 is exact as a double; anything from there on does not fit.
    if (!std::isfinite(ms) || ms >= 9223372036854775808.0 || ms < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(ms);
}

bool isValidJobId(QStringView id)
{
    if (id.isEmpty())
        return false;
    // toUcs4() joins surrogate pairs, so a letter beyond the 16-bit range is tested as one code
    // point; its two halves taken singly would both be refused.
    for (const char32_t scalar : id.toUcs4()) {
        if (scalar == U'-' || scalar == U'_')
            continue;
        // A lone surrogate decodes to itself, which is no letter.
        if (!QChar::isLetterOrNumber(scalar) && !QChar::isMark(scalar))
            return false;
    }
    return true;
}

std::optional<QString> jobFolder(const QString& jobsFolder, const QString& id)
{
    // Has to precede building the path: QDir::filePath() returns an absolute id unchanged and
    // keeps "..", and either would lead out of the jobs folder.
    if (!isValidJobId(id))
        return std::nullopt;
    const QString folder = QDir(jobsFolder).filePath(id);
    struct stat info {};
    // lstat() describes a symbolic link itself, which fails S_ISDIR; stat() would follow it and
    // accept a link to a directory.
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return folder;
}

QByteArray loadJob(const QString& folder)
{
    const std::shared_ptr<Store::FilesJobStore> store = Store::JobStoreRegistry::shared().restore(folder);
    // result() blocks until the job has been read and rethrows an exception stored in the future,
    // which loadVisible() turns into its failure response.
    const Store::LinkableJob job = store->job().result();
    const Store::StoredJob& record = job.stored();

    // Filled before the segments are walked, because a segment carries only the id of its tag and
    // needs the name from here.
    QHash<QUuid, QString> tagNames;
    QJsonArray speakers;
    for (const Store::StoredTag& tag : record.tags) {
        tagNames.insert(tag.id, tag.content);
        speakers.append(QJsonObject{{QStringLiteral("id"), ApiJson::uuid(tag.id)}, {QStringLiteral("name"), tag.content}});
    }
    QJsonArray segments;
    for (const Store::StoredSegment& segment : record.segments) {
        QJsonObject entry{{QStringLiteral("end"), qint64(segment.end)}, {QStringLiteral("id"), segment.id},
            {QStringLiteral("start"), qint64(segment.start)}, {QStringLiteral("text"), segment.content}};
        // Missing and empty comments are treated alike: the key is left out, not written as null
        // or "".
        if (segment.comment && !segment.comment->isEmpty())
            entry.insert(QStringLiteral("comment"), *segment.comment);
        // An empty label is one that was removed.
        if (segment.label && !segment.label->isEmpty())
            entry.insert(QStringLiteral("label"), *segment.label);
        // A tag id that is not among the record's tags still yields a speaker, with that id and
        // the name "Unknown"; a segment without a tag gets no speaker key.
        if (segment.tag) {
            entry.insert(QStringLiteral("speaker"),
                QJsonObject{{QStringLiteral("id"), ApiJson::uuid(*segment.tag)},
                    {QStringLiteral("name"), tagNames.value(*segment.tag, QStringLiteral("Unknown"))}});
        }
        segments.append(entry);
    }
    const QJsonObject document{{QStringLiteral("category"), record.category.rawValue()},
        {QStringLiteral("date"), ApiJson::date(record.timestamp)}, {QStringLiteral("id"), record.id},
        {QStringLiteral("isTranscribed"), record.isTranscribed},
        {QStringLiteral("language"), record.language.detected.code()},
        {QStringLiteral("modified"), ApiJson::date(record.modified)},
        {QStringLiteral("name"), record.name.value_or(Model::JobName::untitled(record.category))},
        {QStringLiteral("segmentCount"), qint64(record.segments.size())}, {QStringLiteral("segments"), segments},
        {QStringLiteral("speakers"), speakers}, {QStringLiteral("voiceModel"), record.voiceModel.variant}};
    return ApiJson::encode(document);
}

QFuture<Response> status(Context context)
{
    return modelAnswer(context, &Snapshot::Models::status);
}

QFuture<Response> voiceModels(Context context)
{
    return modelAnswer(context, &Snapshot::Models::voiceModels);
}

QFuture<Response> activeVoiceModel(Context context)
{
    return modelAnswer(context, &Snapshot::Models::activeVoiceModel);
}

QFuture<Response> intelligenceModels(Context context)
{
    return modelAnswer(context, &Snapshot::Models::intelligenceModels);
}

QFuture<Response> activeIntelligenceModel(Context context)
{
    return modelAnswer(context, &Snapshot::Models::activeIntelligenceModel);
}

QFuture<Response> transcriptions(Context context)
{
    return fromSnapshot(context, [](const Snapshot& snapshot) { return ready(snapshot.jobs()->list()); });
}

QFuture<Response> recentTranscription(Context context)
{
    return fromSnapshot(context, [context](const Snapshot& snapshot) {
        const std::optional<QString> id = snapshot.jobs()->recent();
        // The two 404 answers differ: this one means the snapshot has no recent job, the one below
        // that the job it names could not be loaded.
        if (!id)
            return ready(Response::error(404, QStringLiteral("No transcriptions found")));
        // The snapshot can lag behind the disk, so the folder is checked again now. If it has
        // gone, jobFolder() gives nothing and the empty string leads to the failure response.
        return loadVisible(jobFolder(context->jobsFolder, *id).value_or(QString()), *id,
            "Failed to load recent transcription %s: %s",
            Response::error(404, QStringLiteral("Failed to load recent transcription")));
    });
}

QFuture<Response> transcription(const QString& id, Context context)
{
    // A malformed id ends here with 400, before a snapshot is asked for; a well-formed but unknown
    // one gets 404 below.
    if (!isValidJobId(id))
        return ready(Response::error(400, QStringLiteral("Invalid transcription ID")));
    return fromSnapshot(context, [context, id](const Snapshot& snapshot) {
        // Serves both for an id the snapshot does not know and for a job that fails to load, so
        // the client sees the same answer; only the load failure is logged here.
        const Response notFound = Response::error(404, QStringLiteral("Transcription not found"));
        const std::optional<QString> job = snapshot.jobs()->find(id);
        if (!job)
            return ready(notFound);
        // From here on the id that find() returned is used for the folder and the log, not the one
        // from the request.
        return loadVisible(jobFolder(context->jobsFolder, *job).value_or(QString()), *job,
            "Failed to load transcription %s: %s", notFound);
    });
}

QFuture<Response> transcriptionSummary(const QString& id, Context context)
{
    if (!isValidJobId(id))
        return ready(Response::error(400, QStringLiteral("Invalid transcription ID")));
    // Unlike transcription(), this does not touch the job's folder: being found in the snapshot is
    // enough. Capturing `context` by value keeps the lookup function alive until the main thread
    // gets to it.
    return fromSnapshot(context, [context, id](const Snapshot& snapshot) {
        const std::optional<QString> job = snapshot.jobs()->find(id);
        if (!job)
            return ready(Response::error(404, QStringLiteral("Transcription not found")));
        // The summaries live in a database the main thread reads; one lookup by id is all it does here.
        return onMain([context, job = *job] {
            // Calling an empty std::function throws, so an uninstalled lookup is treated as a job
            // without a summary and ends in the 404 below.
            const std::optional<QString> summary = context->summaries ? context->summaries(job) : std::nullopt;
            if (!summary)
                return Response::error(404, QString(QStringLiteral("No summary found for transcription: ") + job));
            return Response::json(200, QJsonObject{{QStringLiteral("id"), job}, {QStringLiteral("summary"), *summary}});
        });
    });
}

QFuture<Response> answer(const RouteMatch& match, Context context)
{
    // Only the two routes for a single job read match.id. Route::notFound breaks out to the 404
    // after the switch, while the other cases return.
    switch (match.route) {
    case Route::status: return status(std::move(context));
    case Route::voiceModels: return voiceModels(std::move(context));
    case Route::activeVoiceModel: return activeVoiceModel(std::move(context));
    case Route::intelligenceModels: return intelligenceModels(std::move(context));
    case Route::activeIntelligenceModel: return activeIntelligenceModel(std::move(context));
    case Route::transcriptions: return transcriptions(std::move(context));
    case Route::recentTranscription: return recentTranscription(std::move(context));
    case Route::transcription: return transcription(match.id, std::move(context));
    case Route::transcriptionSummary: return transcriptionSummary(match.id, std::move(context));
    case Route::preflight: return ready(Response::empty(204));
    case Route::methodNotAllowed: {
        Response refused = Response::error(405, QStringLiteral("Method not allowed: use ") + QString::fromLatin1(match.allow));
        // HTTP requires a 405 to list the permitted methods in Allow; the message above repeats
        // the same value for people.
        refused.setHeader("Allow", match.allow);
        return ready(std::move(refused));
    }
    case Route::notFound: break;
    }
    return ready(Response{404, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8")}},
        QByteArrayLiteral(R"({"error":"Not found"})")});
}

} // namespace Handlers

} // namespace DeveloperAPI
