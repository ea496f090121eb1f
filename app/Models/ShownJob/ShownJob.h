#pragma once

#include "Store/Model/JobCategory.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class Document;
class Settings;

namespace Store {
class JobStore;
}

namespace Model {

class Transcript;

// What the application shell needs of a transcription job: the job on screen
// for the menus, and the one the interface model makes from a file or a
// finished recording. The transcription job stands behind it. Main thread.
class ShownJob : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QString id() const = 0;
    // None until the transcript is loaded.
    virtual Transcript* transcript() const = 0;
    // Whether the text is shown as cells (printed so) or as plain text.
    virtual bool justify() const = 0;
    // Done, failed or cancelled: nothing of it runs any more.
    virtual bool isFinished() const = 0;
    // Whether a task of the job is running.
    virtual bool hasRunningTask() const = 0;
    // The application quits: cancels the job's tasks and waits until they
    // have ended. A transcription stopped so is left interrupted.
    virtual void cancelTasksAndWait() = 0;
    // Whether a summary of it is being written.
    virtual bool isSummarizing() const { return false; }
    // The user left it while it worked: running work is marked cancelled; a
    // done job that summarizes keeps its stage and stops summarizing.
    virtual void leave() { }
    // Whether its transcription failed.
    virtual bool hasFailed() const { return false; }
    // Removes the media the job holds in its own folder; its record and
    // transcript stay.
    virtual void removeMedia() { }
    // Records in the job's record the web address its media was downloaded
    // from. Fails with the store's error; a job without a record fails.
    virtual QFuture<void> updateDownloadedURL(const std::optional<QUrl>& url);
    // What could not be stored with the job when it was made (a meeting's
    // link or service), as a sentence for the user; none when all was.
    virtual std::optional<QString> unstoredDetails() const { return std::nullopt; }

Q_SIGNALS:
    void finishedChanged();
    void summarizingChanged();
};

using ShownJobPtr = std::shared_ptr<ShownJob>;

// Makes the jobs that the interface model puts on screen. Each answer
// completes on the main thread with the job or the error of making it.
class JobFactory {
public:
    struct Request {
        Store::JobCategory category = Store::JobCategory::standard;
        QList<QUrl> inputs;
        std::optional<QString> name;
        std::optional<QList<double>> offsets;
        std::optional<QString> meetingURL;
        std::optional<QString> meetingService;
    };

    virtual ~JobFactory() = default;

    virtual QFuture<ShownJobPtr> make(const Request& request, Settings& settings) = 0;
    virtual QFuture<ShownJobPtr> make(std::shared_ptr<Document> document, Settings& settings) = 0;
    // The job of a store that is open already (history, links).
    virtual QFuture<ShownJobPtr> open(std::shared_ptr<Store::JobStore> store, Settings& settings) = 0;
};

} // namespace Model
