#pragma once

#include "Models/ShownJob/ShownJob.h"

namespace Model {

class TranscribeJob;

// The transcription job as the job on screen.
class TranscribeJobOnScreen final : public ShownJob {
    Q_OBJECT

public:
    explicit TranscribeJobOnScreen(std::shared_ptr<TranscribeJob> job);
    ~TranscribeJobOnScreen() override;

    QString id() const override;
    Transcript* transcript() const override;
    bool justify() const override;
    // Done, failed or cancelled.
    bool isFinished() const override;
    bool hasFailed() const override;
    void removeMedia() override;
    bool hasRunningTask() const override;
    // The job's tasks end with their own cancellation; nothing here runs
    // beyond them yet.
    void cancelTasksAndWait() override;
    bool isSummarizing() const override;
    void leave() override;
    QFuture<void> updateDownloadedURL(const std::optional<QUrl>& url) override;
    std::optional<QString> unstoredDetails() const override;

    const std::shared_ptr<TranscribeJob>& job() const { return m_job; }

private:
    std::shared_ptr<TranscribeJob> m_job;
};

// Makes the jobs that become current through the transcription job's own
// constructors.
class TranscribeJobFactory final : public JobFactory {
public:
    QFuture<ShownJobPtr> make(const Request& request, Settings& settings) override;
    QFuture<ShownJobPtr> make(std::shared_ptr<Document> document, Settings& settings) override;
    QFuture<ShownJobPtr> open(std::shared_ptr<Store::JobStore> store, Settings& settings) override;
};

} // namespace Model
