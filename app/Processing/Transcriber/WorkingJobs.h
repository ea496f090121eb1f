#pragma once

#include <QString>

// The jobs whose transcription runs in this process, wherever it was
// started (the job on screen, a batch, a watched folder), so that nothing
// deletes a job under a running transcription. Thread-safe.
namespace WorkingJobs {

// Counts the job as working for its lifetime.
class Mark {
public:
    explicit Mark(QString jobId);
    ~Mark();
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;

private:
    QString m_jobId;
};

bool isWorking(const QString& jobId);

} // namespace WorkingJobs
