#include "Models/ShownJob/ShownJob.h"

#include "Core/Error.h"

#include <QPromise>

namespace Model {

QFuture<void> ShownJob::updateDownloadedURL(const std::optional<QUrl>&)
{
    QPromise<void> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(Core::Error(QStringLiteral("This job keeps no record."))));
    promise.finish();
    return promise.future();
}

} // namespace Model
