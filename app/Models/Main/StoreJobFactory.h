#pragma once

#include "Models/Main/ShownJob.h"

#include <QString>

#include <memory>

namespace Store {
class FilesJobStore;
}

namespace Model {

// Makes jobs as stored jobs only: the job directory with its inputs and its
// registered store, nothing transcribed. The application uses it until the
// transcription job takes its place; the job then stays on disk as made.
class StoreJobFactory final : public JobFactory {
public:
    // New job directories go into `jobsRoot`.
    explicit StoreJobFactory(QString jobsRoot);

    QFuture<ShownJobPtr> make(const Request& request, Settings& settings) override;
    QFuture<ShownJobPtr> make(std::shared_ptr<Document> document, Settings& settings) override;

private:
    QString m_jobsRoot;
};

// A stored job on screen: nothing of it runs.
class StoredJob final : public ShownJob {
    Q_OBJECT

public:
    explicit StoredJob(std::shared_ptr<Store::FilesJobStore> store);
    ~StoredJob() override;

    QString id() const override;
    Transcript* transcript() const override { return nullptr; }
    bool justify() const override { return false; }
    bool isFinished() const override { return true; }
    bool hasRunningTask() const override { return false; }
    void cancelTasksAndWait() override { }

    const std::shared_ptr<Store::FilesJobStore>& store() const { return m_store; }

private:
    std::shared_ptr<Store::FilesJobStore> m_store;
};

} // namespace Model
