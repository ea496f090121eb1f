#pragma once

#include <QString>

// The jobs in use in this process, so that nothing deletes a job under
// them. Two kinds: a job whose transcription runs (wherever it was started:
// the job on screen, a batch, a watched folder), which only that run can
// stop; and a job something holds (a window shows it, an export reads its
// files, a queue waits to work on it), which a clean-up must pass over.
// Thread-safe.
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

// Counts the job as held for its lifetime.
class Hold {
public:
    explicit Hold(QString jobId);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    QString m_jobId;
};

bool isWorking(const QString& jobId);
// Whether something holds the job or its transcription runs.
bool isHeld(const QString& jobId);

} // namespace WorkingJobs
