#include "Models/ShownJob/JobMaking.h"

#include "Utilities/AsyncUtils/AsyncUtils.h"

#include "Core/Error.h"

#include <QPromise>

namespace Model {

namespace {

QFuture<void> finished()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

} // namespace

QFuture<void> whenMade(QObject* context, const std::function<QFuture<ShownJobPtr>()>& make,
    std::function<void(ShownJobPtr)> success, std::function<void(QString)> failure)
{
    QFuture<ShownJobPtr> made;
    try {
        made = make();
    } catch (const Core::Error& error) {
        failure(error.userMessage());
        return finished();
    } catch (const std::exception& error) {
        failure(QString::fromUtf8(error.what()));
        return finished();
    }
    return made
        .then(context,
            [success](ShownJobPtr job) {
                if (job)
                    success(std::move(job));
            })
        // Also inside the wrapper of Qt's pool, whose own text says nothing.
        .onFailed(
            context, [failure](const std::exception&) { failure(AsyncUtils::failureText(std::current_exception())); })
        .onFailed(context, [failure] { failure(QStringLiteral("The job could not be made.")); });
}

std::optional<KeptJobNotice> keptWithoutDetails(const ShownJob& job, const QUrl& recording)
{
    const std::optional<QString> missing = job.unstoredDetails();
    if (!missing)
        return std::nullopt;
    return KeptJobNotice{QStringLiteral("Could not save the meeting's link"),
        *missing + QStringLiteral(" The recording is saved in the new job and kept in ") + recording.toLocalFile()
            + u'.'};
}

} // namespace Model
