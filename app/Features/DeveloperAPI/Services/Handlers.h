#pragma once

#include "Features/DeveloperAPI/Services/Response.h"
#include "Features/DeveloperAPI/Services/Router.h"

#include <QByteArray>
#include <QFuture>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

class Settings;

namespace History {
class Model;
}

namespace DeveloperAPI {

class SnapshotKeeper;

// The cached summary of a job, read on the main thread; nothing when it has none (or the summaries cannot be
// read). The summaries feature installs its own; until then every job has none.
using SummaryLookup = std::function<std::optional<QString>(const QString& jobId)>;

// What the routes read, as the server manager hands it over. The objects live on the main thread and are
// only touched there; either may be gone, and the routes then give their documented empty answers.
struct HandlerContext {
    QPointer<::Settings> settings;
    QPointer<History::Model> history;
    SummaryLookup summaries;
    // The folder job ids are looked up in.
    QString jobsFolder;
    // What the routes answer from, kept in step with `settings` and `history` by the main thread; set by
    // `share`. Without it the routes answer as with neither object.
    std::shared_ptr<SnapshotKeeper> snapshots;
};

// The context as the routes read it, with a keeper of snapshots over its settings and history. On the main
// thread.
std::shared_ptr<const HandlerContext> share(HandlerContext context);

// The routes of the local developer interface. Each is entered off the main thread and answers from the
// context's snapshot, without the main thread while the snapshot is up to date; a job record is loaded off
// the main thread, and only a cached summary is read on it. Each always ends with a complete answer: a
// missing object, an unknown id or a failed load becomes an error document with its status.
namespace Handlers {

QFuture<Response> answer(const RouteMatch& match, std::shared_ptr<const HandlerContext> context);

QFuture<Response> status(std::shared_ptr<const HandlerContext> context);
QFuture<Response> voiceModels(std::shared_ptr<const HandlerContext> context);
QFuture<Response> activeVoiceModel(std::shared_ptr<const HandlerContext> context);
QFuture<Response> intelligenceModels(std::shared_ptr<const HandlerContext> context);
QFuture<Response> activeIntelligenceModel(std::shared_ptr<const HandlerContext> context);
QFuture<Response> transcriptions(std::shared_ptr<const HandlerContext> context);
QFuture<Response> recentTranscription(std::shared_ptr<const HandlerContext> context);
QFuture<Response> transcription(const QString& id, std::shared_ptr<const HandlerContext> context);
QFuture<Response> transcriptionSummary(const QString& id, std::shared_ptr<const HandlerContext> context);

// Letters, marks and digits of any script, "-" and "_"; not empty. So no "/", "." or "%" passes, and an
// accepted id names one entry directly in the jobs folder.
bool isValidJobId(QStringView id);

// The folder of job `id`: a real directory (not a link) directly in `jobsFolder`. Nothing otherwise, before
// any store is opened.
std::optional<QString> jobFolder(const QString& jobsFolder, const QString& id);

// The job document of the job in `folder`, through the job-store registry. Throws the error of opening it.
// Blocks on the store: off the main thread only.
QByteArray loadJob(const QString& folder);

// Milliseconds, truncated; nothing for a duration that is not finite or does not fit once multiplied.
std::optional<qint64> milliseconds(const std::optional<double>& seconds);

} // namespace Handlers

} // namespace DeveloperAPI
